// A real browser uploads a book through the pages: Debian's chromium, driven
// headless by puppeteer-core, against the server with the bundle's site.
#include "platform/core/Paths.h"
#include "transfer/http/HTTPServer.h"
#include "transfer/wifi/RZHTTPConnection.h"

#include "support/Patience.h"
#include "support/PoetryBooks.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>

using namespace pw;
namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a missing file gives an empty string.
std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// Quotes for a POSIX shell. Each single quote closes the quote, adds an escaped quote and reopens
// it, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

TEST(WifiBrowser, ChromiumUploadsAGb18030BookThroughThePages) {
    const auto began = std::chrono::steady_clock::now();
    test::TempDir made("pw-wifi-novel");
    std::string problem;
    // The book is written in GB18030 to check that the upload keeps an encoding other than UTF-8
    // byte for byte.
    ASSERT_TRUE(test::writeLongPoetryBook(made.path() / "long.txt", "GB18030", &problem)) << problem;
    const std::string novel = readFile(made.path() / "long.txt");
    ASSERT_GT(novel.size(), 1000000u);
    std::string book;
    // Repeats the novel until the book holds at least five million bytes; a 1.2 MB novel gives
    // five copies, 6 MB.
    while (book.size() < 5 * 1000 * 1000)
        book += novel;

    test::TempDir home("pw-wifi-browser");
    core::Paths::setHome(home.path());
    ASSERT_TRUE(core::Paths::ensureHome());
    const fs::path upload = home / "红楼梦.txt";
    test::TempDir outside("pw-wifi-book");
    // The source file lies outside the home, so a stored copy can only have come through the
    // upload.
    const std::string source = outside.write("红楼梦.txt", book);

    auto server = HTTPServer::create();
    server->setInterface("127.0.0.1");
    server->setDocumentRoot(core::Paths::resource("RZHttpServerSite").string());
    server->setConnectionClass([](std::shared_ptr<AsyncTcpSocket> s, std::shared_ptr<HTTPConfig> c) {
        return std::make_shared<RZHTTPConnection>(std::move(s), std::move(c));
    });
    ASSERT_TRUE(server->start());
    const std::string base = "http://127.0.0.1:" + std::to_string(server->listeningPort());

    fs::create_directories(PW_ARTIFACTS_DIR);
    const std::string shot = std::string(PW_ARTIFACTS_DIR) + "/upload-page.png";
    const std::string log = (home / "node.log").string();
    // The browser's waits give up only near the case's own limit.
    const auto spent = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    // The time already spent is subtracted from the case limit and truncated to whole seconds,
    // with 30 seconds as the floor.
    const int browserSeconds = std::max(30, static_cast<int>(test::kCaseSeconds - spent));
    const std::string cmd = "PUPPETEER_SKIP_DOWNLOAD=1 PW_BROWSER_SECONDS=" + std::to_string(browserSeconds) +
                            " NODE_PATH=" + quoted(PW_NODE_MODULES) + " node " +
                            quoted(PW_BROWSER_SCRIPT) + " " + quoted(base) + " " + quoted(source) + " " + quoted(shot) +
                            " > " + quoted(log) + " 2>&1";
    const int status = std::system(cmd.c_str());
    // A script killed by a signal counts as -1.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string output = readFile(log);
    // The server stops and the home is reset before any assertion, so a failure cannot leave
    // either of them set.
    server->stop();
    core::Paths::setHome({});
    // Exit code 77 from the script turns the case into a skip, with the log as the reason.
    if (code == 77)
        GTEST_SKIP() << output;
    ASSERT_EQ(code, 0) << output;
    const fs::path stored = home / "Documents" / "红楼梦.txt";
    ASSERT_TRUE(fs::exists(stored)) << output;
    EXPECT_TRUE(readFile(stored) == book) << "the stored bytes differ from the chosen file";
    // The home's tmp folder must be empty, so no partial file was left behind.
    EXPECT_TRUE(fs::is_empty(home / "tmp"));
    EXPECT_TRUE(fs::exists(shot));
}

} // namespace
