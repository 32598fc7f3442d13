/*
 * Wraps one POSIX descriptor per FileHandle. `open` maps each Mode to open flags and refuses
 * directories, and the move operations hand the descriptor over and leave the source at -1. The
 * instance operations here check for -1 before making any system call. Reads go through a helper
 * that grows its result piece by piece and retries on EINTR, so a requested length taken from a
 * file header is never allocated up front. Writes loop until all bytes are out, and `close` may
 * run any number of times, which lets the destructor and move assignment both call it.
 */
#include "platform/core/FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw::core {

std::optional<FileHandle> FileHandle::open(const std::filesystem::path& path, Mode mode) {
    int flags = O_CLOEXEC;
    switch (mode) {
    case Mode::Read:
        flags |= O_RDONLY;
        break;
    case Mode::Write:
        flags |= O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case Mode::Update:
        flags |= O_RDWR;
        break;
    case Mode::Append:
        flags |= O_WRONLY | O_CREAT | O_APPEND;
        break;
    }
    // The 0644 mode only matters for Write and Append, the modes with O_CREAT, and the kernel
    // still removes the umask bits from it.
    int fd = ::open(path.c_str(), flags, 0644);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    // A directory opens fine with O_RDONLY, so fstat is what rejects it. The descriptor is closed
    // by hand here because no handle owns it yet.
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return std::nullopt;
    }
    return FileHandle(fd);
}

FileHandle::FileHandle(FileHandle&& other) noexcept : m_fd(other.m_fd) {
    other.m_fd = -1;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        // Closes the descriptor this handle held before taking the other one, so it is not leaked.
        // The self check keeps a self-move from closing the descriptor it would then keep.
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

FileHandle::~FileHandle() {
    close();
}

std::optional<std::uint64_t> FileHandle::size() const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<std::uint64_t> FileHandle::offset() const {
    if (m_fd < 0)
        return std::nullopt;
    off_t off = ::lseek(m_fd, 0, SEEK_CUR);
    if (off < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(off);
}

bool FileHandle::seek(std::uint64_t offset) {
    // An offset above INT64_MAX would turn negative as a signed 64-bit off_t, so it is refused
    // rather than passed to lseek.
    if (m_fd < 0 || offset > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) >= 0;
}

std::optional<std::uint64_t> FileHandle::seekToEnd() {
    if (m_fd < 0)
        return std::nullopt;
    off_t off = ::lseek(m_fd, 0, SEEK_END);
    if (off < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(off);
}

namespace {

// Up to n bytes, `call(into, want, done)` reading each piece; grown as data
// arrives rather than trusting n: callers pass lengths read from file
// headers, which may be absurd.
template <typename Call>
std::optional<Bytes> readGrowingFromFile(std::size_t n, Call call) {
    Bytes out;
    constexpr std::size_t kChunk = 1 << 16;
    // Example: n = 150000 on a 100-byte file. The first call asks for 65536, gets 100 and trims to
    // 100. The next asks for 65536, gets 0 and stops, returning 100 bytes.
    while (out.size() < n) {
        std::size_t want = std::min(kChunk, n - out.size());
        std::size_t old = out.size();
        out.resize(old + want);
        ssize_t got = call(out.data() + old, want, old);
        // The unfilled tail is dropped before retrying, so an EINTR retry reads into the same
        // place `old`.
        if (got < 0) {
            out.resize(old);
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        // Shrinks to what was actually read, so a short read never leaves zeroed bytes in the
        // result.
        out.resize(old + static_cast<std::size_t>(got));
        if (got == 0)
            break;
    }
    return out;
}

} // namespace

std::optional<Bytes> FileHandle::read(std::size_t n) {
    if (m_fd < 0)
        return std::nullopt;
    return readGrowingFromFile(n, [&](std::uint8_t* into, std::size_t want, std::size_t) {
        return ::read(m_fd, into, want);
    });
}

std::optional<Bytes> FileHandle::readAt(std::uint64_t offset, std::size_t n) {
    if (m_fd < 0)
        return std::nullopt;
    // The file offset is `offset + done`, so each pread continues where the last one stopped while
    // the descriptor's own position stays put.
    return readGrowingFromFile(n, [&](std::uint8_t* into, std::size_t want, std::size_t done) {
        return ::pread(m_fd, into, want, static_cast<off_t>(offset + done));
    });
}

std::optional<Bytes> FileHandle::readToEnd() {
    if (m_fd < 0)
        return std::nullopt;
    Bytes out;
    auto total = size();
    auto here = offset();
    // Reserves only what lies past the current offset. When either query fails or the offset is at
    // or past the end, the vector simply grows as data arrives.
    if (total && here && *total > *here)
        out.reserve(static_cast<std::size_t>(*total - *here));
    std::uint8_t buffer[1 << 16];
    for (;;) {
        // Reading continues until read returns 0 rather than stopping at the size, so a file that
        // grows meanwhile, or reports a size of 0, is still read whole.
        ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        out.insert(out.end(), buffer, buffer + got);
    }
    return out;
}

bool FileHandle::write(ByteView bytes) {
    return m_fd >= 0 && writeAll(m_fd, bytes);
}

bool FileHandle::writeAll(int fd, ByteView bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool FileHandle::write(std::string_view bytes) {
    return write(asByteView(bytes));
}

bool FileHandle::truncate(std::uint64_t size) {
    return m_fd >= 0 && ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool FileHandle::sync() {
    return m_fd >= 0 && ::fsync(m_fd) == 0;
}

void FileHandle::close() {
    // Resetting to -1 makes a later close, such as the destructor's after an explicit close, do
    // nothing.
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

} // namespace pw::core
