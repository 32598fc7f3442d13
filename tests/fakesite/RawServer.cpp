/*
 * Runs a scripted HTTP/1.1 server on loopback for tests. The constructor binds a port the kernel
 * picks and starts an accept thread, which gives each connection its own serve thread. serve reads
 * requests off the socket and records each one under the mutex. It then asks the current handler
 * for a RawReply and writes it out with the reply's pauses and filler. A self-pipe wakes the
 * accept loop and every pause once the destructor sets m_stop; the destructor then shuts down the
 * open sockets and joins every thread, while httpResponse and gzipBytes build reply bytes for
 * handlers.
 */
#include "fakesite/RawServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <cstring>
#include <strings.h>

namespace pw::fakesite {

// The name match ignores case, and the first matching header wins, so of two "X-A" headers the
// earlier value is returned; nullopt when none matches.
std::optional<std::string> RawRequest::header(const std::string& name) const {
    for (const auto& [n, v] : headers)
        if (strcasecmp(n.c_str(), name.c_str()) == 0)
            return v;
    return std::nullopt;
}

// Names keep the case the client sent and duplicates stay in, in arrival order.
std::vector<std::string> RawRequest::headerNames() const {
    std::vector<std::string> names;
    for (const auto& h : headers)
        names.push_back(h.first);
    return names;
}

// Headers go out in the given order, and Content-Length is added only when neither Content-Length
// nor Transfer-Encoding was supplied; any Transfer-Encoding header, whatever its value, makes the
// body go out chunked.
std::string httpResponse(int status, const std::string& reason,
                         std::vector<std::pair<std::string, std::string>> headers, const std::string& body) {
    bool hasLength = false, chunked = false;
    for (const auto& [n, v] : headers) {
        if (strcasecmp(n.c_str(), "Content-Length") == 0)
            hasLength = true;
        if (strcasecmp(n.c_str(), "Transfer-Encoding") == 0)
            chunked = true;
    }
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    for (const auto& [n, v] : headers)
        out += n + ": " + v + "\r\n";
    if (!hasLength && !chunked)
        out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    out += "\r\n";
    // The body is framed as one chunk followed by the zero chunk, e.g. a 26-byte body gives
    // "1a\r\n", the body, "\r\n", then "0\r\n\r\n"; an empty body sends only the terminator, since
    // a zero-size chunk would itself end the stream.
    if (chunked) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", body.size());
        if (!body.empty())
            out += size + body + "\r\n";
        out += "0\r\n\r\n";
    } else {
        out += body;
    }
    return out;
}

// windowBits 31 (15 plus 16) asks zlib for a gzip wrapper rather than a zlib one; the buffer is
// sized from deflateBound plus slack so a single Z_FINISH call can finish, then cut to total_out.
std::string gzipBytes(const std::string& data) {
    z_stream z{};
    deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

RawServer::RawServer(Handler handler) : m_handler(std::move(handler)) {
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    ::setsockopt(m_listenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(m_listenFd, 64);
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    if (::pipe2(m_wakePipe, O_CLOEXEC) != 0)
        m_wakePipe[0] = m_wakePipe[1] = -1;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

// Order matters: the stop flag and one byte in the wake pipe end acceptLoop and any pause; joining
// the accept thread means no serve thread can be added afterwards; shutting down every recorded
// socket unblocks recv or send in the serve threads before they are joined.
RawServer::~RawServer() {
    m_stop = true;
    char c = 1;
    [[maybe_unused]] auto w = ::write(m_wakePipe[1], &c, 1);
    m_acceptThread.join();
    {
        std::lock_guard lock(m_mutex);
        for (int fd : m_fds)
            ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : m_threads)
        t.join();
    ::close(m_listenFd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

std::string RawServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(m_port) + path;
}

// Returns a copy taken under the lock, so callers can look at it while serve threads keep
// appending.
std::vector<RawRequest> RawServer::requests() const {
    std::lock_guard lock(m_mutex);
    return m_requests;
}

size_t RawServer::requestCount() const {
    std::lock_guard lock(m_mutex);
    return m_requests.size();
}

// serve copies the handler under this lock and calls the copy, so a request already being handled
// keeps the old handler and the new one applies from the next request.
void RawServer::setHandler(Handler handler) {
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

// Blocks in poll on the listening socket and the wake pipe together; any event on the pipe ends
// the loop even when a connection is also waiting.
void RawServer::acceptLoop() {
    while (!m_stop) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0)
            continue;
        if (fds[1].revents)
            break;
        int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        // TCP_NODELAY keeps Nagle's algorithm from holding back small pieces, so timed pieces
        // leave when scheduled.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Ids start at 1 and count every accepted socket; the descriptor and thread are recorded
        // under the lock so the destructor finds them.
        int id = ++m_connections;
        std::lock_guard lock(m_mutex);
        m_fds.push_back(fd);
        m_threads.emplace_back([this, fd, id] { serve(fd, id); });
    }
}

namespace {

// Waits up to `seconds` unless the server stops; true when stopping.
bool pause(int wakeFd, double seconds) {
    // A zero or negative delay returns at once; the wake pipe is never drained, so after the
    // destructor's byte every later pause returns true immediately.
    if (seconds <= 0)
        return false;
    pollfd p{wakeFd, POLLIN, 0};
    return ::poll(&p, 1, static_cast<int>(seconds * 1000)) > 0;
}

// Loops because send may take only part of the data; MSG_NOSIGNAL makes a closed peer a failed
// send instead of SIGPIPE, and the shared counter grows by each part taken, even if a later part
// fails.
bool sendAll(int fd, std::string_view bytes, std::atomic<uint64_t>& sent) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
        sent += static_cast<uint64_t>(n);
    }
    return true;
}

} // namespace

// Handles requests on one connection one after another until the peer closes, a send fails, the
// reply asks to close, or the server stops; bytes read past one request stay in buffer, so
// pipelined requests are served in order.
void RawServer::serve(int fd, int id) {
    std::string buffer;
    char chunk[65536];
    auto readMore = [&]() -> bool {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0)
            return false;
        buffer.append(chunk, static_cast<size_t>(n));
        return true;
    };
    while (!m_stop) {
        size_t headEnd;
        // A connection that ends before the blank line closing the head ends this service.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!readMore())
                goto done;
        {
            RawRequest req;
            req.connection = id;
            req.head = buffer.substr(0, headEnd + 4);
            size_t lineEnd = req.head.find("\r\n");
            std::string requestLine = req.head.substr(0, lineEnd);
            // The method runs to the first space and the version starts after the last, so "GET /a
            // b HTTP/1.1" gives the target "/a b".
            auto s1 = requestLine.find(' '), s2 = requestLine.rfind(' ');
            req.method = requestLine.substr(0, s1);
            req.target = requestLine.substr(s1 + 1, s2 - s1 - 1);
            req.version = requestLine.substr(s2 + 1);
            size_t pos = lineEnd + 2;
            // Each header line splits at its first colon with leading spaces trimmed from the
            // value; a line without a colon is dropped.
            while (pos < headEnd) {
                size_t e = req.head.find("\r\n", pos);
                std::string line = req.head.substr(pos, e - pos);
                auto colon = line.find(':');
                if (colon != std::string::npos) {
                    std::string v = line.substr(colon + 1);
                    while (!v.empty() && v.front() == ' ')
                        v.erase(v.begin());
                    req.headers.emplace_back(line.substr(0, colon), v);
                }
                pos = e + 2;
            }
            buffer.erase(0, headEnd + 4);
            // Content-Length is checked first, so it wins when a request also says chunked.
            if (auto cl = req.header("Content-Length")) {
                size_t length = std::stoul(*cl);
                while (buffer.size() < length)
                    if (!readMore())
                        goto done;
                req.body = buffer.substr(0, length);
                buffer.erase(0, length);
            } else if (auto te = req.header("Transfer-Encoding"); te && strcasecmp(te->c_str(), "chunked") == 0) {
                std::string rawBody;
                for (;;) {
                    size_t le;
                    while ((le = buffer.find("\r\n")) == std::string::npos)
                        if (!readMore())
                            goto done;
                    // A chunk is taken only once its size line, data and trailing CRLF are all
                    // buffered, e.g. "5\r\nhello\r\n" has le 1 and size 5, so 1+2+5+2 = 10 bytes;
                    // the zero-size chunk ends the loop.
                    size_t size = std::stoul(buffer.substr(0, le), nullptr, 16);
                    while (buffer.size() < le + 2 + size + 2)
                        if (!readMore())
                            goto done;
                    // rawBody keeps the chunk framing as received while body collects only the
                    // data.
                    rawBody += buffer.substr(0, le + 2 + size + 2);
                    req.body += buffer.substr(le + 2, size);
                    buffer.erase(0, le + 2 + size + 2);
                    if (size == 0)
                        break;
                }
                req.raw = req.head + rawBody;
            }
            // Requests without chunking rebuild raw from head and body, which is what arrived.
            if (req.raw.empty())
                req.raw = req.head + req.body;
            // The request is recorded and the handler copied under one lock, then called outside
            // it, so a slow handler does not block other connections or the test's queries; with
            // no handler an empty 404 goes out.
            Handler handler;
            {
                std::lock_guard lock(m_mutex);
                m_requests.push_back(req);
                handler = m_handler;
            }
            RawReply reply = handler ? handler(req) : RawReply::bytes(httpResponse(404, "Not Found", {}, ""));
            // A silent reply waits up to an hour or until the server stops, then drops the
            // connection having sent nothing.
            if (reply.silent) {
                pause(m_wakePipe[0], 3600);
                goto done;
            }
            for (const auto& [delay, bytes] : reply.pieces) {
                if (pause(m_wakePipe[0], delay))
                    goto done;
                if (!sendAll(fd, bytes, m_bytesSent))
                    goto done;
            }
            {
                // Filler goes out from one reused 64 KiB buffer, e.g. 150000 bytes as 65536, 65536
                // and 18928; the loop also stops once the server is stopping.
                const std::string filler(65536, reply.fillerByte);
                for (uint64_t left = reply.fillerBytes; left > 0 && !m_stop;) {
                    const size_t n = static_cast<size_t>(std::min<uint64_t>(left, filler.size()));
                    if (!sendAll(fd, std::string_view(filler).substr(0, n), m_bytesSent))
                        goto done;
                    left -= n;
                }
            }
            // Counted only after every piece and all filler were handed to the kernel.
            ++m_repliesSent;
            if (reply.close || m_closeAfterEachReply)
                goto done;
        }
    }
// Closing and overwriting the entry with -1 happen under the lock the destructor takes, so its
// shutdown loop sees either the open descriptor or -1.
done:
    ::shutdown(fd, SHUT_RDWR);
    std::lock_guard lock(m_mutex);
    // The descriptor stays in m_fds until destruction so it is not reused under us.
    ::close(fd);
    for (auto& f : m_fds)
        if (f == fd)
            f = -1;
}

} // namespace pw::fakesite
