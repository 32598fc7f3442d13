// Outgoing connections: to a host name or a raw address, optionally from a given
// local interface, with a time-out.
#include "transfer/socket/AsyncTcpSocketInternal.h"

#include "platform/net/SocketAddress.h"

#include <netdb.h>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace pw {

using core::DispatchQueue;
using core::DispatchSource;
using namespace socket_detail;

namespace {

int familyOf(const std::string& address) {
    // A string shorter than the family field cannot be read, so it is AF_UNSPEC.
    if (address.size() < sizeof(sa_family_t))
        return AF_UNSPEC;
    sa_family_t family;
    // memcpy is used rather than a cast because a std::string's bytes need not be aligned for
    // sa_family_t.
    std::memcpy(&family, address.data(), sizeof family);
    // The length must match the family's structure exactly. For example, an AF_INET tag in a
    // string as long as sockaddr_in6 yields AF_UNSPEC.
    if (family == AF_INET && address.size() == sizeof(sockaddr_in))
        return AF_INET;
    if (family == AF_INET6 && address.size() == sizeof(sockaddr_in6))
        return AF_INET6;
    return AF_UNSPEC;
}

} // namespace

bool AsyncTcpSocket::connectToHost(const std::string& host, uint16_t port, double timeout, SocketError* error) {
    // An empty interface leaves no local address bound.
    return connectToHost(host, port, {}, timeout, error);
}

bool AsyncTcpSocket::connectToHost(const std::string& host, uint16_t port, const std::string& interface, double timeout,
                                   SocketError* error) {
    // err is filled inside the queue block. It is copied out only on failure, and only when the
    // caller gave a place for it.
    SocketError err;
    bool ok = onSocketQueue([&]() -> bool {
        if (host.empty()) {
            err = SocketError::badParamError(
                "Invalid host parameter (nil or \"\"). Should be a domain name or IP address string.");
            return false;
        }
        if (!preConnectWithInterface(interface, &err))
            return false;
        // flagStarted is set before the lookup begins, so a second connect during the lookup is
        // refused by preConnectWithInterface.
        m_flags |= flagStarted;
        // The attempt's index is captured now. A time-out or close bumps m_connectIndex, and the
        // lookup's late result is then ignored.
        int index = m_connectIndex;
        std::weak_ptr<AsyncTcpSocket> weak = weak_from_this();
        // The name lookup blocks, so it runs on a concurrent queue. The weak pointer lets the
        // socket go away while the lookup runs.
        DispatchQueue::concurrentAsync([weak, host, port, index] {
            if (auto self = weak.lock())
                self->lookup(index, host, port);
        });
        startConnectTimeout(timeout);
        return true;
    });
    if (!ok && error)
        *error = err;
    return ok;
}

bool AsyncTcpSocket::connectToAddress(const std::string& address, double timeout, SocketError* error) {
    return connectToAddress(address, {}, timeout, error);
}

bool AsyncTcpSocket::connectToAddress(const std::string& address, const std::string& interface, double timeout,
                                      SocketError* error) {
    SocketError err;
    bool ok = onSocketQueue([&]() -> bool {
        int family = familyOf(address);
        if (family == AF_UNSPEC) {
            err = SocketError::badParamError("A valid IPv4 or IPv6 address was not given");
            return false;
        }
        if (family == AF_INET && (m_config & configIPv4Disabled)) {
            err = SocketError::badParamError("IPv4 has been disabled and an IPv4 address was passed.");
            return false;
        }
        if (family == AF_INET6 && (m_config & configIPv6Disabled)) {
            err = SocketError::badParamError("IPv6 has been disabled and an IPv6 address was passed.");
            return false;
        }
        if (!preConnectWithInterface(interface, &err))
            return false;
        // Only the slot of the address's own family is filled, so connectWithAddress4 has exactly
        // one address to choose.
        std::optional<std::string> address4, address6;
        (family == AF_INET ? address4 : address6) = address;
        // The descriptor is made and the connect dispatched before flagStarted is set, so a
        // failure here leaves the socket unstarted.
        if (!connectWithAddress4(address4, address6, &err))
            return false;
        m_flags |= flagStarted;
        startConnectTimeout(timeout);
        return true;
    });
    if (!ok && error)
        *error = err;
    return ok;
}

bool AsyncTcpSocket::preConnectWithInterface(const std::string& interface, SocketError* error) {
    assertOnSocketQueue();
    // The checks run in this order: a delegate is set, no connect or accept has started, and at
    // least one family is enabled.
    if (!checkDelegate("connect", error))
        return false;
    if (m_flags & flagStarted) {
        *error = SocketError::badConfigError(
            "Attempting to connect while connected or accepting connections. Disconnect first.");
        return false;
    }
    if ((m_config & configIPv4Disabled) && (m_config & configIPv6Disabled)) {
        *error = SocketError::badConfigError(
            "Both IPv4 and IPv6 have been disabled. Must enable at least one protocol first.");
        return false;
    }
    // Interface addresses from an earlier attempt are dropped, so an empty interface means no
    // bind.
    m_connectInterface4.reset();
    m_connectInterface6.reset();
    if (!interface.empty()) {
        // Port 0 leaves the local port to the system when the descriptor is later bound.
        getInterfaceAddress4(&m_connectInterface4, &m_connectInterface6, interface, 0);
        if (!checkInterfaceAddresses(m_connectInterface4, m_connectInterface6, error))
            return false;
    }
    // Reads and writes queued before this connection are discarded.
    m_readQueue.clear();
    m_writeQueue.clear();
    return true;
}

// Off the socket queue: the first address of each family the name leads to,
// reported back to the socket queue for the attempt `connectIndex` names.
void AsyncTcpSocket::lookup(int connectIndex, const std::string& host, uint16_t port) {
    std::optional<std::string> address4, address6;
    std::optional<SocketError> error;
    // These two names skip the resolver and yield both loopback addresses carrying the port.
    if (host == "localhost" || host == "loopback") {
        address4 = net::SocketAddress::loopback4(port);
        address6 = net::SocketAddress::loopback6(port);
    } else {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* res = nullptr;
        // Eight bytes hold the longest port text: "65535" is five characters plus the terminator.
        char portText[8];
        std::snprintf(portText, sizeof portText, "%hu", port);
        int gai = ::getaddrinfo(host.c_str(), portText, &hints, &res);
        if (gai != 0) {
            error = SocketError::gaiError(gai);
        } else {
            for (auto* r = res; r; r = r->ai_next) {
                // Each result's socket address is kept as its raw bytes, ai_addrlen long. This is
                // the same form connectToAddress takes and connectWithAddress4 hands to bind and
                // connect.
                std::string address(reinterpret_cast<char*>(r->ai_addr), r->ai_addrlen);
                // Only the first result of each family is kept; later ones are skipped.
                if (r->ai_family == AF_INET && !address4)
                    address4 = address;
                if (r->ai_family == AF_INET6 && !address6)
                    address6 = address;
            }
            ::freeaddrinfo(res);
            if (!address4 && !address6)
                error = SocketError::gaiError(EAI_FAIL); // no usable result: a non-recoverable failure
        }
    }
    // The strong reference keeps the socket alive until the posted block has run on the socket
    // queue.
    auto self = shared_from_this();
    if (error)
        m_socketQueue->async([self, connectIndex, error] { self->lookupDidFail(connectIndex, *error); });
    else
        m_socketQueue->async([self, connectIndex, address4, address6] {
            self->lookupDidSucceedWithAddress4(connectIndex, address4, address6);
        });
}

void AsyncTcpSocket::lookupDidFail(int connectIndex, const SocketError& error) {
    assertOnSocketQueue();
    if (connectIndex != m_connectIndex)
        return; // timed out or closed meanwhile
    endConnectTimeout();
    closeWithError(error);
}

void AsyncTcpSocket::lookupDidSucceedWithAddress4(int connectIndex, const std::optional<std::string>& address4,
                                                  const std::optional<std::string>& address6) {
    assertOnSocketQueue();
    if (connectIndex != m_connectIndex)
        return; // timed out or closed meanwhile
    // An address of a disabled family is never connected to.
    auto usable4 = (m_config & configIPv4Disabled) ? std::nullopt : address4;
    auto usable6 = (m_config & configIPv6Disabled) ? std::nullopt : address6;
    SocketError error;
    // Example: IPv4 is disabled and the lookup found only an IPv4 address. Both usable values are
    // then empty, and the message names the missing IPv6 address.
    if (!usable4 && !usable6) {
        error = SocketError::otherError((m_config & configIPv4Disabled)
                                            ? "IPv4 has been disabled and DNS lookup found no IPv6 address."
                                            : "IPv6 has been disabled and DNS lookup found no IPv4 address.");
    } else if (connectWithAddress4(usable4, usable6, &error)) {
        // On success the time-out keeps running until didConnect or didNotConnect ends it.
        return;
    }
    endConnectTimeout();
    closeWithError(error);
}

// Makes the descriptor (bound to the chosen interface, if any) and hands the
// blocking connect to a worker; the descriptor stays the worker's until the
// connect is through, so a close meanwhile cannot pull it from under it.
bool AsyncTcpSocket::connectWithAddress4(const std::optional<std::string>& address4,
                                          const std::optional<std::string>& address6, SocketError* error) {
    assertOnSocketQueue();
    // IPv6 is chosen when it is preferred and present, or when there is no IPv4 address. With both
    // present and no preference, IPv4 is used. Callers must supply at least one address.
    bool use6 = ((m_config & configPreferIPv6) && address6) || !address4;
    const std::string& address = use6 ? *address6 : *address4;
    // SOCK_CLOEXEC keeps the descriptor from being inherited across exec.
    auto owned = std::make_shared<core::UniqueFd>(::socket(use6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!owned->isValid()) {
        *error = SocketError::errnoErrorWithReason("Error in socket() function");
        return false;
    }
    const auto& interface = use6 ? m_connectInterface6 : m_connectInterface4;
    if (interface) {
        uint16_t port = 0;
        net::SocketAddress::getHostPort(*interface, nullptr, &port);
        int one = 1;
        // SO_REUSEADDR is set only when the interface names a fixed local port; its result is not
        // checked.
        if (port != 0)
            ::setsockopt(owned->get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        if (::bind(owned->get(), reinterpret_cast<const sockaddr*>(interface->data()),
                   static_cast<socklen_t>(interface->size())) < 0) {
            *error = SocketError::errnoErrorWithReason("Error in bind() function");
            return false;
        }
    }
    // The index is captured so the worker's result can be matched to this attempt on return.
    int index = m_connectIndex;
    std::weak_ptr<AsyncTcpSocket> weak = weak_from_this();
    DispatchQueue::concurrentAsync([weak, owned, address, index, use6] {
        // connect blocks on the worker. The descriptor is still in blocking mode and becomes
        // non-blocking only in didConnect.
        bool connected = ::connect(owned->get(), reinterpret_cast<const sockaddr*>(address.data()),
                                   static_cast<socklen_t>(address.size())) == 0;
        // The error is built on the worker right after connect, while errno still holds that
        // call's value.
        auto failure = connected ? SocketError{} : SocketError::errnoErrorWithReason("Error in connect() function");
        auto self = weak.lock();
        if (!self)
            return;
        self->m_socketQueue->async([self, owned, index, use6, connected, failure] {
            // A changed index or a cleared flagStarted means the attempt ended while connect ran.
            if (index != self->m_connectIndex || !(self->m_flags & flagStarted))
                return; // the attempt ended meanwhile: the descriptor goes with `owned`
            if (!connected) {
                self->didNotConnect(index, failure);
                return;
            }
            (use6 ? self->m_socket6FD : self->m_socket4FD) = std::move(*owned);
            self->didConnect(index);
        });
    });
    return true;
}

void AsyncTcpSocket::didConnect(int index) {
    assertOnSocketQueue();
    if (index != m_connectIndex)
        return;
    m_flags |= flagConnected;
    endConnectTimeout();
    // Both values come from the system's view of the descriptor just stored.
    auto host = connectedHost();
    auto port = connectedPort();
    notifyDelegate([host, port](AsyncTcpSocketDelegate& d, const std::shared_ptr<AsyncTcpSocket>& s) {
        // A host that cannot be read is reported as an empty string.
        d.socketDidConnectToHost(s, host.value_or(""), port);
    });
    // The delegate hears of the connection first; a descriptor that then
    // refuses non-blocking mode closes the socket after it.
    int fd = connectedFD();
    if (!setNonBlocking(fd)) {
        closeWithError(SocketError::errnoErrorWithReason("Error enabling non-blocking IO on socket (fcntl)"));
        return;
    }
    setupReadAndWriteSourcesForNewlyConnectedSocket(fd);
}

void AsyncTcpSocket::didNotConnect(int index, const SocketError& error) {
    assertOnSocketQueue();
    if (index != m_connectIndex)
        return;
    endConnectTimeout();
    closeWithError(error);
}

void AsyncTcpSocket::startConnectTimeout(double timeout) {
    assertOnSocketQueue();
    // A negative timeout means no time-out. Otherwise the timer fires once after the given
    // seconds, with a zero interval; for example, toNanos(2.5) gives 2,500,000,000 ns.
    if (timeout < 0)
        return;
    m_connectTimer = DispatchSource::makeTimer(m_socketQueue);
    auto weak = weak_from_this();
    // The handler holds only a weak pointer, so the armed timer does not keep the socket alive.
    m_connectTimer->setEventHandler([weak] {
        if (auto self = weak.lock())
            self->doConnectTimeout();
    });
    m_connectTimer->setTimer(toNanos(timeout), std::chrono::nanoseconds(0));
    m_connectTimer->resume();
}

void AsyncTcpSocket::doConnectTimeout() {
    assertOnSocketQueue();
    endConnectTimeout();
    closeWithError(SocketError::connectTimeoutError());
}

void AsyncTcpSocket::endConnectTimeout() {
    assertOnSocketQueue();
    if (m_connectTimer) {
        m_connectTimer->cancel();
        m_connectTimer.reset();
    }
    // Bumping the index makes any pending lookup or connect result of this attempt be ignored.
    // This covers time-out, failure, and success alike.
    ++m_connectIndex;
    m_connectInterface4.reset();
    m_connectInterface6.reset();
}

} // namespace pw
