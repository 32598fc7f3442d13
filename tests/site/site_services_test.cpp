#include "ClientTest.h"

#include "Catalogue.h"
#include "endpoints/AccountData.h"
#include "foundation/codec/Base64Codec.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/MessageTB.h"
#include "foundation/db/SettingTB.h"
#include "platform/core/ManualClock.h"
#include "platform/core/Timer.h"
#include "platform/device/Device.h"
#include "platform/device/Providers.h"
#include "platform/net/NetworkLoop.h"
#include "platform/ui/Application.h"
#include "site/CheckRZBookUpdate.h"
#include "site/CheckVersion.h"
#include "site/Ostra.h"
#include "site/Report.h"

#include <cstdio>

using namespace pw;
using namespace pw::test;
using standin::AccountData;
using standin::Catalogue;
using standin::Host;
using standin::Notice;
using standin::Reply;
using standin::StandinSite;

// ---- version check

class VersionCheckTest : public ClientTest {
protected:
    // Records the three outcomes a version check can post; checkOnce expects exactly one of them
    // per check.
    NoticeLog m_log{{"NSNotificationCenter_NewVersionAvailable", "NSNotificationCenter_NoNewVersion",
                     "NSNotificationCenter_VersionCheckFailed"}};
    // Starts one check, waits for a new notification, and returns its name without the
    // "NSNotificationCenter_" prefix, e.g. "NoNewVersion", or "timeout" if none came.
    std::string checkOnce(CheckVersion& check) {
        const size_t before = m_log.all().size();
        check.checkVersion();
        if (!waitFor([&] { return m_log.all().size() > before; }))
            return "timeout";
        // Waiting a little longer lets a second, late notification arrive, so the count check
        // below would catch a check that posted twice.
        drain(0.1);
        EXPECT_EQ(m_log.all().size(), before + 1);
        return m_log.all().back().name.substr(std::string("NSNotificationCenter_").size());
    }
};

TEST_F(VersionCheckTest, TellsANewerVersionFromTheSameAndFromAFailure) {
    auto check = CheckVersion::create();
    EXPECT_EQ(checkOnce(*check), "NoNewVersion");
    {
        std::lock_guard lock(m_site->lock());
        m_site->extension<AccountData>().versionCode = 16;
    }
    EXPECT_EQ(checkOnce(*check), "NewVersionAvailable");
    const auto& note = m_log.all().back().payload;
    EXPECT_EQ(note["versionName"].asString(), "1.1.6");
    EXPECT_EQ(note["description"].asString(), "修正了若干问题");
    EXPECT_FALSE(note["url"].asString().value_or("").empty());
    EXPECT_EQ(m_site->requests(Host::Interface, "/PagewelliOSUpdate.txt").size(), 2u);

    // A body that is not JSON counts as an answer meaning no new version, not as a failure.
    m_site->script(Host::Interface, "/PagewelliOSUpdate.txt", Reply::text(200, "not json"));
    EXPECT_EQ(checkOnce(*check), "NoNewVersion");
    // An error page is an answer, not a failed request: no new version.
    m_site->script(Host::Interface, "/PagewelliOSUpdate.txt", Reply::text(500, "<html>error</html>"));
    EXPECT_EQ(checkOnce(*check), "NoNewVersion");
    // Only a dropped connection yields VersionCheckFailed.
    m_site->script(Host::Interface, "/PagewelliOSUpdate.txt", Reply::drop("{}", 0), 2);
    EXPECT_EQ(checkOnce(*check), "VersionCheckFailed");
}

// The first check is left stalled for 30 s; a second check overtakes it, and drain(0.3) shows the
// first posts nothing, so one notification arrives in all.
TEST_F(VersionCheckTest, ASecondCheckCancelsTheFirst) {
    auto check = CheckVersion::create();
    m_site->script(Host::Interface, "/PagewelliOSUpdate.txt", Reply::stall(30));
    check->checkVersion();
    // Waits until the stalled request has reached the site, so the second check truly overlaps it.
    ASSERT_TRUE(waitFor([&] { return m_site->count(Host::Interface, "/PagewelliOSUpdate.txt") == 1; }));
    EXPECT_EQ(checkOnce(*check), "NoNewVersion");
    drain(0.3);
    EXPECT_EQ(m_log.all().size(), 1u);
}

// ---- install report

namespace {
// A location provider whose authorization and fix the test sets directly; installed through
// LocationProvider::install and removed in TearDown.
struct FixedLocation : device::LocationProvider {
    bool allowed = true;
    std::optional<device::LocationFix> where;
    bool authorized() const override { return allowed; }
    std::optional<device::LocationFix> fix() override { return where; }
};

// Splits on '|' and keeps empty fields: "a||b" gives {"a", "", "b"}, and empty text gives one
// empty field, because out starts with one element.
std::vector<std::string> fields(const std::string& text) {
    std::vector<std::string> out(1);
    for (char c : text)
        if (c == '|')
            out.emplace_back();
        else
            out.back().push_back(c);
    return out;
}
} // namespace

class ReportTest : public ClientTest {
protected:
    // Uninstalls the test's provider so later tests see no location service.
    void TearDown() override {
        device::LocationProvider::install(nullptr);
        ClientTest::TearDown();
    }
    std::vector<std::string> reports() {
        std::lock_guard lock(m_site->lock());
        return m_site->extension<AccountData>().reports;
    }
};

// After one successful report the setting "r1" is "1", and later calls, even from a fresh Report
// standing for the next launch, send nothing: the site counts one request. The report has ten '|'
// fields.
TEST_F(ReportTest, TheInstallReportIsSentOnce) {
    auto report = Report::create();
    report->reportR1IfNeeded();
    ASSERT_TRUE(waitFor([&] { return Report::hasReported(); }));
    EXPECT_EQ(SettingTB::readSettingWithKey("r1"), "1");
    report->reportR1IfNeeded();
    Report::create()->reportR1IfNeeded(); // the next launch
    drain();
    EXPECT_EQ(m_site->count(Host::Interface, "/api/R1.ashx"), 1u);
    ASSERT_EQ(reports().size(), 1u);
    const auto f = fields(reports()[0]);
    ASSERT_EQ(f.size(), 10u);
    EXPECT_EQ(f[0], device::Device::current().identifierForVendor());
    EXPECT_EQ(f[1], "0.0"); // no location service on this machine
    EXPECT_EQ(f[2], "0.0");
    EXPECT_EQ(f[3], "1.4.0beta");
    EXPECT_EQ(f[8], "3");
}

// Without authorization reportR1 sends nothing at all. The answers "0 ", "00" and "1" each reach
// the site but none marks the report done; the final reportR1 does.
TEST_F(ReportTest, CoordinatesOnlyWhenAllowedAndOnlyAPlainZeroAnswerCounts) {
    auto location = std::make_shared<FixedLocation>();
    location->allowed = false;
    device::LocationProvider::install(location);
    auto report = Report::create();
    report->reportR1();
    drain();
    EXPECT_EQ(m_site->count(Host::Interface, "/api/R1.ashx"), 0u);

    location->allowed = true;
    location->where = device::LocationFix{31.2304, 121.4737};
    for (const char* answer : {"0 ", "00", "1"}) {
        m_site->script(Host::Interface, "/api/R1.ashx", Reply::text(200, answer));
        const size_t before = m_site->count(Host::Interface, "/api/R1.ashx");
        report->reportR1();
        ASSERT_TRUE(waitFor([&] { return m_site->count(Host::Interface, "/api/R1.ashx") > before; }));
        drain(0.1);
        EXPECT_FALSE(Report::hasReported()) << answer;
    }
    // Coordinates keep six significant digits with a degree sign: 121.4737 becomes "121.474°".
    EXPECT_EQ(report->latitudeString(), "31.2304°");
    EXPECT_EQ(report->longitudeString(), "121.474°");
    report->reportR1();
    ASSERT_TRUE(waitFor([&] { return Report::hasReported(); }));
    const auto f = fields(reports().back());
    EXPECT_EQ(f[1], "31.2304°");
    EXPECT_EQ(f[2], "121.474°");
}

// The text alone decides, whatever the status; an update without a location
// writes 0 with its degree sign, no fix at all "0.0".
TEST_F(ReportTest, AZeroAnswerCountsWhateverItsStatusAndAMissingLocationIsZeroDegrees) {
    auto location = std::make_shared<FixedLocation>();
    location->allowed = true;
    device::LocationProvider::install(location);
    auto report = Report::create();
    // Authorized but with no fix, both coordinates read "0.0".
    report->reportR1(); // no fix possible
    ASSERT_TRUE(waitFor([&] { return m_site->count(Host::Interface, "/api/R1.ashx") == 1; }));
    EXPECT_EQ(report->latitudeString(), "0.0");
    EXPECT_EQ(report->longitudeString(), "0.0");

    m_site->script(Host::Interface, "/api/R1.ashx", Reply::text(500, "0"));
    // A location update carrying no location sets both to "0°" and sends the report again; the
    // scripted 500 reply with text "0" is enough for hasReported.
    report->locationDidUpdate(std::nullopt);
    EXPECT_EQ(report->latitudeString(), "0°");
    EXPECT_EQ(report->longitudeString(), "0°");
    ASSERT_TRUE(waitFor([&] { return Report::hasReported(); }));
}

// ---- update and notice poll

class UpdatePollTest : public ClientTest {};

// Only the URL is built; nothing is sent to the unused port. Reminder books go in b= comma-joined,
// and only when there are any; 3000000005 shows ids past 32 bits are written whole.
TEST_F(UpdatePollTest, TheQueryNamesTheReminderBooksAndTheStoredKeys) {
    SiteHosts::set(SiteHosts::Service::Interface, "http://127.0.0.1:9");
    EXPECT_EQ(CheckRZBookUpdate::pollURL(0, 0, {}), "http://127.0.0.1:9/api/GetBookUpdate.ashx?id=0&t=0&c=2&v=15");
    EXPECT_EQ(CheckRZBookUpdate::pollURL(7, 1765000000, {11, 22, 3000000005}),
              "http://127.0.0.1:9/api/GetBookUpdate.ashx?id=7&t=1765000000&c=2&v=15&b=11,22,3000000005");
}

// The shelf book with reminders on puts b=1002 in the query. The notices are of type 1 (a
// message), 2 (a setting stored under its key) and 3 (a silent whole-book download of the named
// book).
TEST_F(UpdatePollTest, NewChaptersAndTheThreeKindsOfNotice) {
    const standin::Book* lunyu = m_site->catalogue().book(Catalogue::kLunyu);
    ASSERT_NE(lunyu, nullptr);
    // The shelf knows the book up to its fifth chapter and wants reminders.
    ASSERT_EQ(BookTB::addBookWithRZBookId(Catalogue::kLunyu, "论语", "", "", "RZ", "", core::Value("1"), 5, "第五", 0,
                                          BookStatusChapterListStored),
              0);
    BookTB::setNotifyBookUpdateByRZBookId(Catalogue::kLunyu, true);
    const std::string longMessage = "二十五个字的一条消息，用来看看通知栏只显示前十个字符是否正确。";
    {
        std::lock_guard lock(m_site->lock());
        auto& d = m_site->extension<AccountData>();
        d.notices = {Notice{7, 1, longMessage, "", "", 0}, Notice{5, 2, "", "showPic", "0", 0},
                     Notice{6, 3, "", "", "", Catalogue::kChuci}};
    }
    NoticeLog log({"NSNotificationCenter_UpdateBooks", "NSNotificationCenter_UpdateBooksNewImage",
                   "NSNotificationCenter_NewMessageNofity", "NSNotificationCenter_DownAllBook_Silent"});
    auto poll = CheckRZBookUpdate::create();
    poll->doWork();
    ASSERT_TRUE(waitFor([&] { return log.count("NSNotificationCenter_NewMessageNofity") == 1; }));

    const auto asked = m_site->requests(Host::Interface, "/api/GetBookUpdate.ashx");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].target, "/api/GetBookUpdate.ashx?id=0&t=0&c=2&v=15&b=1002");
    const std::string key = std::to_string(Catalogue::kLunyu);
    ASSERT_EQ(log.count("NSNotificationCenter_UpdateBooks"), 1u);
    EXPECT_EQ(log.named("NSNotificationCenter_UpdateBooks")[0].payload[key].asString(),
              "《论语》有更新：" + lunyu->chapters.back().name);
    // The new-image notice carries the latest chapter's id under the book's id as key.
    EXPECT_EQ(log.named("NSNotificationCenter_UpdateBooksNewImage")[0].payload[key].asInt(), lunyu->chapters.back().id);
    ASSERT_EQ(log.count("NSNotificationCenter_DownAllBook_Silent"), 1u);
    EXPECT_EQ(log.named("NSNotificationCenter_DownAllBook_Silent")[0].payload["rzbid"].asInt(), Catalogue::kChuci);
    // The notification shows the title MessageTB derives from the message, while the store keeps
    // the full text.
    EXPECT_EQ(log.named("NSNotificationCenter_NewMessageNofity")[0].payload["7"].asString(),
              MessageTB::titleForMessage(longMessage));
    EXPECT_EQ(SettingTB::readSettingWithKey("showPic"), "0");
    EXPECT_EQ(SettingTB::readSettingWithKey("k_MessageLastRequestNId"), "7");
    // The last request time is recorded as something other than "0".
    EXPECT_FALSE(SettingTB::readSettingWithKey("k_MessageLastRequestTime").value_or("0") == "0");
    auto stored = MessageTB::getMessageWithNotifyId(7);
    ASSERT_TRUE(stored);
    EXPECT_EQ((*stored)["message"].asString(), longMessage);
    EXPECT_EQ(MessageTB::getAllMessage()->size(), 1u); // only the user message is a message

    // The next poll asks from notice 7 on and hears of nothing new.
    log.clear();
    // The second poll sends id=7, the highest notice id stored, and hears of nothing new, so no
    // notification is posted.
    poll->doWork();
    ASSERT_TRUE(waitFor([&] { return m_site->requests(Host::Interface, "/api/GetBookUpdate.ashx").size() == 2; }));
    drain();
    const auto second = m_site->requests(Host::Interface, "/api/GetBookUpdate.ashx")[1].param("id");
    EXPECT_EQ(second, "7");
    EXPECT_EQ(log.all().size(), 0u);
}

// Notice fields are read as numbers the way the site's clients read one (a
// text by its leading digits); a setting is stored under whatever key it names.
TEST_F(UpdatePollTest, NoticeFieldsAreReadAsNumbersAndAnyKeyIsStored) {
    // Ids, types and values come as strings, numbers and a float, and are read as numbers: "9" is
    // 9, 3.0 is 3, and "1234 " is 1234 by its leading digits.
    m_site->script(Host::Interface, "/api/GetBookUpdate.ashx",
                   Reply::json(R"({"NotifyList":[{"NotifyId":"9","Type":"3","value":"1234 "},)"
                               R"({"NotifyId":4,"Type":2,"Key":"","Value":"v"},)"
                               R"({"NotifyId":3.0,"Type":1,"Message":"你好"}]})"));
    NoticeLog log({"NSNotificationCenter_DownAllBook_Silent", "NSNotificationCenter_NewMessageNofity"});
    auto poll = CheckRZBookUpdate::create();
    poll->doWork();
    ASSERT_TRUE(waitFor([&] { return log.count("NSNotificationCenter_NewMessageNofity") == 1; }));
    ASSERT_EQ(log.count("NSNotificationCenter_DownAllBook_Silent"), 1u);
    EXPECT_EQ(log.named("NSNotificationCenter_DownAllBook_Silent")[0].payload["rzbid"].asInt(), 1234);
    EXPECT_EQ(log.named("NSNotificationCenter_NewMessageNofity")[0].payload["3"].asString(), "你好");
    // The setting with an empty key is stored under the empty key.
    EXPECT_EQ(SettingTB::readSettingWithKey(""), "v");
    // The stored id is 9, the largest, although it came first in the list.
    EXPECT_EQ(SettingTB::readSettingWithKey("k_MessageLastRequestNId"), "9");
}

// Nobody waits for the poll and its failure is told to no one: on a site
// that takes the request and answers nothing, its wait leaves the status
// bar's spinner off.
TEST_F(UpdatePollTest, ItsWaitOnAHungSiteLightsNoSpinner) {
    // The spinner is switched off first, so a later true reading could only come from the poll.
    auto& app = ui::Application::shared();
    app.setNetworkActivityIndicatorVisible(false);
    m_site->hang();
    auto poll = CheckRZBookUpdate::create();
    poll->doWork();
    ASSERT_TRUE(waitFor([&] { return m_site->requests(Host::Interface, "/api/GetBookUpdate.ashx").size() == 1; }));
    // Whatever the network thread has handed the main thread so far has run.
    auto handedOn = std::make_shared<std::atomic<bool>>(false);
    // A task on the request thread posts to the main loop; once it has run, whatever the network
    // thread posted before it has run too.
    RQHTTPRequest::threadForRequest().runAndWait(
        [handedOn] { core::RunLoop::runOnMain([handedOn] { *handedOn = true; }, false); });
    ASSERT_TRUE(waitFor([&] { return handedOn->load(); }));
    ASSERT_TRUE(poll->request());
    // The poll's request is still pending on the hung site, yet the spinner stays off.
    EXPECT_FALSE(poll->request()->isFinished());
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
    m_site->comeBack();
}

// Starting sets a repeating check every 300 seconds; stopping invalidates that same timer object,
// held here before the stop.
TEST_F(UpdatePollTest, TheTimerStartsAndStops) {
    auto poll = CheckRZBookUpdate::create();
    poll->startToCheckRZBookUpdate();
    ASSERT_TRUE(poll->timer());
    EXPECT_TRUE(poll->timer()->isValid());
    EXPECT_EQ(poll->timer()->interval(), 300);
    auto timer = poll->timer();
    poll->stopToCheckRZBookUpdate();
    EXPECT_FALSE(timer->isValid());
}

// ---- statistics beacon

class BeaconTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // Pins the wall clock, so daily and session decisions depend only on the advances the test
        // makes.
        m_clock->setNow(1765000000.0); // the fixture's clock: wall time moves only when the test says
    }
    // Sends one beacon the way the queue runs it and answers the query it sent.
    std::string beacon(const std::optional<std::string>& title = std::nullopt) {
        const size_t before = m_site->requests(Host::Statistics).size();
        auto op =
            std::make_shared<Ostra>(std::string("main"), title, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        op->start();
        auto all = m_site->requests(Host::Statistics);
        return all.size() > before ? all.back().target : std::string();
    }
    // The system version read as a number to two decimals, e.g. "17.4.1" gives 17.4 and "17.40".
    static std::string version() {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", std::strtod(device::Device::current().systemVersion().c_str(), nullptr));
        return buf;
    }
};

// The first beacon registers the visitor and stores the id 77 from the reply; the next is daily,
// sending screen sizes in %f form. An hour later comes a session beacon; at exactly 86400 s after
// k_lastTime still a session, at 86401 s a new daily one that moves k_lastTime.
TEST_F(BeaconTest, GlobalThenDailyThenSessionOverASimulatedDay) {
    // The page title is UTF-8 percent-encoded, its space as %20.
    const std::string page = "&referrer=main&pageTitle=%E4%B9%A6%20%E6%9E%B6&host=pagewell.client"
                             "&pagePathName=&pageQueryString=&pageUrl=&topPageUrl=&isErrorPage=0&curToken=";
    EXPECT_EQ(beacon("书 架"), "/statajax.aspx?opName=AddGlobalUser&clientColorDepth=32&clientScreenWidth=320"
                               "&clientScreenHeight=480&flashVersion=" +
                                   version() + page);
    EXPECT_EQ(SettingTB::readSettingWithKey("k_globalId"), "77");

    // The token goes as stored, not escaped.
    SettingTB::saveSettingWithKey("vemoToken", "a1+c/");
    EXPECT_EQ(beacon("书 架"), "/statajax.aspx?opName=AddDailyUser&clientColorDepth=32&globalId=77"
                               "&clientScreenWidth=320.000000&clientScreenHeight=480.000000&flashVersion=" +
                                   version() + page + "a1+c/");
    EXPECT_EQ(SettingTB::readSettingWithKey("k_lastTime"), "1765000000.000000");

    m_clock->advance(3600);
    EXPECT_EQ(beacon(), "/statajax.aspx?opName=AddSessionUser&globalId=77&referrer=main&pageTitle=&host=pagewell.client"
                        "&pagePathName=&pageQueryString=&pageUrl=&topPageUrl=&isErrorPage=0&curToken=a1+c/");
    m_clock->setNow(1765000000.0 + 86400);
    EXPECT_NE(beacon().find("opName=AddSessionUser"), std::string::npos);
    m_clock->setNow(1765000000.0 + 86401);
    EXPECT_NE(beacon().find("opName=AddDailyUser&clientColorDepth=32&globalId=77&"), std::string::npos);
    EXPECT_EQ(SettingTB::readSettingWithKey("k_lastTime"), "1765086401.000000");
    EXPECT_NE(beacon().find("opName=AddSessionUser"), std::string::npos);
}

TEST_F(BeaconTest, OnlyAReplyOfTheExactFormCounts) {
    m_site->script(Host::Statistics, "/statajax.aspx", Reply::text(200, R"(xx{value:"0|99|1"})"));
    EXPECT_NE(beacon().find("AddGlobalUser"), std::string::npos);
    EXPECT_FALSE(SettingTB::readSettingWithKey("k_globalId"));
    EXPECT_NE(beacon().find("AddGlobalUser"), std::string::npos); // still unregistered: asks again
    EXPECT_EQ(SettingTB::readSettingWithKey("k_globalId"), "77");

    // Each case pairs a reply and the beacon kind it answers with the first number expected, or
    // nullopt where the reply is rejected: a trailing space or a non-zero status rejects it, a
    // global reply needs three fields and a daily one two, an empty id reads as 0, and both
    // session replies shown yield nothing.
    struct Case {
        std::string reply;
        int tag;
        std::optional<int64_t> first;
    } cases[] = {
        {R"({value:"0|77|5"})", Ostra::AddGlobalUser, 77},
        {R"({value:"0|0|5"})", Ostra::AddGlobalUser, 0},
        {R"({value:"0|123456789012|5"})", Ostra::AddGlobalUser, 123456789012},
        {R"({value:"0||5"})", Ostra::AddGlobalUser, 0},
        {R"({value:"0|77|5"} )", Ostra::AddGlobalUser, std::nullopt},
        {R"({value:"1|77|5"})", Ostra::AddGlobalUser, std::nullopt},
        {R"({value:"0|5"})", Ostra::AddDailyUser, 5},
        {R"({value:"0|5"})", Ostra::AddGlobalUser, std::nullopt},
        {R"({value:"0|77|5"})", Ostra::AddSessionUser, std::nullopt},
        {R"({value:"0|99999999999999999999"})", Ostra::AddSessionUser, std::nullopt},
    };
    // The visitor id is kept as the service wrote it.
    EXPECT_EQ(Ostra::parseReply(R"({value:"0|0077|5"})", Ostra::AddGlobalUser)->firstText, "0077");
    // No visitor id: saved empty, so the next beacon registers again.
    m_site->script(Host::Statistics, "/statajax.aspx", Reply::text(200, R"({value:"0||5"})"));
    // With the id gone and the reply "0||5", the id is saved empty, and an empty id still makes
    // the next beacon register.
    SettingTB::deleteSettingWithKey("k_globalId");
    EXPECT_NE(beacon().find("AddGlobalUser"), std::string::npos);
    EXPECT_EQ(SettingTB::readSettingWithKey("k_globalId"), "");
    EXPECT_NE(beacon().find("AddGlobalUser"), std::string::npos);
    // Checks for each case whether a value came back and, where both are set, that it matches.
    for (const auto& c : cases) {
        auto parsed = Ostra::parseReply(c.reply, c.tag);
        EXPECT_EQ(parsed.has_value(), c.first.has_value()) << c.reply;
        if (parsed && c.first) {
            EXPECT_EQ(parsed->first, *c.first) << c.reply;
        }
    }
}
