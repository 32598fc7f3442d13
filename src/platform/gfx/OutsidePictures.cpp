#include "platform/gfx/OutsidePictures.h"

#include "platform/core/FileManager.h"
#include "platform/gfx/ImageDecode.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace pw::gfx {

namespace {

std::atomic<ConfinedDecoder> g_confinedDecoder{nullptr};
std::atomic<uint64_t> g_ownDecodes{0}, g_otherDecodes{0};

// The mark: a PNG's text chunk right after its header chunk, a JPEG's
// comment right after its start. Both say the same words.
constexpr char kOwnKeyword[] = "Software";
// Short enough that the head looked at is no more than a decoder reads of a
// picture it refuses at its header (64 bytes).
constexpr char kOwnWords[] = "pagewell own 1";
constexpr size_t kOwnKeywordLength = sizeof kOwnKeyword - 1;
constexpr size_t kOwnWordsLength = sizeof kOwnWords - 1;
// Signature, then the header chunk (length, type, 13 bytes, CRC).
constexpr size_t kPngHeaderEnd = 8 + 4 + 4 + 13 + 4;
constexpr size_t kPngTextData = kOwnKeywordLength + 1 + kOwnWordsLength;
constexpr size_t kOwnPngHead = kPngHeaderEnd + 8 + kPngTextData;
constexpr size_t kOwnJpegHead = 2 + 4 + kOwnWordsLength;
static_assert(kOwnPngHead <= 64 && kOwnJpegHead <= 64);

void putBigEndian(std::vector<uint8_t>& out, uint32_t v) {
    out.insert(out.end(), {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
                           static_cast<uint8_t>(v)});
}

std::vector<uint8_t> markedPng(const std::vector<uint8_t>& png) {
    std::vector<uint8_t> chunk;
    putBigEndian(chunk, static_cast<uint32_t>(kPngTextData));
    const size_t typeAt = chunk.size();
    chunk.insert(chunk.end(), {'t', 'E', 'X', 't'});
    chunk.insert(chunk.end(), kOwnKeyword, kOwnKeyword + kOwnKeywordLength);
    chunk.push_back(0);
    chunk.insert(chunk.end(), kOwnWords, kOwnWords + kOwnWordsLength);
    const uLong crc = crc32(0, chunk.data() + typeAt, static_cast<uInt>(chunk.size() - typeAt));
    putBigEndian(chunk, static_cast<uint32_t>(crc));
    std::vector<uint8_t> out(png.begin(), png.begin() + kPngHeaderEnd);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + kPngHeaderEnd, png.end());
    return out;
}

std::vector<uint8_t> markedJpeg(const std::vector<uint8_t>& jpeg) {
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    const size_t length = kOwnWordsLength + 2;
    out.insert(out.end(), {0xFF, 0xFE, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)});
    out.insert(out.end(), kOwnWords, kOwnWords + kOwnWordsLength);
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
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

std::optional<OutsideDecoded> outsidePictureWithin(std::span<const uint8_t> bytes, KeptBox box, bool wholeDrawing) {
    if (bytes.empty())
        return std::nullopt;
    ConfinedDecode ask;
    ask.limits = outsidePictureLimits();
    ask.shown.wholeDrawing = wholeDrawing;
    ask.shown.boxWidth = std::clamp(box.width, 1, kOutsidePictureSide);
    ask.shown.boxHeight = std::clamp(box.height, 1, kOutsidePictureSide);
    auto decoded = decodeConfined(bytes, ask);
    if (!decoded.image || decoded.image->isNull())
        return std::nullopt;
    return OutsideDecoded{std::move(*decoded.image), decoded.naturalWidth, decoded.naturalHeight};
}

std::optional<Image> outsidePicture(std::span<const uint8_t> bytes, bool wholeDrawing) {
    auto picture = outsidePictureWithin(bytes, {}, wholeDrawing);
    if (!picture)
        return std::nullopt;
    return std::move(picture->image);
}

std::optional<std::vector<uint8_t>> ownPictureBytes(const Image& image, OwnFormat format, double jpegQuality) {
    if (image.isNull())
        return std::nullopt;
    if (format == OwnFormat::Png) {
        const auto png = image.encodePNG();
        if (!png || png->size() < kPngHeaderEnd || std::memcmp(png->data() + 12, "IHDR", 4) != 0)
            return std::nullopt;
        return markedPng(*png);
    }
    const auto jpeg = image.encodeJPEG(jpegQuality);
    if (!jpeg || jpeg->size() < 2)
        return std::nullopt;
    return markedJpeg(*jpeg);
}

bool writeOwnPicture(const Image& image, const std::filesystem::path& path, OwnFormat format, double jpegQuality,
                     core::Durability durability) {
    const auto bytes = ownPictureBytes(image, format, jpegQuality);
    if (!bytes)
        return false;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    return core::FileManager::atomicWrite(
        path, std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), std::nullopt, durability);
}

bool isOwnPicture(std::span<const uint8_t> head) {
    if (detail::isPNG(head)) {
        if (head.size() < kOwnPngHead)
            return false;
        const uint8_t* chunk = head.data() + kPngHeaderEnd;
        const uint32_t length =
            (uint32_t(chunk[0]) << 24) | (uint32_t(chunk[1]) << 16) | (uint32_t(chunk[2]) << 8) | uint32_t(chunk[3]);
        return length == kPngTextData && std::memcmp(chunk + 4, "tEXt", 4) == 0 &&
               std::memcmp(chunk + 8, kOwnKeyword, kOwnKeywordLength) == 0 && chunk[8 + kOwnKeywordLength] == 0 &&
               std::memcmp(chunk + 9 + kOwnKeywordLength, kOwnWords, kOwnWordsLength) == 0;
    }
    return head.size() >= kOwnJpegHead && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF && head[3] == 0xFE &&
           ((size_t(head[4]) << 8) | head[5]) == kOwnWordsLength + 2 &&
           std::memcmp(head.data() + 6, kOwnWords, kOwnWordsLength) == 0;
}

bool isOwnPicture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    uint8_t head[std::max(kOwnPngHead, kOwnJpegHead)] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    return isOwnPicture(std::span<const uint8_t>(head, static_cast<size_t>(std::max<std::streamsize>(in.gcount(), 0))));
}

std::optional<Image> ownPictureFromFile(const std::string& path, std::optional<double> scale) {
    // Read whole, then looked at and decoded from the same bytes: what is
    // decoded is what was looked at.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::vector<uint8_t> bytes;
    uint8_t piece[65536];
    const uint64_t most = DecodeLimits{}.maxSourceBytes;
    while (in.read(reinterpret_cast<char*>(piece), sizeof piece) || in.gcount() > 0) {
        bytes.insert(bytes.end(), piece, piece + in.gcount());
        if (bytes.size() > most)
            return std::nullopt;
    }
    if (!isOwnPicture(bytes))
        return std::nullopt;
    return Image::fromBytes(bytes, scale.value_or(ownScaleFromName(path)));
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
    return {g_ownDecodes.load(), g_otherDecodes.load()};
}

namespace detail {

void countDecodeHere(bool own) {
    (own ? g_ownDecodes : g_otherDecodes).fetch_add(1, std::memory_order_relaxed);
}

size_t ownPictureHeadBytes() {
    return std::max(kOwnPngHead, kOwnJpegHead);
}

} // namespace detail

} // namespace pw::gfx
