/*
 * Unit tests for the HTTP helper layer, run without a server: number parsing, hex, base64 and
 * digest encoding, ranges, request heads, query, date and chunk helpers, authorization fields and
 * nonces, data, file and redirect responses, WebSocket request checks, failure logging, and the
 * asynchronous file response. File tests work in a directory made with mkdtemp and remove it at
 * the end. The asynchronous tests poll with waitUntilDue, because reads and source cancels run on
 * dispatch queues. They compare DispatchSource::liveSourceCount before and after, which shows the
 * read source opening on setOffset and closing after connectionDidClose.
 */
#include "transfer/http/HTTPAsyncFileResponse.h"
#include "transfer/http/HTTPAuthenticationRequest.h"
#include "transfer/http/HTTPConfig.h"
#include "transfer/http/HTTPConnection.h"
#include "transfer/http/HTTPDataResponse.h"
#include "transfer/http/HTTPFileResponse.h"
#include "transfer/http/HTTPMessage.h"
#include "transfer/http/HTTPRedirectResponse.h"
#include "transfer/http/WSData.h"
#include "transfer/http/WSNumber.h"
#include "transfer/http/WSRange.h"
#include "transfer/http/WebSocket.h"

#include "platform/core/DispatchSource.h"
#include "platform/core/RandomId.h"
#include "transfer/log/WSAbstractLogger.h"
#include "transfer/log/WSLog.h"
#include "support/Patience.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <thread>
#include <vector>
#include <filesystem>
#include <fstream>

using namespace pw;
namespace fs = std::filesystem;

// Each row gives the input, the expected return and the value written. Trailing text after the
// digits is ignored ("12abc" gives 12). One past UINT64_MAX fails and clamps to UINT64_MAX. "-1"
// succeeds and wraps to UINT64_MAX.
TEST(WSNumber, ParsesLikeTheStandardConversion) {
    struct Case {
        std::optional<std::string> text;
        bool ok;
        uint64_t value;
    } cases[] = {
        {"1024", true, 1024}, {" 7", true, 7},   {"12abc", true, 12},      {"18446744073709551616", false, UINT64_MAX},
        {"", false, 0},       {"abc", false, 0}, {std::nullopt, false, 0}, {"-1", true, UINT64_MAX},
    };
    for (auto& c : cases) {
        // The sentinel 99 shows that the parser writes the value even when it fails, as 0 for
        // empty, non-digit and absent text.
        uint64_t v = 99;
        EXPECT_EQ(WSNumber::parseStringIntoUInt64(c.text, &v), c.ok) << c.text.value_or("(none)");
        EXPECT_EQ(v, c.value) << c.text.value_or("(none)");
    }
    int32_t i32 = 0;
    // 3000000000 is above INT32_MAX (2147483647), so the call fails and the out value clamps to
    // the limit.
    EXPECT_FALSE(WSNumber::parseStringIntoNSInteger(std::string("3000000000"), &i32));
    EXPECT_EQ(i32, INT32_MAX);
    // The 32-bit parsers: past the type's range (even past 64 bits) is an
    // error with the type's limit; "-n" wraps in 32 bits.
    struct Case32 {
        const char* text;
        bool ok;
        int64_t value;
    };
    // "-2147483649" is one below INT32_MIN, so it fails and clamps there. " +12x" shows that a
    // leading space and plus sign are accepted and trailing text is dropped.
    const Case32 signedCases[] = {
        {"-2147483648", true, INT32_MIN},           {"2147483647", true, INT32_MAX},
        {"-2147483649", false, INT32_MIN},          {"99999999999999999999", false, INT32_MAX},
        {"-99999999999999999999", false, INT32_MIN}, {" +12x", true, 12},
    };
    for (auto& c : signedCases) {
        int32_t got = 7;
        EXPECT_EQ(WSNumber::parseStringIntoNSInteger(std::string(c.text), &got), c.ok) << c.text;
        EXPECT_EQ(got, c.value) << c.text;
    }
    // Negation wraps modulo 2^32: "-4294967295" gives 2^32 - 4294967295 = 1. "-4294967296" has a
    // magnitude past 32 bits, so it fails with UINT32_MAX.
    const Case32 unsignedCases[] = {
        {"4294967295", true, UINT32_MAX},          {"4294967296", false, UINT32_MAX},
        {"18446744073709551616", false, UINT32_MAX}, {"-1", true, UINT32_MAX},
        {"-4294967295", true, 1},                  {"-4294967296", false, UINT32_MAX},
        {"abc", false, 0},
    };
    for (auto& c : unsignedCases) {
        uint32_t got = 7;
        EXPECT_EQ(WSNumber::parseStringIntoNSUInteger(std::string(c.text), &got), c.ok) << c.text;
        // Case32 holds values as int64_t, so the expected value is cast back to uint32_t before
        // comparing.
        EXPECT_EQ(got, static_cast<uint32_t>(c.value)) << c.text;
    }
    int64_t i64 = 0;
    EXPECT_TRUE(WSNumber::parseStringIntoSInt64(std::string("-42"), &i64));
    EXPECT_EQ(i64, -42);
    // The strict form used for protocol fields.
    uint64_t v = 0;
    // The strict parser accepts leading zeros but refuses whitespace, signs, trailing text, empty
    // input and overflow.
    EXPECT_TRUE(WSNumber::parseDigitsIntoUInt64("0012", &v));
    EXPECT_EQ(v, 12u);
    for (const char* bad : {"", " 1", "1 ", "+1", "-1", "1x", "18446744073709551616"})
        EXPECT_FALSE(WSNumber::parseDigitsIntoUInt64(bad, &v)) << bad;
}

TEST(WSData, HexBase64AndDigests) {
    // Each byte becomes two lowercase hex digits. The explicit length 2 keeps the leading NUL byte
    // in the input.
    EXPECT_EQ(WSData::hexStringValue(std::string("\x00\xAB", 2)), "00ab");
    struct Case {
        const char* in;
        const char* out;
    } decodes[] = {{"QUJD", "ABC"}, {"QUI=", "AB"},    {"QQ==", "A"},
                   {"QUI", ""},     {"QU\nJD", "ABC"}, {"QUJD=QUJD", "ABC"}};
    // Unpadded "QUI" decodes to nothing. A newline inside the text is skipped. Anything after the
    // first '=' is ignored.
    for (auto& c : decodes)
        EXPECT_EQ(WSData::base64Decoded(c.in), c.out) << c.in;
    // Lengths 0 to 4 cover zero, one and two padding characters in the round trip.
    for (std::string s : {"", "A", "AB", "ABC", "ABCD", "hello world!"})
        EXPECT_EQ(WSData::base64Decoded(WSData::base64Encoded(s)), s);
    EXPECT_EQ(WSData::base64Encoded("AB"), "QUI=");
    // These are the standard test vectors for MD5 of the empty string and SHA-1 of "abc".
    EXPECT_EQ(WSData::hexStringValue(WSData::md5Digest("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(WSData::hexStringValue(WSData::sha1Digest("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
}

TEST(WSRange, IntersectsAndOrders) {
    // A WSRange is {location, length}: {0,10} meets {5,10} over 5..10, giving {5,5}. Ranges that
    // only touch give an empty range at the meeting point, {5,0}. Disjoint ranges give {0,0}.
    EXPECT_EQ(WSIntersectionRange({0, 10}, {5, 10}), (WSRange{5, 5}));
    EXPECT_EQ(WSIntersectionRange({0, 5}, {5, 5}), (WSRange{5, 0}));
    EXPECT_EQ(WSIntersectionRange({0, 4}, {5, 5}), (WSRange{0, 0}));
    // Ranges order by location first (1 < 2 gives -1). At equal locations the longer one is
    // greater (5 > 1 gives 1).
    EXPECT_EQ((WSRange{1, 5}).wsrangeCompare({2, 1}), -1);
    EXPECT_EQ((WSRange{2, 5}).wsrangeCompare({2, 1}), 1);
    // Boxed and unboxed whole, to the top bit.
    const WSRange big{UINT64_MAX - 5, 5};
    // Boxing and unboxing keeps a location near UINT64_MAX intact. A Value holding something else
    // unboxes to {0,0}.
    EXPECT_EQ(WSRange::wsrangeValue(WSRange::valueWithWSRange(big)), big);
    EXPECT_EQ(WSRange::wsrangeValue(core::Value("not a range")), (WSRange{0, 0}));
    EXPECT_EQ((WSRange{2, 1}).wsrangeCompare({2, 1}), 0);
}

TEST(HTTPMessage, ParsesHeadsAndRefusesWhatIsNotOne) {
    auto m = HTTPMessage::emptyRequest();
    // The head is fed one line at a time. It only counts as complete after the blank line.
    EXPECT_TRUE(m.appendData("GET /a?b=1 HTTP/1.1\r\n"));
    EXPECT_TRUE(m.appendData("Content-Length: 12\r\n"));
    EXPECT_FALSE(m.isHeaderComplete());
    EXPECT_TRUE(m.appendData("\r\n"));
    EXPECT_TRUE(m.isHeaderComplete());
    EXPECT_EQ(m.method(), "GET");
    EXPECT_EQ(m.url(), "/a?b=1");
    EXPECT_EQ(m.version(), "HTTP/1.1");
    // Header names match without regard to case.
    EXPECT_EQ(m.headerField("content-length"), "12");
    EXPECT_FALSE(m.headerField("Host").has_value());
    // Refused request lines: too few parts, a bad version, a control byte in the method, and an
    // extra space-separated token.
    for (const char* bad :
         {"GET\r\n", "GET /a\r\n", "GET /a HTTP/x\r\n", "G\x01T /a HTTP/1.1\r\n", "GET /a b HTTP/1.1\r\n"}) {
        auto r = HTTPMessage::emptyRequest();
        EXPECT_FALSE(r.appendData(bad)) << bad;
    }
    auto folded = HTTPMessage::emptyRequest();
    EXPECT_TRUE(folded.appendData("GET / HTTP/1.1\r\n"));
    // A line beginning with whitespace, an obsolete folded continuation, is refused.
    EXPECT_FALSE(folded.appendData(" folded\r\n"));

    auto resp = HTTPMessage::response(404);
    resp.setHeaderField("Content-Length", "0");
    resp.setHeaderField("content-length", "1"); // replaces, whatever the case
    // The reason phrase comes from the status code, and only the replacing Content-Length is
    // written.
    EXPECT_EQ(resp.messageData(), "HTTP/1.1 404 Not Found\r\nContent-Length: 1\r\n\r\n");
    EXPECT_EQ(HTTPMessage::response(206).messageData().substr(0, 28), "HTTP/1.1 206 Partial Content");
}

TEST(HTTPConnectionHelpers, QueryParametersDatesAndChunkLines) {
    // A repeated key keeps its last value. Empty pairs, pairs without '=' and empty keys are
    // dropped, leaving a, e, sp and bad. Percent escapes are decoded while '+' stays literal.
    auto params = HTTPConnection::parseParams("a=1&a=2&e=&&noeq&=x&sp=%E4%B8%AD+b&bad=%FF");
    EXPECT_EQ(params.size(), 4u);
    EXPECT_EQ(params["a"], "2");
    EXPECT_EQ(params["e"], "");
    EXPECT_EQ(params["sp"], "\xE4\xB8\xAD+b");
    EXPECT_FALSE(params["bad"].has_value()); // not UTF-8: stored as nothing
    // Within a second, across seconds, and back to an earlier one: the text
    // made once for a second never stands for another.
    const std::pair<double, const char*> dates[] = {
        {1796800427, "Wed, 09 Dec 2026 07:13:47 GMT"},   {1796800427.9, "Wed, 09 Dec 2026 07:13:47 GMT"},
        {1796800428.2, "Wed, 09 Dec 2026 07:13:48 GMT"}, {1796800427.5, "Wed, 09 Dec 2026 07:13:47 GMT"},
        {0, "Thu, 01 Jan 1970 00:00:00 GMT"},            {1796886827, "Thu, 10 Dec 2026 07:13:47 GMT"},
    };
    // Fractional seconds are truncated. The 0 row and the row 86400 seconds later check the epoch
    // and a day's rollover.
    for (const auto& [seconds, text] : dates)
        EXPECT_EQ(HTTPConnection::dateAsString(seconds), text) << seconds;
    // 40000 is 0x9c40 in hex, written lowercase and followed by CRLF.
    EXPECT_EQ(HTTPConnection::chunkedTransferSizeLineForLength(40000), "9c40\r\n");
    // The footer first ends the last chunk's data with CRLF, then writes the zero-size chunk and
    // the final blank line.
    EXPECT_EQ(HTTPConnection::chunkedTransferFooter(), "\r\n0\r\n\r\n");
    // "." and ".." are resolved, the trailing slash is dropped, and ".." at the root stays at the
    // root.
    EXPECT_EQ(HTTPConfig::standardizePath("/a/./b/../c/"), "/a/c");
    EXPECT_EQ(HTTPConfig::standardizePath("/../a"), "/a");
    auto queue = core::DispatchQueue::create("q");
    // The document root is standardized only when a queue is given. Without one it stays as
    // written.
    EXPECT_EQ(HTTPConfig(nullptr, "/a/./b/../c/", queue).documentRoot(), "/a/c");
    EXPECT_EQ(HTTPConfig(nullptr, "/a/./b/../c/", queue).queue(), queue);
    EXPECT_EQ(HTTPConfig(nullptr, "/a/./b/../c/").documentRoot(), "/a/./b/../c/"); // as given
    EXPECT_EQ(HTTPConfig(nullptr, "/a").queue(), nullptr);
    auto id = core::RandomId::uuidString();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    // 36 characters with a dash at index 8 and no lowercase hex letters, so the letters are
    // uppercase.
    EXPECT_EQ(id.find_first_of("abcdef"), std::string::npos);
}

TEST(HTTPAuthentication, ParsesAuthorizationFieldsByExactParameterNames) {
    auto req = HTTPMessage::emptyRequest();
    req.appendData("GET / HTTP/1.1\r\nAuthorization: Digest username=\"a\", cnonce=\"C\", nonce=\"N\", uri=\"/\", "
                   "qop=auth, nc=00000001, response=\"R\"\r\n\r\n");
    // Parameters are read by exact name, so "cnonce" never satisfies a lookup for "nonce". An
    // absent realm stays unset.
    HTTPAuthenticationRequest auth(req);
    EXPECT_TRUE(auth.isDigest());
    EXPECT_EQ(auth.nonce(), "N");
    EXPECT_EQ(auth.cnonce(), "C");
    EXPECT_EQ(auth.nc(), "00000001");
    EXPECT_EQ(auth.qop(), "auth");
    EXPECT_EQ(auth.response(), "R");
    EXPECT_FALSE(auth.realm().has_value());
    // Only cnonce present: no nonce is found inside it.
    EXPECT_FALSE(HTTPAuthenticationRequest::quotedSubHeaderFieldValue("nonce", "cnonce=\"C\"").has_value());
    EXPECT_EQ(HTTPAuthenticationRequest::nonquotedSubHeaderFieldValue("nc", "nc=1"), "1");
    // An unquoted value followed by a space and more text is refused.
    EXPECT_FALSE(HTTPAuthenticationRequest::nonquotedSubHeaderFieldValue("nc", "nc=1 x").has_value());

    auto basic = HTTPMessage::emptyRequest();
    basic.appendData("GET / HTTP/1.1\r\nAuthorization: Basic\r\n\r\n");
    HTTPAuthenticationRequest none(basic);
    // A scheme word with no credentials counts as neither Basic nor Digest.
    EXPECT_FALSE(none.isBasic());
    EXPECT_FALSE(none.isDigest());

    // generateNonce records each nonce in a shared recent set, which isRecentNonce checks and
    // removeRecentNonce clears.
    EXPECT_TRUE(HTTPConnection::isRecentNonce(HTTPConnection::generateNonce()));
    EXPECT_FALSE(HTTPConnection::isRecentNonce("never-issued"));
    auto taken = HTTPConnection::generateNonce();
    HTTPConnection::removeRecentNonce(taken);
    EXPECT_FALSE(HTTPConnection::isRecentNonce(taken));
}

TEST(HTTPResponses, DataFileAndRedirect) {
    HTTPDataResponse data("0123456789");
    // Each read advances an internal offset. The third asks for 4 bytes but gets the last 2, after
    // which the response is done.
    EXPECT_EQ(data.readDataOfLength(4), "0123");
    EXPECT_EQ(data.readDataOfLength(4), "4567");
    EXPECT_EQ(data.readDataOfLength(4), "89");
    EXPECT_TRUE(data.isDone());

    char tmpl[] = "/tmp/pw-resp-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    std::string thousand(1000, 'x');
    // The repeating alphabet pattern makes a wrong offset show up in the comparison.
    for (size_t i = 0; i < thousand.size(); ++i)
        thousand[i] = static_cast<char>('a' + i % 26);
    std::ofstream(dir / "f.bin") << thousand;
    std::ofstream(dir / "empty").flush();
    auto file = HTTPFileResponse::create((dir / "f.bin").string(), {});
    ASSERT_TRUE(file);
    EXPECT_EQ(file->contentLength(), 1000u);
    file->setOffset(100);
    // After setOffset(100), an oversized request returns just the remaining 900 bytes.
    EXPECT_EQ(file->readDataOfLength(2000), thousand.substr(100));
    EXPECT_TRUE(file->isDone());
    auto empty = HTTPFileResponse::create((dir / "empty").string(), {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->contentLength(), 0u);
    // An empty file is done before any read.
    EXPECT_TRUE(empty->isDone());
    EXPECT_FALSE(HTTPFileResponse::create((dir / "missing").string(), {}));
    EXPECT_FALSE(HTTPFileResponse::create(std::nullopt, {}));
    // A file deleted after the response was made: the read gives up.
    auto gone = HTTPFileResponse::create((dir / "f.bin").string(), {});
    fs::remove(dir / "f.bin");
    // Reading a file removed from under the response returns nothing and never reaches done.
    EXPECT_EQ(gone->readDataOfLength(10), "");
    EXPECT_FALSE(gone->isDone());
    fs::remove_all(dir);

    HTTPRedirectResponse redirect("/upload");
    // A redirect is a 302 with only a Location header and no body, so it is done from the start.
    EXPECT_EQ(redirect.status(), 302);
    EXPECT_EQ(redirect.httpHeaders(), (std::vector<std::pair<std::string, std::string>>{{"Location", "/upload"}}));
    EXPECT_TRUE(redirect.isDone());
}

TEST(WebSocket, RecognisesUpgradeRequestsAndProcessesKeys) {
    auto req = HTTPMessage::emptyRequest();
    req.appendData("GET /ws HTTP/1.1\r\nUpgrade: websocket\r\nConnection: upgrade\r\n\r\n");
    EXPECT_TRUE(WebSocket::isWebSocketRequest(req));
    EXPECT_FALSE(WebSocket::isVersion76Request(req));
    auto plain = HTTPMessage::emptyRequest();
    plain.appendData("GET / HTTP/1.1\r\nConnection: upgrade\r\n\r\n");
    EXPECT_FALSE(WebSocket::isWebSocketRequest(plain));
    // The digits "123" divided by the two spaces give 61 (0x3D), written as four big-endian bytes.
    // A key with no spaces gives four zero bytes.
    EXPECT_EQ(WebSocket::processKey("1 2 3"), std::string("\x00\x00\x00\x3D", 4));
    EXPECT_EQ(WebSocket::processKey("12"), std::string(4, '\0'));
    // No request, no WebSocket.
    EXPECT_FALSE(WebSocket::create(std::nullopt, nullptr));
}

namespace {
// Log messages arrive on the logging queue while the test thread reads lines later, so the vector
// is guarded.
struct CollectingLogger : WSAbstractLogger {
    std::mutex mutex;
    std::vector<std::string> lines;
    void logMessage(const WSLogMessage& m) override {
        std::lock_guard lock(mutex);
        lines.push_back(m.logMsg());
    }
};
} // namespace

TEST(HTTPResponses, FileResponsesThatCannotBeMadeWarnWithTheirUnitsName) {
    auto logger = std::make_shared<CollectingLogger>();
    WSLog::addLogger(logger);
    const std::string missing = "/tmp/pw-no-such-file-here.bin";
    EXPECT_FALSE(HTTPFileResponse::create(std::nullopt, {}));
    EXPECT_FALSE(HTTPFileResponse::create(missing, {}));
    EXPECT_FALSE(HTTPAsyncFileResponse::create(std::nullopt, {}));
    EXPECT_FALSE(HTTPAsyncFileResponse::create(missing, {}));
    // The flush and sync wait until queued messages reach the logger. The sync after removal lets
    // any call still in flight finish before lines is read.
    WSLog::flushLog();
    WSLog::loggingQueue()->sync([] {});
    WSLog::removeLogger(logger);
    WSLog::loggingQueue()->sync([] {});
    const std::vector<std::string> expected = {
        "HTTPFileResponse: Init failed - Nil filePath",
        "HTTPFileResponse: Init failed - Unable to get file attributes. filePath: " + missing,
        "HTTPAsyncFileResponse: Init failed - Nil filePath",
        "HTTPAsyncFileResponse: Init failed - Unable to get file attributes. filePath: " + missing,
    };
    std::lock_guard lock(logger->mutex);
    EXPECT_EQ(logger->lines, expected);
}

TEST(HTTPResponses, AsyncFileReadsThroughAReadSourceThatEndsWithTheConnection) {
    char tmpl[] = "/tmp/pw-async-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    std::string content(5000, 'q');
    content[4999] = 'z';
    std::ofstream(dir / "f.bin", std::ios::binary) << content;
    // Taking the count first keeps the check independent of sources made by other tests.
    const int before = core::DispatchSource::liveSourceCount();
    auto response = HTTPAsyncFileResponse::create((dir / "f.bin").string(), {});
    ASSERT_TRUE(response);
    EXPECT_EQ(core::DispatchSource::liveSourceCount(), before); // not opened yet
    // Setting the offset opens the read source.
    response->setOffset(1000);
    EXPECT_EQ(core::DispatchSource::liveSourceCount(), before + 1);
    std::string got;
    // The reads and the source's cancel run on dispatch queues, which a busy
    // machine may keep waiting for seconds.
    pw::test::waitUntilDue([&] {
        // Each poll appends whatever is buffered. 5000 - 1000 = 4000 bytes are expected, and the
        // final 'z' proves the last byte arrived.
        got += response->readDataOfLength(1500);
        return got.size() >= 4000;
    });
    EXPECT_EQ(got, content.substr(1000));
    EXPECT_TRUE(response->isDone());
    // Closing cancels the read source asynchronously, so the count is polled until it falls back.
    response->connectionDidClose();
    pw::test::waitUntilDue([&] { return core::DispatchSource::liveSourceCount() <= before; });
    EXPECT_EQ(core::DispatchSource::liveSourceCount(), before);
    fs::remove_all(dir);
}

namespace {
// Lets a test deliver a read event late, as the read source may when a resume
// from the connection's queue races with a read that already ran.
struct LateEventFileResponse : HTTPAsyncFileResponse {
    // The connection is left empty, since these reads need none.
    LateEventFileResponse(std::string path, uint64_t length) : HTTPAsyncFileResponse(std::move(path), length, {}) {}
    bool dataWaiting() {
        std::lock_guard lock(m_mutex);
        // m_data, guarded by m_mutex, holds bytes read from the file that no caller has taken yet.
        return m_data && !m_data->empty();
    }
    void deliverLateEvent() {
        // Runs readOnQueue synchronously on the read queue, as if a second event had fired.
        m_readQueue->sync([this] { readOnQueue(); });
    }
};
} // namespace

TEST(HTTPResponses, AReadEventArrivingBeforeTheLastReadIsTakenLosesNothing) {
    char tmpl[] = "/tmp/pw-async-XXXXXX";
    fs::path dir = ::mkdtemp(tmpl);
    std::string content;
    for (int i = 0; i < 4000; ++i)
        content += static_cast<char>('a' + i % 26);
    std::ofstream(dir / "f.bin", std::ios::binary) << content;
    auto response = std::make_shared<LateEventFileResponse>((dir / "f.bin").string(), content.size());
    response->setOffset(0);
    // The first read finds nothing buffered yet; it only starts the source.
    EXPECT_EQ(response->readDataOfLength(1500), "");
    // Waiting for buffered data means the late event arrives while bytes are still untaken.
    ASSERT_TRUE(pw::test::waitUntilDue([&] { return response->dataWaiting(); }));
    response->deliverLateEvent();
    std::string got;
    pw::test::waitUntilDue([&] {
        got += response->readDataOfLength(1500);
        return got.size() >= content.size();
    });
    // All 4000 bytes come back in order, with none lost or repeated by the extra event.
    EXPECT_EQ(got, content);
    EXPECT_TRUE(response->isDone());
    response->connectionDidClose();
    fs::remove_all(dir);
}
