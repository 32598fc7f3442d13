#include "reading/worker/WorkerChannel.h"

#include <cairo.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw::worker {

void UniqueFd::reset(int fd) {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = fd;
}

namespace {

// One descriptor at most comes with a head; any more are closed at once.
void takePassed(msghdr& message, UniqueFd& passed) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS)
            continue;
        const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
        for (size_t i = 0; i < count; ++i) {
            int fd = -1;
            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
            if (!passed)
                passed.reset(fd);
            else
                ::close(fd);
        }
    }
}

// Reads into [p, p + size) as much as is there without waiting; -1 on an
// error, 0 when the socket ended.
ssize_t receiveSome(int socket, uint8_t* p, size_t size, UniqueFd& passed, int flags) {
    iovec part{p, size};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    msghdr message{};
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    ssize_t n;
    while ((n = recvmsg(socket, &message, flags | MSG_CMSG_CLOEXEC)) < 0 && errno == EINTR) {
    }
    if (n > 0)
        takePassed(message, passed);
    return n;
}

bool sendAll(int socket, const uint8_t* p, size_t size) {
    while (size > 0) {
        const ssize_t n = send(socket, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool isMemfd(int fd) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t n = readlink(link, target, sizeof target - 1);
    if (n <= 0)
        return false;
    return std::string_view(target, static_cast<size_t>(n)).rfind("/memfd:", 0) == 0;
}

// The memfd's seals, when it is one (its size in `size`); -1 otherwise.
int memfdSeals(int fd, uint64_t& size, std::string* why) {
    struct stat file {};
    if (fstat(fd, &file) != 0 || !S_ISREG(file.st_mode) || file.st_size < 0 || !isMemfd(fd)) {
        if (why)
            *why = "not a memfd";
        return -1;
    }
    size = static_cast<uint64_t>(file.st_size);
    const int seals = fcntl(fd, F_GET_SEALS);
    if (seals < 0 && why)
        *why = "a memfd that cannot be sealed";
    return seals;
}

} // namespace

bool sendFrame(int socket, FrameHead head, std::string_view payload, int passed) {
    head.magic = kFrameMagic;
    head.payloadBytes = payload.size();
    // The head, its payload and its descriptor in one call: a request costs
    // the reader one system call, not three (each took microseconds on the
    // machines measured).
    iovec parts[2] = {{&head, sizeof head}, {const_cast<char*>(payload.data()), payload.size()}};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = payload.empty() ? 1 : 2;
    if (passed >= 0) {
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* c = CMSG_FIRSTHDR(&message);
        c->cmsg_level = SOL_SOCKET;
        c->cmsg_type = SCM_RIGHTS;
        c->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(c), &passed, sizeof(int));
    }
    ssize_t n;
    while ((n = sendmsg(socket, &message, MSG_NOSIGNAL)) < 0 && errno == EINTR) {
    }
    if (n <= 0)
        return false;
    // A stream socket may take part of the frame (the descriptor went with
    // the first byte); the rest follows.
    auto sent = static_cast<size_t>(n);
    if (sent < sizeof head) {
        if (!sendAll(socket, reinterpret_cast<const uint8_t*>(&head) + sent, sizeof head - sent))
            return false;
        sent = sizeof head;
    }
    const size_t payloadSent = sent - sizeof head;
    return sendAll(socket, reinterpret_cast<const uint8_t*>(payload.data()) + payloadSent,
                   payload.size() - payloadSent);
}

bool readFrame(int socket, FrameHead& head, std::string& payload, UniqueFd& passed, uint64_t maxPayload) {
    passed.reset();
    auto readAll = [&](uint8_t* p, size_t size) {
        while (size > 0) {
            const ssize_t n = receiveSome(socket, p, size, passed, 0);
            if (n <= 0)
                return false;
            p += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    };
    if (!readAll(reinterpret_cast<uint8_t*>(&head), sizeof head) || head.magic != kFrameMagic ||
        head.payloadBytes > maxPayload)
        return false;
    payload.resize(head.payloadBytes);
    return readAll(reinterpret_cast<uint8_t*>(payload.data()), payload.size());
}

const char* waitedName(Waited waited) {
    switch (waited) {
    case Waited::Answered:
        return "answered";
    case Waited::Ended:
        return "the worker ended";
    case Waited::TimedOut:
        return "no answer within its time";
    case Waited::NotWanted:
        return "no longer wanted";
    case Waited::Garbled:
        return "an answer that is no frame";
    }
    return "?";
}

Waited awaitFrame(int socket, FrameHead& head, std::string& payload, UniqueFd& passed, uint64_t maxPayload,
                  Clock::time_point deadline, const std::function<bool()>& wanted) {
    passed.reset();
    // How often a wait asks whether it is still wanted: a user who left the
    // book frees the worker's CPU within this.
    constexpr auto kAskEvery = std::chrono::milliseconds(20);
    // Whether the caller still wants the answer is asked when a slice of
    // the wait passes with nothing come; an answer that comes at once is
    // read without asking (the caller asked just before it sent).
    auto wait = [&]() -> std::optional<Waited> {
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline)
                return Waited::TimedOut;
            const auto slice = std::min<Clock::duration>(deadline - now, kAskEvery);
            const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
            pollfd ready{socket, POLLIN, 0};
            const int n = poll(&ready, 1, std::max(ms, 1));
            if (n < 0 && errno != EINTR)
                return Waited::Ended;
            if (n > 0)
                return std::nullopt;
            if (wanted && !wanted())
                return Waited::NotWanted;
        }
    };
    bool waited = false;
    auto readAll = [&](uint8_t* p, size_t size) -> Waited {
        while (size > 0) {
            // The first read of an answer waits for it: it is rarely there
            // yet, and a read that finds nothing costs a call for nothing.
            if (!waited) {
                waited = true;
                if (const auto stop = wait())
                    return *stop;
            }
            const ssize_t n = receiveSome(socket, p, size, passed, MSG_DONTWAIT);
            if (n > 0) {
                p += n;
                size -= static_cast<size_t>(n);
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                return Waited::Ended;
            if (const auto stop = wait())
                return *stop;
        }
        return Waited::Answered;
    };
    if (const Waited w = readAll(reinterpret_cast<uint8_t*>(&head), sizeof head); w != Waited::Answered)
        return w;
    if (head.magic != kFrameMagic || head.payloadBytes > maxPayload)
        return Waited::Garbled;
    payload.resize(head.payloadBytes);
    return readAll(reinterpret_cast<uint8_t*>(payload.data()), payload.size());
}

UniqueFd sealedMemfd(std::string_view bytes) {
    MemfdWriter writer(bytes.size());
    if (!writer.ok())
        return {};
    std::memcpy(writer.data(), bytes.data(), bytes.size());
    return writer.seal();
}

UniqueFd answerMemfd() {
    return UniqueFd(memfd_create("pagewell-answer", MFD_CLOEXEC | MFD_ALLOW_SEALING));
}

bool sealAnswer(int fd) {
    // Written and unmapped: nothing can change it any more, so the reader
    // may read it in place.
    return fcntl(fd, F_ADD_SEALS, F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL) == 0;
}

MemfdWriter::MemfdWriter(uint64_t size) : m_fd(answerMemfd()) {
    if (!m_fd || ftruncate(m_fd.get(), static_cast<off_t>(size)) != 0)
        return;
    m_size = size;
    if (size == 0) {
        m_data = reinterpret_cast<uint8_t*>(this); // nothing to write; ok() all the same
        return;
    }
    void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd.get(), 0);
    if (data != MAP_FAILED)
        m_data = static_cast<uint8_t*>(data);
}

MemfdWriter::~MemfdWriter() {
    if (m_data && m_size > 0)
        munmap(m_data, m_size);
}

UniqueFd MemfdWriter::seal() {
    if (!m_data)
        return {};
    if (m_size > 0)
        munmap(m_data, m_size);
    m_data = nullptr;
    if (!sealAnswer(m_fd.get()))
        return {};
    return std::move(m_fd);
}

std::optional<SealedBody> SealedBody::map(int fd, uint64_t leastBytes, uint64_t maxBytes, std::string* why) {
    uint64_t size = 0;
    const int seals = memfdSeals(fd, size, why);
    if (seals < 0)
        return std::nullopt;
    constexpr int kNeeded = F_SEAL_WRITE | F_SEAL_SHRINK | F_SEAL_GROW;
    if ((seals & kNeeded) != kNeeded) {
        if (why)
            *why = "a memfd not sealed against change";
        return std::nullopt;
    }
    if (size < leastBytes || size > maxBytes) {
        if (why)
            *why = "a memfd of another size than it may be";
        return std::nullopt;
    }
    if (size == 0)
        return SealedBody(nullptr, 0);
    if (size <= kReadBytes) {
        // Copied into memory the reader has written before: mapping it would
        // fault every page in, and unmapping it stops every thread of the
        // reader to forget the map (a chapter's answer cost more that way
        // than its whole read in the worker).
        SealedBody body(nullptr, size);
        body.m_copy.resize(size);
        char* to = body.m_copy.data();
        uint64_t done = 0;
        while (done < size) {
            const ssize_t n = pread(fd, to + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                if (why)
                    *why = "a memfd that cannot be read";
                return std::nullopt;
            }
            done += static_cast<uint64_t>(n);
        }
        return body;
    }
    void* data = mmap(nullptr, size, PROT_READ, MAP_SHARED | MAP_POPULATE, fd, 0);
    if (data == MAP_FAILED) {
        if (why)
            *why = "a memfd that cannot be mapped";
        return std::nullopt;
    }
    return SealedBody(data, size);
}

SealedBody::SealedBody(SealedBody&& other) noexcept
    : m_data(other.m_data), m_size(other.m_size), m_copy(std::move(other.m_copy)) {
    other.m_data = nullptr;
    other.m_size = 0;
}

SealedBody::~SealedBody() {
    if (m_data)
        munmap(m_data, m_size);
}

std::optional<gfx::Image> pixelsFromMemfd(int fd, int width, int rows, std::string* why) {
    if (width <= 0 || rows <= 0 || width > INT_MAX / 4) {
        if (why)
            *why = "no pixels";
        return std::nullopt;
    }
    uint64_t held = 0;
    const int seals = memfdSeals(fd, held, why);
    if (seals < 0)
        return std::nullopt;
    // Sealed against shrinking, the memory cannot be cut from under the copy.
    if ((seals & F_SEAL_SHRINK) == 0) {
        if (why)
            *why = "pixels in a memfd that may shrink";
        return std::nullopt;
    }
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const size_t size = rowBytes * static_cast<size_t>(rows);
    if (held < size) {
        if (why)
            *why = "pixels cut short";
        return std::nullopt;
    }
    void* shared = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (shared == MAP_FAILED) {
        if (why)
            *why = "pixels that cannot be mapped";
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, rows);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        munmap(shared, size);
        cairo_surface_destroy(surface);
        if (why)
            *why = "no memory for the pixels";
        return std::nullopt;
    }
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < rows; ++y)
        std::memcpy(data + static_cast<size_t>(y) * static_cast<size_t>(stride),
                    static_cast<const uint8_t*>(shared) + static_cast<size_t>(y) * rowBytes, rowBytes);
    munmap(shared, size);
    cairo_surface_mark_dirty(surface);
    gfx::Image image(surface, 1);
    cairo_surface_destroy(surface);
    return image;
}

} // namespace pw::worker
