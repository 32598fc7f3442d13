/*
 * Tests RQHTTPRequest end to end against RawServer, whose lambda decides each raw reply and which
 * records every request it received. A test runs a request synchronously or asynchronously, then
 * checks what the server got, what the request and its delegates, blocks or progress delegates
 * reported, and which files remain. Asynchronous tests wait with waitFor, pollFor or waitUntilDue,
 * and call settleNetworkThread before counting callbacks. Time-out tests use a manual clock and
 * fire due timers with serveDueNetworkTimers. ResumeTest builds requests that download through a
 * temporary partial file into a destination, and checks what is left on disk whatever the outcome.
 */
#include "NetTest.h"

#include "network/RQDataDecompressor.h"
#include "network/RQInputStream.h"
#include "platform/net/HttpAuthentication.h"

#include <fstream>
#include <sys/stat.h>
#include <unistd.h>
#include <map>

using namespace pw;
using namespace pw::test;
using fakesite::RawReply;
using fakesite::RawRequest;
using fakesite::RawServer;

namespace {
std::string hostHeader(const RawServer& s) {
    return "127.0.0.1:" + std::to_string(s.port());
}
} // namespace

class RequestTest : public NetTest {};

TEST_F(RequestTest, NewRequestsHaveTheDocumentedDefaults) {
    EXPECT_EQ(m_engineTimeOutSeconds, 10);
    // After this the new request must report the engine's 10-second default rather than the
    // fixture's value.
    RQHTTPRequest::setDefaultTimeOutSeconds(m_engineTimeOutSeconds); // the fixture raised it
    auto r = RQHTTPRequest::requestWithURL("http://127.0.0.1/x");
    EXPECT_EQ(r->requestMethod(), "GET");
    EXPECT_EQ(r->timeOutSeconds(), 10);
    EXPECT_EQ(r->persistentConnectionTimeoutSeconds(), 60);
    EXPECT_TRUE(r->allowCompressedResponse());
    EXPECT_EQ(r->defaultResponseEncoding(), "ISO-8859-1");
    EXPECT_TRUE(r->useCookiePersistence());
    EXPECT_TRUE(r->showAccurateProgress());
    EXPECT_EQ(r->numberOfTimesToRetryOnTimeout(), 0);
    EXPECT_TRUE(r->shouldAttemptPersistentConnection());
    // Changing the method to POST turns persistent connection attempts off, even with no body
    // attached.
    r->setRequestMethod("POST");
    EXPECT_FALSE(r->shouldAttemptPersistentConnection());
}

TEST_F(RequestTest, SendsExactlyTheseBytesForAGet) {
    RawServer server([](const RawRequest&) { return ok("hello"); });
    // Both cookies are stored for the server's URL, with 1e9 as the expiry argument. They must go
    // out together in one Cookie header as "a=1; b=2".
    net::CookieStorage::shared().setCookie(
        *net::CookieStorage::parseSetCookie("a=1", *net::Url::parse(server.url()), 1e9));
    net::CookieStorage::shared().setCookie(
        *net::CookieStorage::parseSetCookie("b=2", *net::Url::parse(server.url()), 1e9));
    // The percent escape in the query must reach the server unchanged, neither decoded nor encoded
    // again.
    auto r = RQHTTPRequest::requestWithURL(server.url("/books/1?x=%E4"));
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(r->responseStatusCode(), 200);
    EXPECT_EQ(r->responseString(), "hello");
    ASSERT_EQ(server.requestCount(), 1u);
    // The header order is part of the check: Host, Accept, Cookie, User-Agent, then
    // Accept-Encoding offering gzip by default. A blank line ends a GET that has no body.
    EXPECT_EQ(server.requests()[0].raw, "GET /books/1?x=%E4 HTTP/1.1\r\n"
                                        "Host: " +
                                            hostHeader(server) +
                                            "\r\n"
                                            "Accept: */*\r\n"
                                            "Cookie: a=1; b=2\r\n"
                                            "User-Agent: PagewellTest/1.0\r\n"
                                            "Accept-Encoding: gzip\r\n"
                                            "\r\n");
}

TEST_F(RequestTest, AGetWithABodyGoesOutAsAPostWithItsLength) {
    RawServer server([](const RawRequest&) { return ok(""); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/p"));
    r->addRequestHeader("User-Agent", "Caller/2");
    // Appending a body to a GET request sends it as POST, and requestMethod() reports the change.
    // The caller's User-Agent replaces the default, and Content-Length 10 counts the appended
    // bytes.
    r->appendPostData("0123456789");
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(r->requestMethod(), "POST");
    EXPECT_EQ(server.requests()[0].raw, "POST /p HTTP/1.1\r\n"
                                        "Host: " +
                                            hostHeader(server) +
                                            "\r\n"
                                            "Accept: */*\r\n"
                                            "User-Agent: Caller/2\r\n"
                                            "Content-Length: 10\r\n"
                                            "Accept-Encoding: gzip\r\n"
                                            "\r\n"
                                            "0123456789");
}

TEST_F(RequestTest, ResumesADownloadWithARangeFromThePartialFile) {
    std::string tail(500, 't');
    RawServer server([&](const RawRequest&) { return ok(tail, {{"Content-Range", "bytes 1000-1499/1500"}}); });
    std::string partial(1000, 'p');
    // A 1000-byte partial file makes the request ask for "bytes=1000-". The destination then holds
    // those 1000 bytes followed by the 500 received, 1500 in all.
    std::ofstream(path("partial"), std::ios::binary) << partial;
    auto r = RQHTTPRequest::requestWithURL(server.url("/big"));
    r->setDownloadDestinationPath(path("whole"));
    r->setTemporaryFileDownloadPath(path("partial"));
    r->setAllowResumeForFileDownloads(true);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=1000-");
    std::ifstream in(path("whole"), std::ios::binary);
    std::string whole((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(whole, partial + tail);
}

TEST_F(RequestTest, DecodesTextByTheAnswersCharsetElseTheDefault) {
    RawServer server([](const RawRequest& req) {
        if (req.target == "/utf8")
            return ok("\xe4\xb8\xad", {{"Content-Type", "text/plain; charset=utf-8"}});
        if (req.target == "/gbk")
            return ok("\xd6\xd0", {{"Content-Type", "text/plain; CHARSET=gb2312"}});
        return ok("\xe9", {{"Content-Type", "text/plain"}});
    });
    auto get = [&](const char* p, const char* def) {
        auto r = RQHTTPRequest::requestWithURL(server.url(p));
        if (def)
            r->setDefaultResponseEncoding(def);
        r->startSynchronous();
        return r->responseString().value_or("<none>");
    };
    EXPECT_EQ(get("/utf8", nullptr), "\xe4\xb8\xad");
    EXPECT_EQ(get("/gbk", nullptr), "\xe4\xb8\xad");
    EXPECT_EQ(get("/latin", nullptr), "\xc3\xa9");
    EXPECT_EQ(get("/latin", "UTF-8"), "<none>"); // not UTF-8: no text, not an empty one
}

TEST_F(RequestTest, StoresCookiesBeforeTheFinishCallback) {
    RawServer server([](const RawRequest&) { return ok("", {{"Set-Cookie", "sid=42; Path=/"}}); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/login"));
    bool seen = false;
    // The completion block runs inside startSynchronous and looks up another path on the server.
    // Finding one cookie there shows that Set-Cookie was stored before the block ran.
    r->setCompletionBlock(
        [&] { seen = net::CookieStorage::shared().cookiesForURL(*net::Url::parse(server.url("/x"))).size() == 1; });
    r->startSynchronous();
    EXPECT_TRUE(seen);
    ASSERT_EQ(r->responseCookies().size(), 1u);
    EXPECT_EQ(r->responseCookies()[0].value, "42");
}

// A caller that sees a request finished and serves the main loop once hears
// its answer: the reports are queued before the request counts as finished.
TEST_F(RequestTest, AFinishedRequestHasItsReportsQueuedOnTheMainLoop) {
    RawServer server([](const RawRequest&) { return ok("hello"); });
    // Forty rounds make it likely that a request seen as finished before its reports were queued
    // would show up in at least one of them.
    for (int i = 0; i < 40; ++i) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/x"));
        bool finished = false;
        r->setCompletionBlock([&] { finished = true; });
        r->startAsynchronous();
        ASSERT_TRUE(waitUntilDue([&] { return r->isFinished(); })) << i;
        // One pass over the main loop's pending work, right after isFinished, must be enough to
        // run the completion block.
        core::RunLoop::current().runPending();
        ASSERT_TRUE(finished) << "request " << i;
    }
}

TEST_F(RequestTest, TimesOutRetriesAndThenFails) {
    auto clock = useManualClock();
    // The server never answers, so only the time-out ends each attempt: the first attempt plus 2
    // retries makes 3.
    RawServer server([](const RawRequest&) { return RawReply::nothing(); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/silent"));
    r->setTimeOutSeconds(10);
    r->setNumberOfTimesToRetryOnTimeout(2);
    auto delegate = std::make_shared<RecordingDelegate>();
    r->setDelegate(delegate);
    r->startAsynchronous();
    // Within each attempt, 9.5 quiet seconds must not time out, so retryCount still equals attempt
    // minus 1. The extra second passes the 10-second limit, after which the next attempt, or after
    // the third the failure, is expected.
    for (size_t attempt = 1; attempt <= 3; ++attempt) {
        ASSERT_TRUE(pollFor([&] { return server.requestCount() == attempt; })) << attempt;
        clock->advance(9.5); // quiet, but not yet for long enough
        serveDueNetworkTimers();
        EXPECT_EQ(r->retryCount(), static_cast<int>(attempt) - 1);
        clock->advance(1);
    }
    // The third time-out fails with RQRequestTimedOutErrorType and its fixed message; the delegate
    // hears one failure and no finish.
    ASSERT_TRUE(pollFor([&] { return delegate->failed == 1; }));
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, RQRequestTimedOutErrorType);
    EXPECT_EQ(r->error()->localizedDescription, "The request timed out");
    EXPECT_EQ(r->retryCount(), 2);
    EXPECT_EQ(server.requestCount(), 3u);
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(delegate->finished, 0);
}

TEST_F(RequestTest, ACancelIsReportedOnceAndNothingAfterIt) {
    RawServer server([](const RawRequest&) { return RawReply::nothing(); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/slow"));
    auto delegate = std::make_shared<RecordingDelegate>();
    r->setDelegate(delegate);
    r->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return server.requestCount() == 1; }));
    // Two cancels before the failure is heard and one after it must still give a single failure,
    // with RQRequestCancelledErrorType, and isCancelled stays true.
    r->cancel();
    r->cancel();
    ASSERT_TRUE(waitFor([&] { return delegate->failed == 1; }));
    r->cancel();
    // Whatever the request still had to say has been said once it has ended
    // and the network thread's hand-offs have run.
    ASSERT_TRUE(waitFor([&] { return r->isFinished(); }));
    ASSERT_TRUE(settleNetworkThread());
    EXPECT_EQ(delegate->failed, 1);
    EXPECT_EQ(r->error()->code, RQRequestCancelledErrorType);
    EXPECT_TRUE(r->isCancelled());
}

TEST_F(RequestTest, ClearedDelegatesHearNothing) {
    RawServer server([](const RawRequest&) { return RawReply{{{0.2, fakesite::httpResponse(200, "OK", {}, "x")}}}; });
    auto r = RQHTTPRequest::requestWithURL(server.url("/"));
    auto delegate = std::make_shared<RecordingDelegate>();
    r->setDelegate(delegate);
    r->startAsynchronous();
    // Waiting for started puts the request in flight when clearDelegatesAndCancel runs. Afterwards
    // neither a finish nor the cancellation's failure may reach the delegate.
    ASSERT_TRUE(waitFor([&] { return delegate->started == 1; }));
    r->clearDelegatesAndCancel();
    // Ended, and what the network thread handed on meanwhile has run: the
    // answer, had it come, would have been told by then.
    ASSERT_TRUE(waitFor([&] { return r->isFinished(); }));
    ASSERT_TRUE(settleNetworkThread());
    EXPECT_EQ(delegate->finished + delegate->failed, 0);
}

TEST_F(RequestTest, CancellingACompletedRequestChangesNothing) {
    RawServer server([](const RawRequest&) { return ok("x"); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/"));
    auto delegate = std::make_shared<RecordingDelegate>();
    r->setDelegate(delegate);
    r->startSynchronous();
    // Cancelling after a successful run leaves one finish, no failure and no error.
    r->cancel();
    ASSERT_TRUE(settleNetworkThread());
    EXPECT_EQ(delegate->finished, 1);
    EXPECT_EQ(delegate->failed, 0);
    EXPECT_FALSE(r->error());
}

TEST_F(RequestTest, FiveAtOnceOnTheSharedQueueRunFourThenTheFifth) {
    // No answer comes until the four have been seen running: none of them
    // can have ended to make room for the fifth, however slow the machine.
    HeldAnswers held;
    // Every answer blocks in held.wait until release. So none of the first four can finish and
    // free a place while the test counts.
    RawServer server([&](const RawRequest&) {
        held.wait();
        return ok("x");
    });
    auto letGo = held.releaseOnLeaving();
    std::vector<std::shared_ptr<RQHTTPRequest>> list;
    int done = 0;
    // Each request gets its own path, /q0 to /q4, and all five are started on the shared queue
    // before any answer can come.
    for (int i = 0; i < 5; ++i) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/q" + std::to_string(i)));
        r->setCompletionBlock([&] { ++done; });
        list.push_back(r);
        r->startAsynchronous();
    }
    // Once the server has seen four requests, exactly four report isExecuting. pollFor, given a
    // short limit, must then not see a fifth request.
    ASSERT_TRUE(waitFor([&] { return server.requestCount() >= 4; }));
    int running = 0;
    for (const auto& r : list)
        running += r->isExecuting();
    EXPECT_EQ(running, 4);
    EXPECT_FALSE(pollFor([&] { return server.requestCount() > 4; }, 0.2)) << "the fifth did not wait for a place";
    // Releasing the answers lets the four finish and the fifth take a free place, ending in five
    // completions and five server requests.
    held.release();
    ASSERT_TRUE(waitFor([&] { return done == 5; }));
    EXPECT_EQ(server.requestCount(), 5u);
}

TEST_F(RequestTest, AConnectionFailureIsCodeOne) {
    int port;
    {
        // The server is destroyed at the block's end, keeping only its port; connecting there must
        // fail with RQConnectionFailureErrorType and the fixed message.
        RawServer gone([](const RawRequest&) { return ok(""); });
        port = gone.port();
    }
    auto r = RQHTTPRequest::requestWithURL("http://127.0.0.1:" + std::to_string(port) + "/");
    r->startSynchronous();
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, RQConnectionFailureErrorType);
    EXPECT_EQ(r->error()->localizedDescription, "A connection failure occurred");

    // A string that is not a URL fails with RQUnableToCreateRequestErrorType rather than a
    // connection error.
    auto bad = RQHTTPRequest::requestWithURL("no url at all");
    bad->startSynchronous();
    ASSERT_TRUE(bad->error());
    EXPECT_EQ(bad->error()->code, RQUnableToCreateRequestErrorType);
}

TEST_F(RequestTest, TheBodyStreamCountsWithoutHoldingBackWhenNotThrottled) {
    // A 6-byte stream read into a 64-byte buffer returns 6 and records 64 as the last requested
    // length. The next read returns 0, with no stream error.
    auto s = RQInputStream::inputStreamWithData("abcdef", nullptr);
    char buf[64];
    EXPECT_EQ(s->read(buf, sizeof buf), 6);
    EXPECT_EQ(s->lastRequestedLength(), sizeof buf);
    EXPECT_EQ(s->read(buf, sizeof buf), 0);
    EXPECT_FALSE(s->streamError());

    // A body file that cannot be read says why.
    auto missing = RQInputStream::inputStreamWithFileAtPath(path("no-such-body"), nullptr);
    // Opening a missing file fails, and the stream error carries ENOENT as its code.
    EXPECT_FALSE(missing->open());
    ASSERT_TRUE(missing->streamError());
    EXPECT_EQ(missing->streamError()->code, ENOENT);
}

namespace {
// Records every progress value set and sums the byte counts and size increments reported;
// handlesSetProgress returns true to take setProgress calls.
struct Meter : RQProgressDelegate {
    std::vector<float> values;
    int64_t received = 0, sent = 0, downloadSize = 0, uploadSize = 0;
    bool handlesSetProgress() const override { return true; }
    void setProgress(float v) override { values.push_back(v); }
    void requestDidReceiveBytes(RQHTTPRequest&, int64_t n) override { received += n; }
    void requestDidSendBytes(RQHTTPRequest&, int64_t n) override { sent += n; }
    void requestIncrementDownloadSizeBy(RQHTTPRequest&, int64_t n) override { downloadSize += n; }
    void requestIncrementUploadSizeBy(RQHTTPRequest&, int64_t n) override { uploadSize += n; }
};
} // namespace

TEST_F(RequestTest, CoarseProgressIsOneStepEachWay) {
    RawServer server([](const RawRequest&) { return ok(std::string(5000, 'd')); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/p"));
    // With accurate progress off, each direction counts as one unit. Received, sent and the upload
    // size each come to 1, not 5000 or 3000, and download progress goes from 0 to 1.
    r->setShowAccurateProgress(false);
    r->appendPostData(std::string(3000, 'u'));
    auto down = std::make_shared<Meter>();
    auto up = std::make_shared<Meter>();
    r->setDownloadProgressDelegate(down);
    r->setUploadProgressDelegate(up);
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(down->received, 1);
    EXPECT_EQ(up->sent, 1);
    EXPECT_EQ(up->uploadSize, 1);
    ASSERT_FALSE(down->values.empty());
    EXPECT_FLOAT_EQ(down->values.front(), 0.0f);
    EXPECT_FLOAT_EQ(down->values.back(), 1.0f);
    EXPECT_FLOAT_EQ(up->values.back(), 1.0f);
}

TEST_F(RequestTest, AccurateProgressCountsTheBytes) {
    RawServer server([](const RawRequest&) { return ok(std::string(70000, 'd')); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/p"));
    // With compression off, the counts are of the body as sent: 70000 bytes both announced and
    // received.
    r->setAllowCompressedResponse(false);
    auto down = std::make_shared<Meter>();
    r->setDownloadProgressDelegate(down);
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    EXPECT_EQ(down->downloadSize, 70000);
    EXPECT_EQ(down->received, 70000);
    EXPECT_FLOAT_EQ(down->values.back(), 1.0f);
}

TEST_F(RequestTest, ACompressedBodyGoesOutAsGzip) {
    RawServer server([](const RawRequest&) { return ok("ok"); });
    const std::string body(20000, 'q');
    // The 20000-byte body is sent once from memory and once streamed from disk. Both times it must
    // arrive gzipped, with a Content-Length equal to the compressed size, and must inflate back to
    // the original.
    for (bool fromDisk : {false, true}) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/gz"));
        r->setShouldStreamPostDataFromDisk(fromDisk);
        r->setShouldCompressRequestBody(true);
        r->appendPostData(body);
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << fromDisk;
        auto req = server.requests().back();
        EXPECT_EQ(req.header("Content-Encoding"), "gzip");
        EXPECT_EQ(req.header("Content-Length"), std::to_string(req.body.size()));
        EXPECT_EQ(RQDataDecompressor::uncompressData(req.body), body);
        // The engine's temporary body files are gone once the request is done.
        EXPECT_TRUE(r->postBodyFilePath().empty());
        EXPECT_TRUE(r->compressedPostBodyFilePath().empty());
    }
}

namespace {
// The offset asked for by "Range: bytes=N-", 0 when none.
size_t rangeStart(const RawRequest& req) {
    auto range = req.header("Range");
    // substr(6) skips "bytes=", and stoul stops at the dash, so "bytes=1400-" gives 1400.
    return range ? std::stoul(range->substr(6)) : 0;
}
} // namespace

class ResumeTest : public NetTest {
protected:
    // Downloads /book.zip into "whole" through the temporary file "partial" with resume allowed;
    // the tests write the partial file before starting.
    std::shared_ptr<RQHTTPRequest> resumingRequest(const RawServer& server) {
        auto r = RQHTTPRequest::requestWithURL(server.url("/book.zip"));
        r->setDownloadDestinationPath(path("whole"));
        r->setTemporaryFileDownloadPath(path("partial"));
        r->setAllowResumeForFileDownloads(true);
        return r;
    }
};

TEST_F(ResumeTest, ARetriedResumeAsksFromWhatThePartialFileHoldsThen) {
    std::string whole;
    // 2000 bytes cycling through the alphabet, so a range taken from the wrong offset shows in the
    // comparison.
    for (int i = 0; i < 2000; ++i)
        whole += static_cast<char>('a' + i % 26);
    std::ofstream(path("partial"), std::ios::binary) << whole.substr(0, 1000);
    std::atomic<int> served = 0;
    // Each answer is a 206 from the requested offset to byte 1999 of 2000. Its Content-Length is
    // the remaining size, for example 1000 from offset 1000.
    RawServer server([&](const RawRequest& req) {
        size_t from = rangeStart(req);
        std::string rest = whole.substr(from);
        std::string head = "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " + std::to_string(from) +
                           "-1999/2000" + "\r\nContent-Length: " + std::to_string(rest.size()) + "\r\n\r\n";
        if (served++ == 0) // the connection drops 400 bytes into the answer
            return RawReply::bytes(head + rest.substr(0, 400), true);
        return RawReply::bytes(head + rest);
    });
    auto r = resumingRequest(server);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    // The second request must ask from 1400: the 1000 bytes of the partial file plus the 400
    // received before the drop. So the partial file was extended, not restarted, and the result
    // equals whole.
    ASSERT_EQ(server.requestCount(), 2u);
    EXPECT_EQ(server.requests()[0].header("Range"), "bytes=1000-");
    EXPECT_EQ(server.requests()[1].header("Range"), "bytes=1400-");
    std::string got = readFile(path("whole"));
    EXPECT_EQ(got.size(), whole.size());
    EXPECT_TRUE(got == whole);
}

TEST_F(ResumeTest, AResumeAnsweredOtherThanPartialContentKeepsThePartialFileAndFails) {
    const std::string partial(1000, 'p');
    struct Case {
        int status;
        const char* reason;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    const Case cases[] = {
        {416, "Range Not Satisfiable", {{"Content-Range", "bytes */1000"}}},
        {404, "Not Found", {}},
        {500, "Internal Server Error", {}},
    };
    // Each round rewrites the partial file and removes any destination. A 416, 404 or 500 answer
    // to the resume must fail with RQFileManagementError, with the status in the description and
    // kept as the response status. The partial file must stay untouched, and no destination may
    // appear.
    for (const Case& c : cases) {
        std::ofstream(path("partial"), std::ios::binary) << partial;
        std::filesystem::remove(path("whole"));
        RawServer server([&](const RawRequest&) {
            return RawReply::bytes(fakesite::httpResponse(c.status, c.reason, c.headers, "<html>no such range</html>"));
        });
        auto r = resumingRequest(server);
        r->startSynchronous();
        ASSERT_TRUE(r->error()) << c.status;
        EXPECT_EQ(r->error()->code, RQFileManagementError);
        EXPECT_NE(r->error()->localizedDescription.find(std::to_string(c.status)), std::string::npos)
            << r->error()->localizedDescription;
        EXPECT_EQ(r->responseStatusCode(), c.status);
        EXPECT_EQ(readFile(path("partial")), partial) << c.status;
        EXPECT_FALSE(std::filesystem::exists(path("whole"))) << c.status;
    }
}

TEST_F(ResumeTest, AServerThatIgnoresTheRangeRestartsTheFile) {
    std::ofstream(path("partial"), std::ios::binary) << std::string(1000, 'p');
    // A full 200 answer that ignores the Range replaces the partial contents: the destination
    // holds only "complete body", without the 1000 'p' bytes.
    RawServer server([&](const RawRequest&) { return ok("complete body"); });
    auto r = resumingRequest(server);
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    EXPECT_EQ(readFile(path("whole")), "complete body");
}

// A challenge met by a resumed download, from the server or from the proxy:
// the attempt that answers it continues the same partial file, so the file
// that ends up in place holds the head kept from before as well.
TEST_F(ResumeTest, AResumeChallengedOnTheWayStillEndsWithTheWholeFile) {
    std::string whole;
    for (int i = 0; i < 3000; ++i)
        whole += static_cast<char>('a' + i % 26);
    const std::string partial = whole.substr(0, 1000);
    for (bool proxy : {false, true}) {
        SCOPED_TRACE(proxy ? "407 from the proxy" : "401 from the server");
        std::ofstream(path("partial"), std::ios::binary) << partial;
        std::filesystem::remove(path("whole"));
        // One server plays both origin and proxy. Without the basic value for ann and pw in
        // Authorization, or in Proxy-Authorization when proxying, it challenges with 401 or 407;
        // with it, it serves a 206 from the range start to byte 2999.
        RawServer server([&](const RawRequest& req) {
            const auto sent = req.header(proxy ? "Proxy-Authorization" : "Authorization");
            if (sent != net::HttpAuthentication::basicValue("ann", "pw")) {
                const int status = proxy ? 407 : 401;
                return RawReply::bytes(fakesite::httpResponse(
                    status, proxy ? "Proxy Authentication Required" : "Unauthorized",
                    {{proxy ? "Proxy-Authenticate" : "WWW-Authenticate", "Basic realm=\"gate\""}},
                    "<html>who are you</html>"));
            }
            const size_t from = rangeStart(req);
            return RawReply::bytes(fakesite::httpResponse(
                206, "Partial Content",
                {{"Content-Range", "bytes " + std::to_string(from) + "-2999/3000"}}, whole.substr(from)));
        });
        // In proxy mode the URL names another host, and the request goes to the server as its
        // proxy, so the 407 and the 206 both come through the proxy.
        auto r = RQHTTPRequest::requestWithURL(proxy ? "http://books.example/book.zip" : server.url("/book.zip"));
        r->setDownloadDestinationPath(path("whole"));
        r->setTemporaryFileDownloadPath(path("partial"));
        r->setAllowResumeForFileDownloads(true);
        if (proxy) {
            r->setProxyHost("127.0.0.1");
            r->setProxyPort(server.port());
            r->setProxyUsername("ann");
            r->setProxyPassword("pw");
        } else {
            r->setUsername("ann");
            r->setPassword("pw");
        }
        r->startSynchronous();
        ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
        // Each run makes two requests, the challenged one and the answered one, both asking from
        // 1000. With the result equal to whole, the challenge's HTML body was not kept in the
        // partial file.
        ASSERT_EQ(server.requestCount(), 2u);
        EXPECT_EQ(server.requests()[0].header("Range"), "bytes=1000-");
        EXPECT_EQ(server.requests()[1].header("Range"), "bytes=1000-");
        const std::string got = readFile(path("whole"));
        EXPECT_EQ(got.size(), whole.size());
        EXPECT_TRUE(got == whole);
    }
}

// A download ended half way, by the caller or by the time-out, leaves
// nothing of itself in the temporary folder, where nobody would ever look for
// it again, except the partial file of a resumable download, which the next
// try continues. The file inflated on the way never stays.
TEST_F(ResumeTest, ADownloadEndedHalfWayLeavesOnlyAResumablePartialFile) {
    auto clock = useManualClock();
    std::string whole;
    uint32_t seed = 7;
    // A linear congruential sequence fills 200000 bytes, keeping the top byte of each step.
    for (int i = 0; i < 200000; ++i) // barely compressible, so half the gzip is half the book
        whole += static_cast<char>((seed = seed * 1103515245u + 12345u) >> 24);
    const std::string gzipped = fakesite::gzipBytes(whole);
    struct Case {
        const char* name;
        bool resumable;
        bool inflateOnTheWay;
        bool byTimeOut;
    } cases[] = {
        {"cancelled", false, false, false},
        {"cancelled, resumable", true, false, false},
        {"cancelled, inflated on the way", false, true, false},
        {"cancelled, resumable, inflated on the way", true, true, false},
        {"timed out", false, false, true},
        {"timed out, resumable", true, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(path("partial"));
        const std::string body = c.inflateOnTheWay ? gzipped : whole;
        // Only the first 20000 bytes of the body are ever sent.
        const std::string sent = body.substr(0, 20000);
        std::vector<std::pair<std::string, std::string>> headers;
        if (c.inflateOnTheWay)
            headers.emplace_back("Content-Encoding", "gzip");
        // The head says more is coming; the rest never comes, and the
        // connection stays open.
        std::string head = fakesite::httpResponse(200, "OK", headers, body);
        // The head is built with the full body, so it announces the full length. Cutting that many
        // bytes off the end leaves just the head.
        head.resize(head.size() - body.size());
        RawServer server([&](const RawRequest&) { return RawReply::bytes(head + sent); });
        auto r = RQHTTPRequest::requestWithURL(server.url("/book.zip"));
        r->setDownloadDestinationPath(path("whole"));
        if (c.resumable) {
            r->setTemporaryFileDownloadPath(path("partial"));
            r->setAllowResumeForFileDownloads(true);
        }
        r->setShouldWaitToInflateCompressedResponses(!c.inflateOnTheWay);
        r->setTimeOutSeconds(10);
        bool failed = false;
        r->setFailedBlock([&] { failed = true; });
        r->startAsynchronous();
        // Once all 20000 sent bytes are read, the temporary files exist and hold everything that
        // will arrive.
        ASSERT_TRUE(pollFor([&] { return r->totalBytesRead() == sent.size(); }));
        std::string downloadFile, inflatedFile;
        // The temporary paths are read on the request thread through runAndWait, not on the test
        // thread.
        RQHTTPRequest::threadForRequest().runAndWait([&] {
            downloadFile = r->temporaryFileDownloadPath();
            inflatedFile = r->temporaryUncompressedDataDownloadPath();
        });
        ASSERT_FALSE(downloadFile.empty());
        ASSERT_TRUE(std::filesystem::exists(downloadFile));
        // A separate inflated file exists only when the response is inflated on the way.
        EXPECT_EQ(!inflatedFile.empty(), c.inflateOnTheWay);
        // 11 seconds passes the 10-second limit once due timers are fired; the other modes cancel
        // instead.
        if (c.byTimeOut) {
            clock->advance(11);
            serveDueNetworkTimers();
        } else {
            r->cancel();
        }
        ASSERT_TRUE(pollFor([&] { return failed && r->isFinished(); }));
        EXPECT_EQ(r->error()->code, c.byTimeOut ? RQRequestTimedOutErrorType : RQRequestCancelledErrorType);
        // A resumable download keeps its partial file with exactly the 20000 bytes sent, gzipped
        // or not. Otherwise that file must be gone; in every mode any inflated file and the
        // destination must be gone too.
        if (c.resumable) {
            EXPECT_EQ(readFile(downloadFile), sent);
        } else {
            EXPECT_FALSE(std::filesystem::exists(downloadFile)) << downloadFile;
            std::filesystem::remove(downloadFile); // not to litter the machine when the test fails
        }
        if (!inflatedFile.empty()) {
            EXPECT_FALSE(std::filesystem::exists(inflatedFile)) << inflatedFile;
            std::filesystem::remove(inflatedFile);
        }
        EXPECT_FALSE(std::filesystem::exists(path("whole")));
    }
}

namespace {
// Every path under a folder, relative to it, with the size of each file.
std::map<std::string, std::string> filesUnder(const std::filesystem::path& folder) {
    // Each value is "a folder" or a byte count, so comparing maps taken before and after catches
    // any file added, removed or resized.
    std::map<std::string, std::string> out;
    for (const auto& e : std::filesystem::recursive_directory_iterator(folder))
        out[std::filesystem::relative(e.path(), folder).string()] =
            e.is_directory() ? "a folder" : std::to_string(e.file_size()) + " bytes";
    return out;
}
} // namespace

// An answer that came whole but cannot be put where the caller looks (a
// folder with a file in it lies there, or the folder it goes in is gone)
// fails with code 8, and leaves nothing of itself: not its download file,
// a resumable one included (whole, it is nothing to resume), not the file
// inflated on the way, not one inflated beside the caller's; what lay in
// the caller's place stays as it was.
TEST_F(ResumeTest, AnAnswerThatCannotBePutInPlaceLeavesNothing) {
    const std::string plain(5000, 'b');
    const std::string gzipped = fakesite::gzipBytes(plain);
    RawServer server([&](const RawRequest& req) {
        if (req.target == "/book.gz")
            return ok(gzipped, {{"Content-Encoding", "gzip"}});
        return ok(plain);
    });
    const struct {
        const char* name;
        const char* target;
        bool resumable;
        bool inflateOnTheWay;
        // With the destination's folder missing, a gzip answer inflated at the end fails with
        // RQCompressionError, and the others with RQFileManagementError. With a folder in the
        // destination's place, every mode fails with RQFileManagementError.
        int codeFolderGone; // (inflated at its end, it fails making the file it inflates into)
    } modes[] = {
        {"plain", "/book.zip", false, false, RQFileManagementError},
        {"plain, resumable", "/book.zip", true, false, RQFileManagementError},
        {"gzip, inflated on the way", "/book.gz", false, true, RQFileManagementError},
        {"gzip, inflated at its end", "/book.gz", false, false, RQCompressionError},
    };
    for (bool aFolderThere : {true, false}) {
        for (const auto& m : modes) {
            SCOPED_TRACE(std::string(m.name) +
                         (aFolderThere ? ", a folder in the destination's place" : ", the destination's folder gone"));
            // Each mode and situation gets its own folder, so leftovers from one round cannot hide
            // in another's comparison.
            const std::filesystem::path folder = path(std::string(m.name) + (aFolderThere ? " there" : " gone"));
            std::filesystem::create_directories(folder);
            // Either the destination sits in a "gone" subfolder that is never created, or a real
            // folder holding a file named keep sits at the destination.
            std::string destination = (folder / "gone" / "whole").string();
            if (aFolderThere) {
                destination = (folder / "whole").string();
                std::filesystem::create_directories(destination);
                std::ofstream(destination + "/keep") << "kept";
            }
            // Taken before the request. Afterwards the folder must match it exactly: no partial or
            // inflated file left, and keep unchanged.
            const auto before = filesUnder(folder);
            auto r = RQHTTPRequest::requestWithURL(server.url(m.target));
            r->setDownloadDestinationPath(destination);
            r->setTemporaryFileDownloadPath((folder / "partial").string());
            r->setAllowResumeForFileDownloads(m.resumable);
            r->setShouldWaitToInflateCompressedResponses(!m.inflateOnTheWay);
            r->startSynchronous();
            ASSERT_TRUE(r->error()) << "put in place";
            EXPECT_EQ(r->error()->code, aFolderThere ? RQFileManagementError : m.codeFolderGone)
                << r->error()->localizedDescription;
            EXPECT_EQ(filesUnder(folder), before);
            if (aFolderThere) {
                EXPECT_EQ(readFile(destination + "/keep"), "kept");
            }
        }
    }
}

TEST_F(ResumeTest, AMoveThatFailsKeepsTheFileTheCallerHad) {
    // A destination on another file system than the body's temporary file:
    // the move fails (EXDEV), and what the caller kept there must survive it.
    const std::filesystem::path other = "/dev/shm";
    struct stat here{}, there{};
    // Skips unless stat reports a different st_dev for the test folder and /dev/shm, since only
    // then can the move fail.
    if (::stat(path("").c_str(), &here) != 0 || ::stat(other.c_str(), &there) != 0 || here.st_dev == there.st_dev)
        GTEST_SKIP() << "no second file system beside the test's folder";
    RawServer server([](const RawRequest&) { return ok(std::string(5000, 'b')); });
    // The process id in the name keeps concurrent test processes from sharing the file.
    const std::string destination = (other / ("pw-kept-" + std::to_string(::getpid()))).string();
    std::ofstream(destination) << "what the caller had";
    auto r = RQHTTPRequest::requestWithURL(server.url("/book.zip"));
    r->setDownloadDestinationPath(destination);
    r->setTemporaryFileDownloadPath(path("partial"));
    r->startSynchronous();
    // Read and removed before any assertion, so a failing assertion does not leave the file in
    // /dev/shm.
    const std::string kept = readFile(destination);
    std::filesystem::remove(destination);
    ASSERT_TRUE(r->error()) << "moved across file systems";
    EXPECT_EQ(r->error()->code, RQFileManagementError);
    EXPECT_EQ(kept, "what the caller had");
    // The temporary download file is removed even though the move failed.
    EXPECT_FALSE(std::filesystem::exists(path("partial")));
}

TEST_F(RequestTest, EverySelectorFieldSetIsCalledInsteadOfTheDelegatesOwnCall) {
    RawServer server([](const RawRequest& req) {
        if (req.target == "/a")
            return RawReply::bytes(fakesite::httpResponse(302, "Found", {{"Location", "/b"}}, ""));
        return ok("body");
    });
    auto delegate = std::make_shared<RecordingDelegate>();
    std::vector<std::string> heard;
    auto r = RQHTTPRequest::requestWithURL(server.url("/a"));
    r->setDelegate(delegate);
    // Each selector is called with the delegate and the request instead of the delegate's own
    // method. The redirect selector has to call redirectToURL itself for the request to go on.
    r->setDidStartSelector([&](RQHTTPRequestDelegate&, RQHTTPRequest&) { heard.push_back("start"); });
    r->setDidReceiveResponseHeadersSelector([&](RQHTTPRequestDelegate&, RQHTTPRequest&, const RQHeaderMap& h) {
        heard.push_back("headers " + h.begin()->first);
    });
    r->setWillRedirectSelector([&](RQHTTPRequestDelegate&, RQHTTPRequest& req, const std::string& url) {
        heard.push_back("redirect " + url.substr(url.rfind('/')));
        req.redirectToURL(url);
    });
    r->setDidReceiveDataSelector(
        [&](RQHTTPRequestDelegate&, RQHTTPRequest&, const std::string& bytes) { heard.push_back("data " + bytes); });
    r->setDidFinishSelector([&](RQHTTPRequestDelegate&, RQHTTPRequest&) { heard.push_back("finish"); });
    r->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return !heard.empty() && heard.back() == "finish"; }));
    // Expected order: start and headers for the 302, the redirect to /b, then start, headers, data
    // and finish for /b. The headers entry names the first key the map yields.
    EXPECT_EQ(heard, (std::vector<std::string>{"start", "headers Content-Length", "redirect /b", "start",
                                               "headers Content-Length", "data body", "finish"}));
    // With a data selector set, the body goes to it, and rawResponseData stays empty.
    EXPECT_EQ(r->rawResponseData(), ""); // the delegate took the body
    EXPECT_EQ(delegate->started + delegate->headers + delegate->finished, 0);
    EXPECT_TRUE(delegate->willRedirect.empty());

    // The second server closes without answering, so the request fails. The fail selector is
    // called, and the delegate's failed count stays 0.
    RawServer gone([](const RawRequest&) { return RawReply::bytes("", true); });
    auto f = RQHTTPRequest::requestWithURL(gone.url("/x"));
    f->setDelegate(delegate);
    bool failed = false;
    f->setDidFailSelector([&](RQHTTPRequestDelegate&, RQHTTPRequest&) { failed = true; });
    f->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return failed; }));
    EXPECT_EQ(delegate->failed, 0);
}

namespace {
// A request whose body cannot be prepared: the step throws.
struct ThrowingRequest : RQHTTPRequest {
    using RQHTTPRequest::RQHTTPRequest;
    // Throws during start, before anything is sent.
    void buildPostBody() override { throw std::runtime_error("no body today"); }
};
} // namespace

TEST_F(RequestTest, AnExceptionWhileStartingFailsOnlyThatRequestWithCodeTen) {
    RawServer server([](const RawRequest&) { return ok("fine"); });
    auto bad = std::make_shared<ThrowingRequest>(server.url("/bad"));
    bad->startSynchronous();
    // The exception becomes error code 10, with the type name as the description and what() as the
    // failure reason. It is also wrapped as an underlying error with code 10. The request counts
    // as complete, and the next request on the same network thread still succeeds.
    ASSERT_TRUE(bad->error());
    EXPECT_EQ(bad->error()->code, 10);
    EXPECT_EQ(bad->error()->localizedDescription, "std::runtime_error");
    EXPECT_EQ(bad->error()->failureReason, "no body today");
    ASSERT_TRUE(bad->error()->underlyingError);
    EXPECT_EQ(bad->error()->underlyingError->code, 10);
    EXPECT_TRUE(bad->complete());
    // The network thread goes on serving others.
    auto good = RQHTTPRequest::requestWithURL(server.url("/good"));
    good->startSynchronous();
    EXPECT_FALSE(good->error());
    EXPECT_EQ(good->responseString(), "fine");
}

// A block may hold the last reference to something only the main thread may
// destroy: a request that goes elsewhere drops its blocks on the main thread.
TEST_F(RequestTest, BlocksAreDroppedOnTheMainThreadWhereverTheRequestGoes) {
    // Records on destruction whether it ran on the main thread: 1 if so, 2 if not.
    struct Probe {
        std::atomic<int>* where; // 1 the main thread, 2 another
        ~Probe() { *where = core::RunLoop::isMainThread() ? 1 : 2; }
    };
    using Setter = std::function<void(RQHTTPRequest&, std::shared_ptr<Probe>)>;
    const std::pair<const char*, Setter> blocks[] = {
        {"completion", [](RQHTTPRequest& r, std::shared_ptr<Probe> p) { r.setCompletionBlock([p] {}); }},
        {"redirected", [](RQHTTPRequest& r, std::shared_ptr<Probe> p) { r.setRequestRedirectedBlock([p] {}); }},
    };
    for (const auto& [name, set] : blocks) {
        std::atomic<int> where = 0;
        // Port 1, and the request is never started, so only destroying the request lets the block
        // go.
        auto r = RQHTTPRequest::requestWithURL("http://127.0.0.1:1/");
        set(*r, std::make_shared<Probe>(Probe{&where}));
        where = 0; // the probe's first copy went as it was made
        // The last reference dies on a helper thread. Right after the join the probe must still
        // exist, and when it goes, it must go on the main thread.
        std::thread([r = std::move(r)]() mutable { r.reset(); }).join();
        EXPECT_EQ(where, 0) << name;
        ASSERT_TRUE(waitFor([&] { return where != 0; })) << name;
        EXPECT_EQ(where, 1) << name;
    }
}

TEST(UserAgentRule, NameAndVersionFromTheApplication) {
    struct Case {
        RQApplicationInfo app;
        std::optional<std::string> expected;
    };
    // The display name, when non-empty, replaces the name. The third entry follows it, then " rv:"
    // and the fourth when they differ; the fourth stands alone when the third is missing.
    // Architecture, system, version and locale go in parentheses. With both names empty, no user
    // agent is produced.
    const Case cases[] = {
        {{"Reader", "", "1.4", "1.4"}, "Reader 1.4 (arm64; Linux 6.1; zh_CN)"},
        {{"Reader", "", "1.4", "27"}, "Reader 1.4 rv:27 (arm64; Linux 6.1; zh_CN)"},
        {{"Reader", "", std::nullopt, "27"}, "Reader 27 (arm64; Linux 6.1; zh_CN)"},
        {{"Reader", "Shown", "2.0", std::nullopt}, "Shown 2.0 (arm64; Linux 6.1; zh_CN)"},
        {{"", "", "1.0", "1.0"}, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RQHTTPRequest::userAgentForApplication(c.app, "arm64", "Linux", "6.1", "zh_CN"), c.expected)
            << c.app.name << "/" << c.app.displayName;
}

TEST(ClientIdentity, SetClearedAndCarriedByACopy) {
    auto r = RQHTTPRequest::requestWithURL("https://127.0.0.1/x");
    EXPECT_FALSE(r->clientCertificateIdentity());
    r->setClientCertificateIdentity(RQClientCertificateIdentity{"client.pem", "client.key"});
    // copy() carries the identity, both files included; setting nullopt then clears it on the
    // original.
    auto copied = r->copy()->clientCertificateIdentity();
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->certificateFile, "client.pem");
    EXPECT_EQ(copied->keyFile, "client.key");
    r->setClientCertificateIdentity(std::nullopt);
    EXPECT_FALSE(r->clientCertificateIdentity());
}

// Blocks may hold what only the main thread may destroy: clearing them from
// another thread lets them go on the main thread, the redirect block too.
TEST_F(RequestTest, ClearedBlocksAreLetGoOnTheMainThread) {
    // Counts destructions, and how many of them ran on the main thread.
    struct Held {
        Held(std::atomic<int>* m, std::atomic<int>* g) : onMain(m), gone(g) {}
        std::atomic<int>* onMain;
        std::atomic<int>* gone;
        ~Held() {
            *onMain += core::RunLoop::isMainThread() ? 1 : 0;
            ++*gone;
        }
    };
    std::atomic<int> onMain = 0, gone = 0;
    auto r = RQHTTPRequest::requestWithURL("http://127.0.0.1:9/never");
    {
        auto a = std::make_shared<Held>(&onMain, &gone);
        auto b = std::make_shared<Held>(&onMain, &gone);
        r->setCompletionBlock([a] {});
        r->setRequestRedirectedBlock([b] {});
    }
    // The blocks are cleared from a helper thread, yet both Held objects must be destroyed on the
    // main thread, so onMain reaches 2.
    std::thread([&] { r->clearDelegatesAndCancel(); }).join();
    ASSERT_TRUE(pollFor([&] { return gone.load() == 2; }));
    EXPECT_EQ(onMain.load(), 2);
}

// Only a change of method looks at the body: setting the method a request
// already has leaves its connection choice alone.
TEST(RequestMethod, OnlyAChangeDecidesOnPooledConnections) {
    auto r = RQHTTPRequest::requestWithURL("http://127.0.0.1/m");
    r->appendPostData("body");
    // GET is already the method, so nothing changes and persistent connections stay on despite the
    // body. Changing to DELETE with the body turns them off.
    r->setRequestMethod("GET");
    EXPECT_TRUE(r->shouldAttemptPersistentConnection());
    r->setRequestMethod("DELETE");
    EXPECT_FALSE(r->shouldAttemptPersistentConnection()); // a body goes with it
}
