#pragma once

// What the reader and a reading worker (the program pagewell-reading) say to
// each other over their socket. Both ends are built from the same tree, but
// the reader trusts nothing the worker says: a worker has read a book's
// bytes, and what a crafted book did to it is unknown. Every answer is
// checked before anything of it is kept (sizes against what was asked,
// counts against the limits, descriptors for what they claim to be).
//
// A frame is a head (FrameHead) and its payload; the book's file comes with
// an attach's head (SCM_RIGHTS), and nothing else ever comes with a head. A
// large answer (a chapter's text, a page's pixels) comes as its payload over
// the socket, which the reader reads straight into where it keeps it: the
// worker holds no memory outside its address space, which the kernel
// bounds, and the reader no mapping the worker could still change.

#include "platform/core/FileHandle.h"
#include "platform/core/HeapPolicy.h"
#include "platform/gfx/Picture.h"

#include <cstdint>
#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace pw::worker {

constexpr uint32_t kFrameMagic = 0x50575257; // "PWRW"
// A chapter request's byte after its index.
constexpr uint8_t kChapterStart = 1;
constexpr uint8_t kChapterThenNext = 2;

enum class Kind : uint32_t {
    // The worker is confined and warm: its payload says how (Hello).
    Ready = 1,
    // Reader to worker. The file to read comes with it; the payload is its
    // name (a book without a title is named by it).
    Attach = 10,
    // The attached file opened as an EPUB book: its package (title, author,
    // the spine's weights).
    Open = 11,
    // One spine item as text and marks: payload the item's index, then
    // optionally a byte: kChapterStart for its first pages only
    // (EpubBook::chapterStart), kChapterThenNext for the item whole with
    // the next one read ahead once it is answered (a reader reading through).
    Chapter = 12,
    // The book's contents: its own (navigation document, else NCX), else
    // named from the items' headings.
    NameItems = 13,
    // The pixels a page asks of a picture of the book (PictureJob).
    Picture = 14,
    // The book's cover: its size, or its pixels at a size (SizeJob).
    Cover = 15,
    // The attached file is a picture (a cover kept on the shelf, a UMD
    // book's): its size, or its pixels at a size (SizeJob).
    PictureFile = 16,
    // What the worker can reach (tests of its confinement): ProbeJob.
    Probe = 17,
    // A picture from outside the reader (a download): decoded as the
    // platform decodes, with the reader's limits (OutsideJob, then its
    // bytes when they are few, else the attached file's); answered as a
    // PictureFile is.
    Decode = 18,
    // Worker to reader: the answer to the request of the same kind + 100.
    Answered = 100,
    // The request could not be served (a word in the payload).
    Failed = 99,
};

struct FrameHead {
    uint32_t magic = kFrameMagic;
    Kind kind = Kind::Failed;
    // The request's kind, on an answer.
    Kind request = Kind::Failed;
    // Each request's number (one more than the one before), and on an
    // answer the number of the request it answers: an answer to another
    // request (a worker that answered one twice) is never taken as this one's.
    uint32_t number = 0;
    uint64_t payloadBytes = 0;
    // CPU seconds the worker spent on the request (an answer's), and what it
    // may spend (a request's): past that the kernel ends it.
    double cpuSeconds = 0;
};
static_assert(std::is_trivially_copyable_v<FrameHead>);

struct Hello {
    uint32_t landlock = 0; // its file system is held by Landlock (else no open at all)
    uint32_t warm = 0;     // drawing's fonts and libraries are loaded
};

struct PictureJob {
    uint64_t entry = 0; // the zip entry
    int32_t width = 0, height = 0, fromRow = 0, toRow = 0;
    uint32_t drawing = 0, wholeDrawing = 0;
};

struct OutsideJob {
    // With no size: made within its box, by the size of what the picture
    // holds, which only the decoder learns.
    gfx::ShownPicture shown;
    gfx::DecodeLimits limits;
};
static_assert(std::is_trivially_copyable_v<OutsideJob>);

struct SizeJob {
    // 0 x 0: the picture's size only; else its pixels at exactly this size.
    int32_t width = 0, height = 0;
};

// The answer to a picture, a cover, a picture file or a picture from
// outside: the pixels, when drawn, follow it in its body, `width` x `rows`,
// rows packed
// (width * 4 bytes), Cairo's premultiplied ARGB in the machine's order.
struct PixelsAnswer {
    int32_t width = 0, rows = 0;
    int32_t naturalWidth = 0, naturalHeight = 0;
    int32_t refusal = 0; // gfx::Refusal, when there are no pixels
    uint32_t hasPixels = 0;
    uint64_t pixelsDecoded = 0;
};

struct ProbeJob {
    uint32_t port = 0; // a TCP port on 127.0.0.1 to connect to
};
struct ProbeAnswer {
    int32_t openErrno = 0;    // of opening /etc/passwd for reading (0: it opened)
    int32_t writeErrno = 0;   // of creating a file in /tmp
    int32_t socketErrno = 0;  // of making a TCP socket
    int32_t connectErrno = 0; // of connecting to the port (with a socket made some other way, if any)
    int32_t execErrno = 0;    // of running /bin/true
    uint32_t environment = 0; // variables it sees
    uint32_t descriptors = 0; // descriptors it holds
    char folder[64] = {};     // its working folder
    // Its limits as the kernel holds them (soft, RLIM_INFINITY for none).
    uint64_t memoryLimit = 0; // its address space
    uint64_t cpuLimit = 0;
    uint64_t fileSizeLimit = 0;
    uint64_t descriptorLimit = 0;
    // The descriptors it holds ("0,1,2,3"), and the names of the variables
    // it sees (comma-separated; cut at the array's size).
    char descriptorList[128] = {};
    char variables[256] = {};
    // The files it holds (descriptors of regular files), and of the last
    // one its offset and whether it may write it.
    uint32_t files = 0;
    uint32_t fileWritable = 0;
    int64_t fileOffset = -1;
    // Of running code it did not load: the last file (the book) mapped
    // executable, memory it wrote made executable, a memfd made.
    int32_t fileExecErrno = 0;
    int32_t writtenExecErrno = 0;
    int32_t memfdErrno = 0;
    // Of changing the last file: a byte written into it, and it grown; and
    // its seals (F_GET_SEALS, -1 for a file that takes none).
    int32_t fileWriteErrno = 0;
    int32_t fileGrowErrno = 0;
    int32_t fileSeals = -1;
    // Whether it read the small book of its own while it waited, confined
    // as it is (a read its confinement refused warms nothing).
    uint32_t warmBookRead = 0;
};

// ---- Payloads: values one after another, read back with every length
// checked against what is left. ----

class PayloadWriter {
public:
    PayloadWriter() = default;
    // Written on into `fd` (the worker's socket, behind an answer's head) a
    // megabyte at a time, a long text straight from where it stands: a
    // chapter of tens of megabytes is never held twice. finish() writes what
    // is left.
    explicit PayloadWriter(int fd) : m_fd(fd) {}
    // Writes nothing: counts the bytes an answer will hold, for its head.
    static PayloadWriter counting() {
        PayloadWriter w;
        w.m_counting = true;
        return w;
    }
    uint64_t counted() const { return m_counted; }

    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putString(std::string_view s) {
        put<uint64_t>(s.size());
        append(s.data(), s.size());
    }
    // Bytes as they stand, no length before them.
    void putBytes(std::string_view s) { append(s.data(), s.size()); }
    void putUtf16(std::u16string_view s) {
        put<uint64_t>(s.size());
        append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
    }
    // What was put (written to no descriptor).
    std::string& bytes() { return m_bytes; }
    // Room for `n` bytes (a piece's at most, into a descriptor).
    void reserve(uint64_t n) { m_bytes.reserve(m_fd >= 0 ? std::min<uint64_t>(n, kFlushBytes) : n); }
    // Into a descriptor: whether every byte was written.
    bool finish() { return flush() && m_written; }

private:
    static constexpr size_t kFlushBytes = 1u << 20;

    void append(const char* p, size_t n) {
        m_counted += n;
        if (m_counting)
            return;
        if (m_fd < 0) {
            m_bytes.append(p, n);
            return;
        }
        if (m_bytes.size() + n > kFlushBytes) {
            flush();
            if (n >= kFlushBytes) {
                writeAll(p, n);
                return;
            }
        }
        m_bytes.append(p, n);
    }
    bool flush() {
        if (m_fd >= 0 && !m_bytes.empty()) {
            writeAll(m_bytes.data(), m_bytes.size());
            m_bytes.clear();
        }
        return m_written;
    }
    void writeAll(const char* p, size_t n) {
        if (m_written)
            m_written = core::FileHandle::writeAll(m_fd, {reinterpret_cast<const uint8_t*>(p), n});
    }

    std::string m_bytes;
    int m_fd = -1;
    bool m_written = true;
    bool m_counting = false;
    uint64_t m_counted = 0;
};

class PayloadReader {
public:
    explicit PayloadReader(std::string_view bytes) : m_bytes(bytes), m_total(bytes.size()) {}
    // A payload of `total` bytes read as it comes: `pull(into, n)` fills
    // exactly n bytes or fails (the socket ended, the wait ran out). Small
    // values come from a piece read ahead; a long text is read straight
    // into its string.
    PayloadReader(uint64_t total, std::function<bool(char*, size_t)> pull)
        : m_total(total), m_pull(std::move(pull)) {}

    template <typename T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (left() < sizeof value)
            return fail();
        return take(reinterpret_cast<char*>(&value), sizeof value);
    }
    // At most `limit` bytes.
    bool getString(std::string& s, uint64_t limit) {
        uint64_t n = 0;
        if (!get(n) || n > limit || n > left())
            return fail();
        s.resize(n);
        return take(s.data(), n);
    }
    bool getUtf16(std::u16string& s, uint64_t limit) {
        uint64_t n = 0;
        if (!get(n) || n > limit || n > left() / sizeof(char16_t))
            return fail();
        if (n * sizeof(char16_t) >= (4u << 20)) {
            // A chapter's text: its memory faulted in 2 MB at a time.
            s.clear();
            s.reserve(n);
            core::HeapPolicy::preferHugePages(s.data(), n * sizeof(char16_t));
        }
        s.resize(n);
        return take(reinterpret_cast<char*>(s.data()), n * sizeof(char16_t));
    }
    // Exactly `n` bytes into `into` (a picture's rows).
    bool getBytes(char* into, uint64_t n) {
        if (n > left())
            return fail();
        return take(into, n);
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_ok && m_at == m_total; }
    uint64_t left() const { return m_total - m_at; }

private:
    static constexpr size_t kAhead = 64 * 1024;

    bool take(char* into, uint64_t n) {
        if (!m_pull) {
            std::memcpy(into, m_bytes.data() + m_at, n);
            m_at += n;
            return true;
        }
        // What was read ahead first, then straight from the socket (a long
        // run), or through another piece read ahead.
        const uint64_t ahead = std::min<uint64_t>(n, m_ahead.size() - m_aheadAt);
        std::memcpy(into, m_ahead.data() + m_aheadAt, ahead);
        m_aheadAt += ahead;
        m_at += ahead;
        into += ahead;
        n -= ahead;
        if (n == 0)
            return true;
        if (n >= kAhead) {
            if (!m_pull(into, n))
                return fail();
            m_at += n;
            return true;
        }
        const uint64_t piece = std::min<uint64_t>(kAhead, left());
        m_ahead.resize(piece);
        if (!m_pull(m_ahead.data(), piece))
            return fail();
        std::memcpy(into, m_ahead.data(), n);
        m_aheadAt = n;
        m_at += n;
        return true;
    }
    bool fail() {
        m_ok = false;
        m_at = m_total;
        return false;
    }
    std::string_view m_bytes;
    uint64_t m_total = 0;
    std::function<bool(char*, size_t)> m_pull;
    std::string m_ahead;
    size_t m_aheadAt = 0;
    uint64_t m_at = 0;
    bool m_ok = true;
};

} // namespace pw::worker
