#pragma once

// The zip file of an EPUB book, read by a reader of our own over zlib.
//
// The archive is checked before anything in it is trusted. Opening looks for
// the end-of-central-directory record (and ZIP64's) once, in the last 64 KB
// of the file, holds each candidate to the file (the directory lies before
// the record, its count fits its bytes) and takes the first whose directory
// walks as it states, each place of a directory walked once and a few at
// most; each entry's local header lies before the directory. Entries whose claimed bytes overlap another's, or the directory,
// whose compressed bytes run past it, or whose size is more than their bytes
// can make, are damaged: they read as nothing. Names are looked up through an
// index made at open, keyed by a hash no book can aim at.
//
// Every read is bounded: an entry stated beyond kMaxEntryBytes is refused
// whole, and no read takes more than an entry states, so a lying size cannot
// grow memory. The archive is read through pread on one descriptor (or from
// bytes it is handed, a book the program carries) and holds
// no lock: the reader's thread, the page preloads and the pictures' loads read
// their entries side by side, each with its own inflate state.

#include "reading/ReadingLimits.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::epub {

class EntryStream;

// What the process's archives have done, counted for the whole process (one
// relaxed atomic add a count, always on): tests bound what a crafted book
// costs by the difference of two readings, benchmarks print it.
struct ZipWork {
    uint64_t recordsTried = 0;    // end-of-directory signatures looked at
    uint64_t entriesExamined = 0; // central directory entries parsed
    uint64_t indexProbes = 0;     // slots of a name index looked at
    uint64_t namesCompared = 0;   // names compared byte by byte in a lookup
    uint64_t entriesOpened = 0;   // entries whose bytes began to be read
    uint64_t bytesRead = 0;       // bytes read from book files
    uint64_t bytesInflated = 0;   // bytes entries gave their readers

    static ZipWork now();
    ZipWork operator-(const ZipWork& earlier) const;
};

class EpubArchive : public std::enable_shared_from_this<EpubArchive> {
public:
    static constexpr uint64_t kMaxEntryBytes = limits::kMaxZipEntryBytes;

    // Null when the file is not a zip, or not one whose directory holds to
    // the file (or cannot be read at all).
    static std::shared_ptr<EpubArchive> open(const std::string& path);
    // The same over a file already open, which the archive then owns (closed
    // also when it is no zip).
    static std::shared_ptr<EpubArchive> open(int descriptor);
    // The same over bytes held in memory, which must outlive the archive (a
    // book the program carries in itself).
    static std::shared_ptr<EpubArchive> openHeld(std::string_view bytes);
    ~EpubArchive();
    EpubArchive(const EpubArchive&) = delete;
    EpubArchive& operator=(const EpubArchive&) = delete;

    // The entry of exactly that name, else one whose name differs only in
    // (ASCII) case (books made on systems that ignore case).
    std::optional<uint64_t> locate(const std::string& name) const;
    struct Found {
        uint64_t index;
        uint64_t statedSize;
        // Under zip encryption: no reader has its password.
        bool encrypted = false;
        // What the central directory promises: neither encrypted, nor stated
        // beyond kMaxEntryBytes, nor damaged, compressed in a way we inflate.
        // (Its bytes may still turn out damaged.)
        bool readable = false;
        // Its stated place or sizes do not hold (it overlaps another entry or
        // the directory, runs past it, or states more than its bytes make).
        bool damaged = false;
    };
    // locate() and statedSize() at once, with what the directory says of it.
    std::optional<Found> find(const std::string& name) const;
    // The uncompressed size the central directory states.
    uint64_t statedSize(uint64_t index) const;
    uint64_t entryCount() const;
    std::string name(uint64_t index) const;

    enum class Status {
        Ok,
        Damaged,   // bytes holds what could be read before the damage
        Refused,   // stated beyond kMaxEntryBytes
        Encrypted, // zip encryption
        Failed,    // nothing could be read (damaged in the directory, or
                   // compressed in a way we do not inflate)
    };
    struct Read {
        Status status = Status::Failed;
        std::string bytes;
    };
    // The entry's bytes, whole.
    Read read(uint64_t index) const;
    // Its first bytes, at most limit of them (less is not damage).
    Read readPrefix(uint64_t index, uint64_t limit) const;
    // Its bytes piece by piece as they inflate, none kept: each handed to
    // take, until take answers false, the entry ends (never past what it
    // states) or limit bytes are read. The first piece holds at most
    // firstPiece bytes, the others more. Nothing for an entry that cannot be
    // read.
    void readPieces(uint64_t index, uint64_t limit, size_t firstPiece,
                    const std::function<bool(std::string_view)>& take) const;
    // The entry's bytes as its reader pulls them, at most limit of them;
    // null for an index the archive lacks. The stream keeps the archive open
    // and may be read on any one thread while other entries are read on
    // others.
    std::unique_ptr<EntryStream> openEntry(uint64_t index, uint64_t limit) const;

    // Told of every lookup and every entry opened, by name, in the whole
    // process (tests count them); null by default. The watcher must outlive
    // its installation.
    class Watcher {
    public:
        virtual ~Watcher() = default;
        virtual void lookedUp(std::string_view name) = 0;
        virtual void opened(std::string_view entry) = 0;
    };
    static void setWatcher(Watcher* watcher);

private:
    struct Entry;
    friend class EntryStream;
    friend class EntryReader;
    struct Index {
        std::vector<uint32_t> slots; // entry + 1; 0 is empty
        uint64_t mask = 0;
    };

    EpubArchive(int fd, std::string_view held, uint64_t fileSize);
    static std::shared_ptr<EpubArchive> opened(std::shared_ptr<EpubArchive> archive);
    bool readDirectory(uint64_t directoryAt, uint64_t directoryBytes, uint64_t count);
    void markOverlaps();
    void buildIndexes();
    std::optional<uint64_t> lookUp(std::string_view name) const;
    Read readBounded(uint64_t index, uint64_t limit, bool whole) const;
    std::string_view nameOf(const Entry& e) const;
    uint64_t hashOf(std::string_view bytes) const;

    int m_fd; // -1: the bytes are m_held
    std::string_view m_held;
    uint64_t m_fileSize;
    uint64_t m_directoryAt = 0;
    std::vector<Entry> m_entries;
    std::string m_names; // every entry's name, end to end
    Index m_exact, m_folded;
    unsigned char m_hashKey[16];
};

// The bytes of one entry, pulled: read() fills `into` with up to max bytes and
// answers how many, 0 at the entry's end, at the stream's limit, or once it
// cannot go on (status() then says why). Reaching the end of an entry read to
// its end checks its CRC and that it ends where it states.
class EntryStream {
public:
    ~EntryStream();
    EntryStream(const EntryStream&) = delete;
    EntryStream& operator=(const EntryStream&) = delete;

    size_t read(uint8_t* into, size_t max);
    // Ok while nothing is wrong (and at an end that holds); Damaged once the
    // bytes were found damaged, with what was read before; Encrypted or
    // Failed when nothing can be read.
    EpubArchive::Status status() const;

private:
    friend class EpubArchive;
    struct State;
    explicit EntryStream(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

} // namespace pw::epub
