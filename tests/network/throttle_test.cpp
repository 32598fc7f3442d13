#include "NetTest.h"

#include "network/RQBandwidthThrottle.h"
#include "network/RQInputStream.h"
#include "network/Reachability.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Clock.h"
#include "platform/core/ManualClock.h"

using namespace pw;
using namespace pw::test;

class ThrottleTest : public NetTest {
protected:
    void SetUp() override {
        NetTest::SetUp();
        m_clock = std::make_shared<core::ManualClock>();
        core::Clock::setShared(m_clock);
        RQHTTPRequest::resetBandwidthMeasurement();
    }
    void TearDown() override {
        RQHTTPRequest::setShouldThrottleBandwidthForWWAN(false);
        RQHTTPRequest::setMaxBandwidthPerSecond(0);
        RQHTTPRequest::resetBandwidthMeasurement();
        core::Clock::setShared(nullptr);
        NetTest::TearDown();
    }
    std::shared_ptr<core::ManualClock> m_clock;
};

TEST_F(ThrottleTest, ASecondOverTheLimitHoldsReadersPastItsEnd) {
    RQHTTPRequest::setMaxBandwidthPerSecond(10000);
    EXPECT_TRUE(RQHTTPRequest::isBandwidthThrottled());
    double start = m_clock->monotonic();
    RQHTTPRequest::measureBandwidthUsage(); // opens the first second
    RQHTTPRequest::incrementBandwidthUsedInLastSecond(15000);
    RQHTTPRequest::measureBandwidthUsage();
    ASSERT_TRUE(RQHTTPRequest::throttleWakeUpTime());
    EXPECT_DOUBLE_EQ(*RQHTTPRequest::throttleWakeUpTime(), start + 1 + 0.5);
}

TEST_F(ThrottleTest, AverageFollowsTheSecondsThatPassed) {
    RQHTTPRequest::measureBandwidthUsage();
    for (unsigned long bytes : {1000ul, 2000ul, 3000ul}) {
        RQHTTPRequest::incrementBandwidthUsedInLastSecond(bytes);
        m_clock->advance(1.01);
        RQHTTPRequest::measureBandwidthUsage();
    }
    // Under steady traffic each closed second replaces the one before.
    EXPECT_EQ(RQHTTPRequest::averageBandwidthUsedPerSecond(), 3000u);
    m_clock->advance(3.5);
    RQHTTPRequest::measureBandwidthUsage();
    EXPECT_EQ(RQHTTPRequest::averageBandwidthUsedPerSecond(), 0u);
}

TEST_F(ThrottleTest, UploadsReadAQuarterOfTheLimitAndLessNearItsEnd) {
    RQHTTPRequest::setMaxBandwidthPerSecond(14800);
    RQHTTPRequest::measureBandwidthUsage();
    EXPECT_EQ(RQHTTPRequest::maxUploadReadLength(), 3700u);
    RQHTTPRequest::incrementBandwidthUsedInLastSecond(13000);
    EXPECT_EQ(RQHTTPRequest::maxUploadReadLength(), 1800u);

    auto body = RQInputStream::inputStreamWithData(std::string(5000, 'b'), nullptr);
    char buf[8192];
    EXPECT_EQ(body->read(buf, sizeof buf), 1800);
    EXPECT_EQ(body->read(buf, sizeof buf), 1); // the second's budget is used up
}

TEST_F(ThrottleTest, WithoutALimitNothingIsHeld) {
    RQHTTPRequest::throttleBandwidthForWWANUsingLimit(0);
    RQHTTPRequest::measureBandwidthUsage();
    RQHTTPRequest::incrementBandwidthUsedInLastSecond(1u << 20);
    RQHTTPRequest::measureBandwidthUsage();
    EXPECT_FALSE(RQHTTPRequest::throttleWakeUpTime());
    RQHTTPRequest::setShouldThrottleBandwidthForWWAN(false);
    EXPECT_FALSE(RQHTTPRequest::isBandwidthThrottled());
    EXPECT_EQ(RQHTTPRequest::maxBandwidthPerSecond(), 0u);
}

// The mobile-only limit follows the connection: each reachability
// notification reads it again; switching it off clears flags and limit.
TEST_F(ThrottleTest, AMobileOnlyLimitFollowsReachabilityNotifications) {
    std::atomic<bool> wwan = false;
    Reachability::setSnapshotProvider([&] {
        NetworkSnapshot s;
        s.interfaces.push_back({wwan ? "wwan0" : "wlan0", true, true, false, !wwan, wwan, {0x0a000005}});
        s.routes.push_back({wwan ? "wwan0" : "wlan0", 0, 0, true});
        return s;
    });
    RQHTTPRequest::setShouldThrottleBandwidthForWWAN(true);
    EXPECT_EQ(RQHTTPRequest::maxBandwidthPerSecond(), 14800u);
    EXPECT_FALSE(RQHTTPRequest::isBandwidthThrottled());
    wwan = true;
    core::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification);
    EXPECT_TRUE(RQHTTPRequest::isBandwidthThrottled());
    RQHTTPRequest::setShouldThrottleBandwidthForWWAN(false);
    EXPECT_FALSE(RQHTTPRequest::isBandwidthThrottled());
    EXPECT_EQ(RQHTTPRequest::maxBandwidthPerSecond(), 0u);
    // No longer subscribed: a later notification changes nothing.
    core::NotificationCenter::defaultCenter().post(kReachabilityChangedNotification);
    EXPECT_FALSE(RQHTTPRequest::isBandwidthThrottled());
    Reachability::setSnapshotProvider(nullptr);
}

// Bytes a request sends count twice toward the second's usage: once as the
// body stream reads them and again as the status check sees them written.
TEST_F(ThrottleTest, SentBytesAreCountedByTheBodyStreamAndByTheStatusCheck) {
    fakesite::RawServer server([](const fakesite::RawRequest&) { return fakesite::RawReply::nothing(); });
    RQHTTPRequest::measureBandwidthUsage(); // opens the first second
    auto r = RQHTTPRequest::requestWithURL(server.url("/up"));
    r->appendPostData(std::string(1000, 'u'));
    r->startAsynchronous();
    ASSERT_TRUE(pollFor([&] { return server.requestCount() == 1; }));
    m_clock->advance(0.3); // one status check
    ASSERT_TRUE(pollFor([&] { return r->totalBytesSent() == 1000; }));
    m_clock->advance(0.75); // the second ends
    RQHTTPRequest::measureBandwidthUsage();
    EXPECT_EQ(RQHTTPRequest::averageBandwidthUsedPerSecond(), 2000u);
    r->clearDelegatesAndCancel();
    ASSERT_TRUE(pollFor([&] { return r->isFinished(); }));
}

// A stream throttling holds back is not network in use: the activity count
// drops while it waits and comes back when it may read again.
TEST_F(ThrottleTest, AStreamHeldBackIsNotCountedAsNetworkInUse) {
    fakesite::RawServer server([](const fakesite::RawRequest&) { return fakesite::RawReply::nothing(); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/slow"));
    r->startAsynchronous();
    ASSERT_TRUE(pollFor([&] { return server.requestCount() == 1; }));
    EXPECT_TRUE(RQHTTPRequest::isNetworkInUse());
    RQHTTPRequest::setMaxBandwidthPerSecond(10000);
    RQHTTPRequest::measureBandwidthUsage(); // opens the first second
    RQHTTPRequest::incrementBandwidthUsedInLastSecond(30000);
    RQHTTPRequest::measureBandwidthUsage(); // readers wait until 2 s after the second
    // What the status check and each stream event do, run here so that no
    // tick of the status timer has to be waited for.
    auto throttle = [&] { RQHTTPRequest::threadForRequest().runAndWait([&] { r->performThrottling(); }); };
    throttle();
    EXPECT_FALSE(RQHTTPRequest::isNetworkInUse());
    m_clock->advance(3.1); // paid for
    throttle();
    EXPECT_TRUE(RQHTTPRequest::isNetworkInUse());
    r->clearDelegatesAndCancel();
    ASSERT_TRUE(pollFor([&] { return r->isFinished(); }));
    EXPECT_FALSE(RQHTTPRequest::isNetworkInUse());
}

// A cancelled upload's HTTP stream may still read its body before its close
// has run, after the request itself is gone: the body no longer leads to it.
TEST_F(ThrottleTest, ACancelledUploadsBodyLetsGoOfItsRequest) {
    fakesite::RawServer server([](const fakesite::RawRequest&) { return fakesite::RawReply::nothing(); });
    auto r = RQHTTPRequest::requestWithURL(server.url("/up"));
    r->appendPostData(std::string(100, 'u'));
    r->startAsynchronous();
    ASSERT_TRUE(pollFor([&] { return server.requestCount() == 1; }));
    RQHTTPRequest::setMaxBandwidthPerSecond(10000);
    RQHTTPRequest::measureBandwidthUsage();
    auto body = r->postBodyReadStream();
    ASSERT_TRUE(body);
    EXPECT_EQ(body->request(), r.get());
    // Whoever sees the request finished finds that the body has let go of it.
    // The completion runs on the finishing thread just after the request
    // shows itself finished, so what it saw is read once it has run.
    enum Seen { NotYet, LetGo, Held };
    auto seenAtFinish = std::make_shared<std::atomic<Seen>>(NotYet);
    r->setCompletion([seenAtFinish, body] { *seenAtFinish = body->request() ? Held : LetGo; });
    r->clearDelegatesAndCancel();
    ASSERT_TRUE(pollFor([&] { return r->isFinished(); }));
    EXPECT_EQ(body->request(), nullptr);
    ASSERT_TRUE(pollFor([&] { return *seenAtFinish != NotYet; }));
    EXPECT_EQ(*seenAtFinish, LetGo);
    std::weak_ptr<RQHTTPRequest> gone = r;
    r.reset();
    ASSERT_TRUE(pollFor([&] { return gone.expired(); }));
    char buf[16];
    EXPECT_EQ(body->read(buf, sizeof buf), 0); // all of it was sent; throttled, it touches no request
}

// While throttled a read takes a quarter of what is left of the second's
// budget (1 byte once it is spent); otherwise the size asked for.
TEST_F(ThrottleTest, ReadsShrinkToAQuarterOfTheSecondsBudgetLeft) {
    auto& throttle = RQBandwidthThrottle::shared();
    RQHTTPRequest::measureBandwidthUsage();
    EXPECT_EQ(throttle.throttledReadSize(262144), 262144u); // no limit
    RQHTTPRequest::setMaxBandwidthPerSecond(10000);
    struct Case {
        unsigned long used;
        size_t asked, expected;
    };
    const Case cases[] = {
        {0, 16384, 2500}, {0, 1000, 1000}, {6000, 65536, 1000}, {9999, 16384, 1}, {10000, 16384, 1}, {12000, 16384, 1},
    };
    for (const auto& c : cases) {
        RQHTTPRequest::resetBandwidthMeasurement();
        RQHTTPRequest::measureBandwidthUsage();
        RQHTTPRequest::incrementBandwidthUsedInLastSecond(c.used);
        EXPECT_EQ(throttle.throttledReadSize(c.asked), c.expected) << c.used << " used, " << c.asked << " asked";
    }
}

// A throttled answer is taken a read at a time: the second's usage grows in
// quarters of what is left, so the second after the limit holds the rest back.
TEST_F(ThrottleTest, AThrottledAnswerIsReadInShrinkingPieces) {
    RQHTTPRequest::setMaxBandwidthPerSecond(4000);
    fakesite::RawServer server([](const fakesite::RawRequest&) { return ok(std::string(3000, 'd')); });
    RQHTTPRequest::measureBandwidthUsage();
    auto r = RQHTTPRequest::requestWithURL(server.url("/slow"));
    std::vector<size_t> pieces;
    r->setDataReceivedBlock([&](const std::string& bytes) { pieces.push_back(bytes.size()); });
    r->startAsynchronous();
    size_t total = 0;
    ASSERT_TRUE(pollFor([&] {
        total = 0;
        for (size_t p : pieces)
            total += p;
        return total == 3000u;
    }));
    ASSERT_TRUE(pollFor([&] { return r->isFinished(); }));
    EXPECT_FALSE(r->error());
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_LE(pieces[0], 1000u); // a quarter of the 4000-byte budget
}
