// A request's own bounds on its answer: the bytes it may hold (as they come
// and as they inflate), checked where they arrive, and the time the whole
// request may take, however steadily its bytes drip.
#include "NetTest.h"

#include "network/RQDataDecompressor.h"
#include "network/RQDownloadCache.h"
#include "platform/net/UrlConnection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
// as it comes; within it, the answer is whole. The refusal on the head is
// seen where a refusal partway could not be: a server that states 200 MB
// and sends a thousand bytes before it closes is refused for the length it
// states, not read to its early end.
TEST_F(AnswerBoundsTest, APlainLoadIsHeldToItsBoundToo) {
    RawServer server([](const RawRequest& req) {
        if (req.target == "/small")
            return ok(std::string(1000, 's'));
        if (req.target == "/stated-then-closed")
            return RawReply::bytes(headOf({{"Content-Length", std::to_string(kHugeAnswer)}}) + std::string(1000, 'b'),
                                   true);
        RawReply reply =
            RawReply::bytes(req.target == "/stated" ? headOf({{"Content-Length", std::to_string(kHugeAnswer)}})
                                                    : headOf({{"Connection", "close"}}),
                            true);
        reply.fillerBytes = kHugeAnswer;
        return reply;
    });
    for (const char* target : {"/stated", "/unstated", "/stated-then-closed"}) {
        const uint64_t sent = server.bytesSent();
        const auto answer = net::UrlConnection::get(server.url(target), kAnswerSeconds, kBound);
        ASSERT_TRUE(answer.error) << target;
        EXPECT_EQ(*answer.error, "the answer is larger than 16777216 bytes") << target;
        EXPECT_TRUE(answer.body.empty()) << target;
        EXPECT_LE(server.bytesSent() - sent, kBound + kSocketSlack) << target << ": read to its end";
    }
    const auto small = net::UrlConnection::get(server.url("/small"), kAnswerSeconds, kBound);
    EXPECT_FALSE(small.error);
    EXPECT_EQ(small.body.size(), 1000u);
}

// A request made from another, as its copy or as the HEAD twin a queue sends
// ahead of it for its size, is held to what the original was: its bound on
// the answer's bytes, its idle time-out and its total time (and, being made
// afresh, to nothing it found). A head begun and never ended, and a body
// that never comes, end at the total, within the idle time-out.
TEST_F(AnswerBoundsTest, ACopyKeepsTheBoundsOfItsOriginal) {
    auto clock = useManualClock();
    RawServer server([](const RawRequest& req) {
        if (req.target == "/silent")
            return RawReply::bytes(headOf({{"Content-Length", "100"}})); // and never the body
        if (req.target == "/begun")
            return RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n"); // and never its end
        return ok(std::string(4000, 'c'));
    });
    auto original = RQHTTPRequest::requestWithURL(server.url("/large"));
    original->setMaxResponseBytes(1000);
    original->setTimeOutSeconds(20);
    original->setTotalTimeOutSeconds(10);

    // A copy reads the body, and is refused past the bound.
    auto large = original->copy();
    large->startSynchronous();
    ASSERT_TRUE(large->error()) << "an answer of 4000 bytes was taken past a bound of 1000";
    EXPECT_EQ(large->error()->code, RQResponseTooLargeErrorType);

    const struct {
        const char* name;
        bool twin;
        const char* target;
        int code;
    } cases[] = {
        {"a copy, its body silent", false, "/silent", RQRequestTookTooLongErrorType},
        {"a copy, its head unended", false, "/begun", RQRequestTimedOutErrorType},
        {"a HEAD twin, its head unended", true, "/begun", RQRequestTimedOutErrorType},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto made = c.twin ? original->HEADRequest() : original->copy();
        EXPECT_EQ(made->maxResponseBytes(), 1000u);
        EXPECT_EQ(made->timeOutSeconds(), 20);
        EXPECT_EQ(made->totalTimeOutSeconds(), 10);
        made->setURL(server.url(c.target));
        const size_t asked = server.requestCount();
        bool headed = false;
        made->setHeadersReceivedBlock([&](const RQHeaderMap&) { headed = true; });
        made->startAsynchronous();
        // Asked, the request has started and its total counts; a head that
        // came is taken in before the clock moves.
        ASSERT_TRUE(pollFor([&] { return server.requestCount() > asked; }));
        if (c.code == RQRequestTookTooLongErrorType) {
            ASSERT_TRUE(pollFor([&] { return headed; }));
        }
        clock->advance(11); // past the total, within the idle time-out
        serveDueNetworkTimers();
        ASSERT_TRUE(settleNetworkThread());
        ASSERT_TRUE(made->error()) << "still waiting past the total time of 10 s";
        EXPECT_EQ(made->error()->code, c.code);
        ASSERT_TRUE(pollFor([&] { return made->isFinished(); }));
    }
}

// A small gzip body that inflates past the bound is refused however it is
// inflated: kept compressed and inflated at its end, inflated as it comes,
// or into a file, inflated at its end or as it comes; so is a plain body
// growing past it on its way into a file. Nothing of a refused answer is
// left: not in memory (what it inflated to so far included), not where the
// caller looks, not in its partial files. One that inflates to the bound
// exactly is the answer.
TEST_F(AnswerBoundsTest, AGzipBodyIsHeldToTheBoundAsItInflates) {
    constexpr uint64_t bound = 1 << 20;
    // 2 MB of letters of three bits each: it shrinks to some 0.8 MB, which
    // comes in several reads, each inflating to less than the bound.
    std::string letters(2 << 20, 'a');
    uint32_t seed = 12345;
    for (char& c : letters) {
        seed = seed * 1103515245 + 12345;
        c = static_cast<char>('a' + (seed >> 16) % 8);
    }
    const std::string past = fakesite::gzipBytes(letters);
    const std::string exact = fakesite::gzipBytes(std::string(bound, 'a'));
    ASSERT_LT(past.size(), bound); // what arrives is well within the bound
    RawServer server([&](const RawRequest& req) {
        if (req.target == "/plain")
            return RawReply::bytes(headOf({{"Connection", "close"}}) + std::string(3 << 20, 'p'), true);
        return ok(req.target == "/past" ? past : exact, {{"Content-Encoding", "gzip"}});
    });
    const struct {
        const char* name;
        bool inflateNow;
        bool toFile;
        bool plain;
    } modes[] = {
        {"kept compressed", false, false, false},      {"inflated as it comes", true, false, false},
        {"into a file", false, true, false},           {"into a file, inflated as it comes", true, true, false},
        {"plain, into a file", false, true, true},
    };
    for (const auto& m : modes) {
        for (bool isPast : {true, false}) {
            if (m.plain && !isPast)
                continue;
            SCOPED_TRACE(std::string(m.name) + (isPast ? ", past the bound" : ", to the bound"));
            auto r = RQHTTPRequest::requestWithURL(server.url(m.plain ? "/plain" : isPast ? "/past" : "/exact"));
            r->setMaxResponseBytes(bound);
            r->setShouldWaitToInflateCompressedResponses(!m.inflateNow);
            // The answer's files, all in a folder of its own.
            const std::filesystem::path folder = path(std::string(m.name) + (isPast ? " past" : " exact"));
            std::filesystem::create_directories(folder);
            const std::string file = (folder / "answer").string();
            if (m.toFile) {
                r->setDownloadDestinationPath(file);
                r->setTemporaryFileDownloadPath((folder / "partial").string());
            }
            r->startSynchronous();
            if (isPast) {
                ASSERT_TRUE(r->error());
                EXPECT_EQ(r->error()->code, RQResponseTooLargeErrorType);
                EXPECT_EQ(r->rawResponseData().size(), 0u);
                EXPECT_EQ(r->responseData().value_or("").size(), 0u);
                for (const auto& left : std::filesystem::directory_iterator(folder))
                    ADD_FAILURE() << left.path().filename() << " is left, " << left.file_size() << " bytes";
            } else {
                ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
                const std::string body = m.toFile ? readFile(file) : r->responseData().value_or("");
                EXPECT_EQ(body.size(), bound);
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

namespace {

// The cache with a hand in its reads: just before the stored body is read,
// after everything the engine looked at, whatever `swap` makes lies in the
// body's place.
class CacheSwappedAsItIsRead : public RQDownloadCache {
public:
    std::function<void(const std::string& bodyPath)> swap;
    std::optional<std::string> cachedResponseDataForURL(const std::string& url, uint64_t maxBytes = 0) override {
        if (auto path = pathToCachedResponseDataForURL(url); path && swap)
            std::exchange(swap, nullptr)(*path);
        return RQDownloadCache::cachedResponseDataForURL(url, maxBytes);
    }
};

// Whether a thread of this process is held opening a FIFO until someone
// opens its other end (what the kernel names the wait).
bool aThreadWaitsAtAFifo() {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec))
        if (readFile((task.path() / "wchan").string()) == "wait_for_partner")
            return true;
    return false;
}

} // namespace

// A stored answer is bytes that came from outside too. It is read only from
// a regular file (not through a link), within the request's bound however
// large the file was when looked at, and never waited on: a link (to a file
// or to /dev/zero), a FIFO, a folder or a file grown past the bound in the
// body's place is a miss, and the answer is fetched again and stored over
// it. Each is tried in place before the request, and put in place after
// every look, as the body is read; with the answer kept in memory and
// going to a file; served from a fresh entry, and after the server says "not
// modified" of it.
TEST_F(AnswerBoundsTest, AStoredAnswerIsReadOnlyFromARegularFileWithinItsBound) {
    constexpr uint64_t bound = 1 << 20;
    const std::string fresh(4000, 'f');
    RawServer server([&](const RawRequest& req) {
        if (req.header("If-None-Match") == "\"v1\"")
            return RawReply::bytes(fakesite::httpResponse(304, "Not Modified", {{"Etag", "\"v1\""}}, ""));
        return ok(fresh, {{"Cache-Control", "max-age=3600"}, {"Etag", "\"v1\""}});
    });
    const std::string url = server.url("/icon.png");
    std::ofstream(path("elsewhere.png")) << "not the answer";
    const struct {
        const char* name;
        bool replacesTheFile;
        std::function<void(const std::string&)> make;
    } kinds[] = {
        {"a link to /dev/zero", true, [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); }},
        {"a link to a file", true,
         [this](const std::string& p) { std::filesystem::create_symlink(path("elsewhere.png"), p); }},
        {"a FIFO nobody writes to", true, [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
        {"a folder", true, [](const std::string& p) { std::filesystem::create_directories(p + "/inside"); }},
        {"the file grown to 3 MB", false,
         [](const std::string& p) { std::ofstream(p, std::ios::app) << std::string(3 << 20, 'g'); }},
    };
    CacheSwappedAsItIsRead cache;
    cache.setStoragePath(path("cache"));
    for (const auto& kind : kinds) {
        for (bool afterTheLook : {false, true}) {
            for (int policy : {0, int(RQAskServerIfModifiedCachePolicy)}) {
                for (bool toFile : {false, true}) {
                    SCOPED_TRACE(std::string(kind.name) + (afterTheLook ? ", put in place as it is read" : ", in place") +
                                 (policy ? ", the server asked" : "") + (toFile ? ", into a file" : ""));
                    // A fresh entry to begin with.
                    auto first = RQHTTPRequest::requestWithURL(url, &cache, RQDoNotReadFromCacheCachePolicy);
                    first->startSynchronous();
                    ASSERT_EQ(cache.cachedResponseDataForURL(url), fresh);
                    const std::string body = *cache.pathToCachedResponseDataForURL(url);
                    auto putInPlace = [&](const std::string& p) {
                        if (kind.replacesTheFile)
                            std::filesystem::remove(p);
                        kind.make(p);
                    };
                    if (afterTheLook)
                        cache.swap = putInPlace;
                    else
                        putInPlace(body);
                    const size_t asked = server.requestCount();
                    auto r = RQHTTPRequest::requestWithURL(url, &cache, policy);
                    r->setMaxResponseBytes(bound);
                    const std::string file = path("answer.png");
                    std::filesystem::remove(file);
                    if (toFile)
                        r->setDownloadDestinationPath(file);
                    bool done = false;
                    r->setCompletionBlock([&] { done = true; });
                    r->setFailedBlock([&] { done = true; });
                    r->startAsynchronous();
                    bool waits = false;
                    ASSERT_TRUE(pollFor([&] { return done || (waits = aThreadWaitsAtAFifo()); }));
                    if (waits) {
                        // Let the thread go (a reader and a writer at once), then fail.
                        const int both = ::open(body.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
                        pollFor([&] { return done; });
                        ::close(both);
                        FAIL() << "the request waits at the FIFO in the cache";
                    }
                    cache.swap = nullptr;
                    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
                    EXPECT_FALSE(r->didUseCachedResponse());
                    EXPECT_EQ(r->responseStatusCode(), 200);
                    EXPECT_EQ(toFile ? readFile(file) : r->responseData().value_or(""), fresh);
                    // (Asked first whether its copy is current, the server said
                    // "not modified" of a copy that looked whole and was not.)
                    const bool lookedWhole = afterTheLook || !kind.replacesTheFile;
                    const size_t fetches = lookedWhole && policy != 0 ? 2 : 1;
                    EXPECT_EQ(server.requestCount(), asked + fetches) << "not fetched again, or more than once";
                    // Stored again over what lay there.
                    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(body)));
                    EXPECT_EQ(cache.cachedResponseDataForURL(url), fresh);
                }
            }
        }
    }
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
