#include "reading/worker/WorkerChannel.h"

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

Waited awaitFrame(int socket, FrameHead& head, std::string& payload, uint64_t maxPayload,
                  Clock::time_point deadline, const std::function<bool()>& wanted, const BodyRead* body,
                  std::string* why) {
    // How often a wait asks whether it is still wanted: a user who left the
    // book frees the worker's CPU within this. Past its first second a wait
    // is a costly one (a drawing, a long chapter) and asks four times a
    // second: the reader's cost of waiting grows with the looks, and on a
    // loaded machine such a wait lasts minutes.
    constexpr auto kAskEvery = std::chrono::milliseconds(20);
    constexpr auto kAskEveryLater = std::chrono::milliseconds(250);
    constexpr auto kAskOftenFor = std::chrono::seconds(1);
    const auto begun = Clock::now();
    auto askEvery = [&](Clock::time_point now) { return now - begun < kAskOftenFor ? kAskEvery : kAskEveryLater; };
    UniqueFd passed;
    // Whether the caller still wants the answer is asked once a slice of
    // the wait has passed since it was last asked: an answer that comes at
    // once is read without asking (the caller asked just before it sent),
    // and one that trickles in is asked about as often as one that does not
    // come.
    auto asked = Clock::now();
    auto wait = [&]() -> std::optional<Waited> {
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline)
                return Waited::TimedOut;
            const Clock::duration every = askEvery(now);
            if (now - asked >= every) {
                asked = now;
                if (wanted && !wanted())
                    return Waited::NotWanted;
            }
            const auto slice = std::min<Clock::duration>(deadline - now, every);
            const int ms = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(slice).count());
            pollfd ready{socket, POLLIN, 0};
            const int n = poll(&ready, 1, std::max(ms, 1));
            if (n < 0 && errno != EINTR)
                return Waited::Ended;
            if (n > 0)
                return std::nullopt;
            asked = Clock::now();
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
    auto refused = [&](const char* what) {
        if (why)
            *why = what;
        return Waited::Garbled;
    };
    if (const Waited w = readAll(reinterpret_cast<uint8_t*>(&head), sizeof head); w != Waited::Answered)
        return w;
    if (head.magic != kFrameMagic)
        return refused("an answer that is no frame");
    // A worker hands the reader nothing but bytes.
    if (passed)
        return refused("a descriptor with an answer");
    if (body && head.kind == Kind::Answered) {
        if (head.payloadBytes > body->most)
            return refused("an answer past its bound");
        Waited pulled = Waited::Answered;
        PayloadReader in(head.payloadBytes, [&](char* p, size_t n) {
            pulled = readAll(reinterpret_cast<uint8_t*>(p), n);
            return pulled == Waited::Answered && !passed;
        });
        std::string what;
        const bool held = body->take(in, what);
        if (pulled != Waited::Answered)
            return pulled;
        if (passed)
            return refused("a descriptor with an answer");
        if (!held || !in.atEnd()) {
            if (why)
                *why = what.empty() ? "an answer that does not hold" : what;
            return Waited::Garbled;
        }
        return Waited::Answered;
    }
    if (head.payloadBytes > maxPayload)
        return refused("an answer past its bound");
    // Read as it comes: a worker that states more than it sends costs the
    // reader only what it sent.
    payload.clear();
    constexpr size_t kPiece = 1u << 20;
    while (payload.size() < head.payloadBytes) {
        const size_t at = payload.size();
        payload.resize(at + std::min<uint64_t>(kPiece, head.payloadBytes - at));
        if (const Waited w = readAll(reinterpret_cast<uint8_t*>(payload.data()) + at, payload.size() - at);
            w != Waited::Answered)
            return w;
    }
    return passed ? refused("a descriptor with an answer") : Waited::Answered;
}

bool sendBody(int socket, FrameHead head, const std::function<void(PayloadWriter&)>& write) {
    PayloadWriter count = PayloadWriter::counting();
    write(count);
    head.magic = kFrameMagic;
    head.payloadBytes = count.counted();
    // The head goes out with the body's first piece (a whole chapter of
    // common size): one call, and the reader woken once for it, where a
    // head sent alone had woken it for the head and again for the body.
    PayloadWriter out(socket);
    out.reserve(sizeof head + count.counted());
    out.put(head);
    write(out);
    return out.finish();
}

} // namespace pw::worker
