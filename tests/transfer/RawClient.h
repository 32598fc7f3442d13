#pragma once
// A raw TCP client for the web server's tests, so the exact bytes on the wire
// can be sent and checked (a well-behaved client library would hide them).
#include "support/Patience.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace pw::test {

struct Raw {
    int fd = -1;
    explicit Raw(uint16_t port, int rcvbuf = 0) {
        open(rcvbuf);
        if (!connectTo(port)) {
            ::close(fd);
            fd = -1;
        }
    }
    // A socket made now and connected later (its descriptor exists already
    // when the process has no more to give).
    struct Unconnected {};
    explicit Raw(Unconnected) { open(0); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    bool connectTo(uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        serverPort = port;
        localPort = portOf(fd, ::getsockname);
        return true;
    }
    void setReceiveTimeout(int milliseconds) const {
        timeval tv{milliseconds / 1000, (milliseconds % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Raw() {
        if (fd >= 0)
            ::close(fd);
    }
    // Whether all of it went; errno says why not.
    bool send(const std::string& s) const {
        size_t off = 0;
        while (off < s.size()) {
            ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            off += static_cast<size_t>(n);
        }
        return true;
    }
    // Reads until `n` bytes or the peer closes; closed tells which.
    std::string recvExactly(size_t n, bool* closed = nullptr) const {
        std::string out;
        char buf[65536];
        while (out.size() < n) {
            ssize_t r = ::recv(fd, buf, std::min(sizeof buf, n - out.size()), 0);
            if (r <= 0) {
                if (closed)
                    *closed = r == 0;
                return out;
            }
            out.append(buf, static_cast<size_t>(r));
        }
        if (closed)
            *closed = false;
        return out;
    }
    struct Response {
        int status = 0;
        std::map<std::string, std::string> headers;
        std::string body;
        std::string rawHead;
        // Why no whole head came, when none did: what a failure shows.
        std::string failure;
    };
    // One response with a Content-Length (or none: no body).
    Response readResponse(bool headOnly = false) const {
        Response r;
        std::string head;
        char c;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            const ssize_t got = ::recv(fd, &c, 1, 0);
            if (got != 1) {
                const int err = errno;
                r.failure = (got == 0 ? std::string("the server closed the connection")
                                      : "recv failed: " + std::string(std::strerror(err))) +
                            " after " + std::to_string(head.size()) + " bytes of the head: \"" + head + "\"";
                return r;
            }
            head.push_back(c);
        }
        r.rawHead = head;
        r.status = std::atoi(head.substr(9, 3).c_str());
        size_t pos = head.find("\r\n") + 2;
        while (pos < head.size() - 2) {
            size_t end = head.find("\r\n", pos);
            std::string line = head.substr(pos, end - pos);
            auto colon = line.find(':');
            std::string name = line.substr(0, colon);
            for (auto& ch : name)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            r.headers[name] = line.substr(colon + 2);
            pos = end + 2;
        }
        if (!headOnly && r.headers.count("content-length"))
            r.body = recvExactly(std::stoull(r.headers["content-length"]));
        return r;
    }
    // Waits until the server has closed the connection: true once its input
    // ends (or the server reset it). False as soon as bytes come instead (the
    // server served on), as soon as `settledOpen` answers true (the server
    // has done what should have closed it, and left it open), or once the
    // case's own limit has passed; `whyOpen` then says which.
    bool closedByPeer(const std::function<bool()>& settledOpen = {},
                      CallSite where = CallSite::current()) const {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(kCaseSeconds);
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5) > 0) {
                char buf[256];
                const ssize_t r = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
                if (r == 0 || (r < 0 && (errno == ECONNRESET || errno == EPIPE)))
                    return true;
                if (r > 0) {
                    whyOpen = "the server sent more: \"" + std::string(buf, static_cast<size_t>(r)) + "\"";
                    return false;
                }
            }
            if (settledOpen && settledOpen()) {
                whyOpen = "the server did what should have closed the connection, and it stayed open";
                return false;
            }
            if (std::chrono::steady_clock::now() > giveUp) {
                reportGaveUp(kCaseSeconds, where);
                whyOpen = "the server kept the connection for as long as the case may take";
                return false;
            }
        }
    }
    // Asks once more on the connection, then waits for its close: a server
    // that kept the connection answers, and the case sees that as soon as the
    // question is read, not at its limit.
    bool closedWhenAskedAgain(CallSite where = CallSite::current()) const {
        send("GET / HTTP/1.1\r\nHost: x\r\n\r\n"); // refused once closed: that is no failure
        return closedByPeer({}, where);
    }
    // Whether a descriptor of this process is the connection's other end:
    // the server under test runs in the test's own process, and holds that
    // end until it closes it.
    bool serverEndHeld() const {
        std::error_code ec;
        for (std::filesystem::directory_iterator it("/proc/self/fd", ec), end; !ec && it != end; it.increment(ec)) {
            const int other = std::atoi(it->path().filename().c_str());
            if (other != fd && portOf(other, ::getsockname) == serverPort && serverPort != 0 &&
                portOf(other, ::getpeername) == localPort && localPort != 0)
                return true;
        }
        return false;
    }
    // Why closedByPeer answered false.
    mutable std::string whyOpen;
    // The client's own port (0 before it connected).
    uint16_t clientPort() const { return localPort; }

private:
    void open(int rcvbuf) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (rcvbuf)
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
        // A read gives up once an answer is past due, so a server that never
        // answers fails the case where it reads rather than holding it.
        setReceiveTimeout(static_cast<int>(kAnswerSeconds * 1000));
    }
    // The port of a socket's own address or its peer's (0 for none).
    static uint16_t portOf(int socket, int (*name)(int, sockaddr*, socklen_t*)) {
        sockaddr_storage a{};
        socklen_t len = sizeof a;
        if (name(socket, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return 0;
        if (a.ss_family == AF_INET)
            return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
        if (a.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
        return 0;
    }
    uint16_t serverPort = 0;
    uint16_t localPort = 0;
};

} // namespace pw::test
