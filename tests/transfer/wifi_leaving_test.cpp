// Leaving the Wi-Fi screen while files upload: the server stops with the
// screen, and the user is told which uploads that cuts off (asked first when
// leaving by the back button); nothing half-written is left behind.
#include "foundation/paths/AppPaths.h"
#include "foundation/widgets/StatusBarOverlay.h"
#include "platform/core/Paths.h"
#include "platform/device/NetworkInterfaces.h"
#include "platform/ui/NavigationController.h"
#include "transfer/http/HTTPServer.h"
#include "transfer/wifi/WifiViewController.h"

#include "RawClient.h"
#include "WifiSwitch.h"
#include "platform/ui/UiTestSupport.h"
#include "support/Patience.h"

#include <netinet/tcp.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace pw;

namespace {

namespace fsys = std::filesystem;

const std::string kLeavingBoundary = "----pwLeavingBoundary0x5f3759df";

// An upload begun and held: the request head, the file part's head and the
// first bytes of a file far longer than what is sent.
struct HeldUpload : test::Raw {
    HeldUpload(uint16_t port, const std::string& name) : Raw(port) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const std::string part = "--" + kLeavingBoundary +
                                 "\r\nContent-Disposition: form-data; name=\"sfile\"; filename=\"" + name +
                                 "\"\r\nContent-Type: text/plain\r\n\r\n";
        sent = send("POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; boundary=" +
                    kLeavingBoundary + "\r\nContent-Length: 10000000\r\n\r\n" + part + std::string(40000, 'x'));
    }
    bool sent = false;
};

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
    // Every upload cut off has closed, and none left a file behind.
    void expectNothingHalfWritten(const std::vector<std::unique_ptr<HeldUpload>>& held) {
        for (const auto& h : held)
            EXPECT_TRUE(h->closedByPeer());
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
    expectNothingHalfWritten(held);
    EXPECT_EQ(StatusBarOverlay::sharedInstance().lastPostedMessage(), barBefore);
}

// Nothing uploading: the back button leaves at once, as it always did.
TEST_F(LeavingTest, WithNothingUploadingTheBackButtonLeavesAtOnce) {
    back();
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_NE(nav->topViewController(), wifi.get());
    EXPECT_FALSE(wifi->httpServer()->isRunning());
}

// Left without the back button (a book dropped on the window goes back to the
// shelf) or the server switched off: the uploads cut off are named on the bar.
TEST_F(LeavingTest, UploadsCutOffWithoutAskingAreNamedOnTheBar) {
    // The bar shows a word for its time before the next: each case's word
    // comes up on a bar that has shown what it had.
    auto barAtRest = [this] {
        advance(10);
        settle();
    };
    barAtRest();
    auto held = begin({"一.txt", "二.txt", "三.txt", "四.txt", "五.txt", "六.txt", "七.txt"});
    switchOn(false);
    EXPECT_FALSE(wifi->httpServer()->isRunning());
    EXPECT_EQ(StatusBarOverlay::sharedInstance().lastPostedMessage(),
              "上传已中断：《一.txt》《二.txt》《三.txt》《四.txt》《五.txt》等7个文件");
    expectNothingHalfWritten(held);
    barAtRest();

    switchOn();
    port = wifi->httpServer()->listeningPort();
    held = begin({"八.epub"});
    nav->popToRootViewControllerAnimated(false);
    settle();
    EXPECT_TRUE(shownAlerts().empty());
    EXPECT_FALSE(wifi->httpServer()->isRunning());
    EXPECT_EQ(StatusBarOverlay::sharedInstance().lastPostedMessage(), "上传已中断：《八.epub》");
    expectNothingHalfWritten(held);
}

} // namespace
