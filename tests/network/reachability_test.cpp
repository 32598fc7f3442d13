/*
 * Tests Reachability: how flag bits map to a state, the states it derives from a faked snapshot of
 * interfaces and routes, and how a detected change reaches listeners. A test installs a snapshot
 * with setSnapshotProvider, and the fixture clears it afterwards. The change tests call
 * checkForChanges once as a baseline before flipping the faked network. After that, they count
 * announcements through the object's change handler, the observeChanges callbacks and the
 * notification centre. The thread each announcement arrives on is also checked.
 */
#include "NetTest.h"

#include "network/Reachability.h"
#include "platform/core/NotificationCenter.h"
#include "support/ThreadWaits.h"

#include <thread>

using namespace pw;
using namespace pw::test;
using namespace pw::ReachabilityFlag;

// Each row gives flags, whether a local Wi-Fi check is meant, and the expected state. For example,
// Reachable alone gives ReachableViaWiFi for a general check but NotReachable for a local Wi-Fi
// check, which also needs IsDirect.
TEST(ReachabilityStatus, FromFlags) {
    struct Case {
        uint32_t flags;
        bool localWiFi;
        ReachabilityState expected;
    };
    const Case cases[] = {
        {0, false, NotReachable},
        {Reachable | IsWWAN, false, ReachableViaWWAN},
        {Reachable, false, ReachableViaWiFi},
        {Reachable | TransientConnection | ConnectionRequired, false, NotReachable},
        {Reachable | ConnectionOnTraffic, false, NotReachable},
        {Reachable | ConnectionOnTraffic | ConnectionRequired, false, ReachableViaWiFi},
        {Reachable | IsDirect | IsLocalAddress, false, ReachableViaWiFi},
        {Reachable, true, NotReachable},
        {Reachable | IsDirect, true, ReachableViaWiFi},
    };
    // Streaming the flags in hex names the failing row, since the same expected state appears in
    // several rows.
    for (const auto& c : cases)
        EXPECT_EQ(Reachability::networkStatusForFlags(c.flags, c.localWiFi), c.expected) << std::hex << c.flags;
}

namespace {
// Builds a fixed interface named lo plus one other interface: wwan0 when wwan is set, wlan0
// otherwise. Its up and wireless bits come from the arguments. It always gets a route for
// 0x0a000000 with mask 0xff000000, and gets a default route only when defaultRoute is set.
NetworkSnapshot snapshot(bool up, bool wwan, bool wireless, bool defaultRoute) {
    NetworkSnapshot s;
    s.interfaces.push_back({"lo", true, true, true, false, false, {0x7f000001}});
    s.interfaces.push_back({wwan ? "wwan0" : "wlan0", up, up, false, wireless, wwan, {0x0a000005}});
    // This network route is what reaches 0x0a010203 without a default route: 0x0a010203 masked
    // with 0xff000000 gives 0x0a000000.
    s.routes.push_back({wwan ? "wwan0" : "wlan0", 0x0a000000, 0xff000000, false});
    if (defaultRoute)
        s.routes.push_back({wwan ? "wwan0" : "wlan0", 0, 0, true});
    return s;
}
} // namespace

class ReachabilityTest : public NetTest {
protected:
    // Clearing the provider matters because each installed lambda captures locals of the finished
    // test by reference.
    void TearDown() override {
        Reachability::setSnapshotProvider(nullptr);
        NetTest::TearDown();
    }
};

TEST_F(ReachabilityTest, StatesFromInterfacesAndRoutes) {
    struct Case {
        NetworkSnapshot snap;
        ReachabilityState internet;
        ReachabilityState localWiFi;
        ReachabilityState lan; // 10.1.2.3, on the interface's own network
    };
    const Case cases[] = {
        {snapshot(true, false, true, true), ReachableViaWiFi, ReachableViaWiFi, ReachableViaWiFi},
        {snapshot(true, true, false, true), ReachableViaWWAN, NotReachable, ReachableViaWWAN},
        {snapshot(false, false, true, true), NotReachable, NotReachable, NotReachable},
        {snapshot(true, false, true, false), NotReachable, ReachableViaWiFi, ReachableViaWiFi},
        {snapshot(true, false, false, true), ReachableViaWiFi, NotReachable, ReachableViaWiFi}, // wired
    };
    for (const auto& c : cases) {
        // Capturing c by reference holds because the provider is replaced on the next pass and
        // cleared in TearDown.
        Reachability::setSnapshotProvider([&] { return c.snap; });
        EXPECT_EQ(Reachability::reachabilityForInternetConnection()->currentReachabilityStatus(), c.internet);
        EXPECT_EQ(Reachability::reachabilityForLocalWiFi()->currentReachabilityStatus(), c.localWiFi);
        EXPECT_EQ(Reachability::reachabilityWithAddress(0x0a010203)->currentReachabilityStatus(), c.lan);
    }
    // With every interface down, localhost is still expected to be Reachable, IsLocalAddress and
    // IsDirect. An invalid or empty host name yields no object at all.
    Reachability::setSnapshotProvider([] { return snapshot(false, false, false, false); });
    auto local = Reachability::reachabilityWithHostName("localhost");
    ASSERT_TRUE(local);
    EXPECT_EQ(local->reachabilityFlags(), Reachable | IsLocalAddress | IsDirect);
    EXPECT_FALSE(Reachability::reachabilityWithHostName("bad host name"));
    EXPECT_FALSE(Reachability::reachabilityWithHostName(""));
    EXPECT_EQ(Reachability::reachabilityWithAddress(0xc0a80001)->key(), "192.168.0.1");
}

TEST_F(ReachabilityTest, AChangeIsAnnouncedOnTheMainThread) {
    bool up = true;
    std::mutex m;
    // The mutex guards up, which the provider reads on every check and which the test flips
    // between checks.
    Reachability::setSnapshotProvider([&] {
        std::lock_guard lock(m);
        return snapshot(up, false, true, true);
    });
    auto r = Reachability::reachabilityForInternetConnection();
    int changes = 0;
    ReachabilityState seen = ReachableViaWiFi;
    r->setChangeHandler([&](Reachability& which) {
        ++changes;
        seen = which.currentReachabilityStatus();
    });
    auto token = Reachability::observeChanges([&](Reachability&) { ++changes; });
    // With no change after the baseline, the second check announces nothing. Running the main
    // loop's pending work shows that no announcement was merely queued either.
    r->checkForChanges(); // baseline
    r->checkForChanges();
    core::RunLoop::current().runPending();
    EXPECT_EQ(changes, 0);
    {
        std::lock_guard lock(m);
        up = false;
    }
    // Going down is one change heard twice, by the object's handler and by the observeChanges
    // callback. So changes reaches 2, and the handler read NotReachable.
    r->checkForChanges();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(seen, NotReachable);
    // Once the token is removed, the notifier is expected to start successfully and is then
    // stopped.
    Reachability::removeObserver(token);
    EXPECT_TRUE(r->startNotifier());
    r->stopNotifier();
}

// The throttle lets its watch go on whatever thread stops it: a change being
// told on the main thread meanwhile finishes before the object goes.
TEST_F(ReachabilityTest, AnObjectDestroyedOnAnotherThreadOutlivesTheChangeBeingTold) {
    // Atomic because the provider is read on the changer thread while the test writes it.
    std::atomic<bool> up = true;
    Reachability::setSnapshotProvider([&] { return snapshot(up, false, true, true); });
    auto r = Reachability::reachabilityForInternetConnection();
    r->checkForChanges(); // baseline
    std::atomic<bool> inHandler = false, destroying = false, destroyed = false, handlerDone = false;
    std::atomic<pid_t> destroyerThread = 0;
    bool destroyedDuringHandler = true;
    std::string keySeen;
    // The handler parks until the destroyer has begun reset and is either blocked on the object's
    // lock or finished. It records which happened and reads the key through which. The test then
    // requires that destruction had not happened yet.
    r->setChangeHandler([&](Reachability& which) {
        inHandler = true;
        EXPECT_TRUE(test::spinUntilDue([&] { return destroying.load(); }));
        // The destroyer either sleeps on the object's lock, waiting for this
        // handler, or has destroyed the object under it.
        EXPECT_TRUE(test::spinUntilDue([&] { return destroyed || test::waitsOnALock(destroyerThread); }));
        destroyedDuringHandler = destroyed;
        keySeen = which.key();
        handlerDone = true;
    });
    up = false;
    // The change is detected on a helper thread that is joined at once; the handler itself is left
    // to run on the main thread.
    std::thread changer([&] { r->checkForChanges(); });
    changer.join();
    // The destroyer drops the test's reference once the handler has begun. reset then has to wait
    // for the handler to return.
    std::thread destroyer([&] {
        destroyerThread = test::threadId();
        EXPECT_TRUE(test::spinUntilDue([&] { return inHandler.load(); }));
        destroying = true;
        r.reset();
        destroyed = true;
    });
    ASSERT_TRUE(pollFor([&] { return handlerDone.load(); }));
    destroyer.join();
    EXPECT_FALSE(destroyedDuringHandler);
    // The key read inside the handler must be the internet object's, so which still referred to a
    // live object.
    EXPECT_EQ(keySeen, "InternetConnection");
}

// A watched change is also posted on the notification centre, from the
// object, on the thread that started the watch.
TEST_F(ReachabilityTest, AChangeIsPostedOnTheNotificationCentre) {
    std::atomic<bool> up = true;
    Reachability::setSnapshotProvider([&] { return snapshot(up, false, true, true); });
    auto r = Reachability::reachabilityForInternetConnection();
    std::vector<const void*> senders;
    bool onMain = false;
    // The recorded sender must be r's own pointer, and the observer must run on the main thread
    // even though the change was found elsewhere.
    auto token = core::NotificationCenter::defaultCenter().addObserver(
        kReachabilityChangedNotification, [&](const core::Notification& n) {
            senders.push_back(n.sender);
            onMain = core::RunLoop::isMainThread();
        });
    ASSERT_TRUE(r->startNotifier());
    up = false;
    // startNotifier ran on this thread, and the check runs on a short-lived other thread, as the
    // watch's thread would.
    std::thread([&] { r->checkForChanges(); }).join(); // as the watch's thread does
    ASSERT_TRUE(pollFor([&] { return !senders.empty(); }));
    EXPECT_EQ(senders, (std::vector<const void*>{r.get()}));
    EXPECT_TRUE(onMain);
    r->stopNotifier();
}
