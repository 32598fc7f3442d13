/*
 * Handles socket addresses as byte strings holding a raw sockaddr_in or sockaddr_in6, so they can
 * be stored and compared like text. Builders fill a zeroed structure and copy its bytes. Readers
 * check length and family with familyOf before copying the bytes back into a structure, so a short
 * or unknown string is refused instead of being read past its end. interfaceAddresses turns an
 * interface description into an IPv4 and an IPv6 address, and localAddress and peerAddress ask the
 * kernel for a socket's addresses.
 */
#include "platform/net/SocketAddress.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace pw::net {

namespace {
// Copies n bytes as they are; the string may hold zero bytes.
std::string bytesOf(const void* p, size_t n) {
    return std::string(static_cast<const char*>(p), n);
}

// addr must already be in network byte order; only the port is converted here. Value
// initialisation leaves every other field zero, sin_zero included.
std::string make4(in_addr_t addr, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = addr;
    return bytesOf(&a, sizeof a);
}

std::string make6(const in6_addr& addr, uint16_t port) {
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = addr;
    return bytesOf(&a, sizeof a);
}

// The family of a record long enough for an address of its family;
// AF_UNSPEC for any other.
sa_family_t familyOf(const std::string& address) {
    // A string shorter than sockaddr_in is refused before sa_family is read. An IPv6 record must
    // also reach the full sockaddr_in6 size.
    if (address.size() < sizeof(sockaddr_in))
        return AF_UNSPEC;
    sa_family_t family;
    // memcpy rather than a cast, since the string's buffer need not be aligned for sockaddr.
    std::memcpy(&family, address.data() + offsetof(sockaddr, sa_family), sizeof family);
    if (family == AF_INET6 && address.size() < sizeof(sockaddr_in6))
        return AF_UNSPEC;
    return family;
}

// Only IPv4 and IPv6 results come back, trimmed to their own structure's size. A failing call, a
// negative descriptor or another family such as a Unix socket gives nullopt.
std::optional<std::string> query(int fd, bool peer) {
    if (fd < 0)
        return std::nullopt;
    sockaddr_storage ss{};
    socklen_t len = sizeof ss;
    int r = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&ss), &len)
                 : ::getsockname(fd, reinterpret_cast<sockaddr*>(&ss), &len);
    if (r < 0)
        return std::nullopt;
    if (ss.ss_family == AF_INET)
        return bytesOf(&ss, sizeof(sockaddr_in));
    if (ss.ss_family == AF_INET6)
        return bytesOf(&ss, sizeof(sockaddr_in6));
    return std::nullopt;
}
} // namespace

// An empty string when inet_ntop fails.
std::string SocketAddress::hostFromSockaddr4(const sockaddr_in& addr) {
    char buf[INET_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET, &addr.sin_addr, buf, sizeof buf))
        return {};
    return buf;
}

std::string SocketAddress::hostFromSockaddr6(const sockaddr_in6& addr) {
    char buf[INET6_ADDRSTRLEN] = {};
    if (!::inet_ntop(AF_INET6, &addr.sin6_addr, buf, sizeof buf))
        return {};
    return buf;
}

uint16_t SocketAddress::portFromSockaddr4(const sockaddr_in& addr) {
    return ntohs(addr.sin_port);
}
uint16_t SocketAddress::portFromSockaddr6(const sockaddr_in6& addr) {
    return ntohs(addr.sin6_port);
}

bool SocketAddress::getHostPort(const std::string& address, std::string* host, uint16_t* port) {
    const sa_family_t family = familyOf(address);
    if (family == AF_INET) { // a longer record is read for its first 16 bytes
        sockaddr_in a;
        std::memcpy(&a, address.data(), sizeof a);
        if (host)
            *host = hostFromSockaddr4(a);
        if (port)
            *port = portFromSockaddr4(a);
        return true;
    }
    if (family == AF_INET6) {
        sockaddr_in6 a;
        std::memcpy(&a, address.data(), sizeof a);
        if (host)
            *host = hostFromSockaddr6(a);
        if (port)
            *port = portFromSockaddr6(a);
        return true;
    }
    return false;
}

// IPv4 is loopback when its first octet is 127 (IN_LOOPBACKNET). IPv6 is loopback when it is ::1,
// or an IPv4-mapped address whose byte 12, the mapped address's first octet, is 127.
bool SocketAddress::isLoopback(const std::string& address) {
    const sa_family_t family = familyOf(address);
    if (family == AF_INET) {
        sockaddr_in a;
        std::memcpy(&a, address.data(), sizeof a);
        return (ntohl(a.sin_addr.s_addr) >> 24) == IN_LOOPBACKNET;
    }
    if (family == AF_INET6) {
        sockaddr_in6 a;
        std::memcpy(&a, address.data(), sizeof a);
        return IN6_IS_ADDR_LOOPBACK(&a.sin6_addr) ||
               (IN6_IS_ADDR_V4MAPPED(&a.sin6_addr) && a.sin6_addr.s6_addr[12] == IN_LOOPBACKNET);
    }
    return false;
}

std::string SocketAddress::any4(uint16_t port) {
    return make4(htonl(INADDR_ANY), port);
}
std::string SocketAddress::any6(uint16_t port) {
    return make6(in6addr_any, port);
}
std::string SocketAddress::loopback4(uint16_t port) {
    return make4(htonl(INADDR_LOOPBACK), port);
}
std::string SocketAddress::loopback6(uint16_t port) {
    return make6(in6addr_loopback, port);
}

// The description is "iface" or "iface:port", and text after a second colon is ignored. The
// embedded port is used only when the port argument is 0. So "eth0:8080" with 0 gives port 8080,
// and with 443 keeps 443. ":80" has an empty interface and gives the wildcard addresses.
void SocketAddress::interfaceAddresses(const std::string& description, uint16_t port, std::optional<std::string>* addr4,
                                       std::optional<std::string>* addr6) {
    std::optional<std::string> r4, r6;
    std::string iface = description;
    auto colon = description.find(':');
    if (colon != std::string::npos) {
        iface = description.substr(0, colon);
        if (port == 0) {
            std::string rest = description.substr(colon + 1);
            auto second = rest.find(':');
            if (second != std::string::npos)
                rest = rest.substr(0, second);
            char* end = nullptr;
            long p = std::strtol(rest.c_str(), &end, 10);
            // strtol must consume all of rest and give 1 to 65535; otherwise the port stays as it
            // was.
            if (!rest.empty() && end && *end == '\0' && p >= 1 && p <= 65535)
                port = static_cast<uint16_t>(p);
        }
    }
    if (iface.empty()) {
        r4 = any4(port);
        r6 = any6(port);
    } else if (iface == "localhost" || iface == "loopback") {
        r4 = loopback4(port);
        r6 = loopback6(port);
    } else {
        ifaddrs* list = nullptr;
        if (::getifaddrs(&list) == 0) {
            // The first matching address of each family is kept. An entry matches by interface
            // name or by its address's text, so an address literal also works.
            for (ifaddrs* it = list; it; it = it->ifa_next) {
                if (!it->ifa_addr)
                    continue;
                if (it->ifa_addr->sa_family == AF_INET && !r4) {
                    auto* a = reinterpret_cast<sockaddr_in*>(it->ifa_addr);
                    if (iface == it->ifa_name || iface == hostFromSockaddr4(*a))
                        r4 = make4(a->sin_addr.s_addr, port);
                } else if (it->ifa_addr->sa_family == AF_INET6 && !r6) {
                    auto* a = reinterpret_cast<sockaddr_in6*>(it->ifa_addr);
                    if (iface == it->ifa_name || iface == hostFromSockaddr6(*a)) {
                        auto s = make6(a->sin6_addr, port);
                        // The scope id is copied so a link-local IPv6 address stays tied to its
                        // interface; make6 leaves it zero.
                        reinterpret_cast<sockaddr_in6*>(s.data())->sin6_scope_id = a->sin6_scope_id;
                        r6 = s;
                    }
                }
            }
            ::freeifaddrs(list);
        }
    }
    // Outputs are written even when nothing matched, so they become nullopt; either pointer may be
    // null.
    if (addr4)
        *addr4 = r4;
    if (addr6)
        *addr6 = r6;
}

std::optional<std::string> SocketAddress::localAddress(int fd) {
    return query(fd, false);
}
std::optional<std::string> SocketAddress::peerAddress(int fd) {
    return query(fd, true);
}

} // namespace pw::net
