#include "platform/gfx/OutsidePictures.h"

#include "platform/core/FileHandle.h"
#include "platform/core/FileManager.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/ImageDecode.h"

#include <sodium.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <mutex>
#include <unordered_map>

namespace pw::gfx {

namespace {

std::atomic<ConfinedDecoder> g_confinedDecoder{nullptr};
std::atomic<uint64_t> g_ownDecodes{0}, g_otherDecodes{0}, g_ownDecodesOnMain{0}, g_otherDecodesOnMain{0};

// The mark: a PNG's private chunk right after its header chunk, a JPEG's
// comment right after its start. Each carries a digest, keyed with the
// app's secret, of the place the file is kept at and of every other byte of
// the file: a mark copied onto other bytes, bytes changed under a mark, and
// a whole file copied to another place (one book's cover under another's
// name) do not pass. The marks of earlier files are of another making: the
// words "pagewell own 1" without a digest, and "pagewell own 2" (a PNG's
// chunk "pwOk") whose digest held the bytes alone.
constexpr size_t kOwnDigestBytes = 16;
constexpr char kOwnChunkType[] = "pwPk"; // ancillary, private, safe to copy
constexpr char kOwnWords[] = "pagewell own 3";
constexpr size_t kOwnWordsLength = sizeof kOwnWords - 1;
// Signature, then the header chunk (length, type, 13 bytes, CRC).
constexpr size_t kPngHeaderEnd = 8 + 4 + 4 + 13 + 4;
constexpr size_t kOwnPngChunk = 4 + 4 + kOwnDigestBytes + 4;
constexpr size_t kOwnPngHead = kPngHeaderEnd + kOwnPngChunk;
constexpr size_t kOwnJpegSegment = 4 + kOwnWordsLength + kOwnDigestBytes;
constexpr size_t kOwnJpegHead = 2 + kOwnJpegSegment;
// Short enough that the head looked at is no more than a decoder reads of a
// picture it refuses at its header (64 bytes).
static_assert(kOwnPngHead <= 64 && kOwnJpegHead <= 64);

using Key = std::array<uint8_t, crypto_generichash_KEYBYTES>;
using Digest = std::array<uint8_t, kOwnDigestBytes>;

// The secret the marks are keyed with: the one kept in the app's data once
// keepOwnPictureKeyIn found or made it, until then one of this process's.
struct OwnKey {
    std::mutex mutex;
    bool made = false;
    Key key{};
};

OwnKey& ownKey() {
    static OwnKey k;
    return k;
}

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

Key currentKey() {
    OwnKey& k = ownKey();
    std::lock_guard lock(k.mutex);
    if (!k.made) {
        if (sodiumReady())
            randombytes_buf(k.key.data(), k.key.size());
        k.made = true;
    }
    return k.key;
}

// What a mark binds its file to: the place it is kept at, whole and in one
// spelling however the caller named it.
std::string keptPlace(const std::filesystem::path& path) {
    std::error_code ec;
    const auto whole = std::filesystem::absolute(path, ec);
    return (ec ? path : whole).lexically_normal().string();
}

// The digest of the place the file is kept at and of the file's bytes
// around the mark: those before it and those after it.
Digest ownDigest(const std::string& place, std::span<const uint8_t> before, std::span<const uint8_t> after) {
    Digest d{};
    if (!sodiumReady())
        return d;
    const Key key = currentKey();
    crypto_generichash_state state;
    crypto_generichash_init(&state, key.data(), key.size(), d.size());
    // Its length first: no place and bytes read as another place and bytes.
    uint8_t length[8];
    for (size_t i = 0; i < sizeof length; ++i)
        length[i] = static_cast<uint8_t>(static_cast<uint64_t>(place.size()) >> (8 * i));
    crypto_generichash_update(&state, length, sizeof length);
    crypto_generichash_update(&state, reinterpret_cast<const uint8_t*>(place.data()), place.size());
    crypto_generichash_update(&state, before.data(), before.size());
    crypto_generichash_update(&state, after.data(), after.size());
    crypto_generichash_final(&state, d.data(), d.size());
    return d;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v)});
}

uint32_t bigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

std::vector<uint8_t> markedPng(const std::vector<uint8_t>& png, const std::string& place) {
    const std::span<const uint8_t> all(png);
    const Digest d = ownDigest(place, all.first(kPngHeaderEnd), all.subspan(kPngHeaderEnd));
    std::vector<uint8_t> chunk;
    putBigEndian(chunk, static_cast<uint32_t>(kOwnDigestBytes));
    chunk.insert(chunk.end(), kOwnChunkType, kOwnChunkType + 4);
    chunk.insert(chunk.end(), d.begin(), d.end());
    const uLong crc = crc32(0, chunk.data() + 4, static_cast<uInt>(chunk.size() - 4));
    putBigEndian(chunk, static_cast<uint32_t>(crc));
    std::vector<uint8_t> out;
    out.reserve(png.size() + chunk.size());
    out.insert(out.end(), png.begin(), png.begin() + kPngHeaderEnd);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kPngHeaderEnd, png.end());
    return out;
}

std::vector<uint8_t> markedJpeg(const std::vector<uint8_t>& jpeg, const std::string& place) {
    const std::span<const uint8_t> all(jpeg);
    const Digest d = ownDigest(place, all.first(2), all.subspan(2));
    std::vector<uint8_t> out;
    out.reserve(jpeg.size() + kOwnJpegSegment);
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + 2);
    const size_t length = kOwnJpegSegment - 2;
    out.insert(out.end(), {0xFF, 0xFE, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)});
    out.insert(out.end(), kOwnWords, kOwnWords + kOwnWordsLength);
    out.insert(out.end(), d.begin(), d.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

bool isOwnPngHead(std::span<const uint8_t> head) {
    return detail::isPNG(head) && head.size() >= kOwnPngHead &&
           bigEndian32(head.data() + kPngHeaderEnd) == kOwnDigestBytes &&
           std::memcmp(head.data() + kPngHeaderEnd + 4, kOwnChunkType, 4) == 0;
}

bool isOwnJpegHead(std::span<const uint8_t> head) {
    return head.size() >= kOwnJpegHead && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xFE &&
           ((size_t(head[4]) << 8) | head[5]) == kOwnJpegSegment - 2 &&
           std::memcmp(head.data() + 6, kOwnWords, kOwnWordsLength) == 0;
}

// The size a JPEG states in its frame header, found by its segments'
// lengths from the segment at `at`.
bool jpegStatedSize(std::span<const uint8_t> b, size_t at, uint32_t& width, uint32_t& height) {
    while (at + 4 <= b.size()) {
        if (b[at] != 0xFF)
            return false;
        const uint8_t marker = b[at + 1];
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)
            return false; // no frame header before the picture's data
        const size_t length = (size_t(b[at + 2]) << 8) | b[at + 3];
        if (length < 2)
            return false;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > b.size())
                return false;
            height = (uint32_t(b[at + 5]) << 8) | b[at + 6];
            width = (uint32_t(b[at + 7]) << 8) | b[at + 8];
            return true;
        }
        at += 2 + length;
    }
    return false;
}

bool withinOwnSize(uint32_t width, uint32_t height) {
    return width > 0 && height > 0 && width <= static_cast<uint32_t>(kOwnPictureSide) &&
           height <= static_cast<uint32_t>(kOwnPictureSide);
}

// The file's bytes, whole, when they are no more than the most a picture of
// the app's own making takes and its head carries the mark; nullopt for any
// other file, read no further than its head (a cover of another making is
// not read whole for nothing). `seen` gets what the file was as it was read.
std::optional<std::vector<uint8_t>> ownSizedFileBytes(const std::string& path, struct stat* seen = nullptr) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<std::vector<uint8_t>> bytes;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= kOwnPictureMostBytes) {
        bytes.emplace(static_cast<size_t>(st.st_size));
        size_t got = 0;
        auto readTo = [&](size_t end) {
            while (got < end) {
                const ssize_t n = ::read(fd, bytes->data() + got, end - got);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                got += static_cast<size_t>(n);
            }
        };
        readTo(std::min(bytes->size(), detail::ownPictureHeadBytes()));
        if (detail::hasOwnMark(std::span<const uint8_t>(bytes->data(), got)))
            readTo(bytes->size());
        // A file that changed size under the read is not the one looked at.
        uint8_t more = 0;
        if (got != bytes->size() || ::read(fd, &more, 1) != 0)
            bytes.reset();
    }
    ::close(fd);
    if (seen)
        *seen = st;
    return bytes;
}

// The files found to be of the app's own making, by what the file system
// says of them (device, inode, size, times of change), for the look a row
// takes before it reads its picture: that need not read and digest a file
// again while it stands unchanged. Only the look: a read always checks the
// digest of the very bytes it decodes.
class OwnLooks {
public:
    bool seen(const std::string& path, const struct stat& st) {
        std::lock_guard lock(m_mutex);
        const auto it = m_files.find(path);
        return it != m_files.end() && same(it->second, st);
    }
    void remember(const std::string& path, const struct stat& st) {
        std::lock_guard lock(m_mutex);
        if (m_files.size() >= kMost)
            m_files.clear();
        m_files[path] = st;
    }
    void forget() {
        std::lock_guard lock(m_mutex);
        m_files.clear();
    }

private:
    static constexpr size_t kMost = 1024;
    static bool same(const struct stat& a, const struct stat& b) {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
               a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
               a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
    }
    std::mutex m_mutex;
    std::unordered_map<std::string, struct stat> m_files;
};

OwnLooks& ownLooks() {
    static OwnLooks looks;
    return looks;
}

double ownScaleFromName(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (stem.size() > 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
        const char digit = stem[stem.size() - 2];
        if (digit >= '1' && digit <= '9')
            return digit - '0';
    }
    return 1;
}

} // namespace

void setConfinedDecoder(ConfinedDecoder decoder) {
    g_confinedDecoder.store(decoder, std::memory_order_release);
}

bool hasConfinedDecoder() {
    return g_confinedDecoder.load(std::memory_order_acquire) != nullptr;
}

Decoded decodeConfined(std::span<const uint8_t> bytes, const ConfinedDecode& ask) {
    if (const ConfinedDecoder decoder = g_confinedDecoder.load(std::memory_order_acquire))
        return decoder(bytes, ask);
    Decoded out;
    detail::refuse(out, Refusal::DrawingFailed, "no confined process to decode it in");
    return out;
}

DecodeLimits outsidePictureLimits() {
    DecodeLimits l;
    // A side, and a picture, past any a screen shows: 4,096 square.
    l.maxSide = 8192;
    l.maxPixels = 16ull << 20;
    // Made at once: the kept size, 2,048 square at the most.
    l.maxShownPixels = static_cast<uint64_t>(kOutsidePictureSide) * kOutsidePictureSide;
    l.maxSourceBytes = 16ull << 20;
    l.maxMetadataBytes = 4ull << 20;
    l.maxWorkBytes = 64ull << 20;
    l.maxJpegScans = 32;
    // A store's drawing takes milliseconds.
    l.svgCpuSeconds = 2;
    return l;
}

std::optional<OutsideDecoded> outsidePictureWithin(std::span<const uint8_t> bytes, KeptBox box, bool wholeDrawing,
                                                   Refusal* refused) {
    if (refused)
        *refused = Refusal::None;
    if (bytes.empty())
        return std::nullopt;
    ConfinedDecode ask;
    ask.limits = outsidePictureLimits();
    ask.shown.wholeDrawing = wholeDrawing;
    ask.shown.boxWidth = std::clamp(box.width, 1, kOutsidePictureSide);
    ask.shown.boxHeight = std::clamp(box.height, 1, kOutsidePictureSide);
    auto decoded = decodeConfined(bytes, ask);
    if (!decoded.image || decoded.image->isNull()) {
        if (refused)
            *refused = decoded.refusal != Refusal::None ? decoded.refusal : Refusal::Damaged;
        return std::nullopt;
    }
    return OutsideDecoded{std::move(*decoded.image), decoded.naturalWidth, decoded.naturalHeight};
}

std::optional<Image> outsidePicture(std::span<const uint8_t> bytes, bool wholeDrawing) {
    auto picture = outsidePictureWithin(bytes, {}, wholeDrawing);
    if (!picture)
        return std::nullopt;
    return std::move(picture->image);
}

DecodeLimits ownPictureLimits() {
    DecodeLimits l;
    l.maxSide = kOwnPictureSide;
    l.maxPixels = static_cast<uint64_t>(kOwnPictureSide) * kOwnPictureSide;
    l.maxShownPixels = l.maxPixels;
    l.maxSourceBytes = kOwnPictureMostBytes;
    // Its mark, and a JPEG's header of its encoder's own.
    l.maxMetadataBytes = 64 << 10;
    // A baseline JPEG of the largest such picture, read a row at a time.
    l.maxWorkBytes = 16ull << 20;
    l.maxJpegScans = 4;
    return l;
}

bool keepOwnPictureKeyIn(const std::filesystem::path& folder) {
    if (!sodiumReady())
        return false;
    const auto file = folder / "own-pictures.key";
    auto readKey = [&](Key& key) {
        std::ifstream in(file, std::ios::binary);
        char extra = 0;
        return in.read(reinterpret_cast<char*>(key.data()), static_cast<std::streamsize>(key.size())) &&
               !in.read(&extra, 1);
    };
    Key key{};
    bool kept = readKey(key);
    if (!kept) {
        // Made once: written beside and linked into place, so two starts at
        // once keep the same one, and a crash leaves none or all of it.
        randombytes_buf(key.data(), key.size());
        const auto tmp = folder / ("own-pictures.key." + std::to_string(::getpid()));
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd >= 0) {
            const bool written = core::FileHandle::writeAll(fd, key) && ::fsync(fd) == 0;
            ::close(fd);
            if (written && ::link(tmp.c_str(), file.c_str()) == 0)
                kept = true;
            else if (written && errno == EEXIST)
                kept = readKey(key); // another start made it first
            ::unlink(tmp.c_str());
        }
    }
    OwnKey& k = ownKey();
    std::lock_guard lock(k.mutex);
    if (kept) {
        k.key = key;
        k.made = true;
        ownLooks().forget(); // what was found under another key
    }
    sodium_memzero(key.data(), key.size());
    return kept;
}

std::optional<std::vector<uint8_t>> ownPictureBytes(const Image& image, const std::filesystem::path& keptAt,
                                                    OwnFormat format, double jpegQuality) {
    if (image.isNull() || image.pixelWidth() > kOwnPictureSide || image.pixelHeight() > kOwnPictureSide)
        return std::nullopt;
    const auto encoded = format == OwnFormat::Png ? image.encodePNG() : image.encodeJPEG(jpegQuality);
    if (!encoded)
        return std::nullopt;
    auto out = detail::markedAsOwn(*encoded, format, keptAt);
    if (!out || out->size() > kOwnPictureMostBytes)
        return std::nullopt;
    return out;
}

bool writeOwnPicture(const Image& image, const std::filesystem::path& path, OwnFormat format, double jpegQuality,
                     core::Durability durability) {
    const auto bytes = ownPictureBytes(image, path, format, jpegQuality);
    if (!bytes)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return core::FileManager::atomicWrite(
        path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), std::nullopt, durability);
}

bool isOwnPicture(std::span<const uint8_t> bytes, const std::filesystem::path& keptAt) {
    if (bytes.size() > kOwnPictureMostBytes)
        return false;
    std::span<const uint8_t> before, mark, after;
    uint32_t width = 0, height = 0;
    if (isOwnPngHead(bytes)) {
        if (std::memcmp(bytes.data() + 12, "IHDR", 4) != 0)
            return false;
        width = bigEndian32(bytes.data() + 16);
        height = bigEndian32(bytes.data() + 20);
        before = bytes.first(kPngHeaderEnd);
        mark = bytes.subspan(kPngHeaderEnd + 8, kOwnDigestBytes);
        after = bytes.subspan(kOwnPngHead);
    } else if (isOwnJpegHead(bytes)) {
        if (!jpegStatedSize(bytes, kOwnJpegHead, width, height))
            return false;
        before = bytes.first(2);
        after = bytes.subspan(kOwnJpegHead);
        mark = bytes.subspan(2 + 4 + kOwnWordsLength, kOwnDigestBytes);
    } else {
        return false;
    }
    if (!withinOwnSize(width, height))
        return false;
    const Digest d = ownDigest(keptPlace(keptAt), before, after);
    return sodiumReady() && sodium_memcmp(d.data(), mark.data(), d.size()) == 0;
}

bool isOwnPicture(const std::filesystem::path& path) {
    struct stat now {};
    if (::stat(path.c_str(), &now) != 0)
        return false;
    if (ownLooks().seen(path.string(), now))
        return true;
    struct stat read {};
    const auto bytes = ownSizedFileBytes(path.string(), &read);
    if (!bytes || !isOwnPicture(*bytes, path))
        return false;
    ownLooks().remember(path.string(), read);
    return true;
}

std::optional<Image> ownPictureFromFile(const std::string& path, std::optional<double> scale) {
    // Read whole, then looked at and decoded from the same bytes: what is
    // decoded is what was looked at.
    const auto bytes = ownSizedFileBytes(path);
    if (!bytes || !isOwnPicture(*bytes, path))
        return std::nullopt;
    SpanSource source(*bytes);
    auto decoded = decodePicture(source, ShownPicture{}, ownPictureLimits());
    if (!decoded.image)
        return std::nullopt;
    return decoded.image->withScale(scale.value_or(ownScaleFromName(path)));
}

bool remakeOwnPicture(const std::filesystem::path& path, OwnFormat format, double jpegQuality, KeptBox box) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes;
    if (in) {
        uint8_t piece[65536];
        const uint64_t most = outsidePictureLimits().maxSourceBytes;
        while ((in.read(reinterpret_cast<char*>(piece), sizeof piece) || in.gcount() > 0) && bytes.size() <= most)
            bytes.insert(bytes.end(), piece, piece + in.gcount());
    }
    const auto picture = outsidePictureWithin(bytes, box);
    if (picture && writeOwnPicture(picture->image, path, format, jpegQuality))
        return true;
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return false;
}

DecodesHere decodesHere() {
    return {g_ownDecodes.load(), g_otherDecodes.load(), g_ownDecodesOnMain.load(), g_otherDecodesOnMain.load()};
}

namespace detail {

void countDecodeHere(bool own) {
    (own ? g_ownDecodes : g_otherDecodes).fetch_add(1, std::memory_order_relaxed);
    if (core::RunLoop::isMainThread())
        (own ? g_ownDecodesOnMain : g_otherDecodesOnMain).fetch_add(1, std::memory_order_relaxed);
}

bool hasOwnMark(std::span<const uint8_t> head) {
    return isOwnPngHead(head) || isOwnJpegHead(head);
}

size_t ownPictureHeadBytes() {
    return std::max(kOwnPngHead, kOwnJpegHead);
}

std::optional<std::vector<uint8_t>> markedAsOwn(const std::vector<uint8_t>& encoded, OwnFormat format,
                                                const std::filesystem::path& keptAt) {
    if (format == OwnFormat::Png) {
        if (!isPNG(encoded) || encoded.size() < kPngHeaderEnd || std::memcmp(encoded.data() + 12, "IHDR", 4) != 0)
            return std::nullopt;
        return markedPng(encoded, keptPlace(keptAt));
    }
    if (!isJPEG(encoded))
        return std::nullopt;
    return markedJpeg(encoded, keptPlace(keptAt));
}

} // namespace detail

} // namespace pw::gfx
