#pragma once
// What the files of AsyncTcpSocket share: the state bits, the queued read and
// write packets, and the helpers that hop onto the socket or delegate queue.
// Not for use outside the socket.
#include "platform/core/Assert.h"
#include "transfer/socket/AsyncTcpSocket.h"

#include <fcntl.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <type_traits>

namespace pw::socket_detail {

enum : uint32_t {
    flagStarted = 1 << 0,
    flagConnected = 1 << 1,
    flagNoNewReadsWrites = 1 << 2,
    flagReadsPaused = 1 << 3,
    flagWritesPaused = 1 << 4,
    flagCloseAfterReads = 1 << 5,
    flagCloseAfterWrites = 1 << 6,
    flagCanWrite = 1 << 7,
    flagReadSourceSuspended = 1 << 8,
    flagWriteSourceSuspended = 1 << 9,
    flagTLSQueued = 1 << 10,
    flagReadSideAwaitingTLS = 1 << 11,
    flagWriteSideAwaitingTLS = 1 << 12,
    flagSecure = 1 << 13,
    flagReadEOF = 1 << 14,
    flagReadStreamClosed = 1 << 15,
    // Kept for the stream path, which this platform's sockets never take.
    flagStreamsScheduled = 1 << 16,
    flagSecureBytesAvailable = 1 << 17,
    flagSendBufferChosen = 1 << 18, // the send buffer's size was settled (widened or left to the kernel)
};
enum : uint16_t {
    configIPv4Disabled = 1 << 0,
    configIPv6Disabled = 1 << 1,
    configPreferIPv6 = 1 << 2,
    configKeepOpenOnReadEOF = 1 << 3,
};

constexpr std::chrono::milliseconds kAcceptRetryDelay{100};
// What one receive asks for when the bytes waiting were not counted first; a
// request of a few kilobytes arrives whole in one.
constexpr unsigned long kUncountedReadLength = 16384;
// One sendfile(2) at most.
constexpr uint64_t kMaxFileSend = 1 << 20;
// What one chance to write sends from a file at most while the connection
// keeps taking it: enough that a fast reader is not held up by a wait for
// readiness after every call, little enough that the socket's queue soon
// serves its reads and other sockets on the queue their turn.
constexpr uint64_t kMaxFileSendPerEvent = 4 << 20;
// The send buffer asked for once a connection to a reader on this machine
// sends from a file.
constexpr int kFileSendBuffer = 4 << 20;

inline std::chrono::nanoseconds toNanos(double seconds) {
    return std::chrono::nanoseconds(static_cast<long long>(seconds * 1e9));
}

inline bool setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL, 0);
    return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// A TLS read or write in the terms of recv(2) and send(2): the bytes moved,
// or -1 with errno EAGAIN while the session waits for the connection, or -1
// with `error` set.
inline ssize_t tlsOutcome(const net::TlsSession& tls, net::TlsSession::Result result, size_t moved,
                          std::optional<SocketError>* error) {
    switch (result) {
    case net::TlsSession::Result::Done:
        return static_cast<ssize_t>(moved);
    case net::TlsSession::Result::WantRead:
    case net::TlsSession::Result::WantWrite:
        errno = EAGAIN;
        return -1;
    default: {
        auto e = SocketError::sslError(tls.lastErrorCode());
        e.description = tls.lastError();
        *error = e;
        return -1;
    }
    }
}

} // namespace pw::socket_detail

namespace pw {

using namespace socket_detail;

// The start of TLS: one instance stands in both the read and the write queue,
// each queue's place held by a packet that points to it.
struct AsyncTcpSocket::AsyncTcpSpecialPacket {
    explicit AsyncTcpSpecialPacket(TlsSettings settings) : tlsSettings(std::move(settings)) {}
    TlsSettings tlsSettings;
};

struct AsyncTcpSocket::AsyncTcpReadPacket {
    // A TLS start marker: no bytes of its own.
    AsyncTcpReadPacket() : buffer(std::make_shared<std::string>()) {}
    // With a caller's buffer the read fills it from `offset` on; without one
    // the packet makes its own, as long as an exact-length read needs.
    AsyncTcpReadPacket(Buffer callerBuffer, size_t offset, size_t maxLength, double timeout, size_t readLength,
                       std::string terminator, long tag)
        : maxLength(maxLength), timeout(timeout), readLength(readLength), term(std::move(terminator)), tag(tag) {
        if (callerBuffer) {
            buffer = std::move(callerBuffer);
            startOffset = offset;
            bufferOwner = false;
            originalBufferLength = buffer->size();
        } else {
            buffer = std::make_shared<std::string>(readLength, '\0');
            startOffset = 0;
            bufferOwner = true;
            originalBufferLength = 0;
        }
    }

    Buffer buffer;          // the read's bytes stand at startOffset on
    size_t startOffset = 0;
    size_t bytesDone = 0;   // counted from startOffset
    size_t maxLength = 0;   // 0: no limit
    double timeout = -1;
    size_t readLength = 0;  // 0, or the exact length wanted
    std::string term;       // empty: no terminator
    bool bufferOwner = true;
    size_t originalBufferLength = 0; // the caller's buffer's length when queued
    long tag = 0;
    bool timerArmed = false; // the read timer runs for this packet
    std::shared_ptr<AsyncTcpSpecialPacket> special; // set: the TLS start marker

    // Where the next byte of the read goes.
    char* writePointer() { return buffer->data() + startOffset + bytesDone; }
    size_t room() const {
        size_t used = startOffset + bytesDone;
        return buffer->size() > used ? buffer->size() - used : 0;
    }

    void ensureCapacityForAdditionalDataOfLength(size_t length) {
        size_t r = room();
        if (r < length)
            buffer->resize(buffer->size() + (length - r));
    }

    // Bytes a read that is not a terminator read may take of `hint`.
    size_t readLengthForNonTermWithHint(size_t hint) const {
        size_t limit = readLength > 0 ? readLength : maxLength;
        if (limit == 0)
            return hint;
        return std::min(hint, limit - bytesDone);
    }

    // Bytes a terminator read may take of `hint`; they go through the
    // prebuffer when the packet lacks room for them.
    size_t readLengthForTermWithHint(size_t hint, bool* shouldPreBuffer) const {
        size_t result = hint;
        if (maxLength > 0)
            result = std::min(result, maxLength - bytesDone);
        *shouldPreBuffer = room() < result;
        return result;
    }

    // The length of one read from a stream, at most `defaultValue`.
    size_t optimalReadLengthWithDefault(size_t defaultValue, bool* shouldPreBuffer) const {
        size_t result = defaultValue;
        if (readLength > 0) {
            result = std::min(result, readLength - bytesDone);
            *shouldPreBuffer = false;
            return result;
        }
        if (maxLength > 0)
            result = std::min(result, maxLength - bytesDone);
        *shouldPreBuffer = room() < result;
        return result;
    }

    // How many bytes from the front of `preBuffer` this terminator read takes:
    // up to and including the terminator when it is there (`found` set), else
    // all of them. A terminator may begin in the bytes already stored.
    size_t readLengthForTermWithPreBuffer(const std::string& preBuffer, bool* found) const {
        size_t p = preBuffer.size();
        size_t t = term.size();
        if (bytesDone + p < t)
            return p;
        size_t m = p;
        if (maxLength > 0 && maxLength > bytesDone)
            m = std::min(m, maxLength - bytesDone);
        size_t b = std::min(bytesDone, t - 1);
        if (b > 0) {
            std::string edge(buffer->data() + startOffset + bytesDone - b, b);
            edge.append(preBuffer, 0, std::min(m, t - 1));
            auto pos = edge.find(term);
            if (pos != std::string::npos) {
                *found = true;
                return pos + t - b;
            }
        }
        auto pos = std::string_view(preBuffer).substr(0, m).find(term);
        if (pos != std::string_view::npos) {
            *found = true;
            return pos + t;
        }
        return p;
    }

    // With `numBytes` new bytes stored after the bytesDone old ones: how many
    // follow the first terminator (0: it ends them), or -1 when there is none.
    ssize_t searchForTermAfterPreBuffering(size_t numBytes) const {
        size_t t = term.size();
        size_t end = bytesDone + numBytes;
        if (end < t)
            return -1;
        size_t i = bytesDone >= t ? bytesDone - t + 1 : 0;
        std::string_view stored(buffer->data() + startOffset, end);
        auto pos = stored.find(term, i);
        if (pos == std::string_view::npos)
            return -1;
        return static_cast<ssize_t>(end - (pos + t));
    }
};

struct AsyncTcpSocket::AsyncTcpWritePacket {
    AsyncTcpWritePacket() = default;
    AsyncTcpWritePacket(double timeout, long tag) : tag(tag), timeout(timeout) {}

    std::string buffer;
    size_t bytesDone = 0;
    long tag = 0;
    double timeout = -1;
    bool timerArmed = false; // the write timer runs for this packet
    std::shared_ptr<AsyncTcpSpecialPacket> special; // set: the TLS start marker

    // Set: the bytes come from this file instead of `buffer`.
    std::shared_ptr<const core::UniqueFd> file;
    uint64_t fileOffset = 0;
    uint64_t fileLength = 0;

    uint64_t length() const { return file ? fileLength : buffer.size(); }
};

template <class F>
auto AsyncTcpSocket::onSocketQueue(F f) const -> decltype(f()) {
    return m_socketQueue->syncResult(std::move(f));
}

// Reads and writes queue alike: a packet joins its queue on the socket queue
// while the socket takes new work, and is dropped without a word otherwise.
template <class Packet>
void AsyncTcpSocket::enqueue(std::unique_ptr<Packet> packet,
                             std::deque<std::unique_ptr<Packet>> AsyncTcpSocket::*queue) {
    auto self = shared_from_this();
    auto* raw = packet.release();
    // The socket's work never waits for its caller's queue, so an idle socket
    // queue may run it on the caller's thread at once; from the socket queue
    // itself it always waits its turn. Handing every read and write to
    // another thread instead costs most of the server's speed on small
    // replies.
    m_socketQueue->runOrAsync([self, raw, queue] {
        std::unique_ptr<Packet> p(raw);
        if ((self->m_flags & flagStarted) && !(self->m_flags & flagNoNewReadsWrites)) {
            ((*self).*queue).push_back(std::move(p));
            if constexpr (std::is_same_v<Packet, AsyncTcpReadPacket>)
                self->maybeDequeueRead();
            else
                self->maybeDequeueWrite();
        }
    });
}

// The next packet of one side becomes current: a TLS marker waits for the
// other side to reach it too; the rest starts its timer and runs. An empty
// queue closes the socket when a close after it was asked for.
template <class Packet>
void AsyncTcpSocket::serveQueue(std::unique_ptr<Packet>& current, std::deque<std::unique_ptr<Packet>>& queue,
                                bool reading, bool otherSideIdle) {
    assertOnSocketQueue();
    if (current || !(m_flags & flagConnected))
        return;
    uint32_t closeAfterThis = reading ? flagCloseAfterReads : flagCloseAfterWrites;
    uint32_t closeAfterOther = reading ? flagCloseAfterWrites : flagCloseAfterReads;
    if (queue.empty()) {
        if ((m_flags & closeAfterThis) && (!(m_flags & closeAfterOther) || otherSideIdle))
            closeWithError(std::nullopt);
        return;
    }
    current = std::move(queue.front());
    queue.pop_front();
    if (current->special) {
        m_flags |= reading ? flagReadSideAwaitingTLS : flagWriteSideAwaitingTLS;
        maybeStartTLS();
        return;
    }
    // The timer runs from the moment the packet becomes current; then the
    // packet's first attempt. A packet that finishes in it disarms the timer,
    // and one that a completion there made current armed its own.
    current->timerArmed = current->timeout >= 0;
    if (reading) {
        setupReadTimerWithTimeout(current->timeout);
        doReadData();
    } else {
        setupWriteTimerWithTimeout(current->timeout);
        doWriteData();
    }
}

// The timer stays for the next packet: disarming is cheaper than a new one,
// and a packet that finished before it was armed needs none.
template <class Packet>
void AsyncTcpSocket::endCurrent(std::unique_ptr<Packet>& current, const std::shared_ptr<core::DispatchSource>& timer) {
    assertOnSocketQueue();
    if (timer && current && current->timerArmed)
        timer->clearTimer();
    current.reset();
}

template <class F>
void AsyncTcpSocket::notifyDelegate(F f) {
    auto self = weak_from_this().lock();
    if (!self || !m_delegateQueue)
        return;
    auto delegate = m_delegate;
    // Handed off: when the reactor read or wrote for this socket on its own
    // thread, the delegate's work follows there if its queue is idle.
    m_delegateQueue->handOff([self, delegate, f = std::move(f)] {
        if (auto d = delegate.lock())
            f(*d, self);
    });
}

} // namespace pw
