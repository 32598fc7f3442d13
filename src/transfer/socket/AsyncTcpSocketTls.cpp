// Switching a connection to TLS once every read and write queued before has finished.
#include "transfer/socket/AsyncTcpSocketInternal.h"

namespace pw {

using core::DispatchQueue;
using core::DispatchSource;
using namespace socket_detail;

// ----- TLS -----

void AsyncTcpSocket::startTLS(TlsSettings settings) {
    // One special packet is shared by a read and a write packet, so each queue reaches the TLS
    // start only after everything queued before it; maybeStartTLS later takes its settings from
    // the current read.
    auto shared = std::make_shared<AsyncTcpSpecialPacket>(std::move(settings));
    auto self = shared_from_this();
    m_socketQueue->async([self, shared] {
        uint32_t f = self->m_flags;
        // Ignored before the socket has started, once new reads and writes are refused, or when a
        // start is already queued, so a second call adds nothing.
        if (!(f & flagStarted) || (f & flagNoNewReadsWrites) || (f & flagTLSQueued))
            return;
        auto r = std::make_unique<AsyncTcpReadPacket>();
        r->special = shared;
        auto w = std::make_unique<AsyncTcpWritePacket>();
        w->special = shared;
        self->m_readQueue.push_back(std::move(r));
        self->m_writeQueue.push_back(std::move(w));
        self->m_flags |= flagTLSQueued;
        // Both queues are served so either side can reach its special packet at once if it is at
        // the head.
        self->maybeDequeueRead();
        self->maybeDequeueWrite();
    });
}

// True only between maybeStartTLS creating the session and finishSSLHandshake or abortSSLHandshake
// clearing the awaiting flags.
bool AsyncTcpSocket::handshakeInProgress() const {
    return (m_flags & flagReadSideAwaitingTLS) && (m_flags & flagWriteSideAwaitingTLS) && m_tls;
}

void AsyncTcpSocket::maybeStartTLS() {
    assertOnSocketQueue();
    if (!(m_flags & flagReadSideAwaitingTLS) || !(m_flags & flagWriteSideAwaitingTLS))
        return;
    // Bytes already in the prebuffer came off the descriptor as plain data and the session cannot
    // be given them, so the switch fails.
    if (!m_partialReadBuffer.empty()) {
        closeWithError(SocketError::otherError("Invalid TLS transition. Handshake has already been read from socket."));
        return;
    }
    suspendReadSource();
    suspendWriteSource();
    // From here reads go through the session, and doReadData adds what it holds pending.
    m_socketFDBytesAvailable = 0;
    m_flags &= ~flagCanWrite;
    std::string error;
    m_tls = net::TlsSession::create(connectedFD(), m_currentRead->special->tlsSettings, &error);
    if (!m_tls) {
        closeWithError(SocketError::otherError(error));
        return;
    }
    continueHandshake();
}

void AsyncTcpSocket::continueHandshake() {
    assertOnSocketQueue();
    // WantRead and WantWrite leave only the source the session needs resumed.
    switch (m_tls->handshake()) {
    case net::TlsSession::Result::Done:
        finishSSLHandshake();
        break;
    case net::TlsSession::Result::WantRead:
        suspendWriteSource();
        resumeReadSource();
        break;
    case net::TlsSession::Result::WantWrite:
        suspendReadSource();
        resumeWriteSource();
        break;
    default: {
        auto e = SocketError::sslError(m_tls->lastErrorCode());
        e.description = m_tls->lastError().empty() ? "TLS handshake failed" : m_tls->lastError();
        abortSSLHandshake(e);
    }
    }
}

void AsyncTcpSocket::finishSSLHandshake() {
    assertOnSocketQueue();
    if (!(m_flags & flagReadSideAwaitingTLS) || !(m_flags & flagWriteSideAwaitingTLS))
        return;
    m_flags &= ~(flagReadSideAwaitingTLS | flagWriteSideAwaitingTLS);
    m_flags |= flagSecure | flagCanWrite;
    notifyDelegate([](AsyncTcpSocketDelegate& d, const std::shared_ptr<AsyncTcpSocket>& s) { d.socketDidSecure(s); });
    // Ending both current packets drops the special ones; later reads and writes then go through
    // the session.
    endCurrentRead();
    endCurrentWrite();
    maybeDequeueRead();
    maybeDequeueWrite();
    if (!m_currentRead)
        resumeReadSource();
}

void AsyncTcpSocket::abortSSLHandshake(const SocketError& error) {
    assertOnSocketQueue();
    if (!(m_flags & flagReadSideAwaitingTLS) || !(m_flags & flagWriteSideAwaitingTLS))
        return;
    // Clearing the flags first makes a second abort or a late finish return early.
    m_flags &= ~(flagReadSideAwaitingTLS | flagWriteSideAwaitingTLS);
    closeWithError(error);
}

} // namespace pw
