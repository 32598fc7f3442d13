// The socket's life, settings, closing and address queries. Accepting, connecting,
// reading, writing, time-outs and TLS live in AsyncTcpSocket<Concern>.cpp.
#include "transfer/socket/AsyncTcpSocketInternal.h"

#include "platform/net/SocketAddress.h"

namespace pw {

using core::DispatchQueue;
using core::DispatchSource;
using namespace socket_detail;

// Always hands out a shared_ptr, which shared_from_this needs in runOnSocketQueue and the
// disconnectAfter calls.
std::shared_ptr<AsyncTcpSocket> AsyncTcpSocket::create(std::weak_ptr<AsyncTcpSocketDelegate> delegate,
                                                       Queue delegateQueue, Queue socketQueue) {
    return std::shared_ptr<AsyncTcpSocket>(
        new AsyncTcpSocket(std::move(delegate), std::move(delegateQueue), std::move(socketQueue)));
}

// Without a given socket queue the socket makes its own, named "AsyncTcpSocket".
AsyncTcpSocket::AsyncTcpSocket(std::weak_ptr<AsyncTcpSocketDelegate> delegate, Queue delegateQueue, Queue socketQueue)
    : m_delegate(std::move(delegate)), m_delegateQueue(std::move(delegateQueue)),
      m_socketQueue(socketQueue ? std::move(socketQueue) : DispatchQueue::create("AsyncTcpSocket")) {}

// closeWithError asserts it is on the socket queue, so the body runs there: inline when already on
// it, otherwise through sync.
AsyncTcpSocket::~AsyncTcpSocket() {
    // No one can be told of this close: the object is going away.
    auto body = [this] { closeWithError(std::nullopt); };
    if (m_socketQueue->isCurrent())
        body();
    else
        m_socketQueue->sync(body);
}

void AsyncTcpSocket::assertOnSocketQueue() const {
    PW_ASSERT_MSG(m_socketQueue->isCurrent(), "socket state is touched only on the socket's queue");
}
// The change is handed the socket instead of capturing it: queued, it keeps
// the socket alive until it has run.
void AsyncTcpSocket::runOnSocketQueue(std::function<void(AsyncTcpSocket&)> f, bool synchronously) {
    // Already on the queue, the change runs at once even when asynchronous was asked for.
    if (m_socketQueue->isCurrent()) {
        f(*this);
    } else if (synchronously) {
        // Capturing by reference works here because sync returns only after f has run.
        m_socketQueue->sync([&] { f(*this); });
    } else {
        m_socketQueue->async([self = shared_from_this(), f = std::move(f)] { f(*self); });
    }
}

// ----- delegate and settings -----

std::shared_ptr<AsyncTcpSocketDelegate> AsyncTcpSocket::delegate() const {
    // Locks the weak pointer, so a delegate that is already destroyed comes back null.
    return onSocketQueue([this] { return m_delegate.lock(); });
}

AsyncTcpSocket::Queue AsyncTcpSocket::delegateQueue() const {
    return onSocketQueue([this] { return m_delegateQueue; });
}

// Either out-pointer may be null, and that value is then skipped.
void AsyncTcpSocket::getDelegate(std::shared_ptr<AsyncTcpSocketDelegate>* delegate, Queue* delegateQueue) const {
    onSocketQueue([&] {
        if (delegate)
            *delegate = m_delegate.lock();
        if (delegateQueue)
            *delegateQueue = m_delegateQueue;
    });
}

std::shared_ptr<void> AsyncTcpSocket::userData() const {
    return onSocketQueue([this] { return m_userData; });
}

void AsyncTcpSocket::setUserData(std::shared_ptr<void> data) {
    // The change is queued, not waited for, unless the call is already on the socket queue.
    runOnSocketQueue([data = std::move(data)](AsyncTcpSocket& s) mutable { s.m_userData = std::move(data); }, false);
}

// Unlike runOnSocketQueue, the block always runs before this returns.
void AsyncTcpSocket::performBlock(const std::function<void()>& block) {
    if (m_socketQueue->isCurrent())
        block();
    else
        m_socketQueue->sync(block);
}

// Only a weak reference is stored, so the socket never keeps its delegate alive.
void AsyncTcpSocket::setDelegate(std::weak_ptr<AsyncTcpSocketDelegate> delegate, bool synchronously) {
    runOnSocketQueue([delegate](AsyncTcpSocket& s) { s.m_delegate = delegate; }, synchronously);
}

void AsyncTcpSocket::setDelegateQueue(Queue queue, bool synchronously) {
    runOnSocketQueue([queue](AsyncTcpSocket& s) { s.m_delegateQueue = queue; }, synchronously);
}

void AsyncTcpSocket::synchronouslySetDelegate(std::weak_ptr<AsyncTcpSocketDelegate> delegate) {
    setDelegate(std::move(delegate), true);
}
void AsyncTcpSocket::synchronouslySetDelegateQueue(Queue queue) {
    setDelegateQueue(std::move(queue), true);
}
void AsyncTcpSocket::synchronouslySetDelegateDelegateQueue(std::weak_ptr<AsyncTcpSocketDelegate> delegate, Queue queue) {
    setDelegateDelegateQueue(std::move(delegate), std::move(queue), true);
}

// Both are set in one block on the socket queue, so nothing running there sees one without the
// other.
void AsyncTcpSocket::setDelegateDelegateQueue(std::weak_ptr<AsyncTcpSocketDelegate> delegate, Queue queue,
                                         bool synchronously) {
    runOnSocketQueue(
        [delegate, queue](AsyncTcpSocket& s) {
            s.m_delegate = delegate;
            s.m_delegateQueue = queue;
        },
        synchronously);
}

bool AsyncTcpSocket::isIPv4Enabled() const {
    // Config bits record the opposite of each setting. A clear bit therefore means IPv4 enabled,
    // IPv6 enabled, IPv4 preferred and disconnect on read EOF.
    return onSocketQueue([this] { return !(m_config & configIPv4Disabled); });
}
bool AsyncTcpSocket::isIPv6Enabled() const {
    return onSocketQueue([this] { return !(m_config & configIPv6Disabled); });
}
bool AsyncTcpSocket::isIPv4PreferredOverIPv6() const {
    return onSocketQueue([this] { return !(m_config & configPreferIPv6); });
}
bool AsyncTcpSocket::autoDisconnectOnClosedReadStream() const {
    return onSocketQueue([this] { return !(m_config & configKeepOpenOnReadEOF); });
}

namespace {
// The cast keeps ~bit within 16 bits, since ~ promotes its operand to int.
void setBit(uint16_t& config, uint16_t bit, bool set) {
    if (set)
        config |= bit;
    else
        config &= static_cast<uint16_t>(~bit);
}
} // namespace

void AsyncTcpSocket::setIPv4Enabled(bool on) {
    // Setters pass !on because the bits are inverted; they queue the change and do not wait for
    // it.
    runOnSocketQueue([on](AsyncTcpSocket& s) { setBit(s.m_config, configIPv4Disabled, !on); }, false);
}
void AsyncTcpSocket::setIPv6Enabled(bool on) {
    runOnSocketQueue([on](AsyncTcpSocket& s) { setBit(s.m_config, configIPv6Disabled, !on); }, false);
}
void AsyncTcpSocket::setPreferIPv4OverIPv6(bool on) {
    runOnSocketQueue([on](AsyncTcpSocket& s) { setBit(s.m_config, configPreferIPv6, !on); }, false);
}
void AsyncTcpSocket::setAutoDisconnectOnClosedReadStream(bool on) {
    runOnSocketQueue([on](AsyncTcpSocket& s) { setBit(s.m_config, configKeepOpenOnReadEOF, !on); }, false);
}

// ----- closing -----

void AsyncTcpSocket::disconnect() {
    // Closes only a started socket, and with no error, so the delegate hears of a plain
    // disconnect.
    onSocketQueue([this] {
        if (m_flags & flagStarted)
            closeWithError(std::nullopt);
    });
}

// Queued even when called on the socket queue; self keeps the socket alive until the block runs.
// The block marks the socket to refuse new reads and writes, then maybeClose closes it at once if
// nothing blocks that.
void AsyncTcpSocket::disconnectAfterReading() {
    auto self = shared_from_this();
    m_socketQueue->async([self] {
        if (!(self->m_flags & flagStarted))
            return;
        self->m_flags |= flagNoNewReadsWrites | flagCloseAfterReads;
        self->maybeClose();
    });
}

void AsyncTcpSocket::disconnectAfterWriting() {
    auto self = shared_from_this();
    m_socketQueue->async([self] {
        if (!(self->m_flags & flagStarted))
            return;
        self->m_flags |= flagNoNewReadsWrites | flagCloseAfterWrites;
        self->maybeClose();
    });
}

void AsyncTcpSocket::disconnectAfterReadingAndWriting() {
    auto self = shared_from_this();
    m_socketQueue->async([self] {
        if (!(self->m_flags & flagStarted))
            return;
        self->m_flags |= flagNoNewReadsWrites | flagCloseAfterReads | flagCloseAfterWrites;
        self->maybeClose();
    });
}

// With CloseAfterReads set, reads must be done, and writes too when CloseAfterWrites is also set.
// With only CloseAfterWrites, only writes count. Example: both flags, read queue empty, one write
// in flight: the socket stays open. With neither flag nothing closes.
void AsyncTcpSocket::maybeClose() {
    assertOnSocketQueue();
    bool readsDone = m_readQueue.empty() && !m_currentRead;
    bool writesDone = m_writeQueue.empty() && !m_currentWrite;
    bool shouldClose = false;
    if (m_flags & flagCloseAfterReads) {
        shouldClose = readsDone && (!(m_flags & flagCloseAfterWrites) || writesDone);
    } else if (m_flags & flagCloseAfterWrites) {
        shouldClose = writesDone;
    }
    if (shouldClose)
        closeWithError(std::nullopt);
}

// Tears everything down in one pass and also runs on a socket that never started. The error is
// passed through to socketDidDisconnect.
void AsyncTcpSocket::closeWithError(std::optional<SocketError> error) {
    assertOnSocketQueue();
    if (m_connectTimer)
        endConnectTimeout();
    endCurrentRead();
    endCurrentWrite();
    m_readQueue.clear();
    m_writeQueue.clear();
    m_partialReadBuffer.clear();
    m_partialReadBuffer.shrink_to_fit();
    m_tls.reset();

    if (m_readTimer) {
        m_readTimer->cancel();
        m_readTimer.reset();
    }
    if (m_writeTimer) {
        m_writeTimer->cancel();
        m_writeTimer.reset();
    }
    if (m_acceptRetryPending)
        m_acceptRetryPending = false;
    if (m_accept4Source) {
        m_accept4Source->cancel();
        m_accept4Source.reset();
    }
    if (m_accept6Source) {
        m_accept6Source->cancel();
        m_accept6Source.reset();
    }
    if (m_readSource) {
        m_readSource->cancel();
        // Cancelled, then resumed, before the reference is released. The write source below
        // follows the same order.
        resumeReadSource();
        m_readSource.reset();
    }
    if (m_writeSource) {
        m_writeSource->cancel();
        resumeWriteSource();
        m_writeSource.reset();
    }
    ++m_connectIndex;
    // Read before m_flags is cleared. Only a socket that was started tells its delegate, so a
    // second close, or closing a socket that never started, notifies no one.
    bool wasStarted = m_flags & flagStarted;
    m_socket4FD.reset();
    m_socket6FD.reset();
    m_socketFDBytesAvailable = 0;
    m_flags = 0;
    if (wasStarted) {
        notifyDelegate([error](AsyncTcpSocketDelegate& d, const std::shared_ptr<AsyncTcpSocket>& s) {
            d.socketDidDisconnect(s, error);
        });
    }
}

// ----- queries -----

bool AsyncTcpSocket::isDisconnected() const {
    return onSocketQueue([this] { return !(m_flags & flagStarted); });
}
bool AsyncTcpSocket::isConnected() const {
    return onSocketQueue([this] { return (m_flags & flagConnected) != 0; });
}
bool AsyncTcpSocket::isIPv4() const {
    return onSocketQueue([this] { return m_socket4FD.isValid(); });
}
bool AsyncTcpSocket::isIPv6() const {
    return onSocketQueue([this] { return m_socket6FD.isValid(); });
}
bool AsyncTcpSocket::isSecure() const {
    return onSocketQueue([this] { return (m_flags & flagSecure) != 0; });
}

std::optional<std::string> AsyncTcpSocket::connectedAddress() const {
    return onSocketQueue([this] {
        // The IPv6 descriptor wins when it is set.
        if (m_socket6FD)
            return net::SocketAddress::peerAddress(m_socket6FD.get());
        return net::SocketAddress::peerAddress(m_socket4FD.get());
    });
}
std::optional<std::string> AsyncTcpSocket::localAddress() const {
    return onSocketQueue([this] {
        if (m_socket6FD)
            return net::SocketAddress::localAddress(m_socket6FD.get());
        return net::SocketAddress::localAddress(m_socket4FD.get());
    });
}
int AsyncTcpSocket::socketFD() const {
    // Gives -1 off the socket queue rather than hopping onto it.
    if (!m_socketQueue->isCurrent())
        return -1;
    return connectedFD();
}

int AsyncTcpSocket::socket4FD() const {
    if (!m_socketQueue->isCurrent() || !m_socket4FD)
        return -1;
    return m_socket4FD.get();
}

int AsyncTcpSocket::socket6FD() const {
    if (!m_socketQueue->isCurrent() || !m_socket6FD)
        return -1;
    return m_socket6FD.get();
}

// Function-local statics are built once, on the first call, even when several threads make that
// first call at the same time.
const std::string& AsyncTcpSocket::CRLFData() {
    static const std::string s = "\r\n";
    return s;
}
const std::string& AsyncTcpSocket::CRData() {
    static const std::string s = "\r";
    return s;
}
const std::string& AsyncTcpSocket::LFData() {
    static const std::string s = "\n";
    return s;
}
// Built with a count because a "\0" literal would make an empty std::string.
const std::string& AsyncTcpSocket::ZeroData() {
    static const std::string s(1, '\0');
    return s;
}

} // namespace pw
