#pragma once
#include "support/Patience.h"
#include "fakesite/RawServer.h"
#include "network/RQHTTPRequest.h"
#include "platform/core/ManualClock.h"
#include "platform/core/RunLoop.h"
#include "platform/net/NetworkLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <unistd.h>

namespace pw::test {

// Every network test runs with the test thread as the main thread, an empty
// cookie store and session, and a fresh temporary folder.
class NetTest : public ::testing::Test {
protected:
    void SetUp() override {
        core::RunLoop::claimMain();
        net::CookieStorage::shared().removeAll();
        RQHTTPRequest::clearSession();
        RQHTTPRequest::clearSessionCredentials();
        RQHTTPRequest::setDefaultUserAgentString(std::string("PagewellTest/1.0"));
        // A request left idle on the machine's clock fails only when its
        // answer is overdue as a test's wait counts it: a loaded machine may
        // keep a loopback answer back for longer than the engine's usual
        // time-out. Tests of the time-out set their own.
        m_engineTimeOutSeconds = RQHTTPRequest::defaultTimeOutSeconds();
        RQHTTPRequest::setDefaultTimeOutSeconds(kAnswerSeconds);
        m_dir =
            std::filesystem::temp_directory_path() / ("pw-net-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
    }
    void TearDown() override {
        if (m_clock) {
            // Delayed main-thread work made under the manual clock (hiding
            // the activity indicator) runs now, not early in the next test.
            m_clock->advance(1);
            core::RunLoop::current().runPending();
            core::Clock::setShared(nullptr);
        }
        std::filesystem::remove_all(m_dir);
        RQHTTPRequest::setDefaultTimeOutSeconds(m_engineTimeOutSeconds);
    }

    // Time-outs and expiry then follow the clock the test advances. Waits
    // must use pollFor: a run loop on a manual clock never times out.
    std::shared_ptr<core::ManualClock> useManualClock() {
        m_clock = std::make_shared<core::ManualClock>();
        core::Clock::setShared(m_clock);
        return m_clock;
    }
    // Serves the main run loop until pred holds or `seconds` of real time
    // have passed (what the test waits for happens on other threads).
    static bool pollFor(const std::function<bool()>& pred, double seconds = kAnswerSeconds,
                        pw::test::CallSite where = pw::test::CallSite::current()) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > deadline) {
                reportGaveUp(seconds, where);
                return false;
            }
            core::RunLoop::current().runPending();
            std::this_thread::yield();
        }
        return true;
    }

    // Serves the main run loop until everything the network thread has
    // handed to the main thread so far has run: a marker sent the same way
    // after it arrives after it. Waits on that, not on a length of time.
    static bool settleNetworkThread() {
        auto arrived = std::make_shared<std::atomic<bool>>(false);
        RQHTTPRequest::threadForRequest().runAndWait(
            [arrived] { core::RunLoop::runOnMain([arrived] { *arrived = true; }, false); });
        return pollFor([&] { return arrived->load(); });
    }

    // Returns once the network thread has served every timer due on the clock
    // as it stands: a task posted now runs at the start of one of its turns,
    // that turn serves the due timers after its tasks, and the second task
    // runs only once that turn is over. A test that advances a manual clock
    // twice waits on this between the two, or the thread may first look at
    // the later time and set its next check past it.
    static void serveDueNetworkTimers() {
        auto& loop = RQHTTPRequest::threadForRequest();
        loop.runAndWait([] {});
        loop.runAndWait([] {});
    }

    // Turns the main run loop until pred holds (at most `seconds`).
    bool waitFor(const std::function<bool()>& pred, double seconds = kAnswerSeconds,
                 pw::test::CallSite where = pw::test::CallSite::current()) {
        if (core::RunLoop::current().runUntil(pred, seconds))
            return true;
        reportGaveUp(seconds, where);
        return false;
    }
    // Turns the main run loop for a while (for what must not happen).
    static void runFor(double seconds) {
        core::RunLoop::current().runUntil([] { return false; }, seconds);
    }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    std::filesystem::path m_dir;
    std::shared_ptr<core::ManualClock> m_clock;
    double m_engineTimeOutSeconds = 0; // the class default as the engine had it
};

// A delegate that counts what it hears.
struct RecordingDelegate : RQHTTPRequestDelegate {
    int started = 0, headers = 0, finished = 0, failed = 0, redirected = 0;
    std::vector<std::string> willRedirect;
    bool askRedirect = false;
    void requestStarted(RQHTTPRequest&) override { ++started; }
    void requestDidReceiveResponseHeaders(RQHTTPRequest&, const RQHeaderMap&) override { ++headers; }
    void requestFinished(RQHTTPRequest&) override { ++finished; }
    void requestFailed(RQHTTPRequest&) override { ++failed; }
    void requestRedirected(RQHTTPRequest&) override { ++redirected; }
    bool handlesWillRedirect() const override { return askRedirect; }
    void requestWillRedirectToURL(RQHTTPRequest&, const std::string& url) override { willRedirect.push_back(url); }
};

// Answers a server holds until the test lets them go. Declared before the
// server (its threads read it to the end); the guard from releaseOnLeaving,
// made after the server, lets them go before the server waits for its
// threads, also when a test leaves early.
struct HeldAnswers {
    std::atomic<bool> go = false;
    void wait() const {
        waitUntilDue([this] { return go.load(); });
    }
    void release() { go = true; }
    struct Releaser {
        HeldAnswers& held;
        explicit Releaser(HeldAnswers& h) : held(h) {}
        Releaser(const Releaser&) = delete;
        ~Releaser() { held.release(); }
    };
    [[nodiscard]] Releaser releaseOnLeaving() { return Releaser(*this); }
};

inline std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

inline fakesite::RawReply ok(const std::string& body, std::vector<std::pair<std::string, std::string>> headers = {}) {
    return fakesite::RawReply::bytes(fakesite::httpResponse(200, "OK", std::move(headers), body));
}

} // namespace pw::test
