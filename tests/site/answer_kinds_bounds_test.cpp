// Each kind of answer the app asks for is held to the bound README.md gives
// it, by the client that asks: a server of the test's own sends a genuine
// answer of that kind padded to one byte past the bound, its length stated,
// and the client refuses it (one without its bound takes it as it is).

#include "ClientTest.h"

#include "fakesite/RawServer.h"
#include "foundation/db/BookDB.h"
#include "foundation/widgets/ProgressHUD.h"
#include "loginsdk/requests/ZELHttpRequest.h"
#include "network/RQProxyResolver.h"
#include "platform/gfx/Image.h"
#include "site/BookContentDownloader.h"
#include "site/BookCoverDownloader.h"
#include "site/CheckRZBookUpdate.h"
#include "site/CheckVersion.h"
#include "site/DownManager.h"
#include "site/IGetBookInfo.h"
#include "site/PictureFetch.h"

namespace pw::test {
namespace {

using fakesite::RawReply;
using fakesite::RawRequest;
using fakesite::RawServer;
using standin::Catalogue;
using standin::Host;

// An answer of `total` bytes, its length stated: `genuine`, then `pad`.
RawReply answerPaddedTo(const std::string& genuine, uint64_t total, char pad, const std::string& type) {
    // The stated length is `total` while only `genuine` goes into the bytes; the filler fields
    // carry the rest. For example, an account-service reply of 26 bytes with total 1048577 gets
    // 1048551 filler bytes. `total` must be at least the size of `genuine`.
    RawReply reply = RawReply::bytes("HTTP/1.1 200 OK\r\nContent-Type: " + type +
                                     "\r\nContent-Length: " + std::to_string(total) + "\r\n\r\n" + genuine);
    reply.fillerBytes = total - genuine.size();
    reply.fillerByte = pad;
    return reply;
}

// Used for the proxy's answers and for any path the current row does not pad.
RawReply wholeShortAnswer(const std::string& body) {
    return RawReply::bytes(fakesite::httpResponse(200, "OK", {{"Content-Type", "text/plain"}}, body));
}

class AnswerKindsBoundsTest : public ClientTest {};

} // namespace

TEST_F(AnswerKindsBoundsTest, EachKindOfAnswerIsRefusedOneBytePastItsBound) {
    logInAsReader();
    // The genuine answers the padding follows.
    const std::string chapterList =
        fetch(m_site->baseUrl(Host::Interface) + "/Client/IGetBookInfo.aspx?bookid=1001&chapterId=0")
            ->responseData()
            .value_or("");
    // With an empty list the chapter-list row would be pure filler rather than a genuine answer
    // padded out.
    ASSERT_FALSE(chapterList.empty());
    // Real PNG bytes let the cover client see a decodable picture at the start of its answer, so
    // only the size can make it refuse.
    auto pngBytes = gfx::Image::filled(40, 50, gfx::Pixel{20, 90, 160, 255}).encodePNG();
    const std::string png(pngBytes->begin(), pngBytes->end());
    const standin::Book& analects = book(Catalogue::kLunyu);
    const int64_t firstChapter = analects.chapters[0].id;
    // Every request through this proxy is answered with "via proxy " plus its target; the
    // auto-config row checks that text to learn whether its script was taken.
    RawServer proxy([](const RawRequest& req) { return wholeShortAnswer("via proxy " + req.target); });
    const std::string script =
        "function FindProxyForURL(url, host) { return 'PROXY 127.0.0.1:" + std::to_string(proxy.port()) + "'; }";

    // What the server sends for the row under way, by the path asked for;
    // any other path gets a short chapter's text.
    std::mutex mutex;
    // Maps a path without its query to that path's padded reply. The mutex keeps the loop's
    // rewrites from racing the server's handler.
    std::map<std::string, RawReply> padded;
    RawServer server([&](const RawRequest& req) {
        std::lock_guard lock(mutex);
        // The query is cut so that, for example,
        // "/Client/IGetBookInfo.aspx?bookid=1001&chapterId=0" matches the row path
        // "/Client/IGetBookInfo.aspx".
        const std::string path = req.target.substr(0, req.target.find('?'));
        auto it = padded.find(path);
        // Other chapters of a whole-book download, for example, get this short text, so only the
        // padded one can fail.
        return it != padded.end() ? it->second : wholeShortAnswer("document.write('text');");
    });

    const struct {
        const char* kind;
        uint64_t bound;
        std::vector<SiteHosts::Service> served; // pointed at the test's server
        std::string path;
        std::string genuine;
        char pad;
        std::function<bool()> taken; // asks; answers whether the client took the answer
    } rows[] = {
        {"a picture (a site book's cover)", 16777216, {SiteHosts::Service::Image},
         BookCoverDownloader::coverAddress(7101).substr(BookCoverDownloader::coverAddress(7101).find('/', 8)), png,
         'x',
         [&] {
             auto client = BookCoverDownloader::create();
             client->downloadBookCoverWithRZBookId(7101);
             auto request = client->request();
             // The finished request's ends are handed to the main loop. Running them once before
             // asking PictureFetch makes its refusal record current.
             EXPECT_TRUE(request && waitFor([&] { return request->isFinished(); }));
             core::RunLoop::current().runPending();
             return !PictureFetch::wasRefused(BookCoverDownloader::coverAddress(7101));
         }},
        {"a book's chapter list", 67108864, {SiteHosts::Service::Interface}, "/Client/IGetBookInfo.aspx", chapterList,
         ' ',
         [&] {
             auto info = IGetBookInfo::create();
             Answers answers;
             info->getBookInfoByRZBookId(Catalogue::kShijing, answers.receiver, answers.selector(),
                                         ProgressHUD::initWithView(m_window.get()), m_user, false);
             EXPECT_TRUE(waitFor([&] { return !answers.values.empty(); }));
             // Taken means the first answer is an array whose code is 1, the success code the
             // book-info tests expect.
             return !answers.values.empty() && answers.values[0].isArray() && answers.values[0][0].asInt() == 1;
         }},
        {"a chapter's text", 16777216, {SiteHosts::Service::File},
         BookContentDownloader::freeChapterPath(Catalogue::kLunyu, firstChapter), "document.write('text", 'x',
         [&] {
             auto downloader = BookContentDownloader::create();
             Answers answers;
             downloader->downloadBookContentByRZBookId(Catalogue::kLunyu, firstChapter, answers.receiver,
                                                       answers.selector());
             EXPECT_TRUE(waitFor([&] { return !answers.values.empty(); }));
             // Taken means the answer is a map that carries the chapter text under "cnt".
             return !answers.values.empty() && answers.values[0].isMap() && answers.values[0]["cnt"].asString();
         }},
        {"a chapter's text in a whole-book download", 16777216, {SiteHosts::Service::File},
         BookContentDownloader::freeChapterPath(Catalogue::kLunyu, firstChapter), "document.write('text", 'x',
         [&] {
             NoticeLog log({"NSNotificationCenter_BookAllDownSuccess", "NSNotificationCenter_BookAllDownFailed"});
             DownManager dm;
             dm.beginToDownloadWithRZBookId(Catalogue::kLunyu, m_user);
             // Either notice ends the download. Whether the padded chapter counts as downloaded
             // then decides.
             EXPECT_TRUE(waitFor([&] { return !log.all().empty(); }, kWholeBookSeconds));
             return BookDB::chapterHasDownloadByRZBookId(Catalogue::kLunyu, firstChapter) == 1;
         }},
        {"a page of the site (the update poll)", 8388608, {SiteHosts::Service::Interface}, "/api/GetBookUpdate.ashx",
         R"({"NotifyList":[{"NotifyId":9,"Type":1,"Message":"hello"}]})", ' ',
         [&] {
             NoticeLog log({"NSNotificationCenter_NewMessageNofity"});
             auto poll = CheckRZBookUpdate::create();
             poll->doWork();
             auto request = poll->request();
             EXPECT_TRUE(request && waitFor([&] { return request->isFinished(); }));
             // The single notify in the padded JSON would be posted once if the answer were taken;
             // the drain gives that post time to arrive.
             drain(0.05);
             return log.all().size() == 1;
         }},
        {"a short answer (the update descriptor)", 1048576, {SiteHosts::Service::Interface},
         "/PagewelliOSUpdate.txt", R"({"versionCode":99,"versionName":"9.9","url":"u","description":"d"})", ' ',
         [&] {
             NoticeLog log({"NSNotificationCenter_NewVersionAvailable", "NSNotificationCenter_NoNewVersion",
                            "NSNotificationCenter_VersionCheckFailed"});
             auto check = CheckVersion::create();
             check->checkVersion();
             EXPECT_TRUE(waitFor([&] { return !log.all().empty(); }));
             // versionCode 99 means a taken descriptor announces a new version; a refused one
             // gives one of the other two notices.
             return log.count("NSNotificationCenter_NewVersionAvailable") == 1;
         }},
        {"the account service's answer", 1048576, {}, "/zel/login", R"({"result":"0","msg":"ok"})", ' ',
         [&] {
             // The account service has no host to point, so this row asks the test's server
             // directly.
             auto request = ZELHttpRequest::initWithURL(server.url("/zel/login"));
             request->setTimeOutSeconds(static_cast<unsigned>(kAnswerSeconds));
             request->startSynchronous();
             // Taken only if every one of the bound + 1 (1048577) bytes came back without error.
             return !request->error() && request->responseData().size() == 1048577;
         }},
        {"a proxy auto-config script", 16777216, {}, "/proxy.pac", script, ' ',
         [&] {
             // The first call keeps the row from starting with a script stored earlier; the second
             // leaves nothing of this row for later requests.
             RQProxyResolver::networkChanged(); // nothing kept, nothing failed
             auto request = RQHTTPRequest::requestWithURL("http://books.example/page");
             request->setPACurl(server.url("/proxy.pac"));
             request->startSynchronous();
             RQProxyResolver::networkChanged();
             // The expected text is proof that the script from the padded answer routed the
             // request through the proxy.
             return request->responseString() == "via proxy http://books.example/page";
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.kind);
        {
            std::lock_guard lock(mutex);
            padded.clear();
            // Only this row's path is padded, to bound + 1 bytes, e.g. 16777217 for a 16 MiB
            // bound.
            padded[row.path] = answerPaddedTo(row.genuine, row.bound + 1, row.pad, "text/plain; charset=utf-8");
        }
        for (auto service : row.served)
            SiteHosts::set(service, server.url(""));
        // The count before the row shows below whether the client asked at all.
        const size_t asked = server.requestCount();
        EXPECT_FALSE(row.taken()) << "an answer of " << row.bound + 1 << " bytes was taken";
        // A client that never sent would also "not take" the answer, so the refusal only counts if
        // the server was asked.
        EXPECT_GT(server.requestCount(), asked) << "never asked";
        SiteHosts::reset();
        m_site->pointApp();
    }
}

} // namespace pw::test
