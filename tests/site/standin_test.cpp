#include "SiteTest.h"

#include "fakeaccount/FakeAccountService.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/json/SdkJsonParser.h"
#include "site/SiteAnswer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <set>
#include <sys/socket.h>
#include <unistd.h>

namespace pw::test {
namespace {

using standin::Host;
using standin::Reply;
using standin::StandinSite;

// What the other clients' tests rely on in the stand-in itself.
class StandinTest : public SiteTest {
protected:
    std::string interface(const std::string& pathAndQuery) const {
        return m_site->baseUrl(Host::Interface) + pathAndQuery;
    }
};

TEST_F(StandinTest, ScriptsAnswerInOrderThenTheSiteAnswersAgain) {
    m_site->script(Host::Interface, "/api/CheckLoginWithInfo.ashx", Reply::text(500, "first"));
    m_site->script(Host::Interface, "/api/CheckLoginWithInfo.ashx", Reply::json("{\n  \"second\": 2\n}"), 2);
    std::vector<std::pair<int, std::string>> got;
    for (int i = 0; i < 4; ++i) {
        auto r = fetch(interface("/api/CheckLoginWithInfo.ashx?n=" + std::to_string(i)));
        got.emplace_back(r->responseStatusCode(), r->responseString().value_or(""));
    }
    EXPECT_EQ(got[0], std::make_pair(500, std::string("first")));
    EXPECT_EQ(got[1], std::make_pair(200, std::string("{\n  \"second\": 2\n}")));
    EXPECT_EQ(got[2], got[1]);
    EXPECT_EQ(got[3].second, "var loginInfo = {userId:'0',isLogin:false};");

    // Every request is recorded with its query and the status it got.
    auto sent = m_site->requests(Host::Interface, "/api/CheckLoginWithInfo.ashx");
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].status, 500);
    EXPECT_EQ(sent[3].status, 200);
    EXPECT_EQ(sent[3].param("n"), "3");
    EXPECT_EQ(sent[3].target, "/api/CheckLoginWithInfo.ashx?n=3");
}

// A hang takes the request on every host and on the account service and
// answers it only once the hang ends; a blink refuses until its seconds have
// passed on the clock, then the site answers again.
TEST_F(StandinTest, AHangHoldsEveryAnswerAndABlinkRefusesForItsSeconds) {
    m_site->hang();
    EXPECT_TRUE(m_site->isHanging());
    std::vector<std::shared_ptr<RQHTTPRequest>> held;
    int ended = 0;
    for (const std::string& url : {interface("/api/CheckLoginWithInfo.ashx"),
                                   m_site->baseUrl(Host::Account) + "/zel/config/obtain.shtm"}) {
        auto r = RQHTTPRequest::requestWithURL(url);
        r->setTimeOutSeconds(1000);
        r->setCompletionBlock([&] { ++ended; });
        r->setFailedBlock([&] { ++ended; });
        r->startAsynchronous();
        held.push_back(r);
    }
    ASSERT_TRUE(waitFor([&] { return m_site->count(Host::Interface, "/api/CheckLoginWithInfo.ashx") == 1; }));
    waitFor([] { return false; }, 0.3); // an answer would arrive meanwhile
    EXPECT_EQ(ended, 0);
    m_site->comeBack();
    ASSERT_TRUE(waitFor([&] { return ended == 2; }));
    for (const auto& r : held)
        EXPECT_EQ(r->responseStatusCode(), 200) << r->url();

    m_site->blink(5);
    EXPECT_TRUE(m_site->isAway());
    EXPECT_EQ(fetch(interface("/api/CheckLoginWithInfo.ashx"))->responseStatusCode(), 0);
    advance(4.9);
    EXPECT_TRUE(m_site->isAway());
    advance(0.2);
    EXPECT_FALSE(m_site->isAway());
    EXPECT_EQ(fetch(interface("/api/CheckLoginWithInfo.ashx"))->responseStatusCode(), 200);
}

// While the site is away its ports stay its own: on a busy machine another
// program's server (or a connection's local end) could otherwise be given a
// port the site left free, and the site could never listen there again. A
// connection is still refused meanwhile, and the site comes back on every
// port it had.
TEST_F(StandinTest, ThePortsOfTheSiteAwayStayItsOwnAndItComesBackOnThem) {
    std::set<int> ports;
    for (int i = 0; i < SiteHosts::kServiceCount; ++i) {
        const std::string url = m_site->baseUrl(static_cast<Host>(i));
        ports.insert(std::stoi(url.substr(url.rfind(':') + 1)));
    }
    ASSERT_GE(ports.size(), 2u); // the site's hosts and the account service

    m_site->goAway();
    EXPECT_EQ(fetch(interface("/api/CheckLoginWithInfo.ashx"))->responseStatusCode(), 0);
    EXPECT_EQ(fetch(m_site->baseUrl(Host::Account) + "/zel/config/obtain.shtm")->responseStatusCode(), 0);
    std::vector<int> others; // another program's servers on the site's ports
    for (int port : ports) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 4) == 0) {
            ADD_FAILURE() << "port " << port << " was free while the site was away";
            others.push_back(fd);
        } else {
            EXPECT_EQ(errno, EADDRINUSE) << "port " << port;
            ::close(fd);
        }
    }

    EXPECT_TRUE(m_site->comeBack());
    for (int fd : others)
        ::close(fd);
    EXPECT_EQ(fetch(interface("/api/CheckLoginWithInfo.ashx"))->responseStatusCode(), 200);
    EXPECT_EQ(fetch(m_site->baseUrl(Host::Account) + "/zel/config/obtain.shtm")->responseStatusCode(), 200);
}

TEST_F(StandinTest, UnknownPathsAreRecordedAndRefused) {
    auto r = fetch(m_site->baseUrl(Host::Statistics) + "/nothing/here?x=1");
    EXPECT_EQ(r->responseStatusCode(), 404);
    auto sent = m_site->requests(Host::Statistics);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].path, "/nothing/here");
    EXPECT_EQ(sent[0].status, 404);
    EXPECT_TRUE(m_site->requests(Host::Interface).empty());
}

TEST_F(StandinTest, TheSessionCookieMakesTheReaderKnown) {
    EXPECT_TRUE(fetch(interface("/Client/IGetBuyedChapterList.aspx?bookid=1002"))->responseString()->empty());
    // An unknown account-service session is refused without a cookie.
    auto refused = fetch(interface("/api/ZELLoginValidate.ashx?version=230&areaId=33&sessionid=S-999"));
    EXPECT_EQ(SiteAnswer::parseCleaned(*refused->responseString())->get("UserInfo"), nullptr);
    logInAsReader();
    EXPECT_EQ(*fetch(interface("/api/CheckLoginWithInfo.ashx"))->responseString(),
              "var loginInfo = {userId:'1000001',isLogin:true};");
    // The reader owns the first two paid chapters of each book (here 4 and 8).
    EXPECT_EQ(*fetch(interface("/Client/IGetBuyedChapterList.aspx?bookid=1002"))->responseString(), "4,8");
    m_site->setPurchases(StandinSite::kReaderId, 1002, {4, 12});
    EXPECT_EQ(*fetch(interface("/Client/IGetBuyedChapterList.aspx?bookid=1002"))->responseString(), "4,12");
    EXPECT_EQ(fetch(interface("/Client/IGetBookInfo.aspx?bookid=77&chapterId=0"))->responseString(),
              R"({"ret":1,"msg":"no such book"})");
}

// The account service holds the reader's name and every name registered on
// it: the name check calls them taken and a second registration is refused,
// as the service answers a taken name, so the first account keeps its password.
TEST_F(StandinTest, NamesTheAccountServiceHoldsAreTaken) {
    auto& service = m_site->account();
    auto ask = [&](const std::string& query) {
        auto r = fetch(service.baseUrl() + query);
        EXPECT_EQ(r->responseStatusCode(), 200) << query;
        SdkJsonParser parser;
        auto json = parser.objectWithString(r->responseString().value_or(""));
        EXPECT_TRUE(json && json->dictionary()) << query;
        return json ? *json : SdkJsonValue();
    };
    auto existing = [&](const std::string& name) {
        auto json = ask("/zel/username/existence.shtm?username=" + name + "&appId=1");
        const SdkJsonValue* flag = json.get("existing");
        return flag && flag->boolean().value_or(false);
    };
    auto registration = [&](const std::string& name, const std::string& password) {
        auto field = [&](const std::string& text) {
            return service.encryptForDevice(std::string(4 - std::to_string(text.size()).size(), '0') +
                                            std::to_string(text.size()) + text);
        };
        auto json = ask("/zel/username/register.shtm?guid=" + service.guid + "&username=" + field(name) +
                        "&appId=1&password=" + field(password));
        const SdkJsonValue* code = json.get("resultCode");
        return code ? code->intValue().value_or(-1) : -1;
    };

    EXPECT_TRUE(existing(standin::StandinSite::kReaderName));
    EXPECT_FALSE(existing("xinshu"));
    EXPECT_EQ(registration(standin::StandinSite::kReaderName, "other"), zel::UserNameExists);
    EXPECT_EQ(service.accounts.at(standin::StandinSite::kReaderName), standin::StandinSite::kReaderPassword);

    EXPECT_EQ(registration("xinshu", "Xin2024"), 0);
    EXPECT_TRUE(existing("xinshu"));
    EXPECT_EQ(registration("xinshu", "changed"), zel::UserNameExists);
    EXPECT_EQ(service.accounts.at("xinshu"), "Xin2024");
    EXPECT_EQ(service.sessionOf.size(), 1u);
}

// The bought list names the paid chapters bought and nothing else, whatever
// the purchase named: the app asks the paid-content address for each entry.
TEST_F(StandinTest, ThePurchaseOfAWholeBookBuysOnlyItsPaidChapters) {
    const auto& b = book(1002);
    std::string paid;
    for (const auto& c : b.chapters)
        if (c.vip && c.price > 0)
            paid += (paid.empty() ? "" : ",") + std::to_string(c.id);
    ASSERT_LT(std::count(paid.begin(), paid.end(), ','), static_cast<long>(b.chapters.size()) - 1)
        << "the book has free chapters";
    logInAsReader();
    auto buy = RQHTTPRequest::requestWithURL(interface("/api/BuyVipChapter.ashx"));
    buy->setRequestMethod("POST");
    buy->addRequestHeader("Content-Type", "application/x-www-form-urlencoded");
    buy->appendPostData("bookId=1002&chapterid=" + std::to_string(b.chapters.front().id) + "&type=1");
    bool done = false;
    buy->setCompletionBlock([&] { done = true; });
    buy->setFailedBlock([&] { done = true; });
    buy->startAsynchronous();
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_EQ(buy->responseString(), R"({"Result":2,"Message":"订阅成功"})");
    EXPECT_EQ(*fetch(interface("/Client/IGetBuyedChapterList.aspx?bookid=1002"))->responseString(), paid);
}

} // namespace
} // namespace pw::test
