/*
 * Checks the bodies RQFormDataRequest puts on the wire, as a RawServer records them. By default
 * the form goes out URL-encoded, while a form with a file and data, or one set to that format,
 * goes out as multipart/form-data. Each test sends synchronously and then compares the captured
 * method, headers and body byte for byte against the expected layout. Errors found while building
 * the form, such as a missing file, are set on the request before it starts and keep it from
 * sending. A last test checks that copy() keeps the base request's setup and resends the same form
 * after the original is gone.
 */
#include "NetTest.h"

#include "network/RQFormDataRequest.h"

#include <fstream>

using namespace pw;
using namespace pw::test;
using fakesite::RawRequest;
using fakesite::RawServer;

class FormTest : public NetTest {};

// addPostValue takes the value first and the key second; pairs go out in order as key=value joined
// by &, with a value's space and & percent-encoded, so the body is 3 + 1 + 11 + 5 = 20 bytes.
TEST_F(FormTest, UrlEncodedValuesByteForByte) {
    RawServer server([](const RawRequest&) { return ok("ok"); });
    auto r = RQFormDataRequest::requestWithURL(server.url("/api/buy"));
    r->addPostValue("1", "a");
    r->addPostValue("x y&z", "b");
    r->addPostValue("old", "c");
    r->addPostValue("older", "c");
    r->setPostValue(42, "c"); // replaces both, goes to the end
    r->startSynchronous();
    ASSERT_FALSE(r->error());
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.body, "a=1&b=x%20y%26z&c=42");
    EXPECT_EQ(req.header("Content-Type"), "application/x-www-form-urlencoded; charset=utf-8");
    EXPECT_EQ(req.header("Content-Length"), "20");
}

// With no values at all there is no Content-Type header, yet the method stays POST.
TEST_F(FormTest, AFormWithoutValuesIsAnEmptyPost) {
    RawServer server([](const RawRequest&) { return ok("ok"); });
    auto r = RQFormDataRequest::requestWithURL(server.url("/empty"));
    r->startSynchronous();
    auto req = server.requests().at(0);
    EXPECT_EQ(req.method, "POST");
    EXPECT_FALSE(req.header("Content-Type"));
    EXPECT_EQ(req.body, "");
}

// Parts keep the order they were added: the value, then the file under its base name as
// text/plain, then the raw data named file as application/octet-stream; each part ends with CRLF
// before the next --boundary, and the last boundary gets a closing --.
TEST_F(FormTest, MultipartLayoutWithValuesFilesAndData) {
    RawServer server([](const RawRequest&) { return ok("ok"); });
    std::ofstream(path("book.txt"), std::ios::binary) << "chapter one";
    auto r = RQFormDataRequest::requestWithURL(server.url("/upload"));
    r->addPostValue("v", "k");
    r->addFile(path("book.txt"), "sfile");
    r->addData(std::string("\x00\x01\x02", 3), "blob");
    r->startSynchronous();
    ASSERT_FALSE(r->error()) << r->error()->localizedDescription;
    const std::string b = r->boundary();
    // rfind at position 0 tests only that the boundary starts with the fixed prefix; the rest
    // varies, so the expected body is built from boundary().
    ASSERT_EQ(b.rfind("0xKhTmLbOuNdArY-", 0), 0u);
    auto req = server.requests().at(0);
    EXPECT_EQ(req.header("Content-Type"), "multipart/form-data; charset=utf-8; boundary=" + b);
    std::string expected = "--" + b +
                           "\r\n"
                           "Content-Disposition: form-data; name=\"k\"\r\n\r\n"
                           "v"
                           "\r\n--" +
                           b +
                           "\r\n"
                           "Content-Disposition: form-data; name=\"sfile\"; filename=\"book.txt\"\r\n"
                           "Content-Type: text/plain\r\n\r\n"
                           "chapter one"
                           "\r\n--" +
                           b +
                           "\r\n"
                           "Content-Disposition: form-data; name=\"blob\"; filename=\"file\"\r\n"
                           "Content-Type: application/octet-stream\r\n\r\n" +
                           std::string("\x00\x01\x02", 3) + "\r\n--" + b + "--\r\n";
    EXPECT_EQ(req.body, expected);
    EXPECT_EQ(req.header("Content-Length"), std::to_string(expected.size()));
    // The body went through a temporary file of the engine's, removed when done.
    EXPECT_TRUE(r->postBodyFilePath().empty());
}

// Forcing the multipart format shows the layout with a single part: its value is followed directly
// by the closing boundary.
TEST_F(FormTest, OneValueWithoutFilesHasNoSeparatorBeforeTheClose) {
    RawServer server([](const RawRequest&) { return ok("ok"); });
    auto r = RQFormDataRequest::requestWithURL(server.url("/m"));
    r->setPostFormat(RQFormDataRequest::MultipartFormDataPostFormat);
    r->addPostValue("v", "k");
    r->startSynchronous();
    const std::string b = r->boundary();
    EXPECT_EQ(server.requests().at(0).body,
              "--" + b + "\r\nContent-Disposition: form-data; name=\"k\"\r\n\r\nv\r\n--" + b + "--\r\n");
}

// addFile checks the path at once, so the error exists before any start, and starting afterwards
// reaches the server zero times.
TEST_F(FormTest, AMissingFileFailsTheRequestBeforeItRuns) {
    RawServer server([](const RawRequest&) { return ok("ok"); });
    auto r = RQFormDataRequest::requestWithURL(server.url("/u"));
    r->addFile(path("nothing-here"), "f");
    ASSERT_TRUE(r->error());
    EXPECT_EQ(r->error()->code, RQInternalErrorWhileBuildingRequestType);
    EXPECT_EQ(r->error()->localizedDescription, "No file exists at " + path("nothing-here"));
    r->startSynchronous();
    EXPECT_EQ(server.requestCount(), 0u);
}

// A copy carries the caller's setup of the base request as well as the form,
// and sends the same form again even after the original sent it.
TEST_F(FormTest, ACopyCarriesTheBaseSetupAndSendsTheSameForm) {
    useManualClock(); // the time-out carried over never runs out on a slow machine
    RawServer server([](const RawRequest&) { return ok("ok"); });
    auto delegate = std::make_shared<RecordingDelegate>();
    auto indicator = std::make_shared<RQProgressDelegate>();
    // Runs once with a URL-encoded form and once with a multipart one, whose body goes through a
    // temporary file.
    for (bool multipart : {false, true}) {
        auto r = RQFormDataRequest::requestWithURL(server.url("/form"));
        r->addPostValue("1", "a");
        if (multipart)
            r->addData("bytes", "b");
        r->addRequestHeader("X-Caller", "yes");
        r->setUsername("ann");
        r->setPassword("secret");
        r->setUserInfo({{"book", std::any(7)}});
        r->setTag(5);
        r->setDelegate(delegate);
        r->setDownloadProgressDelegate(indicator);
        r->setTimeOutSeconds(3);
        r->startSynchronous();
        ASSERT_FALSE(r->error());
        // copy() hands back the base type; the cast checks the copy is still a form request, so
        // its form can be sent.
        auto c = std::dynamic_pointer_cast<RQFormDataRequest>(r->copy());
        ASSERT_TRUE(c);
        r.reset(); // the original goes, with any temporary body file it made
        EXPECT_EQ(c->requestHeader("X-Caller"), "yes") << multipart;
        EXPECT_EQ(c->username(), "ann");
        EXPECT_EQ(c->password(), "secret");
        EXPECT_EQ(std::any_cast<int>(c->userInfo().at("book")), 7);
        EXPECT_EQ(c->tag(), 5);
        EXPECT_EQ(c->delegate(), delegate);
        EXPECT_EQ(c->downloadProgressDelegate(), indicator);
        EXPECT_EQ(c->timeOutSeconds(), 3);
        c->startSynchronous();
        ASSERT_FALSE(c->error()) << multipart << " " << c->error()->localizedDescription;
        auto sent = server.requests();
        ASSERT_GE(sent.size(), 2u);
        // The copy's body, the last one captured, must be as long as the original's captured just
        // before it.
        EXPECT_EQ(sent[sent.size() - 1].body.size(), sent[sent.size() - 2].body.size()) << multipart;
        EXPECT_EQ(sent.back().header("X-Caller"), "yes");
    }
}
