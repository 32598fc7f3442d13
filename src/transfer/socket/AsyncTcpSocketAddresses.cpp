// The addresses of a connected or listening socket, per family and for
// whichever family the socket uses.
#include "transfer/socket/AsyncTcpSocketInternal.h"

#include "platform/net/SocketAddress.h"

#include <netinet/in.h>
#include <sys/socket.h>

namespace pw {

namespace {

// The peer's (or own) address of one descriptor in the family's structure.
template <class Address>
bool askSystemForAddress(int fd, bool peer, Address* out) {
    // A negative descriptor fails before any system call. The callers' nullopt or 0 results
    // therefore also cover a socket that has no descriptor of that family.
    if (fd < 0)
        return false;
    // len starts at the size of the family's structure. getpeername and getsockname truncate a
    // longer address to fit, so asking for the IPv4 form of an IPv6 descriptor cannot write past
    // `out`.
    socklen_t len = sizeof(Address);
    auto* a = reinterpret_cast<sockaddr*>(out);
    // `peer` picks the remote end (getpeername) or the local end (getsockname). Only a 0 return
    // counts as success, and errno is left as the system set it.
    return (peer ? ::getpeername(fd, a, &len) : ::getsockname(fd, a, &len)) == 0;
}

} // namespace

// Both optionals are filled from the interface description with the given port; net::SocketAddress
// decides which of them end up set.
void AsyncTcpSocket::getInterfaceAddress4(std::optional<std::string>* address4, std::optional<std::string>* address6,
                                          const std::string& description, uint16_t port) {
    net::SocketAddress::interfaceAddresses(description, port, address4, address6);
}

bool AsyncTcpSocket::getHost(std::string* host, uint16_t* port, const std::string& address) {
    return net::SocketAddress::getHostPort(address, host, port);
}
std::string AsyncTcpSocket::hostFromSockaddr4(const sockaddr_in& addr) {
    return net::SocketAddress::hostFromSockaddr4(addr);
}
std::string AsyncTcpSocket::hostFromSockaddr6(const sockaddr_in6& addr) {
    return net::SocketAddress::hostFromSockaddr6(addr);
}
uint16_t AsyncTcpSocket::portFromSockaddr4(const sockaddr_in& addr) {
    return net::SocketAddress::portFromSockaddr4(addr);
}
uint16_t AsyncTcpSocket::portFromSockaddr6(const sockaddr_in6& addr) {
    return net::SocketAddress::portFromSockaddr6(addr);
}

// A null port pointer asks getHostPort for the host alone. A failed parse gives nullopt rather
// than an empty host.
std::optional<std::string> AsyncTcpSocket::hostFromAddress(const std::string& address) {
    std::string host;
    if (!net::SocketAddress::getHostPort(address, &host, nullptr))
        return std::nullopt;
    return host;
}

uint16_t AsyncTcpSocket::portFromAddress(const std::string& address) {
    uint16_t port = 0;
    // The result is 0 both when the parse fails and when the address's port really is 0; callers
    // cannot tell these apart.
    return net::SocketAddress::getHostPort(address, nullptr, &port) ? port : 0;
}

// These eight helpers take a raw descriptor and touch no socket state. Each reads its family's
// structure; on failure the host forms give nullopt and the port forms give 0.
std::optional<std::string> AsyncTcpSocket::connectedHostFromSocket4(int fd) {
    sockaddr_in a{};
    if (!askSystemForAddress(fd, true, &a))
        return std::nullopt;
    return net::SocketAddress::hostFromSockaddr4(a);
}
std::optional<std::string> AsyncTcpSocket::connectedHostFromSocket6(int fd) {
    sockaddr_in6 a{};
    if (!askSystemForAddress(fd, true, &a))
        return std::nullopt;
    return net::SocketAddress::hostFromSockaddr6(a);
}
uint16_t AsyncTcpSocket::connectedPortFromSocket4(int fd) {
    sockaddr_in a{};
    return askSystemForAddress(fd, true, &a) ? net::SocketAddress::portFromSockaddr4(a) : 0;
}
uint16_t AsyncTcpSocket::connectedPortFromSocket6(int fd) {
    sockaddr_in6 a{};
    return askSystemForAddress(fd, true, &a) ? net::SocketAddress::portFromSockaddr6(a) : 0;
}
std::optional<std::string> AsyncTcpSocket::localHostFromSocket4(int fd) {
    sockaddr_in a{};
    if (!askSystemForAddress(fd, false, &a))
        return std::nullopt;
    return net::SocketAddress::hostFromSockaddr4(a);
}
std::optional<std::string> AsyncTcpSocket::localHostFromSocket6(int fd) {
    sockaddr_in6 a{};
    if (!askSystemForAddress(fd, false, &a))
        return std::nullopt;
    return net::SocketAddress::hostFromSockaddr6(a);
}
uint16_t AsyncTcpSocket::localPortFromSocket4(int fd) {
    sockaddr_in a{};
    return askSystemForAddress(fd, false, &a) ? net::SocketAddress::portFromSockaddr4(a) : 0;
}
uint16_t AsyncTcpSocket::localPortFromSocket6(int fd) {
    sockaddr_in6 a{};
    return askSystemForAddress(fd, false, &a) ? net::SocketAddress::portFromSockaddr6(a) : 0;
}

// This and the seven accessors below must already run on the socket queue. A missing descriptor of
// the family gives nullopt or 0 with no system call.
std::optional<std::string> AsyncTcpSocket::connectedHost4() const {
    assertOnSocketQueue();
    return m_socket4FD ? connectedHostFromSocket4(m_socket4FD.get()) : std::nullopt;
}
std::optional<std::string> AsyncTcpSocket::connectedHost6() const {
    assertOnSocketQueue();
    return m_socket6FD ? connectedHostFromSocket6(m_socket6FD.get()) : std::nullopt;
}
uint16_t AsyncTcpSocket::connectedPort4() const {
    assertOnSocketQueue();
    return m_socket4FD ? connectedPortFromSocket4(m_socket4FD.get()) : 0;
}
uint16_t AsyncTcpSocket::connectedPort6() const {
    assertOnSocketQueue();
    return m_socket6FD ? connectedPortFromSocket6(m_socket6FD.get()) : 0;
}
std::optional<std::string> AsyncTcpSocket::localHost4() const {
    assertOnSocketQueue();
    return m_socket4FD ? localHostFromSocket4(m_socket4FD.get()) : std::nullopt;
}
std::optional<std::string> AsyncTcpSocket::localHost6() const {
    assertOnSocketQueue();
    return m_socket6FD ? localHostFromSocket6(m_socket6FD.get()) : std::nullopt;
}
uint16_t AsyncTcpSocket::localPort4() const {
    assertOnSocketQueue();
    return m_socket4FD ? localPortFromSocket4(m_socket4FD.get()) : 0;
}
uint16_t AsyncTcpSocket::localPort6() const {
    assertOnSocketQueue();
    return m_socket6FD ? localPortFromSocket6(m_socket6FD.get()) : 0;
}

// The public forms hop onto the socket queue and use IPv4 whenever an IPv4 descriptor exists, else
// IPv6. With neither descriptor, the IPv6 accessor returns nullopt, or 0 for ports.
std::optional<std::string> AsyncTcpSocket::connectedHost() const {
    return onSocketQueue([this] { return m_socket4FD ? connectedHost4() : connectedHost6(); });
}
uint16_t AsyncTcpSocket::connectedPort() const {
    return onSocketQueue([this] { return m_socket4FD ? connectedPort4() : connectedPort6(); });
}
std::optional<std::string> AsyncTcpSocket::localHost() const {
    return onSocketQueue([this] { return m_socket4FD ? localHost4() : localHost6(); });
}
uint16_t AsyncTcpSocket::localPort() const {
    return onSocketQueue([this] { return m_socket4FD ? localPort4() : localPort6(); });
}

} // namespace pw
