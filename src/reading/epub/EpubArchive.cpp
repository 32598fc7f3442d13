#include "reading/epub/EpubArchive.h"

// Why a reader of our own rather than libzip, which read these books before:
// opening, libzip tried every end-of-directory signature in the last 64 KB
// against the whole directory (a comment full of false records in a book of
// 20,000 entries never opened), let any number of entries share one deflated
// kernel, scanned every name for a name it lacked, and serialised every read
// of a book on one lock, since one zip_t is not to be read from two threads.
// Opening it over a source that showed only what we had checked would still
// leave the lookups, the lock and the sharing to us. An EPUB's entries are
// stored or deflated, nothing else, so what libzip adds beyond zlib is the
// directory, which is exactly what has to be held to the file here.

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

namespace pw::epub {

namespace {

constexpr uint32_t kEndRecord = 0x06054b50;
constexpr uint32_t kEnd64Record = 0x06064b50;
constexpr uint32_t kEnd64Locator = 0x07064b50;
constexpr uint32_t kDirectoryHeader = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;
constexpr uint64_t kEndRecordBytes = 22;
constexpr uint64_t kEnd64RecordBytes = 56;
constexpr uint64_t kEnd64LocatorBytes = 20;
constexpr uint64_t kDirectoryHeaderBytes = 46;
constexpr uint64_t kLocalHeaderBytes = 30;
// The record ends the file but for its comment, of at most 65,535 bytes: the
// search for it never looks further back.
constexpr uint64_t kEndSearchBytes = kEndRecordBytes + 0xFFFF;
// What a walk of a directory reads at a time: more than a header can hold
// (46 bytes and three fields of at most 65,535), so a piece holds any whole.
constexpr uint64_t kWalkPiece = 256 * 1024;
constexpr uint16_t kStored = 0;
constexpr uint16_t kDeflated = 8;
constexpr uint16_t kAesMethod = 99;
constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagStrongEncryption = 0x0040;

std::atomic<uint64_t> g_recordsTried{0}, g_entriesExamined{0}, g_indexProbes{0}, g_namesCompared{0},
    g_entriesOpened{0}, g_bytesRead{0}, g_bytesInflated{0};
std::atomic<EpubArchive::Watcher*> g_watcher{nullptr};

void tally(std::atomic<uint64_t>& count, uint64_t n = 1) {
    count.fetch_add(n, std::memory_order_relaxed);
}

uint16_t le16(const unsigned char* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t le32(const unsigned char* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

uint64_t le64(const unsigned char* p) {
    return static_cast<uint64_t>(le32(p)) | (static_cast<uint64_t>(le32(p + 4)) << 32);
}

// Up to length bytes at offset; fewer only at the file's end or on an error.
// With no descriptor, the bytes are those held in memory.
uint64_t readAt(int fd, std::string_view held, void* into, uint64_t length, uint64_t offset) {
    auto* out = static_cast<unsigned char*>(into);
    uint64_t have = 0;
    if (fd < 0) {
        have = offset < held.size() ? std::min<uint64_t>(length, held.size() - offset) : 0;
        if (have > 0)
            std::memcpy(out, held.data() + offset, have);
        tally(g_bytesRead, have);
        return have;
    }
    while (have < length) {
        const ssize_t n = ::pread(fd, out + have, length - have, static_cast<off_t>(offset + have));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        have += static_cast<uint64_t>(n);
    }
    tally(g_bytesRead, have);
    return have;
}

// a + b <= limit, without overflow.
bool fitsBefore(uint64_t a, uint64_t b, uint64_t limit) {
    return a <= limit && b <= limit - a;
}

char foldedByte(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (foldedByte(a[i]) != foldedByte(b[i]))
            return false;
    return true;
}

// What the end-of-directory record found says of the directory.
struct Directory {
    uint64_t at = 0, bytes = 0, count = 0;
    // Where it must end by: the record, or ZIP64's record before it.
    uint64_t endBy = 0;
};

class Tail {
public:
    Tail(int fd, std::string_view held, uint64_t fileSize) : m_fd(fd), m_held(held), m_fileSize(fileSize) {
        m_start = fileSize - std::min(fileSize, kEndSearchBytes);
        m_bytes.resize(fileSize - m_start);
        m_bytes.resize(readAt(fd, held, m_bytes.data(), m_bytes.size(), m_start));
    }

    // The end-of-directory record whose directory holds: of those whose
    // comment ends the file, the nearest the end, else of the others. Each
    // signature is first held to the file at a constant cost; the
    // directories of those that pass are walked, each place walked once
    // (a record naming a place on a walk already made is checked against it
    // at the cost of a search) and at most kMaxZipDirectoryWalks walks in
    // all, so a comment full of false records costs a few walks, never one
    // for each record.
    std::optional<Directory> find() const {
        std::vector<Directory> endingFile, others;
        if (m_bytes.size() < kEndRecordBytes)
            return std::nullopt;
        for (uint64_t p = m_bytes.size() - kEndRecordBytes + 1; p-- > 0;) {
            if (le32(&m_bytes[p]) != kEndRecord)
                continue;
            tally(g_recordsTried);
            bool endsFile = false;
            if (const auto directory = holding(p, endsFile))
                (endsFile ? endingFile : others).push_back(*directory);
        }
        std::vector<Walk> walks;
        for (const auto* list : {&endingFile, &others})
            for (const Directory& d : *list)
                if (walksAsStated(d, walks))
                    return d;
        return std::nullopt;
    }

private:
    bool bytesAt(uint64_t offset, unsigned char* into, uint64_t length) const {
        if (offset >= m_start && fitsBefore(offset - m_start, length, m_bytes.size())) {
            std::memcpy(into, &m_bytes[offset - m_start], length);
            return true;
        }
        return fitsBefore(offset, length, m_fileSize) && readAt(m_fd, m_held, into, length, offset) == length;
    }

    // The places of the directory entries met one after another from a
    // place on: where each starts, and where the last ends; `ended` once
    // what follows is no entry's header.
    struct Walk {
        std::vector<uint64_t> starts;
        bool ended = false;
    };

    // Walks on from where the walk stands, no further than until.
    void extend(Walk& walk, uint64_t until) const {
        until = std::min({until, walk.starts.front() + limits::kMaxZipDirectoryBytes, m_fileSize});
        std::vector<unsigned char> piece;
        while (!walk.ended && walk.starts.size() <= limits::kMaxZipEntries) {
            const uint64_t pos = walk.starts.back();
            if (!fitsBefore(pos, kDirectoryHeaderBytes, until))
                return;
            piece.resize(std::min(until - pos, kWalkPiece));
            if (readAt(m_fd, m_held, piece.data(), piece.size(), pos) != piece.size()) {
                walk.ended = true;
                return;
            }
            uint64_t off = 0;
            while (fitsBefore(off, kDirectoryHeaderBytes, piece.size())) {
                if (le32(&piece[off]) != kDirectoryHeader) {
                    walk.ended = true;
                    return;
                }
                const unsigned char* h = &piece[off];
                const uint64_t length = kDirectoryHeaderBytes + le16(h + 28) + le16(h + 30) + le16(h + 32);
                if (!fitsBefore(pos + off, length, until))
                    return; // it runs past until: what lies beyond is not asked
                if (!fitsBefore(off, length, piece.size()))
                    break; // read on from its start
                tally(g_entriesExamined);
                off += length;
                walk.starts.push_back(pos + off);
                if (walk.starts.size() > limits::kMaxZipEntries)
                    return;
            }
        }
    }

    // Whether the directory's count of entries, met one after another from
    // where it starts, ends exactly where its bytes do.
    bool walksAsStated(const Directory& d, std::vector<Walk>& walks) const {
        if (d.count == 0)
            return true;
        Walk* walk = nullptr;
        size_t first = 0;
        for (Walk& w : walks) {
            const auto found = std::lower_bound(w.starts.begin(), w.starts.end(), d.at);
            if (found != w.starts.end() && *found == d.at) {
                walk = &w;
                first = static_cast<size_t>(found - w.starts.begin());
                break;
            }
        }
        if (!walk) {
            if (walks.size() >= limits::kMaxZipDirectoryWalks)
                return false;
            walks.push_back(Walk{{d.at}});
            walk = &walks.back();
        }
        const size_t last = first + static_cast<size_t>(d.count);
        if (last >= walk->starts.size())
            extend(*walk, d.at + d.bytes);
        return last < walk->starts.size() && walk->starts[last] == d.at + d.bytes;
    }

    std::optional<Directory> holding(uint64_t p, bool& endsFile) const {
        const unsigned char* r = &m_bytes[p];
        const uint64_t recordAt = m_start + p;
        const uint16_t disk = le16(r + 4), directoryDisk = le16(r + 6);
        const uint16_t diskEntries = le16(r + 8), entries = le16(r + 10);
        const uint32_t bytes = le32(r + 12), at = le32(r + 16);
        const uint16_t commentBytes = le16(r + 20);
        if (!fitsBefore(recordAt + kEndRecordBytes, commentBytes, m_fileSize))
            return std::nullopt;
        endsFile = recordAt + kEndRecordBytes + commentBytes == m_fileSize;
        Directory d{at, bytes, entries, recordAt};
        unsigned char locator[kEnd64LocatorBytes];
        const bool zip64 = recordAt >= kEnd64LocatorBytes &&
                           bytesAt(recordAt - kEnd64LocatorBytes, locator, kEnd64LocatorBytes) &&
                           le32(locator) == kEnd64Locator;
        if (zip64) {
            // ZIP64's record says what the fields at their limit could not;
            // it lies before its locator, and where the small record states a
            // value of its own, the two agree.
            const uint64_t locatorAt = recordAt - kEnd64LocatorBytes;
            const uint64_t z64At = le64(locator + 8);
            unsigned char z[kEnd64RecordBytes];
            if (le32(locator + 4) != 0 || le32(locator + 16) > 1 || !fitsBefore(z64At, kEnd64RecordBytes, locatorAt) ||
                !bytesAt(z64At, z, kEnd64RecordBytes) || le32(z) != kEnd64Record)
                return std::nullopt;
            const uint64_t recordSize = le64(z + 4);
            if (recordSize < kEnd64RecordBytes - 12 || !fitsBefore(z64At + 12, recordSize, locatorAt) ||
                le32(z + 16) != 0 || le32(z + 20) != 0 || le64(z + 24) != le64(z + 32))
                return std::nullopt;
            d = {le64(z + 48), le64(z + 40), le64(z + 32), z64At};
            if ((entries != 0xFFFF && entries != d.count) || (bytes != 0xFFFFFFFF && bytes != d.bytes) ||
                (at != 0xFFFFFFFF && at != d.at))
                return std::nullopt;
        } else if (disk != 0 || directoryDisk != 0 || diskEntries != entries) {
            return std::nullopt;
        }
        // The directory lies before the record, holds no more entries than
        // its bytes can, and starts with an entry's header.
        if (!fitsBefore(d.at, d.bytes, d.endBy) || d.count > limits::kMaxZipEntries ||
            d.bytes > limits::kMaxZipDirectoryBytes || d.count * kDirectoryHeaderBytes > d.bytes)
            return std::nullopt;
        unsigned char first[4];
        if (d.count > 0 && (!bytesAt(d.at, first, 4) || le32(first) != kDirectoryHeader))
            return std::nullopt;
        return d;
    }

    int m_fd;
    std::string_view m_held;
    uint64_t m_fileSize;
    uint64_t m_start;
    std::vector<unsigned char> m_bytes;
};

} // namespace

struct EpubArchive::Entry {
    uint64_t localOffset = 0;
    uint64_t compressedSize = 0;
    uint64_t size = 0;
    // Where its bytes must end: the next entry's local header, or the directory.
    uint64_t end = 0;
    uint64_t nameHash = 0, foldedHash = 0;
    uint32_t nameAt = 0;
    uint32_t crc = 0;
    uint16_t nameLength = 0;
    uint16_t method = 0;
    bool encrypted = false;
    bool damaged = false;

    // The least room its local header and bytes take: a local header holds
    // at least its fixed part.
    uint64_t leastEnd() const {
        const uint64_t header = localOffset + kLocalHeaderBytes;
        return header < localOffset || compressedSize > UINT64_MAX - header ? UINT64_MAX : header + compressedSize;
    }
};

ZipWork ZipWork::now() {
    auto get = [](const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); };
    return {get(g_recordsTried), get(g_entriesExamined), get(g_indexProbes), get(g_namesCompared),
            get(g_entriesOpened), get(g_bytesRead), get(g_bytesInflated)};
}

ZipWork ZipWork::operator-(const ZipWork& e) const {
    return {recordsTried - e.recordsTried, entriesExamined - e.entriesExamined, indexProbes - e.indexProbes,
            namesCompared - e.namesCompared, entriesOpened - e.entriesOpened, bytesRead - e.bytesRead,
            bytesInflated - e.bytesInflated};
}

void EpubArchive::setWatcher(Watcher* watcher) {
    g_watcher.store(watcher);
}

std::shared_ptr<EpubArchive> EpubArchive::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return open(fd);
}

std::shared_ptr<EpubArchive> EpubArchive::open(int fd) {
    if (fd < 0)
        return nullptr;
    if (sodium_init() < 0) {
        ::close(fd);
        return nullptr;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < static_cast<off_t>(kEndRecordBytes)) {
        ::close(fd);
        return nullptr;
    }
    return opened(std::shared_ptr<EpubArchive>(new EpubArchive(fd, {}, static_cast<uint64_t>(st.st_size))));
}

std::shared_ptr<EpubArchive> EpubArchive::openHeld(std::string_view bytes) {
    if (sodium_init() < 0 || bytes.size() < kEndRecordBytes)
        return nullptr;
    return opened(std::shared_ptr<EpubArchive>(new EpubArchive(-1, bytes, bytes.size())));
}

std::shared_ptr<EpubArchive> EpubArchive::opened(std::shared_ptr<EpubArchive> archive) {
    const auto directory = Tail(archive->m_fd, archive->m_held, archive->m_fileSize).find();
    if (!directory || !archive->readDirectory(directory->at, directory->bytes, directory->count))
        return nullptr;
    archive->markOverlaps();
    archive->buildIndexes();
    return archive;
}

EpubArchive::EpubArchive(int fd, std::string_view held, uint64_t fileSize)
    : m_fd(fd), m_held(held), m_fileSize(fileSize) {
    randombytes_buf(m_hashKey, sizeof m_hashKey);
}

EpubArchive::~EpubArchive() {
    if (m_fd >= 0)
        ::close(m_fd);
}

bool EpubArchive::readDirectory(uint64_t at, uint64_t bytes, uint64_t count) {
    std::vector<unsigned char> dir(bytes);
    if (readAt(m_fd, m_held, dir.data(), bytes, at) != bytes)
        return false;
    m_directoryAt = at;
    m_entries.resize(count);
    m_names.reserve(bytes - count * kDirectoryHeaderBytes);
    uint64_t pos = 0;
    for (Entry& e : m_entries) {
        tally(g_entriesExamined);
        if (!fitsBefore(pos, kDirectoryHeaderBytes, bytes) || le32(&dir[pos]) != kDirectoryHeader)
            return false;
        const unsigned char* h = &dir[pos];
        const uint16_t flags = le16(h + 8);
        e.method = le16(h + 10);
        e.crc = le32(h + 16);
        e.compressedSize = le32(h + 20);
        e.size = le32(h + 24);
        e.nameLength = le16(h + 28);
        const uint16_t extraBytes = le16(h + 30), commentBytes = le16(h + 32);
        e.localOffset = le32(h + 42);
        const uint64_t length = kDirectoryHeaderBytes + e.nameLength + extraBytes + commentBytes;
        if (!fitsBefore(pos, length, bytes))
            return false;
        e.nameAt = static_cast<uint32_t>(m_names.size());
        m_names.append(reinterpret_cast<const char*>(h + kDirectoryHeaderBytes), e.nameLength);

        // ZIP64's field gives, in order, the values at their 32-bit limit.
        bool sizesKnown = true;
        const bool needs64 = e.size == 0xFFFFFFFF || e.compressedSize == 0xFFFFFFFF || e.localOffset == 0xFFFFFFFF;
        if (needs64) {
            sizesKnown = false;
            const unsigned char* extra = h + kDirectoryHeaderBytes + e.nameLength;
            for (uint32_t x = 0; x + 4 <= extraBytes;) {
                const uint16_t id = le16(extra + x), fieldBytes = le16(extra + x + 2);
                if (x + 4 + fieldBytes > extraBytes)
                    break;
                if (id == 0x0001) {
                    const unsigned char* f = extra + x + 4;
                    uint32_t used = 0;
                    bool whole = true;
                    for (uint64_t* value : {&e.size, &e.compressedSize, &e.localOffset}) {
                        if (*value != 0xFFFFFFFF)
                            continue;
                        if (used + 8 > fieldBytes) {
                            whole = false;
                            break;
                        }
                        *value = le64(f + used);
                        used += 8;
                    }
                    sizesKnown = whole;
                    break;
                }
                x += 4 + fieldBytes;
            }
        }
        e.encrypted = (flags & (kFlagEncrypted | kFlagStrongEncryption)) || e.method == kAesMethod;
        // What its directory entry states and the file cannot hold: sizes
        // its ZIP64 field does not give, bytes past the directory, a stored
        // entry whose two sizes differ, or more than deflate makes of its
        // bytes.
        e.damaged = !sizesKnown || e.leastEnd() > m_directoryAt ||
                    (!e.encrypted && e.method == kStored && e.size != e.compressedSize) ||
                    (!e.encrypted && e.method == kDeflated &&
                     e.size > e.compressedSize * limits::kMaxDeflateRatio);
        pos += length;
    }
    return true;
}

void EpubArchive::markOverlaps() {
    // In the order of their local headers, each entry's least room must end
    // before the next begins: bytes two entries claim are no one's. A claim
    // past the directory is void (its entry is damaged already) and takes
    // nothing from the entries after it.
    std::vector<uint32_t> order(m_entries.size());
    for (uint32_t i = 0; i < order.size(); ++i)
        order[i] = i;
    std::sort(order.begin(), order.end(),
              [this](uint32_t a, uint32_t b) { return m_entries[a].localOffset < m_entries[b].localOffset; });
    uint64_t reach = 0;
    std::optional<uint32_t> reacher;
    for (size_t k = 0; k < order.size(); ++k) {
        Entry& e = m_entries[order[k]];
        Entry* next = k + 1 < order.size() ? &m_entries[order[k + 1]] : nullptr;
        e.end = next ? std::min(next->localOffset, m_directoryAt) : m_directoryAt;
        if (e.leastEnd() > m_directoryAt)
            continue;
        if (reacher && e.localOffset < reach) {
            e.damaged = true;
            m_entries[*reacher].damaged = true;
        }
        if (next && e.leastEnd() > next->localOffset) {
            e.damaged = true;
            next->damaged = true;
        }
        if (!reacher || e.leastEnd() > reach) {
            reach = e.leastEnd();
            reacher = order[k];
        }
    }
}

std::string_view EpubArchive::nameOf(const Entry& e) const {
    return std::string_view(m_names).substr(e.nameAt, e.nameLength);
}

uint64_t EpubArchive::hashOf(std::string_view bytes) const {
    unsigned char out[crypto_shorthash_BYTES];
    crypto_shorthash(out, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), m_hashKey);
    return le64(out);
}

void EpubArchive::buildIndexes() {
    // Open addressing at most half full, keyed by SipHash under a key of the
    // archive's own: no book can choose names that share a slot.
    uint64_t capacity = 16;
    while (capacity < m_entries.size() * 2)
        capacity *= 2;
    for (Index* index : {&m_exact, &m_folded}) {
        index->slots.assign(capacity, 0);
        index->mask = capacity - 1;
    }
    std::string folded;
    for (uint32_t i = 0; i < m_entries.size(); ++i) {
        Entry& e = m_entries[i];
        const std::string_view name = nameOf(e);
        folded.assign(name);
        for (char& c : folded)
            c = foldedByte(c);
        e.nameHash = hashOf(name);
        e.foldedHash = hashOf(folded);
        // The first entry of a name is the one found, as in a listing.
        for (uint64_t s = e.nameHash & m_exact.mask;; s = (s + 1) & m_exact.mask) {
            const uint32_t held = m_exact.slots[s];
            if (!held) {
                m_exact.slots[s] = i + 1;
                break;
            }
            const Entry& other = m_entries[held - 1];
            if (other.nameHash == e.nameHash && nameOf(other) == name)
                break;
        }
        for (uint64_t s = e.foldedHash & m_folded.mask;; s = (s + 1) & m_folded.mask) {
            const uint32_t held = m_folded.slots[s];
            if (!held) {
                m_folded.slots[s] = i + 1;
                break;
            }
            const Entry& other = m_entries[held - 1];
            if (other.foldedHash == e.foldedHash && sameFolded(nameOf(other), name))
                break;
        }
    }
}

std::optional<uint64_t> EpubArchive::lookUp(std::string_view name) const {
    if (Watcher* watcher = g_watcher.load())
        watcher->lookedUp(name);
    const uint64_t hash = hashOf(name);
    for (uint64_t s = hash & m_exact.mask;; s = (s + 1) & m_exact.mask) {
        tally(g_indexProbes);
        const uint32_t held = m_exact.slots[s];
        if (!held)
            break;
        const Entry& e = m_entries[held - 1];
        if (e.nameHash != hash)
            continue;
        tally(g_namesCompared);
        if (nameOf(e) == name)
            return held - 1;
    }
    std::string folded(name);
    for (char& c : folded)
        c = foldedByte(c);
    const uint64_t foldedHash = hashOf(folded);
    for (uint64_t s = foldedHash & m_folded.mask;; s = (s + 1) & m_folded.mask) {
        tally(g_indexProbes);
        const uint32_t held = m_folded.slots[s];
        if (!held)
            break;
        const Entry& e = m_entries[held - 1];
        if (e.foldedHash != foldedHash)
            continue;
        tally(g_namesCompared);
        if (sameFolded(nameOf(e), name))
            return held - 1;
    }
    return std::nullopt;
}

std::optional<uint64_t> EpubArchive::locate(const std::string& name) const {
    if (name.empty())
        return std::nullopt;
    return lookUp(name);
}

std::optional<EpubArchive::Found> EpubArchive::find(const std::string& name) const {
    const auto index = locate(name);
    if (!index)
        return std::nullopt;
    const Entry& e = m_entries[*index];
    Found found{*index, e.size};
    found.encrypted = e.encrypted;
    found.damaged = e.damaged;
    found.readable = !e.encrypted && !e.damaged && e.size <= kMaxEntryBytes &&
                     (e.method == kStored || e.method == kDeflated);
    return found;
}

uint64_t EpubArchive::statedSize(uint64_t index) const {
    return index < m_entries.size() ? m_entries[index].size : 0;
}

uint64_t EpubArchive::entryCount() const {
    return m_entries.size();
}

std::string EpubArchive::name(uint64_t index) const {
    return index < m_entries.size() ? std::string(nameOf(m_entries[index])) : std::string();
}

// One entry's bytes as they are pulled: its compressed bytes read a piece at
// a time with pread, inflated into the caller's buffer, never past what the
// entry states or the reader's limit.
class EntryReader {
public:
    using Status = EpubArchive::Status;

    EntryReader(const EpubArchive& archive, uint64_t index, uint64_t limit) : m_archive(archive) {
        const EpubArchive::Entry& e = archive.m_entries[index];
        m_entry = &e;
        if (e.encrypted) {
            m_status = Status::Encrypted;
            return;
        }
        if (e.damaged || (e.method != kStored && e.method != kDeflated)) {
            m_status = Status::Failed;
            return;
        }
        tally(g_entriesOpened);
        if (EpubArchive::Watcher* watcher = g_watcher.load())
            watcher->opened(archive.nameOf(e));
        m_wanted = std::min(e.size, limit);
        m_whole = limit >= e.size;
        if (e.size == 0 && e.compressedSize == 0) {
            m_ended = true; // nothing stored for nothing
            return;
        }
        // The local header agrees with the directory on how the bytes are
        // kept, and its bytes end before the next entry's header.
        unsigned char h[kLocalHeaderBytes];
        if (readAt(archive.m_fd, archive.m_held, h, kLocalHeaderBytes, e.localOffset) != kLocalHeaderBytes ||
            le32(h) != kLocalHeader || (le16(h + 6) & (kFlagEncrypted | kFlagStrongEncryption)) ||
            le16(h + 8) != e.method) {
            fail();
            return;
        }
        m_at = e.localOffset + kLocalHeaderBytes + le16(h + 26) + le16(h + 28);
        if (!fitsBefore(m_at, e.compressedSize, e.end)) {
            fail();
            return;
        }
        m_left = e.compressedSize;
        if (e.method == kDeflated) {
            if (inflateInit2(&m_z, -MAX_WBITS) != Z_OK) {
                fail();
                return;
            }
            m_inflating = true;
        }
    }

    ~EntryReader() {
        if (m_inflating)
            inflateEnd(&m_z);
    }

    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    size_t read(uint8_t* into, size_t max) {
        if (m_status != Status::Ok || m_done)
            return 0;
        if (m_have == m_wanted) {
            if (m_whole)
                checkEnd();
            m_done = true;
            return 0;
        }
        const size_t want = static_cast<size_t>(std::min<uint64_t>(max, m_wanted - m_have));
        if (want == 0)
            return 0;
        if (m_ended) {
            fail(); // the bytes end before the size they state
            return 0;
        }
        size_t got = 0;
        if (m_entry->method == kStored) {
            got = static_cast<size_t>(readAt(m_archive.m_fd, m_archive.m_held, into, std::min<uint64_t>(want, m_left), m_at));
            m_at += got;
            m_left -= got;
            if (got == 0) {
                fail();
                return 0;
            }
        } else {
            got = inflateInto(into, want);
            if (got == 0) {
                if (m_status == Status::Ok)
                    fail();
                return 0;
            }
        }
        m_crc = crc32(m_crc, into, static_cast<uInt>(got));
        m_have += got;
        tally(g_bytesInflated, got);
        return got;
    }

    // What the reader comes to: Damaged only when something was read (or
    // the entry went on past its size), as a whole read reports it.
    Status status() const {
        if (m_status == Status::Damaged && m_have == 0 && !m_overlong)
            return Status::Failed;
        return m_status;
    }
    uint64_t wanted() const { return m_wanted; }

private:
    void fail() {
        m_status = Status::Damaged;
        m_done = true;
    }

    bool fill() {
        if (m_left == 0)
            return false;
        const uint64_t n = std::min<uint64_t>(m_left, limits::kZipReadPiece);
        if (m_in.size() < n)
            m_in.resize(static_cast<size_t>(n));
        const uint64_t got = readAt(m_archive.m_fd, m_archive.m_held, m_in.data(), n, m_at);
        if (got == 0)
            return false;
        m_at += got;
        m_left -= got;
        m_z.next_in = m_in.data();
        m_z.avail_in = static_cast<uInt>(got);
        return true;
    }

    // Inflates up to want bytes into into: 0 at the stream's end or on damage.
    size_t inflateInto(uint8_t* into, size_t want) {
        m_z.next_out = into;
        m_z.avail_out = static_cast<uInt>(want);
        while (m_z.avail_out == want) {
            if (m_z.avail_in == 0 && !fill()) {
                fail(); // the compressed bytes end before the stream does
                break;
            }
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if (rc == Z_STREAM_END) {
                m_ended = true;
                break;
            }
            if (rc == Z_BUF_ERROR && m_z.avail_in == 0)
                continue;
            if (rc != Z_OK) {
                fail();
                break;
            }
        }
        return want - m_z.avail_out;
    }

    // At the size the entry states: the stream ends there, and its CRC holds.
    void checkEnd() {
        if (m_inflating && !m_ended) {
            uint8_t probe;
            const size_t more = inflateInto(&probe, 1);
            if (more > 0) {
                m_overlong = true;
                fail();
                return;
            }
            if (m_status != Status::Ok)
                return;
        }
        if (m_crc != m_entry->crc)
            fail();
    }

    const EpubArchive& m_archive;
    const EpubArchive::Entry* m_entry = nullptr;
    Status m_status = Status::Ok;
    uint64_t m_wanted = 0, m_have = 0;
    bool m_whole = false;
    bool m_done = false;
    bool m_ended = false; // the deflate stream ended
    bool m_overlong = false;
    uint64_t m_at = 0, m_left = 0; // the compressed bytes still to read
    bool m_inflating = false;
    z_stream m_z{};
    std::vector<uint8_t> m_in;
    uLong m_crc = crc32(0, nullptr, 0);
};

EpubArchive::Read EpubArchive::read(uint64_t index) const {
    return readBounded(index, kMaxEntryBytes, true);
}

EpubArchive::Read EpubArchive::readPrefix(uint64_t index, uint64_t limit) const {
    return readBounded(index, std::min(limit, kMaxEntryBytes), false);
}

EpubArchive::Read EpubArchive::readBounded(uint64_t index, uint64_t limit, bool whole) const {
    Read out;
    if (index >= m_entries.size())
        return out;
    const Entry& e = m_entries[index];
    if (e.encrypted) {
        out.status = Status::Encrypted;
        return out;
    }
    if (whole && e.size > kMaxEntryBytes) {
        out.status = Status::Refused;
        return out;
    }
    EntryReader reader(*this, index, limit);
    out.bytes.resize(static_cast<size_t>(reader.wanted()));
    uint64_t have = 0;
    while (true) {
        const size_t n = reader.read(reinterpret_cast<uint8_t*>(out.bytes.data()) + have,
                                     static_cast<size_t>(reader.wanted() - have));
        if (n == 0)
            break;
        have += n;
    }
    out.bytes.resize(static_cast<size_t>(have));
    out.status = reader.status();
    if (out.status == Status::Failed || out.status == Status::Encrypted)
        out.bytes.clear();
    // An empty entry reads as Ok with no bytes.
    return out;
}

void EpubArchive::readPieces(uint64_t index, uint64_t limit, size_t firstPiece,
                             const std::function<bool(std::string_view)>& take) const {
    if (index >= m_entries.size())
        return;
    EntryReader reader(*this, index, limit);
    if (reader.status() != Status::Ok || reader.wanted() == 0)
        return;
    std::string piece(std::max<size_t>(1, std::min(firstPiece, limits::kZipReadPiece)), '\0');
    while (true) {
        const size_t n = reader.read(reinterpret_cast<uint8_t*>(piece.data()), piece.size());
        if (n == 0 || !take(std::string_view(piece.data(), n)))
            break;
        piece.resize(limits::kZipReadPiece);
    }
}

struct EntryStream::State {
    std::shared_ptr<const EpubArchive> archive; // first: the reader reads it
    EntryReader reader;

    State(std::shared_ptr<const EpubArchive> a, uint64_t index, uint64_t limit)
        : archive(std::move(a)), reader(*archive, index, limit) {}
};

std::unique_ptr<EntryStream> EpubArchive::openEntry(uint64_t index, uint64_t limit) const {
    if (index >= m_entries.size())
        return nullptr;
    return std::unique_ptr<EntryStream>(
        new EntryStream(std::make_unique<EntryStream::State>(shared_from_this(), index, std::min(limit, kMaxEntryBytes))));
}

EntryStream::EntryStream(std::unique_ptr<State> state) : m_state(std::move(state)) {}

EntryStream::~EntryStream() = default;

size_t EntryStream::read(uint8_t* into, size_t max) {
    return m_state->reader.read(into, max);
}

EpubArchive::Status EntryStream::status() const {
    return m_state->reader.status();
}

} // namespace pw::epub
