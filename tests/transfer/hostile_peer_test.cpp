// The web server against peers that do not play fair: requests framed two
// ways, heads that trickle in, bodies that stop arriving, clients that end
// their input or reset, and a process that runs out of descriptors.
#include "transfer/http/HTTPConnection.h"
#include "platform/core/Sanitizers.h"
#include "transfer/http/HTTPDataResponse.h"
#include "transfer/http/HTTPServer.h"
#include "transfer/http/WebSocket.h"

#include "RawClient.h"
#include "support/Patience.h"
#include "platform/core/DispatchSource.h"
#include "platform/core/ManualClock.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

using namespace pw;
using namespace std::chrono_literals;
using pw::test::Raw;
namespace fs = std::filesystem;

namespace {

// What a case watches of one connection, found by its client's port: what
// the connection has handled of its socket's news, so that a case sees a
// connection left open as soon as what should have closed it has run.
struct ConnectionWatch {
    std::weak_ptr<AsyncTcpSocket> socket;
    std::shared_ptr<core::DispatchQueue> queue;
    // The client's end of input, handled.
    std::atomic<bool> heardEnd{false};
    // Bytes taken in by reads not yet whole.
    std::atomic<size_t> partialBytes{0};
    // Reads handled; whether the socket was open after the last, and the
    // socket clock's seconds at the first and the last.
    std::atomic<int> readsHandled{0};
    std::atomic<bool> openAfterRead{false};
    std::atomic<double> firstRead{-1}, lastRead{-1};
    // The time granted at each time-out the socket asked about (0: none).
    std::mutex lock;
    std::vector<double> granted;

    size_t timeoutsAsked() {
        std::lock_guard guard(lock);
        return granted.size();
    }
    double grantedAt(size_t i) {
        std::lock_guard guard(lock);
        return i < granted.size() ? granted[i] : -1;
    }
    // Once the socket has handed the connection all it had, and the
    // connection has handled it: whether the socket is still open.
    bool openOnceSettled() const {
        auto s = socket.lock();
        if (!s)
            return false;
        s->performBlock([] {});
        queue->sync([] {});
        return !s->isDisconnected();
    }
};

double socketClockSeconds() {
    return std::chrono::duration<double>(core::DispatchSource::now()).count();
}

// Accepts uploads, so that a request body is read at all. Counts the
// connections made and ended: the server makes one for every accepted
// socket, also one it could not set up and has closed already.
struct UploadConnection : HTTPConnection {
    static inline std::atomic<int> made{0}, ended{0};
    static inline std::mutex watchLock;
    static inline std::map<uint16_t, std::shared_ptr<ConnectionWatch>> watches;
    // The socket of the connection made last.
    static inline std::weak_ptr<AsyncTcpSocket> lastSocket;
    std::shared_ptr<ConnectionWatch> watch = std::make_shared<ConnectionWatch>();

    UploadConnection(std::shared_ptr<AsyncTcpSocket> s, std::shared_ptr<HTTPConfig> c)
        : HTTPConnection(s, std::move(c)) {
        watch->socket = s;
        watch->queue = connectionQueue();
        client = s->connectedPort();
        std::lock_guard guard(watchLock);
        lastSocket = s;
        if (client != 0)
            watches[client] = watch;
        ++made;
    }
    // A client's port is used again once its connections are gone: a later
    // client of that port must not find this one's watch.
    ~UploadConnection() override {
        {
            std::lock_guard guard(watchLock);
            if (auto it = watches.find(client); it != watches.end() && it->second == watch)
                watches.erase(it);
        }
        ++ended;
    }
    uint16_t client = 0;
    // The watch of a client's connection, once the server has made it.
    static std::shared_ptr<ConnectionWatch> watchOf(const Raw& client) {
        std::shared_ptr<ConnectionWatch> found;
        test::waitUntilDue([&] {
            std::lock_guard guard(watchLock);
            auto it = watches.find(client.clientPort());
            found = it == watches.end() ? nullptr : it->second;
            return found != nullptr;
        });
        return found;
    }
    static bool lastSocketOpen() {
        std::shared_ptr<AsyncTcpSocket> s;
        {
            std::lock_guard guard(watchLock);
            s = lastSocket.lock();
        }
        return s && !s->isDisconnected();
    }

    void socketDidReadData(const std::shared_ptr<AsyncTcpSocket>& s, const std::string& d, long tag) override {
        const double now = socketClockSeconds();
        HTTPConnection::socketDidReadData(s, d, tag);
        if (watch->firstRead < 0)
            watch->firstRead = now;
        watch->lastRead = now;
        watch->openAfterRead = !s->isDisconnected();
        ++watch->readsHandled;
    }
    void socketDidReadPartialDataOfLength(const std::shared_ptr<AsyncTcpSocket>&, size_t length, long) override {
        watch->partialBytes += length;
    }
    double socketShouldTimeoutReadWithTag(const std::shared_ptr<AsyncTcpSocket>& s, long tag, double elapsed,
                                          size_t done) override {
        const double grant = HTTPConnection::socketShouldTimeoutReadWithTag(s, tag, elapsed, done);
        std::lock_guard guard(watch->lock);
        watch->granted.push_back(grant);
        return grant;
    }
    void socketDidCloseReadStream(const std::shared_ptr<AsyncTcpSocket>& s) override {
        HTTPConnection::socketDidCloseReadStream(s);
        watch->heardEnd = true;
    }
    std::string body;
    bool supportsMethod(const std::string& m, const std::string& p) override {
        return m == "POST" || HTTPConnection::supportsMethod(m, p);
    }
    void processBodyData(const std::string& d) override { body += d; }
    std::shared_ptr<HTTPResponse> httpResponseForMethod(const std::string& m, const std::string& p) override {
        if (m == "POST")
            return std::make_shared<HTTPDataResponse>("got " + std::to_string(body.size()));
        return HTTPConnection::httpResponseForMethod(m, p);
    }
    // A WebSocket at /ws, noted with the socket handed to it, so that a test
    // can tell when every hand-over is over. At /ws-dropped the socket closes
    // between the WebSocket's making and its hand-back to the connection, as
    // a close the socket finds then (a reset seen, the server stopping)
    // would close it.
    struct HandedOver {
        std::weak_ptr<WebSocket> webSocket;
        std::weak_ptr<AsyncTcpSocket> socket;
    };
    static inline std::mutex handedLock;
    static inline std::vector<HandedOver> handed;
    std::shared_ptr<WebSocket> webSocketForURI(const std::string& p) override {
        if (p != "/ws" && p != "/ws-dropped")
            return nullptr;
        auto socket = asyncSocket();
        auto ws = WebSocket::create(*request(), socket);
        if (p == "/ws-dropped") {
            socket->disconnect();
            ws->delegate(); // waits until the WebSocket has heard of it
        }
        std::lock_guard lock(handedLock);
        handed.push_back({ws, socket});
        return ws;
    }
};

struct HostilePeerFixture : ::testing::Test {
    fs::path root;
    std::shared_ptr<HTTPServer> server = HTTPServer::create();
    uint16_t port = 0;

    void SetUp() override {
        char tmpl[] = "/tmp/pw-hostile-XXXXXX";
        root = ::mkdtemp(tmpl);
        std::ofstream(root / "small.txt") << "hello world";
        server->setInterface("127.0.0.1");
        server->setDocumentRoot(root.string());
        server->setConnectionClass([](std::shared_ptr<AsyncTcpSocket> s, std::shared_ptr<HTTPConfig> c) {
            return std::make_shared<UploadConnection>(std::move(s), std::move(c));
        });
        ASSERT_TRUE(server->start());
        port = server->listeningPort();
    }
    void TearDown() override {
        server->stop();
        server.reset();
        fs::remove_all(root);
    }
};

// For a client that has ended its input and read its answers: the server has
// handled that end and all it had to write, and kept the connection open.
std::function<bool()> endHandledAndOpen(const Raw& client) {
    return [&client] {
        std::shared_ptr<ConnectionWatch> watch;
        {
            std::lock_guard guard(UploadConnection::watchLock);
            auto it = UploadConnection::watches.find(client.clientPort());
            if (it != UploadConnection::watches.end())
                watch = it->second;
        }
        return watch && watch->heardEnd && watch->openOnceSettled();
    };
}

} // namespace

TEST_F(HostilePeerFixture, ARequestFramedBothWaysIsRefusedAndItsConnectionClosed) {
    // What follows the chunked body's end would be served as a second
    // request by us, while a proxy going by the length takes it for body.
    const std::string hidden = "GET /small.txt HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string chunkedEnd = "0\r\n\r\n";
    const std::string length = std::to_string(chunkedEnd.size() + hidden.size());
    const std::string requests[] = {
        "POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: " + length + "\r\nTransfer-Encoding: chunked\r\n\r\n",
        "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: " + length + "\r\n\r\n",
        "POST /up HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n",
    };
    for (const auto& head : requests) {
        Raw c(port);
        c.send(head + chunkedEnd + hidden);
        auto r = c.readResponse();
        EXPECT_EQ(r.status, 400) << head;
        EXPECT_EQ(r.headers["connection"], "close") << head;
        // Nothing was served after it, nor when asked again.
        EXPECT_TRUE(c.closedWhenAskedAgain()) << head << c.whyOpen;
    }
}

TEST_F(HostilePeerFixture, AHeadThatTricklesInLineByLineGetsOneDeadline) {
    auto clock = std::make_shared<core::ManualClock>();
    core::DispatchSource::useClock(clock);
    struct Restore {
        ~Restore() { core::DispatchSource::useClock(nullptr); }
    } restore;

    Raw c(port);
    c.send("GET /small.txt HTTP/1.1\r\n");
    auto watch = UploadConnection::watchOf(c);
    ASSERT_TRUE(watch);
    ASSERT_TRUE(test::waitUntilDue([&] { return watch->readsHandled == 1; }));
    // One more line every 20 s of the socket's clock: each alone is well
    // within the head's 30 s, so only a deadline for the head as a whole ends
    // this. Each step waits until the server has taken its line or closed:
    // a server that takes a line 30 s or more after the head's first and
    // keeps the connection (a deadline per line) is seen at once.
    bool closed = false;
    for (int i = 0; i < 15 && !closed; ++i) {
        clock->advance(20);
        core::DispatchSource::clockAdvanced();
        c.send("X-Slow-" + std::to_string(i) + ": 1\r\n");
        closed = c.closedByPeer([&] { return watch->readsHandled >= i + 2 && watch->openAfterRead; });
        if (!closed) {
            ASSERT_LT(watch->lastRead - watch->firstRead, 30)
                << "a line came " << watch->lastRead - watch->firstRead
                << " s into the head and the server kept the connection: " << c.whyOpen;
        }
    }
    EXPECT_TRUE(closed) << "a head trickled in over 300 s and the server kept it";
}

// A body that stops arriving ends its connection: a read that made progress
// is granted another 30 s, one that made none is not.
TEST_F(HostilePeerFixture, ABodyThatStopsArrivingTimesOut) {
    auto clock = std::make_shared<core::ManualClock>();
    core::DispatchSource::useClock(clock);
    struct Restore {
        ~Restore() { core::DispatchSource::useClock(nullptr); }
    } restore;

    Raw c(port);
    c.send("POST /up HTTP/1.1\r\nContent-Length: 100\r\n\r\n0123456789");
    auto watch = UploadConnection::watchOf(c);
    ASSERT_TRUE(watch);
    // The body's read has its ten bytes: its time-out runs from here.
    ASSERT_TRUE(test::waitUntilDue([&] { return watch->partialBytes == 10; }));
    clock->advance(30);
    core::DispatchSource::clockAdvanced();
    ASSERT_TRUE(test::waitUntilDue([&] { return watch->timeoutsAsked() == 1; }));
    EXPECT_EQ(watch->grantedAt(0), 30) << "progress was made: the read goes on";
    // Once the grant is applied, the read's new time-out runs 30 s from now.
    EXPECT_TRUE(watch->openOnceSettled());
    EXPECT_EQ(server->numberOfHTTPConnections(), 1u);
    // Nothing more arrives.
    clock->advance(30);
    core::DispatchSource::clockAdvanced();
    EXPECT_TRUE(c.closedByPeer([&] { return watch->timeoutsAsked() >= 2 && watch->grantedAt(1) != 0; }))
        << "a body that stopped arriving for 30 s was granted " << watch->grantedAt(1) << " s more: " << c.whyOpen;
}

namespace {

// Lets the process have exactly `spare` more descriptors than it holds now;
// lower numbers still free are taken by placeholders.
struct DescriptorSqueeze {
    rlimit original{};
    std::vector<int> placeholders;

    explicit DescriptorSqueeze(int spare) {
        ::getrlimit(RLIMIT_NOFILE, &original);
        int highest = 0;
        for (auto& entry : fs::directory_iterator("/proc/self/fd"))
            highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
        rlimit tight = original;
        tight.rlim_cur = static_cast<rlim_t>(highest + 1);
        ::setrlimit(RLIMIT_NOFILE, &tight);
        for (int fd; (fd = ::dup(0)) >= 0;)
            placeholders.push_back(fd);
        tight.rlim_cur = static_cast<rlim_t>(highest + 1 + spare);
        ::setrlimit(RLIMIT_NOFILE, &tight);
    }
    // The limit goes back first: placeholders closed under it would free
    // the low numbers one by one, and a server thread then accepting on the
    // first could find no second to serve it with.
    ~DescriptorSqueeze() {
        ::setrlimit(RLIMIT_NOFILE, &original);
        for (int fd : placeholders)
            ::close(fd);
    }
};

size_t openDescriptors() {
    size_t n = 0;
    for ([[maybe_unused]] auto& entry : fs::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
}

// Each open descriptor and what it is ("4:socket:[123]"), for a failure to
// show what the process held.
std::string descriptorTable() {
    std::map<int, std::string> table;
    for (auto& entry : fs::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        const auto target = fs::read_symlink(entry.path(), ec);
        table[std::atoi(entry.path().filename().c_str())] = ec ? "?" : target.string();
    }
    std::string out;
    for (const auto& [fd, what] : table)
        out += std::to_string(fd) + ":" + what + " ";
    return out;
}

// Runs in a child process of its own (the limit is process-wide); the exit
// code tells which step failed.
int serveThroughDescriptorShortage(uint16_t port) {
    Raw first(Raw::Unconnected{}), second(Raw::Unconnected{});
    const int made0 = UploadConnection::made, ended0 = UploadConnection::ended;
    const size_t held = openDescriptors();
    const std::string heldTable = descriptorTable();
    {
        // Room for the accepted socket and one more (an event source or the
        // connection's document folder): the socket cannot be set up and
        // must be closed, not left hanging.
        DescriptorSqueeze squeeze(2);
        if (!first.connectTo(port))
            return 10;
        first.send("GET /small.txt HTTP/1.1\r\n\r\n");
        // What should close it is the socket's set-up, done once the
        // connection exists: a socket still open then is kept.
        if (!first.closedByPeer(
                [&] { return UploadConnection::made == made0 + 1 && UploadConnection::lastSocketOpen(); }))
            return 11;
    }
    // The closed connection's last descriptors go on the server's threads,
    // after its peer saw the close; one freed during the squeeze below would
    // let the server accept the waiting client with no room to serve it. Its
    // document folder is even opened after that close, as the server makes
    // the connection: so the connection is waited for too, made and ended.
    if (!pw::test::waitUntilDue([&] {
            return UploadConnection::made == made0 + 1 && UploadConnection::ended == ended0 + 1 &&
                   openDescriptors() <= held;
        }))
        return 15;
    const std::string beforeTable = descriptorTable();
    {
        // Room for nothing: the client waits in the backlog meanwhile.
        DescriptorSqueeze none(0);
        if (!second.connectTo(port))
            return 12;
        second.send("GET /small.txt HTTP/1.1\r\n\r\n");
        std::this_thread::sleep_for(300ms);
    }
    const std::string afterTable = descriptorTable();
    // Descriptors are back: the waiting client and new ones are served.
    if (const auto answer = second.readResponse(); answer.body != "hello world") {
        std::fprintf(stderr, "the waiting client got \"%s\" (%s)\nheld at first: %s\nbefore the squeeze: %s\n"
                     "after it: %s\n",
                     answer.body.c_str(), answer.failure.c_str(), heldTable.c_str(), beforeTable.c_str(),
                     afterTable.c_str());
        return 13;
    }
    Raw third(port);
    third.send("GET /small.txt HTTP/1.1\r\n\r\n");
    if (third.readResponse().body != "hello world")
        return 14;
    return 0;
}

} // namespace

TEST_F(HostilePeerFixture, RunningOutOfDescriptorsClosesWhatCannotBeServedAndServingResumes) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
#if defined(PW_ADDRESS_SANITIZER)
    // The sanitizer's runtime checks an object's type through a pipe of its
    // own, which the squeeze leaves it none of, and stops at the first check.
    GTEST_SKIP() << "needs descriptors the sanitizer runtime would take; runs in the plain build";
#endif
    EXPECT_EXIT(
        {
            int code = serveThroughDescriptorShortage(port);
            server->stop();
            server.reset();
            std::fflush(nullptr);
            std::_Exit(code);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(HostilePeerFixture, ABurstOfClientsThatResetAtOnceLeavesNoConnectionBehind) {
    // Each client connects and resets straight away, most of them before the
    // server's connection has even started on the accepted socket.
    for (int i = 0; i < 3000; ++i) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::close(fd);
    }
    EXPECT_TRUE(test::waitUntilDue([&] { return server->numberOfHTTPConnections() == 0; }))
        << server->numberOfHTTPConnections() << " connections left";
    const auto answered = [&] {
        Raw c(port);
        c.send("GET /small.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        return c.readResponse().body == "hello world";
    };
    // The listening queue can still hold reset sockets the server has not
    // taken in yet, and while it takes a batch of them a newcomer may meet the
    // connection cap. Once that is over, every ordinary request is answered.
    ASSERT_TRUE(test::waitUntilDue(answered)) << "the server never answered again after the burst";
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(answered());
}

TEST_F(HostilePeerFixture, ARequestFollowedByTheEndOfInputIsAnsweredWhole) {
    // One-shot clients send their request and shut their sending side; the
    // answer must still come, every time.
    struct Case {
        const char* request;
        const char* name;
    } cases[] = {
        {"GET /small.txt HTTP/1.0\r\n\r\n", "HTTP/1.0"},
        {"GET /small.txt HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 kept alive"},
        {"POST /up HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello", "with a body"},
    };
    for (const auto& k : cases) {
        int answered = 0;
        for (int i = 0; i < 100; ++i) {
            Raw c(port);
            c.send(k.request);
            ::shutdown(c.fd, SHUT_WR);
            auto r = c.readResponse();
            bool whole = r.status == 200 && !r.body.empty();
            answered += whole;
            // Nothing more can be asked on it: the server closes after the
            // answer, and has once it has handled the end and the answer.
            ASSERT_TRUE(c.closedByPeer(endHandledAndOpen(c))) << k.name << ": " << c.whyOpen;
        }
        EXPECT_EQ(answered, 100) << k.name;
    }
}

TEST_F(HostilePeerFixture, RequestsSentTogetherBeforeTheEndOfInputAreAllAnswered) {
    for (int i = 0; i < 20; ++i) {
        Raw c(port);
        c.send("GET /small.txt HTTP/1.1\r\nHost: x\r\n\r\nGET /small.txt HTTP/1.1\r\nHost: x\r\n\r\n");
        ::shutdown(c.fd, SHUT_WR);
        EXPECT_EQ(c.readResponse().body, "hello world") << i;
        EXPECT_EQ(c.readResponse().body, "hello world") << i;
        ASSERT_TRUE(c.closedByPeer(endHandledAndOpen(c))) << i << ": " << c.whyOpen;
    }
}

TEST_F(HostilePeerFixture, AnUnfinishedRequestEndedByTheClientClosesTheConnection) {
    // The head's deadline stands still: only the end of input can close it.
    auto clock = std::make_shared<core::ManualClock>();
    core::DispatchSource::useClock(clock);
    struct Restore {
        ~Restore() { core::DispatchSource::useClock(nullptr); }
    } restore;
    Raw c(port);
    c.send("GET /small.txt HTTP/1.1\r\nHost: x\r\n");
    ::shutdown(c.fd, SHUT_WR);
    ASSERT_TRUE(c.closedByPeer(endHandledAndOpen(c))) << c.whyOpen;
    EXPECT_TRUE(test::waitUntilDue([&] { return server->numberOfHTTPConnections() == 0; }));
}

TEST_F(HostilePeerFixture, AHeadHoldsAtMostOneHundredAndOneLinesWithItsBlankLine) {
    auto head = [](int lines) {
        std::string h = "GET /small.txt HTTP/1.1\r\n";
        for (int i = 1; i < lines - 1; ++i)
            h += "X-Field-" + std::to_string(i) + ": 1\r\n";
        return h + "\r\n";
    };
    Raw fits(port);
    fits.send(head(101));
    EXPECT_EQ(fits.readResponse().body, "hello world");
    Raw over(port);
    over.send(head(102));
    EXPECT_EQ(over.readResponse().status, 0); // closed without a reply
    EXPECT_TRUE(over.closedByPeer());
}

// Clients send the upgrade request and reset their connections at once (no
// orderly close): wherever in its hand-over the socket's close meets a
// WebSocket (before it takes the socket, after it opened), the server lets it
// go; so too when the socket closes after the WebSocket took it but before
// the server counts it (clients that stay, whose sockets the server closes
// there). The count is read once it is final: every client's connection made
// and ended, every socket handed over closed, and each WebSocket's queue past
// what that close told it.
TEST_F(HostilePeerFixture, WebSocketsWhoseClientsResetRightAfterTheUpgradeAreAllLetGo) {
    const std::string draft75 = "Upgrade: WebSocket\r\nConnection: Upgrade\r\n\r\n";
    const std::string draft76 =
        "Upgrade: WebSocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key1: 1 2 3\r\nSec-WebSocket-Key2: 4  5\r\n"
        "\r\nABCDEFGH";
    struct Case {
        const char* name;
        const char* path;
        int clients;
        bool reset;
    } cases[] = {
        {"a hundred resets at once", "/ws", 100, true},
        {"closed before the server counts them", "/ws-dropped", 20, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        {
            std::lock_guard lock(UploadConnection::handedLock);
            UploadConnection::handed.clear();
        }
        const int made0 = UploadConnection::made;
        const size_t counted0 = server->numberOfWebSocketConnections(); // what a row before left
        std::vector<int> clients;
        for (int i = 0; i < k.clients; ++i) {
            Raw c(Raw::Unconnected{});
            linger reset{1, 0};
            ::setsockopt(c.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ASSERT_TRUE(c.connectTo(port)) << i;
            clients.push_back(std::exchange(c.fd, -1));
        }
        for (int i = 0; i < k.clients; ++i) {
            const std::string request =
                "GET " + std::string(k.path) + " HTTP/1.1\r\nHost: x\r\n" + (i % 2 ? draft76 : draft75);
            ASSERT_EQ(::send(clients[i], request.data(), request.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(request.size()));
            if (k.reset)
                ::close(clients[i]); // a reset, at once
        }
        struct CloseStaying {
            const std::vector<int>& fds;
            bool reset;
            ~CloseStaying() {
                for (int fd : fds)
                    if (!reset)
                        ::close(fd);
            }
        } closeStaying{clients, k.reset};
        ASSERT_TRUE(test::waitUntilDue(
            [&] { return UploadConnection::made == made0 + k.clients && server->numberOfHTTPConnections() == 0; },
            test::kCaseSeconds))
            << UploadConnection::made - made0 << " of " << k.clients << " connections made, "
            << server->numberOfHTTPConnections() << " not ended";
        std::vector<UploadConnection::HandedOver> handed;
        {
            std::lock_guard lock(UploadConnection::handedLock);
            handed = UploadConnection::handed;
        }
        ASSERT_FALSE(handed.empty()) << "no request reached a WebSocket";
        ASSERT_TRUE(test::waitUntilDue(
            [&] {
                for (const auto& h : handed)
                    if (auto s = h.socket.lock(); s && !s->isDisconnected())
                        return false;
                return true;
            },
            test::kCaseSeconds))
            << "a socket handed over stayed open";
        for (const auto& h : handed)
            if (auto ws = h.webSocket.lock())
                ws->delegate(); // waits for what its queue holds
        EXPECT_EQ(server->numberOfWebSocketConnections() - counted0, 0u)
            << "WebSockets of ended connections left counted, of " << handed.size() << " handed over";
    }
}
