/*
 * Writes test zip archives with libzip. An entry is queued in one of three forms: plain bytes,
 * bytes made by a callback when libzip opens it, or a head and tail around a run of one filler
 * byte, which allows entries of any size without holding them in memory. write() hands plain
 * entries to libzip as buffers and the others as function sources served by produce(). Each Entry
 * keeps the read position and error that callback needs. stateEntrySizes later rewrites a written
 * file's central directory so that chosen entries claim the uncompressed sizes the caller gives.
 */
#include "support/ZipWriter.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

namespace pw::test {

struct ZipWriter::Entry {
    std::string name;
    // When set, write() stores the entry uncompressed.
    bool stored = false;
    // One of: bytes as they are, bytes made on opening, or filler.
    std::string bytes;
    std::function<std::string()> make;
    bool filled = false;
    bool encrypted = false;
    std::string head, tail;
    // The whole length of a filled entry, head and tail included.
    uint64_t size = 0;
    char filler = ' ';

    // While libzip reads it.
    std::string madeBytes;
    // position counts bytes handed out since the last open; error is what ZIP_SOURCE_ERROR
    // reports.
    uint64_t position = 0;
    zip_error_t error{};
};

namespace {

// Bytes [at, at + length) of a filled entry, into out: a few copies, however
// large the entry.
uint64_t filledBytes(const ZipWriter::Entry& e, uint64_t at, char* out, uint64_t length) {
    // The copy walks at most three spans. Example: head "ab", tail "z", size 6, reading 10 bytes
    // at 1 gives "b", three filler bytes and "z", five bytes in all.
    const uint64_t end = std::min(e.size, at + length);
    const uint64_t fillerStart = e.head.size(), fillerEnd = e.size - e.tail.size();
    uint64_t i = at;
    while (i < end) {
        uint64_t until;
        if (i < fillerStart) {
            until = std::min(end, fillerStart);
            std::memcpy(out + (i - at), e.head.data() + i, until - i);
        } else if (i < fillerEnd) {
            until = std::min(end, fillerEnd);
            std::memset(out + (i - at), e.filler, until - i);
        } else {
            until = end;
            std::memcpy(out + (i - at), e.tail.data() + (i - fillerEnd), until - i);
        }
        i = until;
    }
    // A read at or past the end gives 0, which libzip takes as the end of the entry.
    return end > at ? end - at : 0;
}

zip_int64_t produce(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* e = static_cast<ZipWriter::Entry*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        e->position = 0;
        // A made entry's bytes are built afresh on each open and dropped on close, so they live
        // only while libzip reads them.
        if (e->make)
            e->madeBytes = e->make();
        return 0;
    case ZIP_SOURCE_READ: {
        char* out = static_cast<char*>(data);
        if (e->filled) {
            const uint64_t n = filledBytes(*e, e->position, out, length);
            e->position += n;
            return static_cast<zip_int64_t>(n);
        }
        // The subtraction is unsigned. Each read adds at most what remains, so position never
        // passes madeBytes.size().
        const uint64_t n = std::min<uint64_t>(length, e->madeBytes.size() - e->position);
        std::memcpy(out, e->madeBytes.data() + e->position, n);
        e->position += n;
        return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
        e->madeBytes = std::string();
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &e->error);
        if (!st)
            return -1;
        zip_stat_init(st);
        // Only a filled entry states its size up front; a made entry's size is left for libzip to
        // learn by reading.
        if (e->filled) {
            st->size = e->size;
            st->valid |= ZIP_STAT_SIZE;
        }
        return sizeof(*st);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&e->error, data, length);
    case ZIP_SOURCE_FREE:
        return 0; // the writer owns the entry
    case ZIP_SOURCE_SUPPORTS:
        // Declares exactly the commands handled above; the list ends at -1.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&e->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

void tell(std::string* problem, std::string text) {
    if (problem)
        *problem = std::move(text);
}

} // namespace

ZipWriter::ZipWriter() = default;
ZipWriter::~ZipWriter() = default;

// Entries are held by unique_ptr so each Entry keeps its address while the vector grows. produce()
// and the buffer sources point into them until write() ends.
void ZipWriter::add(std::string name, std::string bytes, bool stored) {
    auto e = std::make_unique<Entry>();
    e->name = std::move(name);
    e->bytes = std::move(bytes);
    e->stored = stored;
    m_entries.push_back(std::move(e));
}

void ZipWriter::addMade(std::string name, std::function<std::string()> make) {
    auto e = std::make_unique<Entry>();
    e->name = std::move(name);
    e->make = std::move(make);
    m_entries.push_back(std::move(e));
}

void ZipWriter::addFilled(std::string name, std::string head, uint64_t size, char filler, std::string tail) {
    auto e = std::make_unique<Entry>();
    e->name = std::move(name);
    e->filled = true;
    e->head = std::move(head);
    e->tail = std::move(tail);
    // A size smaller than head plus tail is raised to that sum, so the filler span never goes
    // negative. Head "ab", tail "z" and size 1 give 3 bytes and no filler.
    e->size = std::max<uint64_t>(size, e->head.size() + e->tail.size());
    e->filler = filler;
    m_entries.push_back(std::move(e));
}

// Marks every entry already queued under that name. An unknown name changes nothing, and entries
// added later are not marked.
void ZipWriter::encrypt(const std::string& name) {
    for (auto& e : m_entries)
        if (e->name == name)
            e->encrypted = true;
}

bool ZipWriter::write(const std::filesystem::path& path, std::string* problem) {
    int code = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!zip) {
        tell(problem, "cannot create " + path.string());
        return false;
    }
    for (auto& e : m_entries) {
        zip_error_init(&e->error);
        // The buffer source points into e->bytes without taking ownership (freep 0), so the writer
        // must outlive this call.
        zip_source_t* source = e->filled || e->make ? zip_source_function(zip, produce, e.get())
                                                    : zip_source_buffer(zip, e->bytes.data(), e->bytes.size(), 0);
        if (!source) {
            tell(problem, "cannot make the entry " + e->name);
            zip_discard(zip);
            return false;
        }
        const zip_int64_t index = zip_file_add(zip, e->name.c_str(), source, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            tell(problem, "cannot add " + e->name + ": " + zip_strerror(zip));
            // A failed zip_file_add leaves the source with the caller, so it is freed here; after
            // a successful add the archive owns it.
            zip_source_free(source);
            zip_discard(zip);
            return false;
        }
        if (e->stored)
            zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
        // Traditional PKWARE encryption with a fixed password.
        if (e->encrypted &&
            zip_file_set_encryption(zip, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE, "no-reader-knows") != 0) {
            tell(problem, "cannot encrypt " + e->name + ": " + zip_strerror(zip));
            zip_discard(zip);
            return false;
        }
    }
    // The archive is written here, as libzip opens and reads every source, so made entries are
    // built now. On failure the handle is still open and is discarded.
    if (zip_close(zip) != 0) {
        tell(problem, std::string("cannot write the zip: ") + zip_strerror(zip));
        zip_discard(zip);
        return false;
    }
    return true;
}

namespace {

// Reads 1 to 4 bytes little-endian: the bytes 50 4B 05 06 give 0x06054b50, the end record's
// signature.
uint32_t le(const std::string& s, size_t at, int bytes) {
    uint32_t v = 0;
    for (int k = bytes - 1; k >= 0; --k)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<size_t>(k)]);
    return v;
}

void putLe(std::string& s, size_t at, uint64_t v, int bytes) {
    for (int k = 0; k < bytes; ++k)
        s[at + static_cast<size_t>(k)] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

} // namespace

bool stateEntrySizes(const std::filesystem::path& path, const std::map<std::string, uint64_t>& sizes,
                     std::string* problem) {
    std::string zip;
    {
        std::ifstream in(path, std::ios::binary);
        zip.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // The end of central directory record, found from the end (a comment may follow it).
    size_t end = std::string::npos;
    // The end record is at least 22 bytes, and a comment adds at most 0xFFFF more, so the backward
    // search stops there.
    for (size_t back = 22; back <= zip.size() && back <= 22 + 0xFFFF; ++back)
        if (le(zip, zip.size() - back, 4) == 0x06054b50) {
            end = zip.size() - back;
            break;
        }
    if (end == std::string::npos) {
        tell(problem, "no end of central directory in " + path.string());
        return false;
    }
    // Offsets 12 and 16 of the end record hold the central directory's size and start.
    const uint32_t cdSize = le(zip, end + 12, 4), cdOffset = le(zip, end + 16, 4);
    // 0xFFFFFFFF as the offset marks zip64 fields. Such an archive is refused, as is a directory
    // that runs into the end record.
    if (cdOffset == 0xFFFFFFFF || static_cast<uint64_t>(cdOffset) + cdSize > end) {
        tell(problem, "a zip64 or inconsistent central directory");
        return false;
    }
    std::string cd;
    size_t stated = 0;
    for (size_t at = cdOffset; at < static_cast<size_t>(cdOffset) + cdSize;) {
        if (le(zip, at, 4) != 0x02014b50) {
            tell(problem, "a broken central directory");
            return false;
        }
        // A central header is 46 fixed bytes followed by its name, extra field and comment, whose
        // lengths sit at offsets 28, 30 and 32.
        const size_t nameLength = le(zip, at + 28, 2), extraLength = le(zip, at + 30, 2),
                     commentLength = le(zip, at + 32, 2);
        std::string header = zip.substr(at, 46 + nameLength + extraLength + commentLength);
        const auto found = sizes.find(header.substr(46, nameLength));
        if (found != sizes.end()) {
            ++stated;
            // Offsets 20, 24 and 42 hold the compressed size, uncompressed size and local header
            // offset. A header already marking any of them as zip64 is refused.
            if (le(header, 20, 4) == 0xFFFFFFFF || le(header, 24, 4) == 0xFFFFFFFF || le(header, 42, 4) == 0xFFFFFFFF) {
                tell(problem, "the entry " + found->first + " already has zip64 sizes");
                return false;
            }
            // Only the central record's uncompressed size changes; the local header and the data
            // stay as written.
            if (found->second < 0xFFFFFFFF) {
                putLe(header, 24, found->second, 4);
            } else {
                // Uncompressed size 0xFFFFFFFF: the zip64 field after the name says it.
                putLe(header, 24, 0xFFFFFFFF, 4);
                putLe(header, 6, 45, 2); // version needed: zip64
                std::string field(12, '\0');
                putLe(field, 0, 0x0001, 2);
                // The extra field has tag 1 and 8 bytes of data, holding only the uncompressed
                // size, because only that field is marked 0xFFFFFFFF.
                putLe(field, 2, 8, 2);
                putLe(field, 4, found->second, 8);
                header.insert(46 + nameLength + extraLength, field);
                putLe(header, 30, extraLength + field.size(), 2);
            }
        }
        cd += header;
        at += 46 + nameLength + extraLength + commentLength;
    }
    // Every requested name must have matched a header in the directory.
    if (stated != sizes.size()) {
        tell(problem, "not every entry to restate is in " + path.string());
        return false;
    }
    std::string record = zip.substr(end);
    // Only the directory's size changes in the end record. Its offset stays, since everything
    // before the directory is kept byte for byte.
    putLe(record, 12, cd.size(), 4);
    std::string out = zip.substr(0, cdOffset) + cd + record;
    // The file is overwritten in place, with the data ahead of the directory copied back
    // unchanged.
    std::ofstream o(path, std::ios::binary | std::ios::trunc);
    o.write(out.data(), static_cast<std::streamsize>(out.size()));
    if (!o) {
        tell(problem, "cannot write " + path.string());
        return false;
    }
    return true;
}

} // namespace pw::test
