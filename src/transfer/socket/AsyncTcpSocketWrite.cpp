// Queued writes.
#include "transfer/socket/AsyncTcpSocketInternal.h"

#include "platform/net/SocketAddress.h"

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

namespace pw {

using core::DispatchQueue;
using core::DispatchSource;
using namespace socket_detail;

// ----- writing -----

void AsyncTcpSocket::writeData(std::string data, double timeout, long tag) {
    if (data.empty())
        return;
    auto p = std::make_unique<AsyncTcpWritePacket>(timeout, tag);
    p->buffer = std::move(data);
    enqueue(std::move(p), &AsyncTcpSocket::m_writeQueue);
}

void AsyncTcpSocket::writeFile(std::shared_ptr<const core::UniqueFd> file, uint64_t offset, uint64_t length,
                               double timeout, long tag) {
    if (!file || !file->isValid() || length == 0)
        return;
    auto p = std::make_unique<AsyncTcpWritePacket>(timeout, tag);
    p->file = std::move(file);
    p->fileOffset = offset;
    p->fileLength = length;
    enqueue(std::move(p), &AsyncTcpSocket::m_writeQueue);
}

void AsyncTcpSocket::maybeDequeueWrite() {
    serveQueue(m_currentWrite, m_writeQueue, false, m_readQueue.empty() && !m_currentRead);
}

void AsyncTcpSocket::doWriteData() {
    assertOnSocketQueue();
    if (!m_currentWrite || (m_flags & flagWritesPaused)) {
        if (m_flags & flagCanWrite)
            suspendWriteSource(); // it would fire without end
        return;
    }
    if (!(m_flags & flagCanWrite)) {
        resumeWriteSource();
        return;
    }
    AsyncTcpWritePacket& pkt = *m_currentWrite;
    if (pkt.special) {
        // Waiting for the read side to reach the TLS start too.
        if (!(m_flags & flagReadSideAwaitingTLS))
            suspendWriteSource();
        return;
    }
    std::optional<SocketError> error;
    size_t written = 0;
    if (pkt.file) {
        // Calls capped at kMaxFileSend: one taken whole means the connection
        // may take more now, so go on without waiting to hear it can.
        while (pkt.bytesDone < pkt.length() && written < kMaxFileSendPerEvent) {
            size_t ask = static_cast<size_t>(std::min<uint64_t>(pkt.length() - pkt.bytesDone, kMaxFileSend));
            ssize_t r = sendFromFile(pkt, ask, &error);
            if (r <= 0)
                break;
            written += static_cast<size_t>(r);
            pkt.bytesDone += static_cast<size_t>(r);
            if (static_cast<size_t>(r) < ask)
                break; // the connection is full
        }
    } else {
        ssize_t r = send(pkt.buffer.data() + pkt.bytesDone, pkt.buffer.size() - pkt.bytesDone, &error);
        if (r > 0) {
            written = static_cast<size_t>(r);
            pkt.bytesDone += written;
        }
    }
    if (error) {
        closeWithError(error);
        return;
    }
    if (pkt.bytesDone == pkt.length()) {
        completeCurrentWrite();
        maybeDequeueWrite();
        return;
    }
    // Not all taken: wait until the connection can take more (at once where
    // a file's share for this turn ran out before the connection filled).
    m_flags &= ~flagCanWrite;
    resumeWriteSource();
    if (written > 0) {
        long tag = pkt.tag;
        notifyDelegate([written, tag](AsyncTcpSocketDelegate& d, const std::shared_ptr<AsyncTcpSocket>& s) {
            d.socketDidWritePartialDataOfLength(s, written, tag);
        });
    }
}

// One send to the descriptor or the TLS session: bytes taken, or -1 with
// errno EAGAIN when the connection can take nothing now, or -1 with `error`.
ssize_t AsyncTcpSocket::send(const char* from, size_t length, std::optional<SocketError>* error) {
    if (!(m_flags & flagSecure) || !m_tls) {
        ssize_t r = ::send(connectedFD(), from, length, MSG_NOSIGNAL);
        if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            *error = SocketError::errnoErrorWithReason("Error in write() function");
        return r;
    }
    size_t n = 0;
    auto result = m_tls->write(from, length, &n);
    return tlsOutcome(*m_tls, result, n, error);
}

namespace {

std::atomic<std::string (*)()> g_peerAddressForTests{nullptr};

} // namespace

void AsyncTcpSocket::setPeerAddressForTests(std::string (*peerAddress)()) {
    g_peerAddressForTests = peerAddress;
}

bool AsyncTcpSocket::widensSendBufferFor(const std::string& peerAddress) {
    // To a reader on this machine, the kernel's own sizing keeps less queued
    // than the reader drains while this socket's queue wakes for the next
    // readiness, so the reader waits on every refill: a fixed buffer of
    // kFileSendBuffer keeps it fed. A fixed size also turns that sizing off,
    // and across a real network the kernel grows the buffer with the
    // connection's round trip past what any fixed size fits, so every other
    // peer keeps it. (Best effort either way: the kernel caps what it grants.)
    return net::SocketAddress::isLoopback(peerAddress);
}

// The kernel copies from the file to the connection: the bytes never pass
// through this process. A plain connection only; TLS needs them in hand.
ssize_t AsyncTcpSocket::sendFromFile(const AsyncTcpWritePacket& pkt, size_t length,
                                     std::optional<SocketError>* error) {
    if ((m_flags & flagSecure) || m_tls) {
        *error = SocketError::otherError("File writes need a connection without TLS");
        return -1;
    }
    if (!(m_flags & flagSendBufferChosen)) {
        m_flags |= flagSendBufferChosen;
        const auto standIn = g_peerAddressForTests.load();
        const std::string peer =
            standIn ? standIn() : net::SocketAddress::peerAddress(connectedFD()).value_or(std::string());
        if (widensSendBufferFor(peer)) {
            int size = kFileSendBuffer;
            ::setsockopt(connectedFD(), SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
        }
    }
    off_t offset = static_cast<off_t>(pkt.fileOffset + pkt.bytesDone);
    ssize_t r = ::sendfile(connectedFD(), pkt.file->get(), &offset, length);
    if (r == 0) {
        // The file is shorter than when the bytes were queued.
        *error = SocketError::otherError("The file ended before the bytes queued from it");
        return -1;
    }
    if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
        *error = SocketError::errnoErrorWithReason("Error in sendfile() function");
    return r;
}

void AsyncTcpSocket::completeCurrentWrite() {
    assertOnSocketQueue();
    long tag = m_currentWrite->tag;
    notifyDelegate([tag](AsyncTcpSocketDelegate& d, const std::shared_ptr<AsyncTcpSocket>& s) {
        d.socketDidWriteDataWithTag(s, tag);
    });
    endCurrentWrite();
}

void AsyncTcpSocket::endCurrentWrite() {
    endCurrent(m_currentWrite, m_writeTimer);
}

} // namespace pw
