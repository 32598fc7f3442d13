// The kit's smaller operations: the network indicator of its HTTP client, the
// self-check record, the statistics record's properties and text, the
// location refresh, and the JSON parser's and writer's error objects and
// stream writing.
#include "KitFlows.h"

#include "loginsdk/AutoCheckContent.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/StringUtil.h"
#include "loginsdk/json/SdkJsonParser.h"
#include "loginsdk/json/SdkJsonStreamWriter.h"
#include "loginsdk/json/SdkJsonWriter.h"
#include "loginsdk/requests/ZELHttpRequest.h"
#include "loginsdk/requests/ZELPtRequest.h"
#include "loginsdk/requests/ZelPtAutoLogin.h"
#include "loginsdk/stats/LogUtil.h"
#include "platform/core/ManualClock.h"
#include "platform/device/Providers.h"
#include "platform/ui/Application.h"

#include <functional>

namespace pw::test {
namespace {

// Showing and hiding the indicator are static switches on the shared application. An asynchronous
// request turns it on as it starts, it is still on inside the finish callback, and it is off once
// the callback has returned, so the finish callback runs before the indicator is hidden.
TEST_F(KitFlows, TheHttpClientShowsTheNetworkIndicatorWhileItWaits) {
    auto& app = ui::Application::shared();
    ZELHttpRequest::showNetStatus();
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    ZELHttpRequest::hiddenNetStatus();
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());

    auto request = ZELHttpRequest::initWithURL(m_service.baseUrl() + "/zel/config/obtain.shtm");
    bool finished = false, shownAtFinish = false;
    request->setDidFinishSelector([&](ZELHttpRequest&) {
        finished = true;
        shownAtFinish = app.isNetworkActivityIndicatorVisible();
    });
    request->startAsynchronous();
    EXPECT_TRUE(app.isNetworkActivityIndicatorVisible());
    ASSERT_TRUE(pump([&] { return finished; }));
    EXPECT_TRUE(shownAtFinish);
    EXPECT_FALSE(app.isNetworkActivityIndicatorVisible());
}

// Both passport requests stand on the request base alone: the automatic
// login has no account name or password of its own.
static_assert(std::is_base_of_v<ZelRequestBody, ZelPtAutoLogin> && !std::is_base_of_v<ZELPtRequest, ZelPtAutoLogin>);

// The self-check address is built from the host registered for the account test service, here a
// loopback port, plus the self-check path, so it does not start with the fixture service's
// address. Targets are held weakly: over one success and one failure the callback runs once with
// an empty argument, and after the target is released a further success calls nothing.
TEST_F(KitFlows, TheSelfCheckRecordKnowsItsAddressAndItsTarget) {
    // Made out to the account service's test host (the bundle names one),
    // not to the live one.
    EXPECT_FALSE(SiteHosts::baseUrl(SiteHosts::Service::AccountTest).empty());
    SiteHosts::set(SiteHosts::Service::AccountTest, "http://127.0.0.1:9");
    AutoCheckContent record("init", core::Value(core::Value::Map{{"code", "1"}}));
    EXPECT_EQ(record.selfCheckUrl(), "http://127.0.0.1:9/zel/selfchk/send.shtm");
    EXPECT_NE(record.selfCheckUrl().rfind(m_service.baseUrl(), 0), 0u);
    record.setReqId(7);
    EXPECT_EQ(record.reqId(), 7u);
    auto target = std::make_shared<int>(0);
    int ends = 0;
    record.addTarget(target, [&](const std::any& arg) {
        EXPECT_FALSE(arg.has_value());
        ++ends;
    });
    auto request = ZELHttpRequest::initWithURL(m_service.baseUrl() + "/zel/config/obtain.shtm");
    request->startSynchronous();
    record.recordSuccess(*request);
    record.recordFail(*request);
    EXPECT_EQ(ends, 1);
    target.reset(); // a target gone is not called
    record.recordSuccess(*request);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(StringUtil::decript(), "descript");
}

// startCollectWithEventId opens a record under event 60. setValue returns true only for a property
// name the record knows on an open event, so the unknown name and event 61 both give false.
// description() joins labelled fields with '|', eighteen in all; AppId comes from the appId user
// default, and the sim field holds a single space.
TEST_F(KitFlows, TheStatisticsRecordTakesPropertiesByNameAndDescribesItself) {
    LogUtil& stats = LogUtil::sharedInstance();
    core::UserDefaults::standard().set("appId", core::Value("10"));
    stats.startCollectWithEventId(60);
    struct Case {
        const char* key;
        core::Value value;
        bool taken;
    };
    const Case cases[] = {
        {"eventCode", core::Value(50), true},     {"actionId", core::Value(110), true},
        {"statusCode", core::Value(-7), true},    {"sessionId", core::Value("S-1"), true},
        {"tarvId", core::Value("777"), true},     {"smsHost", core::Value("10658000"), true},
        {"noSuchField", core::Value("x"), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stats.setValue(c.value, c.key, 60), c.taken) << c.key;
    EXPECT_FALSE(stats.setValue(core::Value(1), "eventCode", 61)); // no open record
    std::string description;
    stats.recordOfEventId(60, [&](DataCollectionRecord& r) { description = r.description(); });
    for (const char* part : {"数据标识:50|", "|AppId:10|来源标识:2|动作标识:110|", "|状态:-7|", "|SessionId:S-1|",
                             "|TarvId:777|", "|sim: |短信特服号:10658000|", "|sdk版本:IOS"})
        EXPECT_NE(description.find(part), std::string::npos) << part << " in " << description;
    EXPECT_EQ(std::count(description.begin(), description.end(), '|'), 18);
}

// Always reports permission, returns the same coordinates and counts each position request in
// asked.
class CountingLocation : public device::LocationProvider {
public:
    bool authorized() const override { return true; }
    std::optional<device::LocationFix> fix() override {
        ++asked;
        return device::LocationFix{31.2, 121.5};
    }
    int asked = 0;
};

TEST_F(KitFlows, TheHeaderRefreshesTheLocationEveryMinute) {
    auto location = std::make_shared<CountingLocation>();
    device::LocationProvider::install(location);
    // The kit's own statistics header refreshes too; only the header under
    // test asks here.
    LogUtil::resetShared();
    // The location setting is switched on in the persistent store before any header is made.
    PersistentUtil::sharedInstance().setValue(core::Value(true), "locationServiceEnable");
    // The machine's monotonic reading below and above where the manual clock
    // starts (1,000 s): the header's timer is set on the real clock, and the
    // manual one comes in after it, which the timer must follow either way.
    for (double uptime : {12.0, 250'000.0}) {
        SCOPED_TRACE(uptime);
        core::SystemClock::pinMonotonic(uptime);
        location->asked = 0;
        auto header = std::make_unique<ZelHeader>();
        // initLocation asks once straight away; five 30-second steps then reach 150 s, passing the
        // 60 s and 120 s marks, for three asks in all.
        header->initLocation();
        EXPECT_EQ(location->asked, 1);
        auto clock = std::make_shared<core::ManualClock>();
        // The manual clock comes in after the header's timer was armed on the real clock, the
        // hand-over each uptime exercises.
        core::RunLoop::current().setClock(clock);
        for (int step = 0; step < 5; ++step) {
            clock->advance(30);
            core::RunLoop::current().runPending();
        }
        EXPECT_EQ(location->asked, 3); // at 60 s and 120 s
        header.reset();
        clock->advance(60); // the header is gone, and so is its refresh
        core::RunLoop::current().runPending();
        EXPECT_EQ(location->asked, 3);
        // Clock and pinned uptime are released each round so the next uptime starts from the real
        // clock again.
        core::RunLoop::current().setClock(nullptr);
        core::SystemClock::pinMonotonic(std::nullopt);
    }
    device::LocationProvider::install(nullptr);
}

// A successful parse leaves the error object as it was; a failure fills in the parser's domain,
// code 0, and the same text parser.error() returns. A null error pointer still gives a failed
// result. The writer rejects a bare string at the top level under its own domain.
TEST(SdkJsonErrors, TheErrorVariantsCarryDomainCodeAndText) {
    SdkJsonParser parser;
    SdkJsonError error;
    EXPECT_TRUE(parser.objectWithString(std::string(R"({"a":1})"), &error));
    EXPECT_TRUE(error.domain.empty()); // untouched on success
    EXPECT_FALSE(parser.objectWithString(std::string("{"), &error));
    EXPECT_EQ(error.domain, SdkJsonParserErrorDomain);
    EXPECT_EQ(error.code, 0);
    EXPECT_EQ(error.localizedDescription, parser.error());
    EXPECT_FALSE(parser.objectWithString(std::string("["), nullptr)); // no place given

    SdkJsonWriter writer;
    EXPECT_FALSE(writer.stringWithObject(SdkJsonValue(std::string("bare")), &error));
    EXPECT_EQ(error.domain, SdkJsonWriterErrorDomain);
    EXPECT_EQ(error.localizedDescription, "Not valid type for JSON");
}

// Appends every chunk the stream writer hands it, so out holds all bytes written so far.
class Collect : public SdkJsonStreamWriterDelegate {
public:
    void writerAppendBytes(SdkJsonStreamWriter&, const char* bytes, size_t length) override {
        out.append(bytes, length);
    }
    std::string out;
};

// Each case drives a fresh writer and sink and checks the returned flag, the bytes already written
// and error(). Bytes sent before a failure stay in the sink: the opening brace before a non-string
// key, or the closed array before a write after the end. Inside an object the writer alternates
// key and value strings and places colons and commas itself.
TEST(SdkJsonStreamWriterTest, TokensWrittenOneByOne) {
    struct Case {
        const char* name;
        std::function<bool(SdkJsonStreamWriter&)> write;
        bool ok;
        const char* out;
        const char* error;
    };
    const Case cases[] = {
        {"object by tokens",
         [](SdkJsonStreamWriter& w) {
             return w.writeObjectOpen() && w.writeString("a") && w.writeBool(true) && w.writeString("b") &&
                    w.writeNull() && w.writeObjectClose();
         },
         true, R"({"a":true,"b":null})", ""},
        {"array of numbers",
         [](SdkJsonStreamWriter& w) {
             return w.writeArrayOpen() && w.writeNumber(SdkJsonValue(int64_t{-3})) &&
                    w.writeNumber(SdkJsonValue(2.5)) && w.writeArrayClose();
         },
         true, "[-3,2.5]", ""},
        {"a key that is no string", [](SdkJsonStreamWriter& w) { return w.writeObjectOpen() && w.writeBool(false); },
         false, "{", "JSON object key must be string"},
        {"after the end",
         [](SdkJsonStreamWriter& w) { return w.writeArrayOpen() && w.writeArrayClose() && w.writeNull(); }, false, "[]",
         "Stream is closed"},
        {"a close with nothing open", [](SdkJsonStreamWriter& w) { return w.writeObjectClose(); }, false, "",
         "Nothing to close"},
        {"not a number", [](SdkJsonStreamWriter& w) { return w.writeArrayOpen() && w.writeNumber(SdkJsonValue(NAN)); },
         false, "[", "NaN is not a valid number in JSON"},
    };
    for (const Case& c : cases) {
        Collect sink;
        SdkJsonStreamWriter writer(&sink);
        // Each && chain stops at the first false, so the result is that of the failing token.
        EXPECT_EQ(c.write(writer), c.ok) << c.name;
        EXPECT_EQ(sink.out, c.out) << c.name;
        EXPECT_EQ(writer.error(), c.error) << c.name;
    }
}

} // namespace
} // namespace pw::test
