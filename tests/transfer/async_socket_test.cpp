#include "transfer/socket/AsyncTcpSocket.h"

#include "Notifier.h"

#include "platform/core/DispatchSource.h"
#include "platform/core/UniqueFd.h"
#include "platform/net/SocketAddress.h"
#include "support/Patience.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

using namespace pw;
using namespace std::chrono_literals;

namespace {

struct Recorder : AsyncTcpSocketDelegate, test::Notifier {
    std::vector<std::shared_ptr<AsyncTcpSocket>> accepted;
    std::vector<std::pair<long, std::string>> reads;
    std::vector<std::pair<long, size_t>> partialReads;
    std::vector<long> writes;
    size_t partialWriteCalls = 0;
    std::map<AsyncTcpSocket*, std::optional<SocketError>> disconnects;
    std::vector<std::pair<double, size_t>> readTimeoutQuestions;
    std::vector<std::pair<std::string, uint16_t>> connectedTo;
    int readStreamsClosed = 0;
    double readExtension = 0;

    void socketDidAcceptNewSocket(const std::shared_ptr<AsyncTcpSocket>&,
                                  const std::shared_ptr<AsyncTcpSocket>& s) override {
        record([&] { accepted.push_back(s); });
    }
    void socketDidConnectToHost(const std::shared_ptr<AsyncTcpSocket>&, const std::string& host,
                                uint16_t port) override {
        record([&] { connectedTo.emplace_back(host, port); });
    }
    void socketDidReadData(const std::shared_ptr<AsyncTcpSocket>&, const std::string& d, long tag) override {
        record([&] { reads.emplace_back(tag, d); });
    }
    void socketDidReadPartialDataOfLength(const std::shared_ptr<AsyncTcpSocket>&, size_t n, long tag) override {
        record([&] { partialReads.emplace_back(tag, n); });
    }
    void socketDidCloseReadStream(const std::shared_ptr<AsyncTcpSocket>&) override {
        record([&] { ++readStreamsClosed; });
    }
    void socketDidWriteDataWithTag(const std::shared_ptr<AsyncTcpSocket>&, long tag) override {
        record([&] { writes.push_back(tag); });
    }
    void socketDidWritePartialDataOfLength(const std::shared_ptr<AsyncTcpSocket>&, size_t, long) override {
        record([&] { ++partialWriteCalls; });
    }
    double socketShouldTimeoutReadWithTag(const std::shared_ptr<AsyncTcpSocket>&, long, double elapsed,
                                          size_t done) override {
        double ext;
        record([&] {
            readTimeoutQuestions.emplace_back(elapsed, done);
            ext = readExtension;
        });
        return ext;
    }
    void socketDidDisconnect(const std::shared_ptr<AsyncTcpSocket>& s, const std::optional<SocketError>& e) override {
        record([&] { disconnects[s.get()] = e; });
    }
    bool disconnected(AsyncTcpSocket* s) { return disconnects.count(s) > 0; }
};

// A client connected to `port` at `host` (an IPv4 address, the loopback's by
// default). Its reads give up once an answer is past due, so a socket that
// never sends fails the test where it reads rather than holding it.
int connectTo(uint16_t port, const char* host = "127.0.0.1") {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &a.sin_addr);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        ::close(fd);
        return -1;
    }
    const timeval patience{static_cast<time_t>(test::kAnswerSeconds), 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    return fd;
}

void sendAll(int fd, const std::string& s) {
    size_t off = 0;
    while (off < s.size()) {
        ssize_t n = ::send(fd, s.data() + off, s.size() - off, MSG_NOSIGNAL);
        ASSERT_GT(n, 0);
        off += static_cast<size_t>(n);
    }
}

int countOpenFds() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/fd");
    while (auto* e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

int countThreads() {
    int n = 0;
    DIR* d = ::opendir("/proc/self/task");
    while (auto* e = ::readdir(d))
        if (e->d_name[0] != '.')
            ++n;
    ::closedir(d);
    return n;
}

struct FakeClock {
    std::atomic<long long> ns{5'000'000'000};
    FakeClock() {
        core::DispatchSource::setClock([this] { return std::chrono::nanoseconds(ns.load()); });
    }
    ~FakeClock() { core::DispatchSource::setClock(nullptr); }
    void advance(std::chrono::nanoseconds d) {
        ns += d.count();
        core::DispatchSource::clockAdvanced();
    }
};

// A listening socket on loopback, a plain client connected to it, and the
// accepted socket under test.
struct Pair {
    std::shared_ptr<Recorder> rec = std::make_shared<Recorder>();
    std::shared_ptr<core::DispatchQueue> dq = core::DispatchQueue::create("delegate");
    std::shared_ptr<AsyncTcpSocket> listener = AsyncTcpSocket::create(rec, dq);
    std::shared_ptr<AsyncTcpSocket> sock;
    int client = -1;

    // Over the loopback interface, or through `host`, an IPv4 address of this
    // machine.
    explicit Pair(const char* host = nullptr) {
        SocketError err;
        EXPECT_TRUE(listener->acceptOnInterface(host ? host : "localhost", 0, &err)) << err.description;
        client = host ? connectTo(listener->localPort(), host) : connectTo(listener->localPort());
        EXPECT_GE(client, 0);
        EXPECT_TRUE(rec->waitFor([&] { return !rec->accepted.empty(); }));
        sock = rec->accepted.at(0);
    }
    ~Pair() {
        if (client >= 0)
            ::close(client);
        listener->disconnect();
        if (sock) {
            sock->setDelegateDelegateQueue({}, nullptr, true);
            sock->disconnect();
        }
    }
};

} // namespace

TEST(AsyncTcpSocket, ListensOnBothFamiliesAtOneChosenPortAndRefusesASecondAccept) {
    auto rec = std::make_shared<Recorder>();
    auto s = AsyncTcpSocket::create(rec, core::DispatchQueue::create());
    SocketError err;
    ASSERT_TRUE(s->acceptOnInterface("localhost", 0, &err)) << err.description;
    EXPECT_TRUE(s->isIPv4());
    EXPECT_TRUE(s->isIPv6());
    uint16_t port = s->localPort();
    EXPECT_NE(port, 0);
    EXPECT_FALSE(s->connectedHost().has_value());
    EXPECT_EQ(s->connectedPort(), 0);

    // The IPv6 side is on the same port.
    int fd6 = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    a.sin6_addr = in6addr_loopback;
    ASSERT_EQ(::connect(fd6, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_TRUE(rec->waitFor([&] { return rec->accepted.size() == 1; }));
    EXPECT_TRUE(rec->accepted[0]->isIPv6());
    EXPECT_FALSE(rec->accepted[0]->isIPv4());
    // Each family answers for its own descriptor only.
    auto& accepted = *rec->accepted[0];
    accepted.performBlock([&] {
        EXPECT_EQ(accepted.connectedHost6(), "::1");
        EXPECT_NE(accepted.connectedPort6(), 0);
        EXPECT_EQ(accepted.localPort6(), port);
        EXPECT_EQ(accepted.localHost6(), "::1");
        EXPECT_FALSE(accepted.connectedHost4().has_value());
        EXPECT_EQ(accepted.connectedPort4(), 0);
        EXPECT_EQ(accepted.localPort4(), 0);
    });
    EXPECT_EQ(accepted.connectedHost(), "::1");
    EXPECT_EQ(AsyncTcpSocket::localPortFromSocket6(-1), 0);
    EXPECT_EQ(AsyncTcpSocket::hostFromAddress(net::SocketAddress::loopback6(8080)), "::1");
    EXPECT_EQ(AsyncTcpSocket::portFromAddress(net::SocketAddress::loopback4(8080)), 8080);
    EXPECT_FALSE(AsyncTcpSocket::hostFromAddress("junk").has_value());
    EXPECT_EQ(AsyncTcpSocket::portFromAddress("junk"), 0);
    EXPECT_FALSE(AsyncTcpSocket::connectedHostFromSocket4(-1).has_value());
    s->performBlock([&] {
        EXPECT_EQ(s->localPort4(), port);
        EXPECT_EQ(s->localPort6(), port);
        EXPECT_EQ(s->localHost4(), "127.0.0.1");
    });
    ::close(fd6);

    EXPECT_FALSE(s->acceptOnInterface("localhost", 0, &err));
    EXPECT_EQ(err.code, SocketError::BadConfigError);
    EXPECT_EQ(err.description, "Attempting to accept while connected or accepting connections. Disconnect first.");

    auto noDelegate = AsyncTcpSocket::create();
    EXPECT_FALSE(noDelegate->acceptOnInterface("localhost", 0, &err));
    EXPECT_EQ(err.description, "Attempting to accept without a delegate. Set a delegate first.");
    auto badIface = AsyncTcpSocket::create(rec, core::DispatchQueue::create());
    EXPECT_FALSE(badIface->acceptOnInterface("no-such-interface0", 0, &err));
    EXPECT_EQ(err.code, SocketError::BadParamError);

    s->disconnect();
    EXPECT_TRUE(s->isDisconnected());
    EXPECT_EQ(s->localPort(), 0);
    rec->accepted[0]->setDelegateDelegateQueue({}, nullptr, true);
}

TEST(AsyncTcpSocket, TerminatorReadsSurviveSplitArrivalsAndPipelinedLines) {
    Pair p;
    auto& rec = *p.rec;
    const auto& crlf = AsyncTcpSocket::CRLFData();
    p.sock->readDataToData(crlf, -1, 1);
    sendAll(p.client, "GET / HTTP/1.1\r");
    // The first arrival read (its progress reported) before the rest is
    // sent: a pause instead could pass on a busy machine with both arrived
    // as one, the split untried.
    ASSERT_TRUE(rec.waitFor([&] { return rec.partialReads.size() == 1; }));
    {
        std::lock_guard l(rec.m);
        EXPECT_TRUE(rec.reads.empty());
    }
    sendAll(p.client, "\nHost: a\r\nX: y\r\n");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 1; }));
    EXPECT_EQ(rec.reads[0].second, "GET / HTTP/1.1\r\n");
    // The rest of that arrival waits in the socket for the next reads.
    p.sock->readDataToData(crlf, -1, 2);
    p.sock->readDataToData(crlf, -1, 3);
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 3; }));
    EXPECT_EQ(rec.reads[1], (std::pair<long, std::string>{2, "Host: a\r\n"}));
    EXPECT_EQ(rec.reads[2], (std::pair<long, std::string>{3, "X: y\r\n"}));

    // Exact length across two arrivals: one partial call, then the data.
    p.sock->readDataToLength(10, -1, 4);
    sendAll(p.client, "0123");
    // (The split line above reported its first 15 bytes as progress too.)
    ASSERT_TRUE(rec.waitFor([&] { return rec.partialReads.size() == 2; }));
    EXPECT_EQ(rec.partialReads[0], (std::pair<long, size_t>{1, 15}));
    EXPECT_EQ(rec.partialReads[1], (std::pair<long, size_t>{4, 4}));
    sendAll(p.client, "456789");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 4; }));
    EXPECT_EQ(rec.reads[3].second, "0123456789");
}

TEST(AsyncTcpSocket, AnOverLongLineClosesWithTheMaxedOutError) {
    Pair p;
    p.sock->readDataToData(AsyncTcpSocket::CRLFData(), -1, 10, 8190);
    sendAll(p.client, std::string(8189, 'a'));
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard l(p.rec->m);
        EXPECT_FALSE(p.rec->disconnected(p.sock.get()));
    }
    sendAll(p.client, "b");
    ASSERT_TRUE(p.rec->waitFor([&] { return p.rec->disconnected(p.sock.get()); }));
    auto e = p.rec->disconnects[p.sock.get()];
    ASSERT_TRUE(e.has_value());
    EXPECT_TRUE(e->isSocketDomain(SocketError::ReadMaxedOutError));
    EXPECT_TRUE(p.rec->reads.empty());
    // Every byte taken was told of, those of the step that failed too.
    size_t told = 0;
    for (auto& [tag, n] : p.rec->partialReads)
        told += tag == 10 ? n : 0;
    EXPECT_EQ(told, 8190u);
}

TEST(AsyncTcpSocket, ReadTimesOutOnTheFakeClockAndCanBeExtended) {
    FakeClock clock;
    Pair p;
    auto& rec = *p.rec;
    rec.readExtension = 5;
    p.sock->readDataToLength(4, 30, 7);
    sendAll(p.client, "ab");
    ASSERT_TRUE(rec.waitFor([&] { return rec.partialReads.size() == 1; }));
    clock.advance(29s);
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard l(rec.m);
        EXPECT_TRUE(rec.readTimeoutQuestions.empty());
    }
    clock.advance(1s);
    ASSERT_TRUE(rec.waitFor([&] { return rec.readTimeoutQuestions.size() == 1; }));
    EXPECT_EQ(rec.readTimeoutQuestions[0], (std::pair<double, size_t>{30, 2}));
    {
        std::lock_guard l(rec.m);
        rec.readExtension = 0;
    }
    // The extension re-arms the timer for 5 s from when the answer arrives:
    // the clock is stepped until the read has timed out, however long a
    // loaded machine keeps the timer's thread from its turn.
    const bool closed = pw::test::waitUntilDue([&] {
        clock.advance(5s);
        return rec.waitFor([&] { return rec.disconnected(p.sock.get()); }, 100ms);
    });
    ASSERT_TRUE(closed);
    ASSERT_EQ(rec.readTimeoutQuestions.size(), 2u);
    EXPECT_EQ(rec.readTimeoutQuestions[1].first, 35);
    ASSERT_TRUE(rec.disconnects[p.sock.get()].has_value());
    EXPECT_TRUE(rec.disconnects[p.sock.get()]->isSocketDomain(SocketError::ReadTimeoutError));
    EXPECT_TRUE(rec.reads.empty());
}

// Lines already in hand are served in order; a read that has to wait times
// out from its own start, even when it became current inside the completion
// of the read before it.
TEST(AsyncTcpSocket, ReadsServedFromBufferedBytesInOrderAndAWaitingReadTimesOutFromItsStart) {
    FakeClock clock;
    Pair p;
    auto& rec = *p.rec;
    const auto& crlf = AsyncTcpSocket::CRLFData();
    sendAll(p.client, "GET / HTTP/1.1\r\nHost: a\r\nX: y\r\nZ");
    p.sock->readDataToData(crlf, -1, 1);
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 1; }));
    p.sock->readDataToData(crlf, 30, 2);
    p.sock->readDataToData(crlf, 30, 3);
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 3; }));
    EXPECT_EQ(rec.reads[1].second, "Host: a\r\n");
    EXPECT_EQ(rec.reads[2].second, "X: y\r\n");
    clock.advance(20s);
    // The first is served from the byte in hand; the second becomes current
    // as it completes and waits.
    p.sock->readDataToLength(1, 30, 4);
    p.sock->readDataToData(crlf, 30, 5);
    sendAll(p.client, "ab");
    ASSERT_TRUE(rec.waitFor([&] { return !rec.partialReads.empty(); }));
    EXPECT_EQ(rec.reads.at(3), (std::pair<long, std::string>{4, "Z"}));
    EXPECT_EQ(rec.partialReads.back(), (std::pair<long, size_t>{5, 2}));
    clock.advance(29s);
    std::this_thread::sleep_for(20ms);
    {
        std::lock_guard l(rec.m);
        EXPECT_TRUE(rec.readTimeoutQuestions.empty());
    }
    clock.advance(1s);
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected(p.sock.get()); }));
    ASSERT_EQ(rec.readTimeoutQuestions.size(), 1u);
    EXPECT_EQ(rec.readTimeoutQuestions[0], (std::pair<double, size_t>{30, 2}));
    ASSERT_TRUE(rec.disconnects[p.sock.get()].has_value());
    EXPECT_TRUE(rec.disconnects[p.sock.get()]->isSocketDomain(SocketError::ReadTimeoutError));
}

TEST(AsyncTcpSocket, WritesReachASlowPeerIntactAndInOrder) {
    Pair p;
    auto& rec = *p.rec;
    int small = 32 * 1024;
    ::setsockopt(p.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string big(8 << 20, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i * 31 + (i >> 12));
    p.sock->writeData(big, -1, 1);
    p.sock->writeData("tail", -1, 2);
    std::string got;
    char buf[8192];
    while (got.size() < big.size() + 4) {
        ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
        ASSERT_GT(n, 0);
        got.append(buf, static_cast<size_t>(n));
        if (got.size() < (1u << 20))
            std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(got.compare(0, big.size(), big) == 0);
    EXPECT_EQ(got.substr(big.size()), "tail");
    ASSERT_TRUE(rec.waitFor([&] { return rec.writes.size() == 2; }));
    EXPECT_EQ(rec.writes, (std::vector<long>{1, 2}));
    EXPECT_GE(rec.partialWriteCalls, 1u);
}

TEST(AsyncTcpSocket, APeerThatClosesMidWriteEndsTheSocketWithoutSigpipe) {
    auto old = ::signal(SIGPIPE, SIG_DFL); // a SIGPIPE would kill the test
    {
        Pair p;
        p.sock->writeData(std::string(16 << 20, 'x'), -1, 1);
        char buf[1024];
        ASSERT_GT(::recv(p.client, buf, sizeof buf, 0), 0);
        ::close(p.client);
        p.client = -1;
        ASSERT_TRUE(p.rec->waitFor([&] { return p.rec->disconnected(p.sock.get()); }));
        auto e = p.rec->disconnects[p.sock.get()];
        ASSERT_TRUE(e.has_value());
        EXPECT_TRUE(e->domain == SocketError::kPosixDomain || e->isSocketDomain(SocketError::ClosedError))
            << e->domain << " " << e->code;
        EXPECT_TRUE(p.rec->writes.empty());
    }
    ::signal(SIGPIPE, old);
}

TEST(AsyncTcpSocket, DisconnectAfterWritingSendsWhatIsQueuedThenClosesQuietly) {
    Pair p;
    auto& rec = *p.rec;
    p.sock->writeData("one ", -1, 1);
    p.sock->writeData("two ", -1, 2);
    p.sock->writeData("three", -1, 3);
    p.sock->disconnectAfterWriting();
    p.sock->writeData("ignored", -1, 4);
    p.sock->readDataToLength(1, -1, 5);
    std::string got;
    char buf[64];
    for (ssize_t n; (n = ::recv(p.client, buf, sizeof buf, 0)) > 0;)
        got.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(got, "one two three");
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected(p.sock.get()); }));
    EXPECT_EQ(rec.writes, (std::vector<long>{1, 2, 3}));
    EXPECT_FALSE(rec.disconnects[p.sock.get()].has_value());
    EXPECT_TRUE(rec.reads.empty());
}

TEST(AsyncTcpSocket, PeerClosingDuringAReadReportsClosedByPeerAfterBufferedBytes) {
    Pair p;
    auto& rec = *p.rec;
    sendAll(p.client, "abc\r\ndef");
    ::shutdown(p.client, SHUT_WR);
    p.sock->readDataToData(AsyncTcpSocket::CRLFData(), -1, 1);
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 1; }));
    p.sock->readDataToData(AsyncTcpSocket::CRLFData(), -1, 2);
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected(p.sock.get()); }));
    EXPECT_EQ(rec.reads.size(), 1u);
    ASSERT_TRUE(rec.disconnects[p.sock.get()].has_value());
    EXPECT_TRUE(rec.disconnects[p.sock.get()]->isSocketDomain(SocketError::ClosedError));
    EXPECT_EQ(rec.disconnects[p.sock.get()]->description, "Socket closed by remote peer");
}

TEST(AsyncTcpSocket, AThousandAcceptAndCloseCyclesLeakNoDescriptorOrThread) {
    auto rec = std::make_shared<Recorder>();
    auto listener = AsyncTcpSocket::create(rec, core::DispatchQueue::create());
    ASSERT_TRUE(listener->acceptOnInterface("127.0.0.1", 0));
    uint16_t port = listener->localPort();

    auto cycle = [&](int i) {
        int c = connectTo(port);
        ASSERT_GE(c, 0);
        ASSERT_TRUE(rec->waitFor([&] { return static_cast<int>(rec->accepted.size()) == i + 1; }));
        auto s = rec->accepted[i];
        if (i % 2) {
            ::close(c); // the peer ends it
            s->readDataToLength(1, -1, 0);
            ASSERT_TRUE(rec->waitFor([&] { return rec->disconnected(s.get()); }));
        } else {
            s->disconnect(); // we end it
            ::close(c);
        }
        std::lock_guard l(rec->m);
        rec->accepted[i].reset();
    };
    for (int i = 0; i < 20; ++i)
        cycle(i); // warm the pool up
    std::this_thread::sleep_for(50ms);
    // A descriptor closed twice would take a bystander with it.
    int bystander[2];
    ASSERT_EQ(::pipe(bystander), 0);
    int fds = countOpenFds();
    int sources = core::DispatchSource::liveSourceCount();
    for (int i = 20; i < 1020; ++i) {
        cycle(i);
        if (HasFatalFailure())
            return;
    }
    // A source cancelled from its own event handler goes once that handler
    // has returned, which may be just after the close was reported.
    pw::test::waitUntilDue([&] { return countOpenFds() <= fds && core::DispatchSource::liveSourceCount() <= sources; });
    EXPECT_LE(countOpenFds(), fds);
    EXPECT_LE(core::DispatchSource::liveSourceCount(), sources);
    EXPECT_NE(::fcntl(bystander[0], F_GETFD), -1);
    EXPECT_NE(::fcntl(bystander[1], F_GETFD), -1);
    ::close(bystander[0]);
    ::close(bystander[1]);
    EXPECT_LE(countThreads(), 64);
    EXPECT_LE(core::DispatchQueue::poolThreadCount(), 64);
    listener->disconnect();
}

TEST(AsyncTcpSocket, ReadsIntoTheCallersBufferFromItsOffset) {
    Pair p;
    auto& rec = *p.rec;
    auto buffer = std::make_shared<std::string>("KEEP----tail");
    p.sock->readDataToLength(4, -1, buffer, 4, 1);
    sendAll(p.client, "abcd");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 1; }));
    EXPECT_EQ(rec.reads[0], (std::pair<long, std::string>{1, "abcd"}));
    EXPECT_EQ(*buffer, "KEEPabcdtail"); // the caller's bytes around the read stay

    // A read from the buffer's end grows it; one past the end is ignored.
    p.sock->readDataToData(AsyncTcpSocket::CRLFData(), -1, buffer, buffer->size(), 2);
    sendAll(p.client, "line\r\n");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 2; }));
    EXPECT_EQ(*buffer, "KEEPabcdtailline\r\n");
    p.sock->readDataWithTimeout(-1, buffer, buffer->size() + 1, 3);
    p.sock->readDataWithTimeout(-1, buffer, 0, 4, 3);
    sendAll(p.client, "xyz!");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 3; }));
    EXPECT_EQ(rec.reads[2], (std::pair<long, std::string>{4, "xyz"}));
    EXPECT_EQ(buffer->substr(0, 4), "xyzP");

    // A line read straight into a caller's buffer with room to spare: the
    // bytes after the line go to the next read, and the caller's own bytes
    // there stay, also when the line's end came in a later arrival. (The "!"
    // left over above comes first.)
    auto roomy = std::make_shared<std::string>("0123456789ABCDEFGHIJ");
    p.sock->readDataToData(AsyncTcpSocket::CRLFData(), -1, roomy, 2, 5);
    sendAll(p.client, "ab\r\ncd");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 4; }));
    EXPECT_EQ(rec.reads[3], (std::pair<long, std::string>{5, "!ab\r\n"}));
    EXPECT_EQ(*roomy, "01!ab\r\n789ABCDEFGHIJ");
    p.sock->readDataToLength(2, -1, 6);
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 5; }));
    EXPECT_EQ(rec.reads[4], (std::pair<long, std::string>{6, "cd"}));

    *roomy = "0123456789ABCDEFGHIJ";
    p.sock->readDataToData(AsyncTcpSocket::CRLFData(), -1, roomy, 2, 7);
    sendAll(p.client, "xy\r");
    ASSERT_TRUE(rec.waitFor([&] { return !rec.partialReads.empty() && rec.partialReads.back().first == 7; }));
    sendAll(p.client, "\nzz");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 6; }));
    EXPECT_EQ(rec.reads[5], (std::pair<long, std::string>{7, "xy\r\n"}));
    EXPECT_EQ(*roomy, "01xy\r\n6789ABCDEFGHIJ");
    p.sock->readDataToLength(2, -1, 8);
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 7; }));
    EXPECT_EQ(rec.reads[6], (std::pair<long, std::string>{8, "zz"}));
}

TEST(AsyncTcpSocket, ConnectsToARawAddressFromAChosenInterfaceAndRefusesBadRecords) {
    auto rec = std::make_shared<Recorder>();
    auto queue = core::DispatchQueue::create("delegate");
    auto listener = AsyncTcpSocket::create(rec, queue);
    SocketError err;
    ASSERT_TRUE(listener->acceptOnInterface("127.0.0.1", 0, &err)) << err.description;
    uint16_t port = listener->localPort();

    auto client = AsyncTcpSocket::create(rec, queue);
    ASSERT_TRUE(client->connectToAddress(net::SocketAddress::loopback4(port), "127.0.0.1", 5, &err)) << err.description;
    ASSERT_TRUE(rec->waitFor([&] { return rec->connectedTo.size() == 1 && rec->accepted.size() == 1; }));
    EXPECT_EQ(rec->connectedTo[0], (std::pair<std::string, uint16_t>{"127.0.0.1", port}));
    EXPECT_EQ(client->localHost(), "127.0.0.1");
    client->writeData("ping", -1, 7);
    rec->accepted[0]->readDataToLength(4, -1, 8);
    ASSERT_TRUE(rec->waitFor([&] { return rec->reads.size() == 1; }));
    EXPECT_EQ(rec->reads[0].second, "ping");

    std::string v4 = net::SocketAddress::loopback4(port);
    auto ipv4Off = AsyncTcpSocket::create(rec, queue);
    ipv4Off->setIPv4Enabled(false);
    struct Case {
        std::shared_ptr<AsyncTcpSocket> socket;
        std::string address;
        std::string interface;
        const char* error;
    } cases[] = {
        {AsyncTcpSocket::create(rec, queue), v4 + '\0', "", "A valid IPv4 or IPv6 address was not given"},
        {AsyncTcpSocket::create(rec, queue), "", "", "A valid IPv4 or IPv6 address was not given"},
        {ipv4Off, v4, "", "IPv4 has been disabled and an IPv4 address was passed."},
        {client, v4, "", "Attempting to connect while connected or accepting connections. Disconnect first."},
        {AsyncTcpSocket::create(rec, queue), v4, "no-such-interface0",
         "Unknown interface. Specify valid interface by name (e.g. \"en1\") or IP address."},
        {AsyncTcpSocket::create(), v4, "", "Attempting to connect without a delegate. Set a delegate first."},
    };
    for (auto& c : cases) {
        EXPECT_FALSE(c.socket->connectToAddress(c.address, c.interface, -1, &err)) << c.error;
        EXPECT_EQ(err.description, c.error);
    }
    client->setDelegateDelegateQueue({}, nullptr, true);
    client->disconnect();
    rec->accepted[0]->setDelegateDelegateQueue({}, nullptr, true);
    listener->disconnect();
}

TEST(AsyncTcpSocket, OwnerSlotDelegatePairBlocksAndDescriptorsPerFamily) {
    Pair p;
    auto data = std::make_shared<int>(42);
    p.sock->setUserData(data);
    EXPECT_EQ(std::static_pointer_cast<int>(p.sock->userData()), data);

    std::shared_ptr<AsyncTcpSocketDelegate> delegate;
    AsyncTcpSocket::Queue queue;
    p.sock->getDelegate(&delegate, &queue);
    EXPECT_EQ(delegate, p.rec);
    EXPECT_EQ(queue, p.dq);
    p.sock->getDelegate(nullptr, &queue); // either may be left out

    // Descriptors are handed out on the socket queue only.
    EXPECT_EQ(p.sock->socketFD(), -1);
    struct Row {
        std::shared_ptr<AsyncTcpSocket> socket;
        bool has4, has6;
    } rows[] = {{p.sock, true, false}, {p.listener, true, true}};
    for (auto& r : rows) {
        int fd4 = -2, fd6 = -2, fd = -2;
        bool onQueue = false;
        r.socket->performBlock([&] {
            onQueue = r.socket->socketQueue()->isCurrent();
            fd4 = r.socket->socket4FD();
            fd6 = r.socket->socket6FD();
            fd = r.socket->socketFD();
        });
        EXPECT_TRUE(onQueue);
        EXPECT_EQ(fd4 >= 0, r.has4);
        EXPECT_EQ(fd6 >= 0, r.has6);
        EXPECT_EQ(fd, r.has4 ? fd4 : fd6);
    }
}

TEST(AsyncTcpSocket, AReadWithoutACallersBufferUsesTheSocketsOwn) {
    Pair p;
    auto& rec = *p.rec;
    p.sock->readDataToLength(3, -1, nullptr, 0, 1);
    p.sock->readDataToData("!", -1, nullptr, 0, 2);
    p.sock->readDataWithTimeout(-1, nullptr, 0, 3);
    sendAll(p.client, "abcde!");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 2; }));
    EXPECT_EQ(rec.reads[0], (std::pair<long, std::string>{1, "abc"}));
    EXPECT_EQ(rec.reads[1], (std::pair<long, std::string>{2, "de!"}));
    sendAll(p.client, "rest");
    ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 3; }));
    EXPECT_EQ(rec.reads[2], (std::pair<long, std::string>{3, "rest"}));
}

TEST(AsyncTcpSocket, EndOfInputWhileWaitingToStartTLSClosesAsClosedByPeer) {
    Pair p;
    auto& rec = *p.rec;
    // Kept open on a half-close, but a peer that stops sending before TLS has
    // started can never finish the handshake.
    p.sock->setAutoDisconnectOnClosedReadStream(false);
    int small = 4096;
    ::setsockopt(p.client, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    p.sock->writeData(std::string(8 << 20, 'x'), -1, 1); // the write side stays busy
    p.sock->startTLS({});
    ::shutdown(p.client, SHUT_WR);
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected(p.sock.get()); }));
    ASSERT_TRUE(rec.disconnects[p.sock.get()].has_value());
    EXPECT_EQ(rec.disconnects[p.sock.get()]->code, SocketError::ClosedError);
    EXPECT_EQ(rec.disconnects[p.sock.get()]->code, 7);
}

TEST(AsyncTcpSocket, AHalfClosedPeerThatStillTakesWritesKeepsTheSocketOpen) {
    Pair p;
    auto& rec = *p.rec;
    p.sock->setAutoDisconnectOnClosedReadStream(false);
    p.sock->readDataWithTimeout(-1, 1);
    ::shutdown(p.client, SHUT_WR);
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(rec.disconnected(p.sock.get()));
    p.sock->writeData("still here", -1, 2);
    char buf[16] = {};
    ASSERT_EQ(::recv(p.client, buf, 10, MSG_WAITALL), 10);
    EXPECT_EQ(std::string(buf, 10), "still here");
}

// A socket kept open on its peer's end of input, then told to end on it (a
// web server's connection handed to a WebSocket, whose client's input had
// ended meanwhile), ends at its next read: it is not left open for ever.
TEST(AsyncTcpSocket, ASocketToldToEndOnItsPeersEndAfterKeepingOpenOnItEndsAtItsNextRead) {
    Pair p;
    auto& rec = *p.rec;
    p.sock->setAutoDisconnectOnClosedReadStream(false);
    ::shutdown(p.client, SHUT_WR);
    ASSERT_TRUE(rec.waitFor([&] { return rec.readStreamsClosed > 0; }));
    EXPECT_FALSE(rec.disconnected(p.sock.get()));
    p.sock->setAutoDisconnectOnClosedReadStream(true);
    p.sock->readDataToLength(1, -1, 1);
    ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected(p.sock.get()); })) << "left open at its peer's end";
    ASSERT_TRUE(rec.disconnects[p.sock.get()].has_value());
    EXPECT_EQ(rec.disconnects[p.sock.get()]->code, SocketError::ClosedError);
    EXPECT_TRUE(rec.reads.empty());
}

// How the peer's leaving shows, with and without bytes before it and with the
// read queued before or after: bytes sent first are read, then the socket
// closes as closed by the peer, a reset included.
TEST(AsyncTcpSocket, APeerLeavingAfterItsBytesClosesAsClosedByPeerHoweverItLeaves) {
    struct Case {
        const char* name;
        std::string bytes;
        bool reset; // else a plain end of input
        bool readQueuedFirst;
    };
    const Case cases[] = {
        {"end of input, nothing sent, read waiting", "", false, true},
        {"end of input, nothing sent, read queued after", "", false, false},
        {"reset, nothing sent, read waiting", "", true, true},
        {"reset, nothing sent, read queued after", "", true, false},
        {"bytes and end of input together, read queued after", "one\r\ntwo\r\n", false, false},
        {"bytes and end of input together, read waiting", "one\r\ntwo\r\n", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Pair p;
        auto& rec = *p.rec;
        auto queueReads = [&] {
            for (long tag = 1; tag <= 3; ++tag)
                p.sock->readDataToData(AsyncTcpSocket::CRLFData(), -1, tag);
            (void)p.sock->localPort(); // the reads are queued once the socket answers
        };
        if (c.readQueuedFirst)
            queueReads();
        if (!c.bytes.empty())
            sendAll(p.client, c.bytes);
        if (c.reset) {
            linger hard{1, 0};
            ::setsockopt(p.client, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
            ::close(p.client);
            p.client = -1;
        } else {
            ::shutdown(p.client, SHUT_WR);
        }
        if (!c.readQueuedFirst)
            queueReads();
        ASSERT_TRUE(rec.waitFor([&] { return rec.disconnected(p.sock.get()); }));
        std::vector<std::pair<long, std::string>> expected;
        if (!c.bytes.empty())
            expected = {{1, "one\r\n"}, {2, "two\r\n"}};
        EXPECT_EQ(rec.reads, expected);
        ASSERT_TRUE(rec.disconnects[p.sock.get()].has_value());
        EXPECT_TRUE(rec.disconnects[p.sock.get()]->isSocketDomain(SocketError::ClosedError));
        EXPECT_EQ(rec.disconnects[p.sock.get()]->description, "Socket closed by remote peer");
    }
}

// A request larger than one uncounted receive arrives whole, and one that
// fills a receive exactly is not mistaken for drained input.
TEST(AsyncTcpSocket, ReadsOfManyReceivesArriveWholeWhetherOrNotTheyEndOnAReceive) {
    for (size_t length : {size_t(100), size_t(16384), size_t(16384 * 3), size_t(16384 * 3 + 7)}) {
        SCOPED_TRACE(length);
        Pair p;
        auto& rec = *p.rec;
        std::string body(length, 'b');
        for (size_t i = 0; i < length; i += 97)
            body[i] = static_cast<char>('a' + i % 26);
        p.sock->readDataToData("!", -1, 1);
        p.sock->readDataToLength(5, -1, 2);
        (void)p.sock->localPort();
        sendAll(p.client, body + "!" + "tail.");
        ASSERT_TRUE(rec.waitFor([&] { return rec.reads.size() == 2; }));
        EXPECT_EQ(rec.reads[0].second, body + "!");
        EXPECT_EQ(rec.reads[1].second, "tail.");
    }
}

TEST(AsyncTcpSocket, AddressRecordsGiveTheirHostAndPortWhenLongEnoughForTheirFamily) {
    auto v4 = net::SocketAddress::loopback4(8080);
    auto v6 = net::SocketAddress::loopback6(8081);
    struct Case {
        std::string record;
        bool ok;
        std::string host;
        uint16_t port;
    } cases[] = {
        {v4, true, "127.0.0.1", 8080},
        {v4 + std::string(4, '\0'), true, "127.0.0.1", 8080}, // longer: its first 16 bytes
        {v4.substr(0, 15), false, "", 0},
        {v6, true, "::1", 8081},
        {v6.substr(0, 27), false, "", 0},
    };
    for (auto& c : cases) {
        std::string host;
        uint16_t port = 0;
        EXPECT_EQ(AsyncTcpSocket::getHost(&host, &port, c.record), c.ok) << c.record.size();
        EXPECT_EQ(host, c.host);
        EXPECT_EQ(port, c.port);
        EXPECT_EQ(AsyncTcpSocket::getHost(nullptr, nullptr, c.record), c.ok);
    }
}

namespace {
// A socket address record for a numeric IPv4 or IPv6 address.
std::string addressRecord(const char* host) {
    sockaddr_in6 a6{};
    if (::inet_pton(AF_INET6, host, &a6.sin6_addr) == 1) {
        a6.sin6_family = AF_INET6;
        return std::string(reinterpret_cast<const char*>(&a6), sizeof a6);
    }
    sockaddr_in a4{};
    EXPECT_EQ(::inet_pton(AF_INET, host, &a4.sin_addr), 1) << host;
    a4.sin_family = AF_INET;
    return std::string(reinterpret_cast<const char*>(&a4), sizeof a4);
}
// This machine's first IPv4 address on an interface other than the
// loopback, or empty.
std::string addressOffLoopback() {
    ifaddrs* all = nullptr;
    if (::getifaddrs(&all) != 0)
        return {};
    std::string found;
    for (const ifaddrs* a = all; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || (a->ifa_flags & IFF_LOOPBACK) ||
            !(a->ifa_flags & IFF_UP))
            continue;
        char text[INET_ADDRSTRLEN] = {};
        if (::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, text, sizeof text))
            found = text;
    }
    ::freeifaddrs(all);
    return found;
}

// The send buffer the kernel grants a socket that asks for 4 MB.
int grantedSendBufferFor4MB() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    int asked = 4 << 20, granted = 0;
    socklen_t len = sizeof granted;
    ::setsockopt(probe, SOL_SOCKET, SO_SNDBUF, &asked, sizeof asked);
    ::getsockopt(probe, SOL_SOCKET, SO_SNDBUF, &granted, &len);
    ::close(probe);
    return granted;
}

// An open file of 64 KB of 'f', its name gone.
std::shared_ptr<core::UniqueFd> fileOf64KBOfEffs() {
    const auto file = std::filesystem::temp_directory_path() / ("pw-sndbuf-" + std::to_string(::getpid()));
    {
        std::ofstream out(file, std::ios::binary);
        out << std::string(64 << 10, 'f');
    }
    auto fd = std::make_shared<core::UniqueFd>(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    std::filesystem::remove(file);
    return fd;
}

// Sends the file's first 64 KB over the pair's socket, as a reply's body goes
// out, and answers the send buffer the socket has once they arrived.
int sendBufferAfterSendingFile(Pair& p, const std::shared_ptr<core::UniqueFd>& file) {
    p.sock->writeFile(file, 0, 64 << 10, -1, 1);
    std::string got;
    char buf[8192];
    while (got.size() < (64u << 10)) {
        const ssize_t n = ::recv(p.client, buf, sizeof buf, 0);
        EXPECT_GT(n, 0) << "after " << got.size() << " bytes";
        if (n <= 0)
            return -1;
        got.append(buf, static_cast<size_t>(n));
    }
    EXPECT_EQ(got, std::string(64 << 10, 'f'));
    EXPECT_TRUE(p.rec->waitFor([&] { return p.rec->writes.size() == 1; }));
    int size = 0;
    socklen_t len = sizeof size;
    p.sock->performBlock([&] { ::getsockopt(p.sock->socketFD(), SOL_SOCKET, SO_SNDBUF, &size, &len); });
    return size;
}
} // namespace

// A connection sending from a file asks for a wide fixed send buffer only
// when its reader is on this machine; to any other the kernel's own sizing,
// which grows with the connection's round trip, is left on.
TEST(AsyncTcpSocket, OnlyAReaderOnThisMachineGetsTheWideSendBuffer) {
    const struct {
        const char* peer;
        bool widened;
    } cases[] = {
        {"127.0.0.1", true},  {"127.8.9.10", true},      {"::1", true},        {"::ffff:127.0.0.1", true},
        {"10.0.0.7", false},  {"192.168.1.5", false},    {"203.0.113.9", false}, {"::ffff:192.168.1.5", false},
        {"2001:db8::1", false}, {"fe80::1", false},      {"::", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AsyncTcpSocket::widensSendBufferFor(addressRecord(c.peer)), c.widened) << c.peer;
    EXPECT_FALSE(AsyncTcpSocket::widensSendBufferFor("junk"));
    EXPECT_FALSE(AsyncTcpSocket::widensSendBufferFor(addressRecord("::1").substr(0, 27)));

    // Over a loopback connection, a file's first bytes come with the buffer
    // the kernel grants for 4 MB.
    const int granted = grantedSendBufferFor4MB();
    const auto fd = fileOf64KBOfEffs();
    Pair p;
    EXPECT_EQ(sendBufferAfterSendingFile(p, fd), granted);

    // A reader elsewhere, as the socket sees it. Every machine has one: the
    // loopback peer taken for an address off this machine. The file goes
    // out with the buffer the kernel sizes, not the one asked for.
    AsyncTcpSocket::setPeerAddressForTests([] { return addressRecord("203.0.113.9"); });
    {
        Pair standIn;
        EXPECT_NE(sendBufferAfterSendingFile(standIn, fd), granted);
    }
    AsyncTcpSocket::setPeerAddressForTests(nullptr);
}

// A client truly reaching this machine at its address on a network
// interface: the socket sees a reader off the loopback and leaves the
// buffer to the kernel. (The case above stands such a reader in over the
// loopback wherever this one cannot run.)
TEST(AsyncTcpSocket, AReaderAtThisMachinesNetworkAddressGetsTheKernelsSendBuffer) {
    const std::string elsewhere = addressOffLoopback();
    if (elsewhere.empty())
        GTEST_SKIP() << "this machine has no IPv4 address off the loopback to be reached at";
    const int granted = grantedSendBufferFor4MB();
    const auto fd = fileOf64KBOfEffs();
    Pair far(elsewhere.c_str());
    ASSERT_GE(far.client, 0);
    const auto peer = far.sock->connectedHost();
    ASSERT_TRUE(peer.has_value());
    EXPECT_EQ(*peer, elsewhere) << "the reader is not off the loopback";
    EXPECT_NE(sendBufferAfterSendingFile(far, fd), granted);
}
