// A request's own bounds on its answer: the bytes it may hold (as they come
// and as they inflate), checked where they arrive, and the time the whole
// request may take, however steadily its bytes drip.
#include "NetTest.h"

#include "network/RQDataDecompressor.h"
#include "network/RQDownloadCache.h"
#include "platform/net/UrlConnection.h"

using namespace pw;
using namespace pw::test;
using fakesite::RawReply;
using fakesite::RawRequest;
using fakesite::RawServer;

namespace {

constexpr uint64_t kBound = 16ull << 20;
constexpr uint64_t kHugeAnswer = 200ull << 20;
// What the loopback connection's buffers may hold past what the client read
// when it closes (the kernel's largest receive and send windows, with room).
constexpr uint64_t kSocketSlack = 32ull << 20;
// One read of the engine: what it may have taken of the answer past its bound.
constexpr uint64_t kOneRead = 256ull << 10;

std::string headOf(const std::vector<std::pair<std::string, std::string>>& headers) {
    std::string head = "HTTP/1.1 200 OK\r\n";
    for (const auto& [n, v] : headers)
        head += n + ": " + v + "\r\n";
    return head + "\r\n";
}

} // namespace

class AnswerBoundsTest : public NetTest {
protected:
    std::shared_ptr<RQHTTPRequest> fetchBounded(const std::string& url, uint64_t bound, bool inflateNow = false) {
        auto r = RQHTTPRequest::requestWithURL(url);
        r->setMaxResponseBytes(bound);
        r->setShouldWaitToInflateCompressedResponses(!inflateNow);
        r->startSynchronous();
        return r;
    }
};

// A 200 MB answer, its length stated or not: the engine takes nothing past
// the bound (a stated length past it, nothing of the body at all) and closes
// the connection, so the server gets no further than what the sockets'
// buffers hold, however much it meant to send.
TEST_F(AnswerBoundsTest, AHugeAnswerIsReadNoFurtherThanItsBound) {
    const struct {
        const char* name;
        std::string head;
        bool closeDelimited;
        uint64_t mostTaken;
    } cases[] = {
        {"a stated length past the bound", headOf({{"Content-Length", std::to_string(kHugeAnswer)}}), false, 0},
        {"no stated length", headOf({{"Connection", "close"}}), true, kBound + kOneRead},
        {"a stated length within the bound, and more sent",
         headOf({{"Content-Length", std::to_string(kBound)}, {"Connection", "close"}}), true, kBound},
    };
    for (const auto& c : cases) {
        RawServer server([&](const RawRequest&) {
            RawReply reply = RawReply::bytes(c.head, c.closeDelimited);
            reply.fillerBytes = kHugeAnswer;
            return reply;
        });
        auto r = fetchBounded(server.url("/cover.jpg"), kBound);
        if (c.mostTaken == kBound) {
            // The answer that says it ends at the bound ends there: what the
            // server sends after it is no part of it.
            ASSERT_FALSE(r->error()) << c.name;
            EXPECT_EQ(r->responseData()->size(), kBound) << c.name;
        } else {
            ASSERT_TRUE(r->error()) << c.name;
            EXPECT_EQ(r->error()->code, RQResponseTooLargeErrorType) << c.name;
            EXPECT_TRUE(r->rawResponseData().empty()) << c.name;
        }
        EXPECT_LE(r->totalBytesRead(), c.mostTaken) << c.name;
        EXPECT_LE(server.bytesSent(), kBound + kSocketSlack) << c.name << ": the server was read to its end";
        EXPECT_EQ(server.requestCount(), 1u) << c.name;
    }
}

// The plain URL load (the account kit's client) takes the same bound: a
// stated length past it is refused before the body, a body growing past it
// as it comes; within it, the answer is whole.
TEST_F(AnswerBoundsTest, APlainLoadIsHeldToItsBoundToo) {
    RawServer server([](const RawRequest& req) {
        if (req.target == "/small")
            return ok(std::string(1000, 's'));
        RawReply reply =
            RawReply::bytes(req.target == "/stated" ? headOf({{"Content-Length", std::to_string(kHugeAnswer)}})
                                                    : headOf({{"Connection", "close"}}),
                            true);
        reply.fillerBytes = kHugeAnswer;
        return reply;
    });
    for (const char* target : {"/stated", "/unstated"}) {
        const uint64_t sent = server.bytesSent();
        const auto answer = net::UrlConnection::get(server.url(target), kAnswerSeconds, kBound);
        ASSERT_TRUE(answer.error) << target;
        EXPECT_TRUE(answer.body.empty()) << target;
        EXPECT_LE(server.bytesSent() - sent, kBound + kSocketSlack) << target << ": read to its end";
    }
    const auto small = net::UrlConnection::get(server.url("/small"), kAnswerSeconds, kBound);
    EXPECT_FALSE(small.error);
    EXPECT_EQ(small.body.size(), 1000u);
}

// A small gzip body that inflates past the bound is refused however it is
// inflated: kept compressed and inflated at its end, inflated as it comes,
// or into a file. One that inflates to the bound exactly is the answer.
TEST_F(AnswerBoundsTest, AGzipBodyIsHeldToTheBoundAsItInflates) {
    constexpr uint64_t bound = 1 << 20;
    const std::string past = fakesite::gzipBytes(std::string(16 << 20, '\0'));
    const std::string exact = fakesite::gzipBytes(std::string(bound, 'a'));
    ASSERT_LT(past.size(), bound); // what arrives is well within the bound
    RawServer server([&](const RawRequest& req) {
        return ok(req.target == "/past" ? past : exact, {{"Content-Encoding", "gzip"}});
    });
    const struct {
        const char* name;
        bool inflateNow;
        bool toFile;
    } modes[] = {
        {"kept compressed", false, false}, {"inflated as it comes", true, false}, {"into a file", false, true}};
    for (const auto& m : modes) {
        for (bool isPast : {true, false}) {
            auto r = RQHTTPRequest::requestWithURL(server.url(isPast ? "/past" : "/exact"));
            r->setMaxResponseBytes(bound);
            r->setShouldWaitToInflateCompressedResponses(!m.inflateNow);
            const std::string file = path(std::string("answer-") + (isPast ? "past" : "exact"));
            if (m.toFile)
                r->setDownloadDestinationPath(file);
            r->startSynchronous();
            if (isPast) {
                ASSERT_TRUE(r->error()) << m.name;
                EXPECT_EQ(r->error()->code, RQResponseTooLargeErrorType) << m.name;
                if (m.toFile) {
                    std::error_code ec;
                    EXPECT_LE(std::filesystem::file_size(file, ec), bound) << m.name;
                }
            } else {
                ASSERT_FALSE(r->error()) << m.name << ": " << r->error()->localizedDescription;
                const std::string body = m.toFile ? readFile(file) : r->responseData().value_or("");
                EXPECT_EQ(body.size(), bound) << m.name;
            }
        }
    }
    // The inflater alone: to the bound, and one byte short of it.
    RQErrorPtr err;
    EXPECT_EQ(RQDataDecompressor::uncompressData(exact, &err, bound)->size(), bound);
    EXPECT_FALSE(RQDataDecompressor::uncompressData(exact, &err, bound - 1));
    ASSERT_TRUE(err);
    EXPECT_EQ(err->code, RQResponseTooLargeErrorType);
}

// A stored answer is bytes that came from outside too: one past the bound is
// not read from the cache, nor fetched again in its place.
TEST_F(AnswerBoundsTest, AStoredAnswerPastTheBoundIsNotRead) {
    RQDownloadCache cache;
    cache.setStoragePath(path("cache"));
    RawServer server([](const RawRequest&) { return ok(std::string(4000, 'c'), {{"Cache-Control", "max-age=3600"}}); });
    auto first = RQHTTPRequest::requestWithURL(server.url("/icon.png"), &cache);
    first->startSynchronous();
    ASSERT_FALSE(first->error());
    auto bounded = RQHTTPRequest::requestWithURL(server.url("/icon.png"), &cache);
    bounded->setMaxResponseBytes(1000);
    bounded->startSynchronous();
    ASSERT_TRUE(bounded->error());
    EXPECT_EQ(bounded->error()->code, RQResponseTooLargeErrorType);
    EXPECT_TRUE(bounded->rawResponseData().empty());
    EXPECT_EQ(server.requestCount(), 1u);
}

// An answer that drips a byte at a time never goes idle for its time-out;
// its total time ends it, on the clock the test steps (each step within the
// idle time-out, each followed by a byte, so only the total can end it).
TEST_F(AnswerBoundsTest, ADrippingAnswerEndsAtItsTotalTime) {
    auto clock = useManualClock();
    RawServer server([](const RawRequest&) {
        RawReply reply = RawReply::bytes(headOf({{"Content-Length", "100000"}}));
        for (int i = 0; i < 100000; ++i)
            reply.pieces.emplace_back(0.01, "x");
        return reply;
    });
    auto r = RQHTTPRequest::requestWithURL(server.url("/drip.jpg"));
    r->setTimeOutSeconds(20);
    r->setTotalTimeOutSeconds(10);
    auto delegate = std::make_shared<RecordingDelegate>();
    r->setDelegate(delegate);
    r->startAsynchronous();
    uint64_t seen = 0;
    for (double at : {3.0, 6.0, 9.0, 12.0}) {
        ASSERT_TRUE(pollFor([&] { return r->totalBytesRead() > seen; })) << "a byte after " << at - 3 << " s";
        clock->advance(3);
        serveDueNetworkTimers();
        seen = r->totalBytesRead();
        if (at <= 10) {
            ASSERT_FALSE(r->error()) << "ended after " << at << " s of its 10";
        }
    }
    ASSERT_TRUE(r->error()) << "still running past its total time";
    EXPECT_EQ(r->error()->code, RQRequestTookTooLongErrorType);
    EXPECT_EQ(r->error()->localizedDescription, "The request took longer than its total time allows (10 s)");
    ASSERT_TRUE(pollFor([&] { return delegate->failed == 1; }));
    EXPECT_EQ(delegate->finished, 0);
    EXPECT_EQ(server.requestCount(), 1u);
}

// A host that takes the connection and never begins to answer is one that
// did not answer: past the total (within the idle time-out) the request
// fails as the time-out would have it, code 2, not as an answer too slow.
TEST_F(AnswerBoundsTest, AHostSilentPastTheTotalTimeHasNotAnswered) {
    auto clock = useManualClock();
    RawServer server([](const RawRequest&) { return RawReply::nothing(); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/silent.jpg"));
    r->setTimeOutSeconds(20);
    r->setTotalTimeOutSeconds(10);
    r->startAsynchronous();
    ASSERT_TRUE(pollFor([&] { return server.requestCount() == 1; }));
    clock->advance(9);
    serveDueNetworkTimers();
    ASSERT_FALSE(r->error());
    clock->advance(2);
    serveDueNetworkTimers();
    ASSERT_TRUE(r->error()) << "still waiting past its total time";
    EXPECT_EQ(r->error()->code, RQRequestTimedOutErrorType);
    EXPECT_EQ(r->error()->localizedDescription, "The request timed out");
}
