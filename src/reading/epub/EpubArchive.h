#pragma once

// The zip file of an EPUB book, read through libzip. Every read is bounded:
// an entry whose stated size is beyond kMaxEntryBytes is refused, and no read
// takes more than an entry states, so a lying size cannot grow memory. Reads
// are serialised by the archive's own lock: the reader's thread, the page
// preloads and the pictures' loads share one archive.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

typedef struct zip zip_t;

namespace pw::epub {

class EpubArchive {
public:
    static constexpr uint64_t kMaxEntryBytes = 64ull << 20;

    // Null when the file is not a zip (or cannot be read at all).
    static std::shared_ptr<EpubArchive> open(const std::string& path);
    ~EpubArchive();
    EpubArchive(const EpubArchive&) = delete;
    EpubArchive& operator=(const EpubArchive&) = delete;

    // The entry of exactly that name, else one whose name differs only in
    // case (books made on systems that ignore case).
    std::optional<uint64_t> locate(const std::string& name) const;
    struct Found {
        uint64_t index;
        uint64_t statedSize;
        // Under zip encryption: no reader has its password.
        bool encrypted = false;
        // What the central directory promises: neither encrypted nor stated
        // beyond kMaxEntryBytes, compressed in a way libzip inflates. (Its
        // bytes may still turn out damaged.)
        bool readable = false;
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
        Failed,    // nothing could be read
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

private:
    Read readBounded(uint64_t index, uint64_t limit, bool whole) const;

    explicit EpubArchive(zip_t* zip);

    zip_t* m_zip;
    mutable std::mutex m_mutex;
};

} // namespace pw::epub
