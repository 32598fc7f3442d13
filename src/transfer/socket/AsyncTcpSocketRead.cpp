// Queued reads: what is available, an exact length, or up to a terminator.
#include "transfer/socket/AsyncTcpSocketInternal.h"

#include <poll.h>

#include <sys/socket.h>

#include <cerrno>
#include <vector>

namespace pw {

using core::DispatchQueue;
using core::DispatchSource;
using namespace socket_detail;

namespace {
// Where a receive bound for a socket's prebuffer lands first (per thread: the
// sockets' queues run on several).
thread_local std::vector<char> t_receiveScratch;
} // namespace

// ----- reading -----

void AsyncTcpSocket::readDataWithTimeout(double timeout, long tag, size_t maxLength) {
    queueRead(nullptr, 0, 0, {}, timeout, tag, maxLength);
}

void AsyncTcpSocket::readDataToLength(size_t length, double timeout, long tag) {
    if (length > 0)
        queueRead(nullptr, 0, length, {}, timeout, tag, 0);
}

void AsyncTcpSocket::readDataToData(std::string terminator, double timeout, long tag, size_t maxLength) {
    if (!terminator.empty())
        queueRead(nullptr, 0, 0, std::move(terminator), timeout, tag, maxLength);
}

void AsyncTcpSocket::readDataWithTimeout(double timeout, Buffer buffer, size_t offset, long tag, size_t maxLength) {
    queueRead(std::move(buffer), offset, 0, {}, timeout, tag, maxLength);
}

void AsyncTcpSocket::readDataToLength(size_t length, double timeout, Buffer buffer, size_t offset, long tag) {
    if (length > 0)
        queueRead(std::move(buffer), offset, length, {}, timeout, tag, 0);
}

void AsyncTcpSocket::readDataToData(std::string terminator, double timeout, Buffer buffer, size_t offset, long tag,
                                    size_t maxLength) {
    if (!terminator.empty())
        queueRead(std::move(buffer), offset, 0, std::move(terminator), timeout, tag, maxLength);
}

// A terminator read needs a terminator that fits its limit; a caller's buffer
// must reach the offset. Requests that do not are dropped without a word.
void AsyncTcpSocket::queueRead(Buffer buffer, size_t offset, size_t readLength, std::string terminator, double timeout,
                               long tag, size_t maxLength) {
    if (buffer && offset > buffer->size())
        return;
    if (!terminator.empty() && maxLength > 0 && maxLength < terminator.size())
        return;
    auto p = std::make_unique<AsyncTcpReadPacket>(std::move(buffer), offset, maxLength, timeout, readLength,
                                                   std::move(terminator), tag);
    enqueue(std::move(p), &AsyncTcpSocket::m_readQueue);
}

void AsyncTcpSocket::maybeDequeueRead() {
    serveQueue(m_currentRead, m_readQueue, true, m_writeQueue.empty() && !m_currentWrite);
    // Nothing to read for now: a secure connection still takes in what its
    // session has decrypted, and with it the peer's close.
    if ((m_flags & flagConnected) && (m_flags & flagSecure) && !m_currentRead && m_readQueue.empty())
        flushSSLBuffers();
}

// Decrypted bytes signalled by a read stream move into the prebuffer while it
// is empty, one piece at a time. Sockets here read their session over the
// descriptor and nothing raises the signal, so those bytes wait in the
// session for the next read.
void AsyncTcpSocket::flushSSLBuffers() {
    assertOnSocketQueue();
    if (!m_partialReadBuffer.empty() || !(m_flags & flagSecureBytesAvailable) || !m_tls || m_tls->pending() == 0)
        return;
    constexpr size_t kFlushPiece = 16384;
    size_t old = m_partialReadBuffer.size();
    m_partialReadBuffer.resize(old + kFlushPiece);
    size_t got = 0;
    if (m_tls->read(m_partialReadBuffer.data() + old, kFlushPiece, &got) != net::TlsSession::Result::Done)
        got = 0;
    m_partialReadBuffer.resize(old + got);
    m_flags &= ~flagSecureBytesAvailable;
}

// What one read step found out, from the prebuffer and from the connection.
struct AsyncTcpSocket::ReadStep {
    size_t total = 0; // bytes the packet took in this step
    bool done = false;
    bool waiting = false; // the connection has nothing more for now
    bool socketEOF = false;
    std::optional<SocketError> error;
};

void AsyncTcpSocket::doReadData() {
    assertOnSocketQueue();
    if (!m_currentRead || (m_flags & flagReadsPaused)) {
        if (m_flags & flagSecure)
            flushSSLBuffers();
        if (usingCFStream())
            return;
        if (m_socketFDBytesAvailable > 0)
            suspendReadSource(); // it would fire without end
        return;
    }
    // A secure connection reads through its session over the descriptor:
    // what the session has decrypted counts as well as what has arrived.
    size_t tlsPending = (m_flags & flagSecure) && m_tls ? m_tls->pending() : 0;
    bool hasBytesAvailable = m_socketFDBytesAvailable > 0 || tlsPending > 0;
    if (!hasBytesAvailable && m_partialReadBuffer.empty()) {
        if (!usingCFStream())
            resumeReadSource();
        return;
    }
    if (m_flags & flagReadSideAwaitingTLS) {
        // Waiting for the write side to reach the TLS start too.
        if (!(m_flags & flagWriteSideAwaitingTLS) && !usingCFStream())
            suspendReadSource();
        return;
    }
    ReadStep step;
    step.socketEOF = m_flags & flagReadEOF;
    if (!m_partialReadBuffer.empty())
        readFromPreBuffer(step);
    if (!step.done && !step.error && !step.socketEOF && hasBytesAvailable)
        readFromConnection(step, std::max<size_t>(m_socketFDBytesAvailable, tlsPending));
    AsyncTcpReadPacket& pkt = *m_currentRead;
    if (pkt.term.empty() && pkt.readLength == 0 && step.total > 0)
        step.done = true; // a read of what is available takes what there is
    finishReadStep(step);
}

void AsyncTcpSocket::moveFromPreBuffer(ReadStep& step, size_t n) {
    AsyncTcpReadPacket& pkt = *m_currentRead;
    pkt.ensureCapacityForAdditionalDataOfLength(n);
    m_partialReadBuffer.copy(pkt.writePointer(), n);
    m_partialReadBuffer.erase(0, n);
    pkt.bytesDone += n;
    step.total += n;
}

void AsyncTcpSocket::readFromPreBuffer(ReadStep& step) {
    AsyncTcpReadPacket& pkt = *m_currentRead;
    bool isTerm = !pkt.term.empty();
    size_t n = isTerm ? pkt.readLengthForTermWithPreBuffer(m_partialReadBuffer, &step.done)
                      : pkt.readLengthForNonTermWithHint(m_partialReadBuffer.size());
    moveFromPreBuffer(step, n);
    if (pkt.readLength > 0) {
        step.done = pkt.bytesDone == pkt.readLength;
    } else if (isTerm) {
        if (!step.done && pkt.maxLength > 0 && pkt.bytesDone >= pkt.maxLength)
            step.error = SocketError::readMaxedOutError();
    } else {
        step.done = pkt.maxLength > 0 && pkt.bytesDone >= pkt.maxLength;
    }
}

// One receive from the descriptor or the TLS session: bytes read, 0 at the
// end of input, -1 with errno EAGAIN when nothing is there yet, or -1 with
// `error` set.
ssize_t AsyncTcpSocket::receive(char* into, size_t length, std::optional<SocketError>* error) {
    if (!(m_flags & flagSecure) || !m_tls) {
        ssize_t r = ::recv(connectedFD(), into, length, 0);
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            *error = SocketError::errnoErrorWithReason("Error in read() function");
        return r;
    }
    size_t got = 0;
    auto result = m_tls->read(into, length, &got);
    if (result == net::TlsSession::Result::Closed)
        return 0;
    return tlsOutcome(*m_tls, result, got, error);
}

void AsyncTcpSocket::readFromConnection(ReadStep& step, size_t estimate) {
    AsyncTcpReadPacket& pkt = *m_currentRead;
    bool isTerm = !pkt.term.empty();
    bool preBuffer = false;
    size_t toRead;
    if (usingCFStream()) {
        toRead = pkt.optimalReadLengthWithDefault(32768, &preBuffer);
    } else if (isTerm) {
        toRead = pkt.readLengthForTermWithHint(estimate, &preBuffer);
    } else {
        toRead = pkt.readLengthForNonTermWithHint(estimate);
        // An exact-length read goes straight into its packet; one of what is
        // available uses the prebuffer rather than grow the packet by guess.
        preBuffer = pkt.readLength == 0 && pkt.room() < toRead;
    }
    toRead = std::max<size_t>(toRead, 1);
    if (!preBuffer)
        pkt.ensureCapacityForAdditionalDataOfLength(toRead);
    // A terminator read straight into a caller's buffer may take bytes past
    // the terminator; the caller's own bytes there are put back after.
    std::string callersBytes;
    if (!preBuffer && isTerm && !pkt.bufferOwner) {
        size_t at = pkt.startOffset + pkt.bytesDone;
        if (at < pkt.originalBufferLength)
            callersBytes.assign(pkt.buffer->data() + at, std::min(toRead, pkt.originalBufferLength - at));
    }
    // Bytes for the prebuffer arrive in a scratch buffer of the thread's and
    // are appended as many as came: growing the prebuffer by the whole read
    // first would clear it (16 KB for every request) only to cut it back.
    char* into;
    if (preBuffer) {
        if (t_receiveScratch.size() < toRead)
            t_receiveScratch.resize(toRead);
        into = t_receiveScratch.data();
    } else {
        into = pkt.writePointer();
    }
    ssize_t r = receive(into, toRead, &step.error);
    const bool plain = !(m_flags & flagSecure) || !m_tls;
    // The kernel had no more: the read source need not look again before
    // more arrives.
    if (plain && m_readSource && ((r < 0 && !step.error) || (r > 0 && static_cast<size_t>(r) < toRead)))
        m_readSource->noteDrained();
    if (r < 0 && step.error && m_socketFDBytesUncounted && !(m_flags & flagSecure)) {
        // Nothing was waiting but the failure (a reset): the peer is gone,
        // which ends input the same way whether or not bytes were counted.
        step.error.reset();
        r = 0;
    }
    if (r <= 0) {
        m_socketFDBytesAvailable = 0;
        if (r == 0)
            step.socketEOF = true;
        else if (!step.error)
            step.waiting = true;
        return;
    }
    size_t got = static_cast<size_t>(r);
    if ((m_flags & flagSecure) && m_tls) {
        // Raw and decrypted counts differ: what is left is what the session
        // holds; the source tells of the rest.
        m_socketFDBytesAvailable = m_tls->pending();
    } else if (plain && got < toRead) {
        m_socketFDBytesAvailable = 0; // a short read: the kernel had no more
    } else {
        m_socketFDBytesAvailable = m_socketFDBytesAvailable > got ? m_socketFDBytesAvailable - got : 0;
    }
    if (m_socketFDBytesAvailable == 0)
        step.waiting = true;
    if (preBuffer) {
        m_partialReadBuffer.append(into, got);
        bool found = false;
        size_t n = isTerm ? pkt.readLengthForTermWithPreBuffer(m_partialReadBuffer, &found) : m_partialReadBuffer.size();
        moveFromPreBuffer(step, n);
        if (isTerm) {
            step.done = found;
            if (!found && pkt.maxLength > 0 && pkt.bytesDone >= pkt.maxLength)
                step.error = SocketError::readMaxedOutError();
        } else {
            step.done = true;
        }
        return;
    }
    if (!isTerm) {
        pkt.bytesDone += got;
        step.total += got;
        step.done = pkt.readLength > 0 ? pkt.bytesDone == pkt.readLength : true;
        return;
    }
    ssize_t after = pkt.searchForTermAfterPreBuffering(got);
    if (after < 0) {
        pkt.bytesDone += got;
        step.total += got;
        if (pkt.maxLength > 0 && pkt.bytesDone >= pkt.maxLength)
            step.error = SocketError::readMaxedOutError();
        return;
    }
    size_t kept = got - static_cast<size_t>(after);
    char* rest = pkt.writePointer() + kept;
    m_partialReadBuffer.append(rest, static_cast<size_t>(after));
    size_t restored = callersBytes.size() > kept ? std::min(callersBytes.size() - kept, size_t(after)) : 0;
    std::copy_n(callersBytes.data() + kept, restored, rest);
    pkt.bytesDone += kept;
    step.total += kept;
    step.done = true;
}

void AsyncTcpSocket::finishReadStep(const ReadStep& step) {
    if (step.done && !step.error) {
        completeCurrentRead();
        if (!step.socketEOF || !m_partialReadBuffer.empty())
            maybeDequeueRead();
    } else if (step.total > 0) {
        long tag = m_currentRead->tag;
        size_t total = step.total;
        notifyDelegate([total, tag](AsyncTcpSocketDelegate& d, const std::shared_ptr<AsyncTcpSocket>& s) {
            d.socketDidReadPartialDataOfLength(s, total, tag);
        });
    }
    if (step.error) {
        closeWithError(step.error);
    } else if (step.socketEOF) {
        if (m_flags & flagStarted)
            doReadEOF();
    } else if (step.waiting && !usingCFStream()) {
        resumeReadSource();
    }
}

void AsyncTcpSocket::doReadEOF() {
    assertOnSocketQueue();
    m_flags |= flagReadEOF;
    if (m_flags & flagSecure)
        flushSSLBuffers();
    bool shouldDisconnect;
    if (m_flags & (flagReadSideAwaitingTLS | flagWriteSideAwaitingTLS)) {
        // The handshake can never finish now.
        shouldDisconnect = true;
    } else if (!m_partialReadBuffer.empty()) {
        shouldDisconnect = false; // queued reads can still take these bytes
    } else if (!(m_config & configKeepOpenOnReadEOF)) {
        // Also when the end was found while the socket was kept open on it
        // (a connection's, handed since to a WebSocket that ends with its
        // client's input): a read at the end of input ends it now.
        shouldDisconnect = true;
    } else if (m_flags & flagReadStreamClosed) {
        shouldDisconnect = false;
    } else {
        // Half-closed: stay open only while the peer still takes writes.
        pollfd pfd{connectedFD(), POLLOUT, 0};
        bool writable = ::poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLOUT) && !(pfd.revents & (POLLERR | POLLHUP));
        shouldDisconnect = !writable;
        if (writable) {
            m_flags |= flagReadStreamClosed;
            notifyDelegate([](AsyncTcpSocketDelegate& d, const std::shared_ptr<AsyncTcpSocket>& s) {
                d.socketDidCloseReadStream(s);
            });
        }
    }
    if (shouldDisconnect)
        closeWithError(SocketError::connectionClosedError());
    else if (!usingCFStream())
        suspendReadSource();
}

void AsyncTcpSocket::completeCurrentRead() {
    assertOnSocketQueue();
    AsyncTcpReadPacket& pkt = *m_currentRead;
    std::shared_ptr<const std::string> data;
    if (pkt.bufferOwner) {
        pkt.buffer->resize(pkt.bytesDone);
        data = pkt.buffer;
    } else {
        // The caller's buffer keeps its bytes around the read and is never
        // left shorter than it came.
        size_t end = pkt.startOffset + pkt.bytesDone;
        if (pkt.buffer->size() > pkt.originalBufferLength)
            pkt.buffer->resize(std::max(end, pkt.originalBufferLength));
        data = std::make_shared<std::string>(*pkt.buffer, pkt.startOffset, pkt.bytesDone);
    }
    long tag = pkt.tag;
    notifyDelegate([data, tag](AsyncTcpSocketDelegate& d, const std::shared_ptr<AsyncTcpSocket>& s) {
        d.socketDidReadData(s, *data, tag);
    });
    endCurrentRead();
}

void AsyncTcpSocket::endCurrentRead() {
    endCurrent(m_currentRead, m_readTimer);
}

} // namespace pw
