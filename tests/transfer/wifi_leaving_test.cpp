// Leaving the Wi-Fi screen while files upload: the server stops with the
// screen, and the user is told which uploads that cuts off (asked first when
// leaving by the back button); nothing half-written is left behind.
#include "foundation/paths/AppPaths.h"
#include "foundation/widgets/StatusBarOverlay.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/device/NetworkInterfaces.h"
#include "platform/ui/NavigationController.h"
#include "transfer/http/HTTPServer.h"
#include "transfer/wifi/WifiViewController.h"

#include "RawClient.h"
#include "WifiSwitch.h"
#include "platform/ui/UiTestSupport.h"
#include "support/Patience.h"

#include <netinet/tcp.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace pw;

namespace {

namespace fsys = std::filesystem;

const std::string kLeavingBoundary = "----pwLeavingBoundary0x5f3759df";

// An upload begun and held: the request head, the file part's head and the
// first bytes of a file far longer than what is sent; finish() sends the rest.
struct HeldUpload : test::Raw {
    static constexpr size_t kBodyLength = 10000000;
    HeldUpload(uint16_t port, const std::string& name) : Raw(port) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::string part = "--" + kLeavingBoundary +
                                 "\r\nContent-Disposition: form-data; name=\"sfile\"; filename=\"" + name +
                                 "\"\r\nContent-Type: text/plain\r\n\r\n";
        bodySent = part.size() + 40000;
        sent = send("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
                    kLeavingBoundary + "\r\nContent-Length: " + std::to_string(kBodyLength) + "\r\n\r\n" + part +
                    std::string(40000, 'x'));
    }
    // The rest of the file and the form's end: the upload is whole.
    bool finish() {
        const std::string tail = "\r\n--" + kLeavingBoundary + "--\r\n";
        return send(std::string(kBodyLength - bodySent - tail.size(), 'x') + tail);
    }
    bool sent = false;
    size_t bodySent = 0;
};

// A whole upload of a small file, sent at once.
std::string wholeUpload(const std::string& name, const std::string& content) {
    const std::string body = "--" + kLeavingBoundary +
                             "\r\nContent-Disposition: form-data; name=\"sfile\"; filename=\"" + name +
                             "\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--" + kLeavingBoundary +
                             "--\r\n";
    return "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
           kLeavingBoundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

struct LeavingTest : ui::test::UiTest {
    std::shared_ptr<ui::NavigationController> nav;
    std::shared_ptr<WifiViewController> wifi;
    uint16_t port = 0;

    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(core::Paths::ensureHome());
        fsys::create_directories(AppPaths::importFolder());
        device::NetworkInterfaces::setIPv4AddressesProvider([] {
            return std::optional<device::NetworkInterfaces::AddressList>(
                device::NetworkInterfaces::AddressList{{"lo", "127.0.0.1"}, {"wlan0", "192.168.1.5"}});
        });
        nav = ui::ViewController::create<ui::NavigationController>();
        m_window->setRootViewController(nav);
        nav->setViewControllers({ui::ViewController::create<ui::ViewController>()}, false);
        wifi = WifiViewController::create();
        nav->pushViewController(wifi, false);
        settle();
        switchOn();
        ASSERT_TRUE(wifi->httpServer() && wifi->httpServer()->isRunning());
        port = wifi->httpServer()->listeningPort();
    }
    void TearDown() override {
        closeAlerts();
        wifi.reset();
        nav.reset();
        device::NetworkInterfaces::setIPv4AddressesProvider({});
        UiTest::TearDown();
    }
    void switchOn(bool on = true) {
        ui::Switch* s = test::switchOf(*wifi->table());
        ASSERT_NE(s, nullptr);
        s->setOn(on);
        s->sendActionsForControlEvents(ui::ControlEventValueChanged);
    }
    // The uploads begun, one after the other: each once the server is
    // receiving its file, so that the order they are named in is the order
    // they began, however the server's threads are scheduled.
    std::vector<std::unique_ptr<HeldUpload>> begin(const std::vector<std::string>& names, size_t already = 0) {
        std::vector<std::unique_ptr<HeldUpload>> held;
        for (const auto& n : names) {
            held.push_back(std::make_unique<HeldUpload>(port, n));
            EXPECT_TRUE(held.back()->sent) << n;
            EXPECT_TRUE(pw::test::waitUntilDue([&] { return wifi->uploads()->names().size() == already + held.size(); }))
                << n;
        }
        return held;
    }
    void back() {
        ASSERT_TRUE(nav->navigationBar().onBack);
        nav->navigationBar().onBack();
        settle();
    }
    void click(int64_t index) {
        auto alert = wifi->leaveAlert();
        ASSERT_TRUE(alert);
        alert->dismissWithClickedButtonIndex(index, false);
        settle();
    }
    // Every upload cut off has closed, and none left a file behind. The
    // server's stop has run by now (the screen stops it as it goes, or at
    // its switch); the connections close on its queue, and once that queue
    // has run what it holds, one this process still holds the server's end
    // of was kept open.
    void expectNothingHalfWritten(const std::vector<std::unique_ptr<HeldUpload>>& held) {
        wifi->httpServer()->config()->queue()->sync([] {});
        for (const auto& h : held)
            ASSERT_TRUE(h->closedByPeer([&] { return h->serverEndHeld(); })) << h->whyOpen;
        expectNothingLeft();
    }
    // Nothing in Documents or tmp.
    void expectNothingLeft() {
        std::vector<std::string> left;
        EXPECT_TRUE(pw::test::waitUntilDue([&] {
            left.clear();
            std::error_code ec;
            for (const auto& dir : {AppPaths::importFolder(), core::Paths::tmp()})
                for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
                    left.push_back(it->path().string());
            return left.empty();
        })) << "left behind: " << (left.empty() ? "" : left.front());
    }
    std::string shownAlert() {
        const auto alerts = shownAlerts();
        return alerts.empty() ? std::string() : alerts.back();
    }
    // Until `n` uploads are listed, and the screen has heard of every change
    // up to it: the connections change the list on the server's connection
    // queue, and what that queue hands the main thread afterwards comes after
    // what it handed on as it changed the list.
    void awaitScreenHearing(size_t n) {
        ASSERT_TRUE(pw::test::waitUntilDue([&] { return wifi->uploads()->names().size() == n; }));
        std::atomic<bool> heard{false};
        wifi->httpServer()->config()->queue()->async(
            [&heard] { core::RunLoop::runOnMain([&heard] { heard = true; }, false); });
        ASSERT_TRUE(pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            return heard.load();
        }));
        advance(0.5); // a question that goes has gone
    }
};

// The back button asks first, naming every file being received; staying lets
// them go on; an upload begun while the question shows is named in it asked
// again; leaving then cuts them all, with nothing half-written in Documents
// or tmp and no second word on the bar.
TEST_F(LeavingTest, TheBackButtonAsksNamingTheUploadsItWouldCut) {
    auto held = begin({"红楼梦.txt", "水浒传.epub", "西游记.umd"});
    back();
    ASSERT_EQ(nav->topViewController(), wifi.get()) << "left without asking";
    EXPECT_EQ(shownAlert(), "提示|离开本页将中断以下文件的上传：《红楼梦.txt》《水浒传.epub》《西游记.umd》");
    EXPECT_TRUE(wifi->httpServer()->isRunning());

    click(0); // 继续上传
    EXPECT_EQ(nav->topViewController(), wifi.get());
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_TRUE(wifi->httpServer()->isRunning());
    EXPECT_EQ(wifi->uploads()->names().size(), 3u);

    back();
    auto later = begin({"三国演义.txt"}, 3);
    held.push_back(std::move(later.front()));
    const std::string barBefore = StatusBarOverlay::sharedInstance().lastPostedMessage();
    click(1); // 离开
    ASSERT_EQ(nav->topViewController(), wifi.get()) << "left without naming the upload begun while it asked";
    EXPECT_EQ(shownAlert(),
              "提示|离开本页将中断以下文件的上传：《红楼梦.txt》《水浒传.epub》《西游记.umd》《三国演义.txt》");
    click(1);
    EXPECT_NE(nav->topViewController(), wifi.get());
    EXPECT_FALSE(wifi->httpServer()->isRunning());
    ASSERT_NO_FATAL_FAILURE(expectNothingHalfWritten(held));
    EXPECT_EQ(StatusBarOverlay::sharedInstance().lastPostedMessage(), barBefore);
}

// The question names only the uploads that still run: one that ends while it
// shows (stored whole, or given up by its client) leaves it, and once none
// it named runs it goes, the user staying on the page with the server on.
TEST_F(LeavingTest, TheQuestionFollowsTheUploadsItNames) {
    auto held = begin({"红楼梦.txt", "水浒传.epub", "西游记.umd"});
    back();
    ASSERT_EQ(shownAlert(), "提示|离开本页将中断以下文件的上传：《红楼梦.txt》《水浒传.epub》《西游记.umd》");
    const std::string barBefore = StatusBarOverlay::sharedInstance().lastPostedMessage();

    ASSERT_TRUE(held[1]->finish());
    awaitScreenHearing(2);
    EXPECT_TRUE(fsys::exists(AppPaths::importFolder() / "水浒传.epub")) << "the upload did not end by being stored";
    EXPECT_EQ(shownAlert(), "提示|离开本页将中断以下文件的上传：《红楼梦.txt》《西游记.umd》");
    held[0].reset();
    awaitScreenHearing(1);
    EXPECT_EQ(shownAlert(), "提示|离开本页将中断以下文件的上传：《西游记.umd》");
    held[2].reset();
    awaitScreenHearing(0);
    EXPECT_TRUE(shownAlerts().empty()) << "the question outlived every upload it named";
    EXPECT_EQ(nav->topViewController(), wifi.get());
    EXPECT_TRUE(wifi->httpServer()->isRunning());
    EXPECT_EQ(StatusBarOverlay::sharedInstance().lastPostedMessage(), barBefore);

    // Nothing runs: the back button leaves at once.
    back();
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_NE(nav->topViewController(), wifi.get());
}

// 离开 closes the list of uploads before the server stops: a file that comes
// in between (here: while the list is closed and the server still runs) is
// refused, and nothing of it is taken into Documents or tmp: the user agreed
// to cut only the uploads the question named.
TEST_F(LeavingTest, AFileThatComesAfterLeavingWasChosenIsNotTaken) {
    wifi->uploads()->close();
    test::Raw late(port);
    ASSERT_TRUE(late.send(wholeUpload("迟到.txt", "第一回 宴桃园豪杰三结义\n")));
    const auto answer = late.readResponse();
    EXPECT_EQ(answer.status, 400) << answer.failure;
    // The answer comes once the file was stored or dropped.
    std::vector<std::string> left;
    std::error_code ec;
    for (const auto& dir : {AppPaths::importFolder(), core::Paths::tmp()})
        for (fsys::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            left.push_back(it->path().string());
    EXPECT_TRUE(left.empty()) << "taken after 离开: " << left.front();
}

// Nothing uploading: the back button leaves at once, as it always did.
TEST_F(LeavingTest, WithNothingUploadingTheBackButtonLeavesAtOnce) {
    back();
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_NE(nav->topViewController(), wifi.get());
    EXPECT_FALSE(wifi->httpServer()->isRunning());
}

// Left without the back button (a book dropped on the window goes back to the
// shelf) or the server switched off: the uploads cut off are named on the
// bar, with how many they are (a phone's bar is too short for the names),
// for as long as the bar tells of any failure: eight seconds.
TEST_F(LeavingTest, UploadsCutOffWithoutAskingAreNamedOnTheBarForEightSeconds) {
    struct Row {
        std::vector<std::string> uploads;
        bool switchedOff; // else the screen is left
        const char* said;
    } rows[] = {
        {{"一.txt", "二.txt", "三.txt", "四.txt", "五.txt", "六.txt", "七.txt"},
         true,
         "上传已中断：《一.txt》《二.txt》《三.txt》《四.txt》《五.txt》等7个文件"},
        {{"八.umd"}, true, "上传已中断：《八.umd》"},
        {{"九.epub", "十.txt"}, false, "上传已中断：《九.epub》《十.txt》等2个文件"},
    };
    auto& bar = StatusBarOverlay::sharedInstance();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.said);
        // The bar shows a word for its time before the next: each row's word
        // comes up on a bar that has shown what it had.
        advance(10);
        settle();
        if (!wifi->httpServer()->isRunning()) {
            switchOn();
            port = wifi->httpServer()->listeningPort();
        }
        auto held = begin(row.uploads);
        if (row.switchedOff)
            switchOn(false);
        else
            nav->popToRootViewControllerAnimated(false);
        const double told = m_clock->monotonic();
        EXPECT_TRUE(shownAlerts().empty());
        EXPECT_FALSE(wifi->httpServer()->isRunning());
        EXPECT_EQ(bar.lastPostedMessage(), row.said);
        auto after = [&](double seconds) { advance(told + seconds - m_clock->monotonic()); };
        after(7.9);
        EXPECT_FALSE(bar.isReallyHidden()) << "the bar went before eight seconds";
        EXPECT_EQ(bar.visibleStatusLabel().text(), row.said);
        after(8.6);
        EXPECT_TRUE(bar.isReallyHidden()) << "the bar stayed past eight seconds";
        ASSERT_NO_FATAL_FAILURE(expectNothingHalfWritten(held));
    }
}

} // namespace
