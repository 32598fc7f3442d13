/*
 * Checks how the HTTP request turns response bytes into text and reports its outcome, against a
 * local httplib server run on a background thread. CharsetServer binds a free loopback port,
 * serves the same two characters either as GB18030 bytes under several Content-Type labels or as
 * UTF-8, and stops and joins its thread when it goes out of scope. The asynchronous tests make the
 * current run loop the main one so the request's callbacks reach it, pump it until a callback sets
 * a flag, and clear the main loop at the end.
 */
#include "loginsdk/requests/ZELHttpRequest.h"
#include "support/Patience.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace pw {
namespace {

class CharsetServer {
public:
    // The port is taken before the listening thread starts, so url() works at once; waitUntilDue
    // holds the constructor until the server runs, so the first request cannot race the start.
    CharsetServer() {
        std::string gb = *core::text::encodeFromUtf8("中文", "GB18030");
        m_server.Get("/gb", [gb](const httplib::Request&, httplib::Response& res) {
            res.set_content(gb, "text/plain; charset=gb2312");
        });
        m_server.Get("/GB", [gb](const httplib::Request&, httplib::Response& res) {
            res.set_content(gb, "text/plain; charset=GB2312");
        });
        m_server.Get("/none",
                     [gb](const httplib::Request&, httplib::Response& res) { res.set_content(gb, "text/plain"); });
        m_server.Get("/utf8", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("中文", "text/plain; charset=utf-8");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        test::waitUntilDue([this] { return m_server.is_running(); });
    }
    ~CharsetServer() {
        // stop() makes listen_after_bind return; joining first would wait forever.
        m_server.stop();
        m_thread.join();
    }
    std::string url(const char* path) const { return "http://127.0.0.1:" + std::to_string(m_port) + path; }

private:
    httplib::Server m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Only a label of exactly lowercase gb2312 makes the asynchronous reader decode as GB18030; the
// uppercase label and no label are read as UTF-8, the bytes fail, and no string results. The
// blocking path gives text only for the UTF-8 route among these.
TEST(ZELHttpRequest, OnlyAnExactGb2312AnswerIsReadAsGb18030) {
    CharsetServer server;
    core::RunLoop::setMain(core::RunLoop::currentShared());
    struct Case {
        const char* path;
        std::optional<std::string> async;
    };
    const Case cases[] = {
        {"/gb", std::string("中文")},
        {"/GB", std::nullopt}, // read as UTF-8, which these bytes are not
        {"/none", std::nullopt},
        {"/utf8", std::string("中文")},
    };
    for (const auto& c : cases) {
        auto request = ZELHttpRequest::initWithURL(server.url(c.path));
        bool done = false;
        // Both callbacks end the wait, so a failed request still stops runUntil and the check
        // below reports the wrong text rather than a timeout.
        request->setDidFinishSelector([&](ZELHttpRequest&) { done = true; });
        request->setDidFailSelector([&](ZELHttpRequest&) { done = true; });
        request->startAsynchronous();
        ASSERT_TRUE(core::RunLoop::current().runUntil([&] { return done; }, pw::test::kAnswerSeconds));
        EXPECT_EQ(request->responseString(), c.async) << c.path;

        ZELHttpRequest blocking(server.url(c.path));
        blocking.setTimeOutSeconds(5);
        blocking.startSynchronous();
        std::optional<std::string> utf8 =
            std::string(c.path) == "/utf8" ? std::optional<std::string>("中文") : std::nullopt;
        EXPECT_EQ(blocking.responseString(), utf8) << c.path;
    }
    core::RunLoop::setMain(nullptr);
}

// The delegate's operations are called while it lives; a delegate gone
// before the answer hears nothing, and the request does not keep it alive.
TEST(ZELHttpRequest, TheDelegatesOperationsAreCalledOnlyWhileItLives) {
    CharsetServer server;
    core::RunLoop::setMain(core::RunLoop::currentShared());
    for (bool keep : {true, false}) {
        SCOPED_TRACE(keep ? "kept" : "gone");
        auto listener = std::make_shared<int>(0);
        std::weak_ptr<int> watch = listener;
        auto request = ZELHttpRequest::initWithURL(server.url("/utf8"));
        // delegate() hands back a weak reference; the expired watch after reset shows the request
        // keeps no owning one.
        request->setDelegate(listener);
        int finished = 0, failed = 0;
        request->setDidFinishSelector([&](ZELHttpRequest&) { ++finished; });
        request->setDidFailSelector([&](ZELHttpRequest&) { ++failed; });
        EXPECT_EQ(request->delegate().lock(), listener);
        if (!keep)
            listener.reset();
        EXPECT_EQ(watch.expired(), !keep);
        request->startAsynchronous();
        // The wait is on the data rather than a flag, since with the delegate gone no callback
        // runs.
        ASSERT_TRUE(core::RunLoop::current().runUntil([&] { return !request->responseData().empty(); },
                                                      pw::test::kAnswerSeconds));
        core::RunLoop::current().runPending(); // the answer is told with its data, in the same call
        EXPECT_EQ(finished, keep ? 1 : 0);
        EXPECT_EQ(failed, 0);
    }
    core::RunLoop::setMain(nullptr);
}

TEST(ZELHttpRequest, TransportFailureIsReported) {
    // Port 1 on loopback is expected to refuse the connection; the transport failure sets error()
    // and leaves no response string.
    ZELHttpRequest blocking("http://127.0.0.1:1/nothing");
    blocking.setTimeOutSeconds(5);
    blocking.startSynchronous();
    EXPECT_TRUE(blocking.error());
    EXPECT_FALSE(blocking.responseString());
}

} // namespace
} // namespace pw
