#pragma once

// What the reader and a reading worker (the program pagewell-reading) say to
// each other over their socket. Both ends are built from the same tree, but
// the reader trusts nothing the worker says: a worker has read a book's
// bytes, and what a crafted book did to it is unknown. Every answer is
// checked before anything of it is kept (sizes against what was asked,
// counts against the limits, descriptors for what they claim to be).
//
// A frame is a head (FrameHead) and its payload; a descriptor may come with
// the head (SCM_RIGHTS): the book's file with an attach, a sealed memfd with
// an answer whose body or pixels are large.

#include "platform/core/FileHandle.h"
#include "platform/core/HeapPolicy.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace pw::worker {

constexpr uint32_t kFrameMagic = 0x50575257; // "PWRW"

enum class Kind : uint32_t {
    // The worker is confined and warm: its payload says how (Hello).
    Ready = 1,
    // Reader to worker. The file to read comes with it; the payload is its
    // name (a book without a title is named by it).
    Attach = 10,
    // The attached file opened as an EPUB book: package, contents.
    Open = 11,
    // One spine item as text and marks: payload the item's index, then
    // optionally a byte, 1 for its first pages only (EpubBook::chapterStart).
    Chapter = 12,
    // Contents named from the items' headings.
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
    uint32_t reserved = 0;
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

struct SizeJob {
    // 0 x 0: the picture's size only; else its pixels at exactly this size.
    int32_t width = 0, height = 0;
};

// The answer to a picture, a cover or a picture file: the pixels, when
// drawn, are in a memfd passed with it, `width` x `rows`, rows packed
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
    uint64_t dataLimit = 0;
    uint64_t cpuLimit = 0;
    uint64_t fileSizeLimit = 0;
    uint64_t descriptorLimit = 0;
};

// ---- Payloads: values one after another, read back with every length
// checked against what is left. ----

class PayloadWriter {
public:
    PayloadWriter() = default;
    // Written on into `fd` (the memfd an answer is passed in) a megabyte at
    // a time, a long text straight from where it stands: a chapter of tens
    // of megabytes is never held twice, nor copied through memory mapped
    // for it page by page. finish() writes what is left.
    explicit PayloadWriter(int fd) : m_fd(fd) {}

    template <typename T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        append(reinterpret_cast<const char*>(&value), sizeof value);
    }
    void putString(std::string_view s) {
        put<uint64_t>(s.size());
        append(s.data(), s.size());
    }
    void putUtf16(std::u16string_view s) {
        put<uint64_t>(s.size());
        append(reinterpret_cast<const char*>(s.data()), s.size() * sizeof(char16_t));
    }
    // What was put (written to no descriptor).
    std::string& bytes() { return m_bytes; }
    // Into a descriptor: whether every byte was written.
    bool finish() { return flush() && m_written; }

private:
    static constexpr size_t kFlushBytes = 1u << 20;

    void append(const char* p, size_t n) {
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
};

class PayloadReader {
public:
    explicit PayloadReader(std::string_view bytes) : m_bytes(bytes) {}

    template <typename T>
    bool get(T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        if (m_bytes.size() - m_at < sizeof value)
            return fail();
        std::memcpy(&value, m_bytes.data() + m_at, sizeof value);
        m_at += sizeof value;
        return true;
    }
    // At most `limit` bytes.
    bool getString(std::string& s, uint64_t limit) {
        uint64_t n = 0;
        if (!get(n) || n > limit || n > m_bytes.size() - m_at)
            return fail();
        s.assign(m_bytes.data() + m_at, n);
        m_at += n;
        return true;
    }
    bool getUtf16(std::u16string& s, uint64_t limit) {
        uint64_t n = 0;
        if (!get(n) || n > limit || n > (m_bytes.size() - m_at) / sizeof(char16_t))
            return fail();
        if (n * sizeof(char16_t) >= (4u << 20)) {
            // A chapter's text: its memory faulted in 2 MB at a time.
            s.clear();
            s.reserve(n);
            core::HeapPolicy::preferHugePages(s.data(), n * sizeof(char16_t));
        }
        s.resize(n);
        std::memcpy(s.data(), m_bytes.data() + m_at, n * sizeof(char16_t));
        m_at += n * sizeof(char16_t);
        return true;
    }
    bool ok() const { return m_ok; }
    bool atEnd() const { return m_ok && m_at == m_bytes.size(); }
    uint64_t left() const { return m_bytes.size() - m_at; }

private:
    bool fail() {
        m_ok = false;
        m_at = m_bytes.size();
        return false;
    }
    std::string_view m_bytes;
    size_t m_at = 0;
    bool m_ok = true;
};

} // namespace pw::worker
