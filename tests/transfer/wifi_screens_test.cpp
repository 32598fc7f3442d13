// The Wi-Fi transfer screen and the import screen on a headless window.
#include "foundation/db/BookTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/NetworkInterfaces.h"
#include "platform/gfx/Image.h"
#include "platform/ui/ActivityIndicatorView.h"
#include "platform/ui/Label.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TableViewCell.h"
#include "reading/local/LocalCovers.h"
#include "reading/worker/BookWorker.h"
#include "transfer/http/HTTPServer.h"
#include "transfer/import/ImportBookViewController.h"
#include "transfer/wifi/RZHTTPConnection.h"
#include "transfer/wifi/IPHelper.h"
#include "transfer/wifi/WifiViewController.h"

#include "RawClient.h"
#include "WifiSwitch.h"
#include "platform/ui/UiTestSupport.h"
#include "reading/umd/UmdWriter.h"
#include "support/ChildProcesses.h"
#include "support/EpubBooks.h"
#include "support/Idioms.h"
#include "support/Patience.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace pw;
namespace fs = std::filesystem;

namespace {

using Addresses = device::NetworkInterfaces::AddressList;

struct ScreenTest : ui::test::UiTest {
    std::shared_ptr<ui::NavigationController> nav;
    int reloads = 0;
    core::ObserverToken token;

    void SetUp() override {
        UiTest::SetUp();
        ASSERT_TRUE(core::Paths::ensureHome());
        nav = ui::ViewController::create<ui::NavigationController>();
        m_window->setRootViewController(nav);
        token = core::NotificationCenter::defaultCenter().addObserver("NSNotificationCenter_CategoryAndBookReload",
                                                                      [this](const core::Notification&) { ++reloads; });
    }
    void TearDown() override {
        token = {};
        device::NetworkInterfaces::setIPv4AddressesProvider({});
        nav.reset();
        UiTest::TearDown();
    }
    static void write(const fs::path& p, const std::string& bytes) {
        std::ofstream f(p, std::ios::binary);
        f << bytes;
    }
    static void write(const fs::path& p, const std::vector<uint8_t>& bytes) {
        std::ofstream f(p, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

// ----- Wi-Fi screen -----

using pw::test::switchOf;

void flip(ui::TableView& table, bool on) {
    ui::Switch* s = switchOf(table);
    ASSERT_NE(s, nullptr);
    s->setOn(on);
    s->sendActionsForControlEvents(ui::ControlEventValueChanged);
}

TEST_F(ScreenTest, AddressesKeepTheSystemOrderAndTheLastAddressOfAnInterface) {
    device::NetworkInterfaces::setIPv4AddressesProvider([] {
        return std::optional<Addresses>(
            Addresses{{"lo", "127.0.0.1"}, {"eth0", "10.0.0.7"}, {"wlan0", "192.168.1.5"}, {"eth0", "10.0.0.8"}});
    });
    EXPECT_EQ(IPHelper::listIPAddress(),
              (IPHelper::AddressList{{"lo", "127.0.0.1"}, {"eth0", "10.0.0.8"}, {"wlan0", "192.168.1.5"}}));
    device::NetworkInterfaces::setIPv4AddressesProvider([] { return std::optional<Addresses>(); });
    EXPECT_TRUE(IPHelper::listIPAddress().empty());
    device::NetworkInterfaces::setIPv4AddressesProvider({});
    // The real machine always has its loopback address.
    bool loopback = false;
    for (const auto& [name, address] : IPHelper::listIPAddress())
        loopback = loopback || address == "127.0.0.1";
    EXPECT_TRUE(loopback);
}

TEST_F(ScreenTest, SwitchStartsAndStopsTheServerAndShowsTheAddress) {
    device::NetworkInterfaces::setIPv4AddressesProvider([] {
        return std::optional<Addresses>(Addresses{{"lo", "127.0.0.1"}, {"wlan0", "192.168.1.5"}});
    });
    nav->setViewControllers({ui::ViewController::create<ui::ViewController>()}, false);
    auto wifi = WifiViewController::create();
    nav->pushViewController(wifi, false);
    settle();
    EXPECT_EQ(wifi->title(), "Wi-Fi 传书");
    EXPECT_TRUE(ui::Application::shared().isIdleTimerDisabled());
    auto& table = *wifi->table();
    EXPECT_EQ(wifi->arrMenuTitles(), std::vector<std::string>{"打开上传服务"});
    EXPECT_FALSE(switchOf(table)->isOn());

    flip(table, true);
    ASSERT_TRUE(wifi->httpServer());
    EXPECT_TRUE(wifi->httpServer()->isRunning());
    const int port = wifi->httpServer()->listeningPort();
    ASSERT_EQ(wifi->arrMenuTitles().size(), 2u);
    EXPECT_EQ(wifi->arrMenuTitles()[0], "关闭上传服务");
    EXPECT_EQ(wifi->arrMenuTitles()[1], "请用 PC 打开浏览器访问以下地址：http://192.168.1.5:" + std::to_string(port));
    EXPECT_TRUE(switchOf(table)->isOn());
    EXPECT_EQ(table.rectForRow({0, 0}).height(), 42);
    EXPECT_EQ(table.rectForRow({0, 1}).height(), 62);

    flip(table, false);
    EXPECT_FALSE(wifi->httpServer()->isRunning());
    EXPECT_EQ(wifi->arrMenuTitles(), std::vector<std::string>{"打开上传服务"});

    flip(table, true);
    auto server = wifi->httpServer();
    EXPECT_TRUE(server->isRunning());
    nav->popViewControllerAnimated(false);
    settle();
    EXPECT_FALSE(ui::Application::shared().isIdleTimerDisabled());
    wifi.reset();
    // The server lives as long as the screen.
    EXPECT_FALSE(server->isRunning());
}

// Without an address a computer can reach nothing starts, and the switch
// stays on as the user left it: only the loopback address says to check the
// network; no address at all leaves the one row.
TEST_F(ScreenTest, WithoutAnAddressOtherThanLoopbackNothingStarts) {
    struct Case {
        std::optional<Addresses> list;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {Addresses{{"lo", "127.0.0.1"}}, {"关闭上传服务", "请检查网络是否开启"}},
        {Addresses{}, {"打开上传服务"}},
        {std::nullopt, {"打开上传服务"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list ? c.list->size() : -1);
        device::NetworkInterfaces::setIPv4AddressesProvider([list = c.list] { return list; });
        auto wifi = WifiViewController::create();
        nav->setViewControllers({wifi}, false);
        settle();
        flip(*wifi->table(), true);
        EXPECT_EQ(wifi->arrMenuTitles(), c.titles);
        EXPECT_TRUE(wifi->isServerStarted());
        EXPECT_TRUE(switchOf(*wifi->table())->isOn());
        EXPECT_FALSE(wifi->httpServer());
        // Switched off again: the one row.
        flip(*wifi->table(), false);
        EXPECT_EQ(wifi->arrMenuTitles(), std::vector<std::string>{"打开上传服务"});
    }
}

// The first interface is taken when it is not the loopback one; a server that
// cannot start says so under "关闭上传服务" and the switch stays on.
TEST_F(ScreenTest, TheFirstAddressIsShownAndAFailedStartSaysSo) {
    device::NetworkInterfaces::setIPv4AddressesProvider(
        [] { return std::optional<Addresses>(Addresses{{"eth0", "10.0.0.7"}, {"lo", "127.0.0.1"}}); });
    auto wifi = WifiViewController::create();
    nav->setViewControllers({wifi}, false);
    settle();
    flip(*wifi->table(), true);
    ASSERT_TRUE(wifi->httpServer());
    const std::string port = std::to_string(wifi->httpServer()->listeningPort());
    EXPECT_EQ(wifi->arrMenuTitles(),
              (std::vector<std::string>{"关闭上传服务", "请用 PC 打开浏览器访问以下地址：http://10.0.0.7:" + port}));
    flip(*wifi->table(), false);
    // An address this machine does not have: nothing can be bound.
    wifi->httpServer()->setInterface("192.0.2.1");
    flip(*wifi->table(), true);
    EXPECT_FALSE(wifi->httpServer()->isRunning());
    EXPECT_EQ(wifi->arrMenuTitles(), (std::vector<std::string>{"关闭上传服务", "无法启动服务"}));
    EXPECT_TRUE(wifi->isServerStarted());
    EXPECT_TRUE(switchOf(*wifi->table())->isOn());
}

// ----- import screen -----

struct ImportTest : ScreenTest {
    std::shared_ptr<ImportBookViewController> screen;

    void SetUp() override {
        ScreenTest::SetUp();
        for (const auto& f : AppPaths::startupFolders())
            fs::create_directories(core::Paths::home() / f);
        ASSERT_TRUE(MainDB::createMainDBIfNotExists());
        fs::create_directories(AppPaths::umdCoverFolder());
    }
    void TearDown() override {
        screen.reset();
        ScreenTest::TearDown();
    }
    // Shows the screen and waits for its scan, which runs on its own thread.
    void show() {
        screen = ImportBookViewController::create();
        nav->setViewControllers({screen}, false);
        settle();
        ASSERT_TRUE(pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            return screen->data().has_value();
        }));
    }
    std::shared_ptr<LocalBookInfo> row(const std::string& name) const {
        for (const auto& r : *screen->data())
            if (r->fileName == name)
                return r;
        return nullptr;
    }
    int64_t index(const std::string& name) const {
        for (size_t i = 0; i < screen->data()->size(); ++i)
            if ((*screen->data())[i]->fileName == name)
                return static_cast<int64_t>(i);
        return -1;
    }
    void tapRow(const std::string& name) { screen->didSelectRow(*screen->table(), {0, index(name)}); }
    // A tap whose book may be read by reading workers off the main thread:
    // the tap's outcome once the book has arrived (or was refused).
    void tapAndWait(const std::string& name) {
        tapRow(name);
        ASSERT_TRUE(pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            return !screen->isArriving(name);
        }));
    }
    std::string header() { return screen->titleForHeader(*screen->table(), 0); }
    static std::vector<uint8_t> umd(int kind, std::vector<uint8_t> cover = {}) {
        test::UmdWriter w;
        w.kind = kind;
        w.chapters = {{u"第一回", u"甄士隐梦幻识通灵"}};
        w.cover = std::move(cover);
        return w.build();
    }
    static std::vector<uint8_t> jpeg(double w, double h) {
        gfx::BitmapContext ctx({w, h}, 1, true);
        return *ctx.snapshot().encodeJPEG(0.9);
    }
};

TEST_F(ImportTest, EmptyDocumentsSaysWhereBooksComeFrom) {
    show();
    EXPECT_TRUE(screen->data()->empty());
    EXPECT_EQ(header(), "从 iTunes 导入本地书籍，或点右上角 Wi-Fi 传书");
    EXPECT_EQ(screen->title(), "导入书籍");
    ASSERT_TRUE(screen->navigationItem().rightBarButtonItem);
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem->title, "Wi-Fi 传书");
    EXPECT_EQ(screen->navigationItem().rightBarButtonItem->style, ui::BarButtonItemStyle::Plain);
}

TEST_F(ImportTest, ScanListsBooksWithSizesTitlesAndShelfMarks) {
    const fs::path docs = AppPaths::importFolder();
    write(docs / "book.txt", std::string(99, 'x'));
    write(docs / "Book.TXT", std::string(1000, 'y'));
    write(docs / "big.txt", std::string(1234567, 'z'));
    write(docs / "good.UMD", umd(1));
    auto damaged = umd(1);
    damaged.resize(14);
    write(docs / "damaged.umd", damaged);
    write(docs / "note.pdf", "pdf");
    int64_t bid = 0, older = 0, bigId = 0;
    ASSERT_EQ(BookTB::addLocalBookWithBookName("big", "", "BIG.TXT", "TXT", "", &older), 0);
    ASSERT_EQ(BookTB::addLocalBookWithBookName("book", "", "book.txt", "TXT", "", &bid), 0);
    ASSERT_EQ(BookTB::addLocalBookWithBookName("big", "", "sub/big.txt", "TXT", "", &bigId), 0);
    show();
    ASSERT_EQ(screen->data()->size(), 5u);
    EXPECT_EQ(header(), "轻击导入书籍，向左滑动删除书籍文件");
    EXPECT_TRUE(row("book.txt")->isAdd);
    EXPECT_EQ(row("book.txt")->bookId, bid);
    // The file name alone counts, in any letter case; the last record wins.
    EXPECT_TRUE(row("Book.TXT")->isAdd);
    EXPECT_EQ(row("Book.TXT")->bookId, bid);
    EXPECT_TRUE(row("big.txt")->isAdd);
    EXPECT_EQ(row("big.txt")->bookId, bigId);
    EXPECT_FALSE(row("good.UMD")->isAdd);
    EXPECT_EQ(row("Book.TXT")->fileType, "TXT");
    EXPECT_EQ(row("book.txt")->fileSize, "0.1 kB");
    EXPECT_EQ(row("Book.TXT")->fileSize, "1.0 kB");
    EXPECT_EQ(row("big.txt")->fileSize, "1234.6 kB");
    EXPECT_EQ(row("good.UMD")->bookName, "红楼梦");
    ASSERT_TRUE(row("damaged.umd"));
    EXPECT_FALSE(row("damaged.umd")->bookName);
    auto* cell = screen->table()->cellForRow({0, index("good.UMD")});
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->detailTextLabel().text(), " " + *row("good.UMD")->fileSize + " - 红楼梦");
    EXPECT_EQ(screen->table()->cellForRow({0, index("book.txt")})->accessoryType,
              ui::TableViewCellAccessory::Checkmark);
}

TEST_F(ImportTest, TapAddsAndRemovesUmdWithTitleAuthorAndCover) {
    device::Device::current().setScreen({320, 480, 2}); // a 640 x 960 phone
    write(AppPaths::importFolder() / "hlm.umd", umd(1, jpeg(120, 160)));
    show();
    tapAndWait("hlm.umd");
    EXPECT_EQ(reloads, 1);
    auto info = row("hlm.umd");
    ASSERT_TRUE(info->isAdd);
    auto books = BookTB::getAllLocalBooks();
    ASSERT_TRUE(books);
    ASSERT_EQ(books->size(), 1u);
    const core::Value& book = (*books)[0];
    EXPECT_EQ(book["bname"].asString(), "红楼梦");
    EXPECT_EQ(book["author"].asString(), "曹雪芹");
    EXPECT_EQ(book["file"].asString(), "hlm.umd");
    const fs::path cover = AppPaths::umdCoverFolder() / "hlm.jpg";
    EXPECT_EQ(book["cover"].asString(), cover.string());
    // Smaller than the phone's tile (148 x 184 pixels): kept as it came,
    // never drawn up to it.
    auto image = gfx::Image::fromFile(cover.string());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->size().width, 120);
    EXPECT_EQ(image->size().height, 160);
    const int64_t first = info->bookId;

    tapRow("hlm.umd");
    EXPECT_EQ(reloads, 2);
    EXPECT_FALSE(info->isAdd);
    EXPECT_FALSE(fs::exists(cover));
    EXPECT_TRUE(BookTB::getAllLocalBooks()->empty());
    EXPECT_TRUE(fs::exists(AppPaths::importFolder() / "hlm.umd"));

    tapAndWait("hlm.umd");
    EXPECT_TRUE(info->isAdd);
    EXPECT_NE(info->bookId, first);
}

TEST_F(ImportTest, UnusableBookFilesAreRefusedWithATip) {
    const fs::path docs = AppPaths::importFolder();
    write(docs / "empty.txt", std::string());
    write(docs / "plain.umd", std::string("not a umd at all"));
    write(docs / "pictures.umd", umd(2));
    auto damaged = umd(1);
    damaged.resize(14);
    write(docs / "damaged.umd", damaged);
    show();
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"empty.txt", "无法读取文件"},
        {"plain.umd", "不是有效的 UMD格式"},
        {"pictures.umd", "仅支持纯文本的 UMD格式"},
        {"damaged.umd", "解析 UMD格式 书籍出错"},
    };
    for (const auto& [name, tip] : cases) {
        tapRow(name);
        EXPECT_EQ(screen->lastTip(), tip) << name;
        EXPECT_FALSE(row(name)->isAdd);
    }
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(BookTB::getAllLocalBooks()->empty());
}

// EPUB books in Documents: listed with their package's title, put on the shelf
// with their title, author and cover, refused with the reading library's word
// when they cannot be opened, and taken off again with their cover.
TEST_F(ImportTest, EpubBooksAreListedAddedWithTheirCoversRefusedWhenUnreadableAndTakenOff) {
    device::Device::current().setScreen({320, 480, 2}); // a 640 x 960 phone
    const fs::path docs = AppPaths::importFolder();
    struct Book {
        const char* file;
        test::EpubOptions options;
    };
    test::EpubOptions three;
    three.cover = test::EpubCoverKind::Declared;
    three.title = "诗经";
    three.author = "佚名";
    three.chapters = 3;
    test::EpubOptions two = three;
    two.version = test::EpubVersion::Two;
    two.contents = test::EpubContentsKind::Ncx;
    two.cover = test::EpubCoverKind::NamedOnly;
    two.title = "楚辞";
    two.author = "屈原";
    test::EpubOptions notZip = three, locked = three;
    notZip.damage = test::EpubDamage::NotZip;
    locked.damage = test::EpubDamage::Encrypted;
    for (const Book& b : {Book{"诗经.epub", three}, Book{"楚辞.EPUB", two}, Book{"damaged.epub", notZip},
                          Book{"locked.epub", locked}}) {
        std::string problem;
        ASSERT_TRUE(test::makeEpub(docs / b.file, b.options, &problem)) << problem;
    }
    show();
    ASSERT_EQ(screen->data()->size(), 4u);
    for (const auto& r : *screen->data())
        EXPECT_EQ(r->fileType, "EPUB") << r->fileName;
    EXPECT_EQ(row("诗经.epub")->bookName, "诗经");
    EXPECT_EQ(row("楚辞.EPUB")->bookName, "楚辞");
    EXPECT_FALSE(row("damaged.epub")->bookName);
    EXPECT_EQ(row("诗经.epub")->fileSize, LocalBookInfo::sizeText(fs::file_size(docs / "诗经.epub")));
    EXPECT_EQ(screen->table()->cellForRow({0, index("诗经.epub")})->detailTextLabel().text(),
              " " + *row("诗经.epub")->fileSize + " - 诗经");

    // A book that cannot be opened says why and stays off the shelf.
    const std::pair<const char*, const char*> refused[] = {{"damaged.epub", "不是有效的 EPUB格式"},
                                                           {"locked.epub", "该书已加密，无法阅读"}};
    for (const auto& [name, tip] : refused) {
        tapAndWait(name);
        EXPECT_EQ(screen->lastTip(), tip) << name;
        EXPECT_FALSE(row(name)->isAdd) << name;
    }
    EXPECT_EQ(reloads, 0);
    EXPECT_TRUE(BookTB::getAllLocalBooks()->empty());

    // Both versions go on with their package's title and author and a cover
    // scaled as the phone's shelf shows it.
    tapAndWait("诗经.epub");
    tapAndWait("楚辞.EPUB");
    EXPECT_EQ(reloads, 2);
    const auto books = BookTB::getAllLocalBooks();
    ASSERT_EQ(books->size(), 2u);
    for (const auto& [file, name, author, stem] :
         {std::tuple{"诗经.epub", "诗经", "佚名", "诗经"}, std::tuple{"楚辞.EPUB", "楚辞", "屈原", "楚辞"}}) {
        SCOPED_TRACE(file);
        const auto it = std::find_if(books->begin(), books->end(),
                                     [file = file](const core::Value& b) { return b["file"].asString() == file; });
        ASSERT_NE(it, books->end());
        EXPECT_EQ((*it)["bname"].asString(), name);
        EXPECT_EQ((*it)["author"].asString(), author);
        EXPECT_EQ((*it)["type"].asString(), "EPUB");
        const fs::path cover = AppPaths::epubCoverFolder() / (std::string(stem) + ".jpg");
        EXPECT_EQ((*it)["cover"].asString(), cover.string());
        const auto image = gfx::Image::fromFile(cover.string());
        ASSERT_TRUE(image);
        EXPECT_EQ(image->size(), (gfx::Size{148, 184}));
    }

    // A second tap takes a book off with its cover; the file stays.
    tapRow("诗经.epub");
    EXPECT_FALSE(row("诗经.epub")->isAdd);
    EXPECT_FALSE(fs::exists(AppPaths::epubCoverFolder() / "诗经.jpg"));
    EXPECT_TRUE(fs::exists(docs / "诗经.epub"));
    // The swipe takes the other off, cover and file with it.
    screen->commitEditingStyle(*screen->table(), ui::TableViewCellEditingStyle::Delete, {0, index("楚辞.EPUB")});
    settle();
    EXPECT_FALSE(row("楚辞.EPUB"));
    EXPECT_FALSE(fs::exists(AppPaths::epubCoverFolder() / "楚辞.jpg"));
    EXPECT_FALSE(fs::exists(docs / "楚辞.EPUB"));
    EXPECT_TRUE(BookTB::getAllLocalBooks()->empty());
}

TEST_F(ImportTest, SwipeDeleteTakesTheBookOffTheShelfAndDeletesTheFile) {
    const fs::path docs = AppPaths::importFolder();
    write(docs / "a.txt", "a");
    write(docs / "a.txt.index", "index");
    show();
    tapRow("a.txt");
    ASSERT_TRUE(row("a.txt")->isAdd);
    screen->commitEditingStyle(*screen->table(), ui::TableViewCellEditingStyle::Delete, {0, 0});
    settle();
    EXPECT_FALSE(fs::exists(docs / "a.txt"));
    EXPECT_FALSE(fs::exists(docs / "a.txt.index"));
    EXPECT_TRUE(BookTB::getAllLocalBooks()->empty());
    EXPECT_TRUE(screen->data()->empty());
    EXPECT_EQ(reloads, 2);
    EXPECT_EQ(header(), "从 iTunes 导入本地书籍，或点右上角 Wi-Fi 传书");
}

TEST_F(ImportTest, OnlyTheNewestScanIsInstalled) {
    write(AppPaths::importFolder() / "a.txt", "a");
    show();
    const uint64_t old = screen->scanGeneration();
    screen->viewWillAppear(false); // a second appearance starts a newer scan
    EXPECT_FALSE(screen->data());
    screen->updateTable({}, old);
    EXPECT_FALSE(screen->data()) << "a stale scan must not be installed";
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        core::RunLoop::current().runPending();
        return screen->data().has_value();
    }));
    EXPECT_EQ(screen->data()->size(), 1u);
}

// ----- books landing in Documents while the list is shown -----

struct LandingTest : ImportTest {
    std::shared_ptr<HTTPServer> server;
    uint16_t port = 0;

    void SetUp() override {
        ImportTest::SetUp();
        // The Wi-Fi page's server, on the loopback only.
        fs::create_directories(core::Paths::home() / "site");
        server = HTTPServer::create();
        server->setInterface("127.0.0.1");
        server->setDocumentRoot((core::Paths::home() / "site").string());
        server->setConnectionClass([](std::shared_ptr<AsyncTcpSocket> sock, std::shared_ptr<HTTPConfig> config) {
            return std::make_shared<RZHTTPConnection>(std::move(sock), std::move(config));
        });
        ASSERT_TRUE(server->start());
        port = server->listeningPort();
    }
    void TearDown() override {
        if (server)
            server->stop();
        server.reset();
        ImportTest::TearDown();
    }

    // An upload from the page's form under way: its head and the file's
    // first half have arrived; the rest waits for finish().
    struct Upload {
        std::unique_ptr<test::Raw> client;
        std::string rest;
    };
    Upload beginUpload(const std::string& name, const std::string& content) const {
        const std::string boundary = "----pwLandingBoundary";
        const std::string body = "--" + boundary +
                                 "\r\nContent-Disposition: form-data; name=\"sfile\"; filename=\"" + name +
                                 "\"\r\nContent-Type: text/plain\r\n\r\n" + content + "\r\n--" + boundary + "--\r\n";
        const std::string head = "POST /upload HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: multipart/form-data; "
                                 "boundary=" +
                                 boundary + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        Upload u{std::make_unique<test::Raw>(port), body.substr(body.size() / 2)};
        EXPECT_TRUE(u.client->send(head + body.substr(0, body.size() / 2)))
            << "the upload's first half was not sent: " << std::strerror(errno);
        return u;
    }
    // The rest sent and the page answered: the file is stored by then.
    static void finish(Upload& u) {
        EXPECT_TRUE(u.client->send(u.rest)) << "the upload's rest was not sent: " << std::strerror(errno);
        const auto answer = u.client->readResponse();
        EXPECT_EQ(answer.status, 200) << answer.failure;
    }
    // Runs the main loop until the rows show every change told so far.
    void settleRows() {
        ASSERT_TRUE(pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            return !screen->isScanning();
        }));
    }
    std::vector<std::string> rowNames() const {
        std::vector<std::string> names;
        for (const auto& r : *screen->data())
            names.push_back(r->fileName);
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string sizeOf(const std::string& name) const {
        const auto r = row(name);
        return r && r->fileSize ? *r->fileSize : "";
    }
};

// Six books uploaded at once through the Wi-Fi page, the list opened while
// they arrive: three stored before it opens, one as its scan reads the
// folder, two once it shows its rows. Every book stored shows, at its size.
TEST_F(LandingTest, EveryUploadStoredWhileTheListIsShownAppearsInIt) {
    std::vector<Upload> uploads;
    for (int i = 1; i <= 6; ++i)
        uploads.push_back(beginUpload("book" + std::to_string(i) + ".txt", std::string(i * 2000, 'a' + i)));
    for (int i = 0; i < 3; ++i)
        finish(uploads[i]);
    screen = ImportBookViewController::create();
    nav->setViewControllers({screen}, false);
    settle();
    finish(uploads[3]);
    ASSERT_TRUE(pw::test::waitUntilDue([&] {
        core::RunLoop::current().runPending();
        return screen->data().has_value();
    }));
    finish(uploads[4]);
    finish(uploads[5]);
    settleRows();
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"book1.txt", "book2.txt", "book3.txt", "book4.txt", "book5.txt",
                                                    "book6.txt"}));
    EXPECT_EQ(sizeOf("book6.txt"), "12.0 kB");
    EXPECT_EQ(header(), "轻击导入书籍，向左滑动删除书籍文件");
}

// Book files put into Documents by hand while the list is shown, one after
// another: each shows, one written in place at the size it has once its
// writer closes it; one removed or moved away goes; other files never show.
TEST_F(LandingTest, BookFilesPutInOrTakenOutByHandShowAsTheyAre) {
    const fs::path docs = AppPaths::importFolder();
    write(docs / "a.txt", "a");
    show();
    int handFd = -1;
    const auto writeBytes = [&](size_t n) {
        const std::string bytes(n, 'h');
        ASSERT_EQ(::write(handFd, bytes.data(), bytes.size()), static_cast<ssize_t>(n));
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        std::vector<std::string> rows;
        const char* name; // a row's size after the step
        const char* size;
    };
    const Step steps[] = {
        {"a file begun in place",
         [&] {
             handFd = ::open((docs / "hand.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
             ASSERT_GE(handFd, 0);
             writeBytes(1000);
         },
         {"a.txt", "hand.txt"}, "hand.txt", "1.0 kB"},
        {"its writer done",
         [&] {
             writeBytes(149000);
             ::close(handFd);
         },
         {"a.txt", "hand.txt"}, "hand.txt", "150.0 kB"},
        {"a book moved in whole",
         [&] {
             write(core::Paths::home() / "elsewhere.umd", umd(1));
             fs::rename(core::Paths::home() / "elsewhere.umd", docs / "moved.umd");
         },
         {"a.txt", "hand.txt", "moved.umd"}, "hand.txt", "150.0 kB"},
        {"a file of no book's kind", [&] { write(docs / "notes.pdf", "%PDF"); },
         {"a.txt", "hand.txt", "moved.umd"}, "a.txt", "0.1 kB"},
        {"a book removed", [&] { fs::remove(docs / "a.txt"); }, {"hand.txt", "moved.umd"}, "hand.txt", "150.0 kB"},
        {"a book moved away",
         [&] { fs::rename(docs / "moved.umd", core::Paths::home() / "away.umd"); },
         {"hand.txt"}, "hand.txt", "150.0 kB"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        settleRows();
        EXPECT_EQ(rowNames(), step.rows);
        EXPECT_EQ(sizeOf(step.name), step.size);
    }
}

// ----- books read by reading workers off the main thread -----


struct ArrivalTest : ImportTest {
    void TearDown() override {
        // No worker of this test is left stopped for the next.
        pw::test::waitUntilDue([] {
            if (const pid_t w = test::stoppedChild())
                ::kill(w, SIGCONT);
            return test::stoppedChild() == 0;
        });
        worker::setWorkerProgramForTests("");
        ImportTest::TearDown();
    }
    // The fake worker, stopping at every request of `kind` until let go.
    static void stopWorkersAt(const char* kind) {
        worker::setWorkerProgramForTests(test::besideMe("pw_test_misbehaving_worker"), {"stop", kind});
    }
    // Lets every stopped worker go on until `done`, running the main loop.
    static bool letWorkersGoUntil(const std::function<bool()>& done) {
        return pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            if (const pid_t w = test::stoppedChild())
                ::kill(w, SIGCONT);
            return done();
        });
    }
    static std::optional<core::Value> shelfBook(const std::string& file) {
        const auto books = BookTB::getAllLocalBooks();
        for (const auto& b : books.value_or(core::Value::Array{}))
            if (b["file"].asString() == file)
                return b;
        return std::nullopt;
    }
    // Taps the row while a worker stopped at the book's cover holds it: true
    // when the tap returned while the worker stood stopped. Were the tap to
    // wait for the worker, the worker is let go once the tap's return, a
    // turn of the main loop however loaded the machine, is overdue, so that
    // the test fails with a word rather than hanging.
    bool tapReturnsWhileItsWorkerIsHeld(const std::string& name) {
        std::atomic<bool> returned{false}, waited{false};
        std::thread watchdog([&] {
            if (!pw::test::waitUntilDue([] { return test::stoppedChild() != 0; }, pw::test::kProcessSeconds))
                return;
            if (pw::test::waitUntilDue([&] { return returned.load(); }))
                return;
            waited = true;
            pw::test::waitUntilDue([&] {
                if (const pid_t w = test::stoppedChild())
                    ::kill(w, SIGCONT);
                return returned.load();
            });
        });
        tapRow(name);
        returned = true;
        watchdog.join();
        return !waited && test::stoppedChild() != 0;
    }
    ui::ActivityIndicatorView* wheelOf(const std::string& name) {
        screen->table()->layoutIfNeeded();
        auto* cell = screen->table()->cellForRow({0, index(name)});
        return cell ? dynamic_cast<ui::ActivityIndicatorView*>(cell->accessoryView()) : nullptr;
    }
    static void expectKeptCover(const fs::path& cover) {
        EXPECT_TRUE(LocalCovers::isOurs(cover)) << cover;
        const auto image = gfx::Image::fromFile(cover.string());
        ASSERT_TRUE(image) << cover;
        EXPECT_EQ(image->size(), (gfx::Size{148, 184}));
    }
};

// An EPUB book's package and cover, and a UMD book's cover, are read by
// reading workers off the main thread. Held at the cover by a worker stopped
// there, the tap has returned: the row turns a wheel, a second tap and a
// swipe on it wait for the book, a scan meanwhile keeps the wheel, and the
// screen answers other taps at once. Let go, the book is on the shelf with a
// cover of the shelf's size and its row checked.
TEST_F(ArrivalTest, ACoverIsMadeOffTheMainThreadWhileTheScreenAnswersTaps) {
    device::Device::current().setScreen({320, 480, 2}); // a 640 x 960 phone
    const fs::path docs = AppPaths::importFolder();
    test::EpubOptions options;
    options.cover = test::EpubCoverKind::Declared;
    options.title = "诗经";
    options.chapters = 2;
    std::string problem;
    ASSERT_TRUE(test::makeEpub(docs / "诗经.epub", options, &problem)) << problem;
    write(docs / "hlm.umd", umd(1, jpeg(300, 400)));
    write(docs / "plain.txt", std::string("第一章\n关关雎鸠，在河之洲。\n"));
    struct Case {
        const char* file;
        const char* stopsAt; // the worker's request that makes the cover
        fs::path cover;
        const char* title;
    };
    const Case cases[] = {{"诗经.epub", "cover", AppPaths::epubCoverFolder() / "诗经.jpg", "诗经"},
                          {"hlm.umd", "file", AppPaths::umdCoverFolder() / "hlm.jpg", "红楼梦"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        stopWorkersAt(c.stopsAt);
        show();
        const int reloadsBefore = reloads;
        ASSERT_TRUE(tapReturnsWhileItsWorkerIsHeld(c.file)) << "the tap waited for a reading worker";

        EXPECT_TRUE(screen->isArriving(c.file));
        EXPECT_FALSE(row(c.file)->isAdd);
        ASSERT_NE(wheelOf(c.file), nullptr);
        EXPECT_TRUE(wheelOf(c.file)->isAnimating());
        EXPECT_FALSE(shelfBook(c.file)) << "on the shelf before its cover";
        // A second tap and a swipe wait for the book: it is neither added
        // twice nor deleted while it is read.
        tapRow(c.file);
        screen->commitEditingStyle(*screen->table(), ui::TableViewCellEditingStyle::Delete, {0, index(c.file)});
        EXPECT_TRUE(screen->isArriving(c.file));
        ASSERT_TRUE(row(c.file));
        EXPECT_TRUE(fs::exists(docs / c.file));
        EXPECT_EQ(screen->lastTip(), "");
        // The screen answers another row's tap at once.
        const bool plainWasOn = row("plain.txt")->isAdd;
        tapRow("plain.txt");
        EXPECT_NE(row("plain.txt")->isAdd, plainWasOn);
        // A scan meanwhile (the screen shown again) keeps the row's wheel.
        screen->viewWillAppear(false);
        ASSERT_TRUE(pw::test::waitUntilDue([&] {
            core::RunLoop::current().runPending();
            return screen->data().has_value();
        }));
        EXPECT_NE(wheelOf(c.file), nullptr);

        ASSERT_TRUE(letWorkersGoUntil([&] { return !screen->isArriving(c.file); }));
        ASSERT_TRUE(row(c.file)->isAdd);
        EXPECT_EQ(wheelOf(c.file), nullptr);
        EXPECT_EQ(screen->table()->cellForRow({0, index(c.file)})->accessoryType,
                  ui::TableViewCellAccessory::Checkmark);
        EXPECT_EQ(reloads, reloadsBefore + 2); // the TXT book's and this one's
        const auto book = shelfBook(c.file);
        ASSERT_TRUE(book);
        EXPECT_EQ((*book)["bid"].asInt(), row(c.file)->bookId);
        EXPECT_EQ((*book)["bname"].asString(), c.title);
        EXPECT_EQ((*book)["cover"].asString(), c.cover.string());
        expectKeptCover(c.cover);
    }
}

// The book tapped goes on the shelf with its cover once it is read, also when
// the screen was left meanwhile.
TEST_F(ArrivalTest, ABookTappedGoesOnTheShelfWhenTheScreenWasLeft) {
    device::Device::current().setScreen({320, 480, 2});
    test::EpubOptions options;
    options.cover = test::EpubCoverKind::Declared;
    options.title = "楚辞";
    options.chapters = 2;
    std::string problem;
    ASSERT_TRUE(test::makeEpub(AppPaths::importFolder() / "楚辞.epub", options, &problem)) << problem;
    stopWorkersAt("cover");
    show();
    ASSERT_TRUE(tapReturnsWhileItsWorkerIsHeld("楚辞.epub")) << "the tap waited for a reading worker";
    nav->setViewControllers({}, false);
    screen.reset();
    settle();
    ASSERT_TRUE(letWorkersGoUntil([&] { return shelfBook("楚辞.epub").has_value(); }));
    EXPECT_EQ(reloads, 1);
    expectKeptCover(AppPaths::epubCoverFolder() / "楚辞.jpg");
}

// The header lines of both screens at the phone's and the tablet's width: a
// line too long for the phone wraps over the lines it needs, shown whole,
// with the first row under it; on a tablet it keeps to one line.
TEST_F(ImportTest, HeaderLinesWrapWholeOnAPhoneAndKeepToOneLineOnATablet) {
    device::NetworkInterfaces::setIPv4AddressesProvider([] {
        return std::optional<Addresses>(Addresses{{"wlan0", "192.168.1.5"}});
    });
    write(AppPaths::importFolder() / "book.txt", std::string("第一章\n正文。\n"));
    struct Row {
        const char* screen;
        const char* idiom;
        bool wraps;
    };
    const Row rows[] = {
        {"import", "phone", true}, {"import", "tablet", false}, {"wifi", "phone", true}, {"wifi", "tablet", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.screen) + " on a " + row.idiom);
        const test::Idiom& idiom = test::kIdioms[std::string(row.idiom) == "tablet"];
        test::useIdiom(*m_window, idiom);
        settle();
        ui::TableView* table = nullptr;
        std::string title;
        std::shared_ptr<WifiViewController> wifi;
        if (std::string(row.screen) == "import") {
            show();
            table = screen->table().get();
            title = header();
        } else {
            wifi = WifiViewController::create();
            nav->setViewControllers({wifi}, false);
            settle();
            table = wifi->table().get();
            title = wifi->titleForHeader(*table, 0);
        }
        ASSERT_NE(table, nullptr);
        table->layoutIfNeeded();
        EXPECT_EQ(table->bounds().width(), idiom.w);
        const gfx::Rect head = table->rectForHeaderInSection(0);
        EXPECT_EQ(head.height() > 36, row.wraps) << head.height();
        const ui::Label* label = nullptr;
        for (auto& v : table->subviews())
            if (auto* l = dynamic_cast<ui::Label*>(v.get()); l && l->text() == title)
                label = l;
        ASSERT_NE(label, nullptr) << title;
        EXPECT_GE(label->frame().height() + 1, label->sizeThatFits({label->frame().width(), 10000}).height);
        EXPECT_LE(label->frame().maxX(), idiom.w);
        EXPECT_EQ(table->rectForRow({0, 0}).y(), head.maxY());
        nav->setViewControllers({}, false);
        settle();
    }
}

} // namespace
