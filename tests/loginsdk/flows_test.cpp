/*
 * Drives the login kit end to end against the fake account service. It covers start-up, passport
 * login with and without a second factor, automatic logins, token hand-back, name check and
 * registration, the upstream SMS poll, downstream SMS, validation, statistics upload and the
 * engine's background variants. Each test calls through api(), waits for delegate answers gathered
 * in m_heard with heardCount or pump, and then reads what the fake recorded per path together with
 * PersistentUtil, zelConfig and GlobalConstants. SmsPoll adds an always-sent SMS composer and a
 * sleeper that only sums its pauses. KitResetMidway holds a kit thread at the service or in a
 * pause while the kit is reset, and KitGate orders resets against kit steps.
 */
#include "KitFlows.h"

#include "loginsdk/GlobalConstants.h"
#include "loginsdk/KitGate.h"
#include "loginsdk/stats/LogUtil.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/zel_two.h"
#include "loginsdk/ZelAnswer.h"
#include "platform/device/Providers.h"
#include "platform/ui/Application.h"

#include <algorithm>
#include <atomic>
#include <shared_mutex>
#include <thread>

namespace pw::test {
namespace {

TEST_F(KitFlows, InitialisationFetchesConfigurationThenGuid) {
    // initialise runs the configuration fetch and then the guid fetch, and stores the guid and key
    // from the fake's default answers.
    initialise();
    EXPECT_TRUE(api().isInit());
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("guid"), "guid-0001");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("key"), "k3y-0001");
    GlobalValues run = GlobalConstants::sharedInstance().values();
    EXPECT_EQ(run.timoutExLogin, 90u);
    EXPECT_EQ(run.remainExLogin, -1);
    EXPECT_EQ(api().getSSN(), "10658000");
    EXPECT_EQ(api().getCountListStr(), "86,852");
    auto config = m_service.requests("config/obtain.shtm");
    ASSERT_EQ(config.size(), 1u);
    // The configuration request names the configuration version and the application id, and the
    // guid request sends the pinned hardware address as imsi.
    EXPECT_EQ(config[0].params["configVersion"], "2.3.0");
    EXPECT_EQ(config[0].params["appId"], "10");
    EXPECT_EQ(m_service.requests("guid.shtm").at(0).params["imsi"], kTestMac);
    EXPECT_FALSE(api().zelInit()); // already initialised
}

// A configuration answer that does not parse, or has no "Result", reads as
// "Result" 0: the kit stores its defaults, counts as initialised and goes on
// to the guid fetch. A guid answer without "Result" is a success too.
TEST_F(KitFlows, ConfigurationAnswerWithoutResultInitialisesOnDefaults) {
    for (const char* answer : {"<html>maintenance</html>", R"({"resultMsg":"no result here"})"}) {
        SCOPED_TRACE(answer);
        // Each answer starts on a fresh kit. Non-default run values are seeded first, so the
        // checks below see the defaults being stored (60, true, false, −1) rather than leftovers.
        zelOpenAPI::resetKit();
        GlobalConstants::sharedInstance().update([](GlobalValues& v) {
            v.timoutExLogin = 5;
            v.isStrongLogin = false;
            v.isFastCallBack = true;
            v.remainExLogin = 7;
        });
        // The fresh kit gets the delegate again, as the test does after every resetKit.
        api().setDelegate(m_delegate);
        m_heard.clear();
        m_service.configAnswer = answer;
        m_service.guidAnswer = R"({"guid":"guid-no-result","key":"k3y-no-result","ssnlist":"10658999"})";
        // Counting the guid fetches beforehand isolates the fetch made by this iteration.
        const size_t guidFetches = m_service.count("guid.shtm");
        ASSERT_TRUE(api().zelInit());
        ASSERT_TRUE(heardCount(1));
        EXPECT_EQ(m_heard[0].what, "success") << m_heard[0].result["errorMsg"].asString().value_or("");
        EXPECT_EQ(m_heard[0].code, ZelOpInit);
        EXPECT_TRUE(api().isInit());
        EXPECT_EQ(m_service.count("guid.shtm"), guidFetches + 1);
        GlobalValues run = GlobalConstants::sharedInstance().values();
        EXPECT_EQ(run.timoutExLogin, 60u);
        EXPECT_TRUE(run.isStrongLogin);
        EXPECT_FALSE(run.isFastCallBack);
        EXPECT_EQ(run.remainExLogin, -1);
        EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("guid"), "guid-no-result");
        EXPECT_EQ(api().getSSN(), "10658999");
    }

    // A non-zero "Result" still fails the initialisation, and the guid
    // answer's own non-zero "Result" fails it after the fetch.
    struct Case {
        const char* config;
        const char* guid;
        int code;
    };
    // A configuration "Result" of 3 fails with code 3 and no guid answer is needed. A zero
    // "Result" followed by a guid "Result" of 2 fails with UnknownError.
    for (const Case& c : {Case{R"({"Result":3,"resultMsg":"closed"})", "", 3},
                          Case{R"({"Result":0})", R"({"Result":2,"guid":"x"})", zel::UnknownError}}) {
        zelOpenAPI::resetKit();
        api().setDelegate(m_delegate);
        m_heard.clear();
        m_service.configAnswer = c.config;
        m_service.guidAnswer = c.guid;
        ASSERT_TRUE(api().zelInit());
        ASSERT_TRUE(heardCount(1));
        EXPECT_EQ(m_heard[0].what, "fail") << c.config;
        EXPECT_EQ(m_heard[0].result["errorCode"].asInt(), c.code) << c.config;
    }
}

TEST_F(KitFlows, NotInitialisedAnswers) {
    // Before zelInit, autoLogin and mobileSendSMSLogin still return true and answer through the
    // delegate. All three answers arrive during the calls themselves, so m_heard is checked
    // without waiting.
    EXPECT_TRUE(api().autoLogin());
    api().loginWithKey("1234", 201);
    EXPECT_TRUE(api().mobileSendSMSLogin(true));
    EXPECT_EQ(api().getSessionId(), "");
    ASSERT_EQ(m_heard.size(), 3u);
    EXPECT_EQ(m_heard[0].code, ZelOpAutoLogin);
    EXPECT_EQ(m_heard[1].code, ZelOpPassportLogin); // the second factor answers as the passport login
    EXPECT_EQ(m_heard[2].what, "smsSend");
    EXPECT_EQ(m_heard[2].code, zel::NotInitialised);
    EXPECT_EQ(m_heard[0].result["errorMsg"].asString(), "SDK没有初始化");
}

TEST_F(KitFlows, PassportLoginWithoutSecondFactor) {
    initialise();
    // The account and password hold '&', '=', '+' and '/', and the fake must decrypt them back
    // unchanged, showing the values reach the form intact.
    api().loginByPT("reader&one", "p@ss=word+/");
    ASSERT_TRUE(heardCount(1));
    ASSERT_EQ(m_heard[0].what, "success") << m_heard[0].result["errorMsg"].asString().value_or("");
    EXPECT_EQ(m_heard[0].code, ZelOpPassportLogin);
    EXPECT_EQ(m_heard[0].result["loginType"].asInt(), 200);

    auto steps = m_service.requests("redirectex.shtm");
    ASSERT_EQ(steps.size(), 2u);
    // Step one, request code 204, obtains the passport guid that step two sends back as GUID.
    EXPECT_EQ(steps[0].params["requestcode"], "204");
    EXPECT_EQ(steps[1].params["GUID"], "pt-guid-01");
    EXPECT_EQ(m_service.decryptPassportField(steps[1].params["Account"]), "reader&one");
    EXPECT_EQ(m_service.decryptPassportField(steps[1].params["Pwd"]), "p@ss=word+/");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("SESSIONKEY"), "SK-100");
    EXPECT_EQ(zelConfig::shareZelConfig().getPtAccount(), "reader&one");
    EXPECT_EQ(api().getSessionId(), "S-100");
    // The callback can come before the engine is idle, so the test waits for the engine before
    // checking that it is free.
    pump([&] { return !zel_two::shareZelTwo().busy(); });
    EXPECT_FALSE(zel_two::shareZelTwo().busy());
}

TEST_F(KitFlows, PassportLoginWithSecondFactor) {
    m_service.passportReply =
        "RetValue=0^$^DescMsg=need more^$^AuthenState=1^$^SessionID=S-150^$^SESSIONKEY=SK-150^$^RandomNum=7";
    initialise();
    api().loginByPT("reader", "secret");
    ASSERT_TRUE(heardCount(1));
    // Login type 201 means a second factor is needed; the session key is not stored until that
    // factor succeeds.
    EXPECT_EQ(m_heard[0].result["loginType"].asInt(), 201);
    EXPECT_EQ(m_heard[0].result["randomNum"].asString(), "7");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("SESSIONKEY"), "");
    m_heard.clear();

    // Answers that fail the local check are never sent.
    struct Bad {
        const char* answer;
        int type;
        int code;
    };
    // Each of these is refused during the call itself, with the kind of check picked by the type:
    // 201 and 202 give InvalidSecret and 203 gives InvalidCardPassword.
    for (const Bad& b : {Bad{"0123", 201, zel::InvalidSecret}, Bad{"12345", 201, zel::InvalidSecret},
                         Bad{"1234567", 202, zel::InvalidSecret}, Bad{"12|100|3", 203, zel::InvalidCardPassword},
                         Bad{"12|5", 203, zel::InvalidCardPassword}}) {
        api().loginWithKey(b.answer, b.type);
        ASSERT_FALSE(m_heard.empty());
        EXPECT_EQ(m_heard.back().code, ZelOpSecondFactor);
        EXPECT_EQ(m_heard.back().result["errorCode"].asInt(), b.code) << b.answer;
    }
    // Still only the two passport steps, so none of the refused answers reached the service.
    EXPECT_EQ(m_service.count("redirectex.shtm"), 2u);
    m_heard.clear();

    api().loginWithKey("1234", 201);
    ASSERT_TRUE(heardCount(1));
    ASSERT_EQ(m_heard[0].what, "success") << m_heard[0].result["errorMsg"].asString().value_or("");
    EXPECT_EQ(m_heard[0].code, ZelOpSecondFactor);
    auto steps = m_service.requests("redirectex.shtm");
    ASSERT_EQ(steps.size(), 3u);
    // The third request carries code 202, the session key from step one and the sealed key.
    // SESSIONKEY is stored only now, and the session id S-200 comes from the fake's second-factor
    // reply.
    EXPECT_EQ(steps[2].params["RequestCode"], "202");
    EXPECT_EQ(steps[2].params["SessionKey"], "SK-150");
    EXPECT_EQ(m_service.decryptPassportField(steps[2].params["EKeyPwd"]), "1234");
    EXPECT_EQ(m_service.decryptPassportField(steps[2].params["Account"]), "reader");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("SESSIONKEY"), "SK-150");
    EXPECT_EQ(api().getSessionId(), "S-200");
    EXPECT_EQ(zelConfig::shareZelConfig().getPtAccount(), "reader");
}

TEST_F(KitFlows, AutomaticLoginWithTheStoredSessionKey) {
    initialise();
    // With no stored session key, autoLogin returns false and no callback comes.
    EXPECT_FALSE(api().autoLogin()); // nothing stored yet: no callback either
    EXPECT_TRUE(m_heard.empty());
    PersistentUtil::sharedInstance().setValue("SK-9", "SESSIONKEY");
    ASSERT_TRUE(api().autoLogin());
    ASSERT_TRUE(heardCount(1));
    ASSERT_EQ(m_heard[0].what, "success") << m_heard[0].result["errorMsg"].asString().value_or("");
    EXPECT_EQ(m_heard[0].code, ZelOpAutoLogin);
    EXPECT_EQ(m_heard[0].result["errorMsg"].asString(), "welcome back");
    auto steps = m_service.requests("redirectex.shtm");
    // Step one fetches the passport guid, and step two, code 205, sends the stored key. The reply
    // replaces it with SK-300 and the session id with S-300.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].params["RequestCode"], "205");
    EXPECT_EQ(steps[1].params["SessionKey"], "SK-9");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("SESSIONKEY"), "SK-300");
    EXPECT_EQ(api().getSessionId(), "S-300");
}

TEST_F(KitFlows, AutomaticLoginWithStoredPhoneAndToken) {
    initialise();
    zelConfig::shareZelConfig().setPhoneNo("13800138000");
    zelConfig::shareZelConfig().setToken("tk");
    // With a stored phone number and token the kit answers during the call with needValidate set,
    // and sends no passport request.
    ASSERT_TRUE(api().autoLogin());
    ASSERT_EQ(m_heard.size(), 1u); // at once, no request
    EXPECT_EQ(m_heard[0].result["needValidate"].asBool(), true);
    EXPECT_EQ(m_service.count("redirectex.shtm"), 0u);
    EXPECT_FALSE(api().getSessionId().empty());
}

TEST_F(KitFlows, TokenHandBack) {
    initialise();
    std::string key = PersistentUtil::sharedInstance().stringForKey("key");
    api().callBack(0, core::Value(core::Value::Map{
                          {"type", "0"}, {"token", m_service.encryptForDevice("0000TOKEN|13900000000") + "|tail"}}));
    EXPECT_EQ(zelConfig::shareZelConfig().getToken(), "TOKEN");
    EXPECT_EQ(zelConfig::shareZelConfig().getPhoneNo(), "13900000000");
    // Type 1 stores the second piece as tarvId and the first as the token (T2), and leaves the
    // phone number as it was.
    api().callBack(
        0, core::Value(core::Value::Map{{"type", "1"}, {"token", m_service.encryptForDevice("0000T2|s12345")}}));
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("tarvId"), "s12345");
    EXPECT_EQ(zelConfig::shareZelConfig().getPhoneNo(), "13900000000");
    api().callBack(0, core::Value(core::Value::Map{{"type", "1"}, {"token", "garbage"}}));
    EXPECT_EQ(zelConfig::shareZelConfig().getToken(), "T2"); // unreadable: unchanged
    // Only the call with no token at all produces a callback; the earlier hand-backs, the
    // unreadable one included, are silent.
    api().callBack(0, core::Value(core::Value::Map{{"type", "1"}}));
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].code, ZelOpCallBack);
    EXPECT_EQ(m_heard[0].result["errorMsg"].asString(), "argument token not exist ");
}

TEST_F(KitFlows, UserNameCheckAndRegistration) {
    initialise();
    api().userNameExists("a&b=c");
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].what, "success");
    EXPECT_EQ(m_heard[0].code, ZelOpUserNameCheck);
    // A name with '&' and '=' reaches the service as the same text.
    EXPECT_EQ(m_service.requests("existence.shtm").at(0).params["username"], "a&b=c");

    m_service.nameTaken = true;
    api().userNameExists("taken");
    ASSERT_TRUE(heardCount(2));
    EXPECT_EQ(m_heard[1].what, "fail");
    EXPECT_EQ(m_heard[1].result["errorCode"].asInt(), zel::UserNameExists);

    // A taken name: the service's own code and text.
    api().userNameRegister("taken", "pass");
    ASSERT_TRUE(heardCount(3));
    EXPECT_EQ(m_heard[2].what, "fail");
    EXPECT_EQ(m_heard[2].code, ZelOpRegister);
    EXPECT_EQ(m_heard[2].result["errorCode"].asInt(), zel::UserNameExists);
    EXPECT_EQ(m_heard[2].result["errorMsg"].asString(), "用户名已经存在");

    m_service.nameTaken = false;
    api().userNameRegister("abc", "pass");
    ASSERT_TRUE(heardCount(4));
    EXPECT_EQ(m_heard[3].what, "success");
    EXPECT_EQ(m_heard[3].code, ZelOpRegister);
    // The second registration request carries the values sealed for the device. Here each is
    // preceded by four digits that match its length: "abc" gives 0003 and "pass" gives 0004.
    auto reg = m_service.requests("register.shtm").at(1);
    EXPECT_EQ(m_service.decryptDeviceField(reg.params["username"]), "0003abc");
    EXPECT_EQ(m_service.decryptDeviceField(reg.params["password"]), "0004pass");
    EXPECT_EQ(reg.params["guid"], "guid-0001");
}

TEST_F(KitFlows, AnUnreachableServiceEndsTheNameCheckSilentlyAndThePassportLoginWithAFailure) {
    initialise();
    // Port 1 on loopback is set as the account address, and resetShared makes the configuration
    // pick it up.
    SiteHosts::set(SiteHosts::Service::Account, "http://127.0.0.1:1");
    zelConfig::resetShared();
    api().userNameExists("nobody");
    // The name check is still in flight right after the call, and it later ends without an answer.
    ASSERT_TRUE(zel_two::shareZelTwo().busy());
    ASSERT_TRUE(pump([] { return !zel_two::shareZelTwo().busy(); })); // ended, and the engine takes the next
    api().loginByPT("nobody", "secret");
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].what, "fail");
    EXPECT_EQ(m_heard[0].code, ZelOpPassportLogin);
    // The passport login's first step cannot get its guid, so it fails with GuidFailed.
    EXPECT_EQ(m_heard[0].result["errorCode"].asInt(), zel::GuidFailed);
}

// Reports every message as sent during the call and keeps the last recipients and body for the
// test to inspect.
class SentComposer : public device::SmsComposer {
public:
    bool canSendText() const override { return true; }
    void compose(const std::vector<std::string>& to, const std::string& text,
                 std::function<void(Result)> done) override {
        recipients = to;
        body = text;
        done(Sent);
    }
    std::vector<std::string> recipients;
    std::string body;
};

// The sleeper only adds up the requested pauses, so the poll runs at full speed and the test can
// check the total wait. The composer is removed before the base fixture comes down.
class SmsPoll : public KitFlows {
protected:
    void SetUp() override {
        KitFlows::SetUp();
        m_composer = std::make_shared<SentComposer>();
        device::SmsComposer::install(m_composer);
        zel_two::shareZelTwo().setSleeper([this](double s) { m_slept += s; });
    }
    void TearDown() override {
        device::SmsComposer::install(nullptr);
        KitFlows::TearDown();
    }
    std::shared_ptr<SentComposer> m_composer;
    // The sleeper runs on the poll's thread, so the sum is atomic.
    std::atomic<double> m_slept{0};
};

TEST_F(SmsPoll, Outcomes) {
    struct Case {
        std::vector<std::string> answers;
        size_t attempts;
        int code;
    };
    initialise();
    // A successful poll answer whose session id, token and phone number are sealed for the device.
    std::string ok = R"({"resultCode":0,"resultMsg":"ok","sessionId":")" + m_service.encryptForDevice("SESS") +
                     R"(","token":")" + m_service.encryptForDevice("TOK") + R"(","phoneNo":")" +
                     m_service.encryptForDevice("13700000000") + "\"}";
    // One answer that succeeds at once. Three answers where the third's code maps to
    // NeedVerificationCode. No answers at all, which runs the ten attempts down to LoginTimeout.
    const Case cases[] = {
        {{ok}, 1, 0},
        {{R"({"resultCode":5})", "not json", R"({"resultCode":-10256303})"}, 3, zel::NeedVerificationCode},
        {{}, 10, zel::LoginTimeout},
    };
    // Poll counts accumulate across the cases, so each case compares the growth since the previous
    // one.
    size_t before = 0;
    for (const auto& c : cases) {
        m_heard.clear();
        m_slept = 0;
        m_service.pollAnswers.assign(c.answers.begin(), c.answers.end());
        ASSERT_TRUE(api().mobileSendSMSLogin(true));
        ASSERT_TRUE(heardCount(1));
        EXPECT_EQ(m_heard[0].what, "smsSend");
        EXPECT_EQ(m_heard[0].code, c.code);
        size_t polls = m_service.count("verifyClientEx.shtm");
        EXPECT_EQ(polls - before, c.attempts);
        // Each attempt follows a pause of 2 s: 1, 3 and 10 attempts sum to 2, 6 and 20 s.
        EXPECT_DOUBLE_EQ(m_slept, 2.0 * c.attempts);
        before = polls;
        if (c.code == 0) {
            EXPECT_EQ(zelConfig::shareZelConfig().getPhoneNo(), "13700000000");
            EXPECT_EQ(zelConfig::shareZelConfig().getToken(), "TOK");
            EXPECT_EQ(zelConfig::shareZelConfig().getSessionId(), "SESS");
        } else {
            EXPECT_EQ(zelConfig::shareZelConfig().getPhoneNo(), "");
            EXPECT_EQ(zelConfig::shareZelConfig().getToken(), "");
        }
    }
    // The SMS goes to the configured SSN. Its body is "ZESL", a 32-character id and a fixed tail.
    EXPECT_EQ(m_composer->recipients, std::vector<std::string>{"10658000"});
    EXPECT_EQ(m_composer->body.substr(0, 4), "ZESL");
    EXPECT_EQ(m_composer->body.substr(m_composer->body.size() - 8), "-0-10-33");
    // The composer keeps only the last body, so its id is matched against the last poll's uuid.
    auto poll = m_service.requests("verifyClientEx.shtm").back(); // the last SMS composed
    EXPECT_EQ(poll.params["uuid"], m_composer->body.substr(4, 32));
}

TEST_F(SmsPoll, ASecondSentSmsWhileAPollRunsStartsASecondPoll) {
    initialise();
    // The polls hold before their first attempt until both SMS are sent.
    std::atomic<bool> released{false};
    // Both polls block in their first pause until released, so the second SMS is sent while the
    // first poll is still running.
    zel_two::shareZelTwo().setSleeper(
        [&](double) { EXPECT_TRUE(test::spinUntilDue([&] { return released.load(); })); });
    ASSERT_TRUE(api().mobileSendSMSLogin(true));
    ASSERT_TRUE(api().mobileSendSMSLogin(true));
    released = true;
    ASSERT_TRUE(heardCount(2));
    for (const Heard& h : m_heard) {
        EXPECT_EQ(h.what, "smsSend");
        EXPECT_EQ(h.code, zel::LoginTimeout);
    }
    // Two polls of ten attempts each make 20 requests, and both end in LoginTimeout.
    EXPECT_EQ(m_service.count("verifyClientEx.shtm"), 20u);
}

// Flags a held request and the test share; the service may still call its
// log hook while the fixture comes down, so the hook owns them too.
struct HoldFlags {
    // armed keeps the log hook idle until the test is ready. atService marks the held request's
    // arrival, pollFailed marks that the poll's first attempt is over, and released ends the
    // poll's final wait.
    std::atomic<bool> armed{false}, atService{false}, pollFailed{false}, released{false};
};

// The second factor judges its own fetch: an SMS poll failing on another
// thread meanwhile does not turn the answer it got into a network error.
TEST_F(SmsPoll, ASecondFactorAnswerIsJudgedByItsOwnFetch) {
    auto flags = std::make_shared<HoldFlags>();
    // The second factor's answer is held at the service until the poll's
    // first attempt has failed; the poll then waits until the test is done.
    m_service.log = [flags](const std::string& line) {
        // Only a passport request after arming is held, until the poll's first attempt has failed.
        if (!flags->armed || line.find("redirectex") == std::string::npos)
            return;
        flags->atService = true;
        EXPECT_TRUE(test::spinUntilDue([&] { return flags->pollFailed.load(); }));
    };
    m_service.passportReply =
        "RetValue=0^$^DescMsg=need more^$^AuthenState=1^$^SessionID=S-150^$^SESSIONKEY=SK-150^$^RandomNum=7";
    initialise();
    api().loginByPT("reader", "secret");
    ASSERT_TRUE(heardCount(1));
    m_heard.clear();

    // The second factor's fetch gets a transport-style error text instead of a reply.
    m_service.answerOverride["passport/redirectex.shtm"] = "error(7):proxy says no";
    std::atomic<int> sleeps{0};
    zel_two::shareZelTwo().setSleeper([flags, &sleeps](double) {
        // The first pause waits for the held request; a later pause marks the poll's failure and
        // then waits for the release.
        if (sleeps++ == 0) {
            EXPECT_TRUE(test::spinUntilDue([&] { return flags->atService.load(); }));
            return;
        }
        flags->pollFailed = true;
        EXPECT_TRUE(test::spinUntilDue([&] { return flags->released.load(); }));
    });
    // The poll is pointed at port 1 on loopback so its attempt fails on the network.
    zelConfig::shareZelConfig().verifyClientUrl = "http://127.0.0.1:1/zel/autologin/verifyClientEx.shtm";
    flags->armed = true;

    api().loginWithKey("1234", 201);
    ASSERT_TRUE(api().mobileSendSMSLogin(true));
    const bool answered = pump([&] { return !m_heard.empty(); });
    // Released before any assertion, so a failing check cannot leave the poll's thread waiting.
    flags->released = true;
    ASSERT_TRUE(answered);
    EXPECT_EQ(m_heard[0].what, "fail");
    EXPECT_EQ(m_heard[0].code, ZelOpSecondFactor);
    // The answer is judged as ServerFailed from its own fetch, not as the poll's network error.
    EXPECT_EQ(m_heard[0].result["errorCode"].asInt(), zel::ServerFailed);
    ASSERT_TRUE(heardCount(2));
    EXPECT_EQ(m_heard[1].what, "smsSend");
}

// The configuration's answer arriving after the kit was reset finds no
// engine: the fresh kit is not marked initialised and no guid fetch starts.
TEST_F(KitFlows, AConfigurationAnswerAfterAResetFindsNoEngine) {
    auto flags = std::make_shared<HoldFlags>();
    // Holds the configuration request at the service until the test releases it.
    m_service.log = [flags](const std::string& line) {
        if (line.find("config/obtain") == std::string::npos)
            return;
        flags->atService = true;
        EXPECT_TRUE(test::spinUntilDue([&] { return flags->released.load(); }));
    };
    ASSERT_TRUE(api().zelInit());
    const bool held = pump([&] { return flags->atService.load(); });
    // The reset happens while the start-up's configuration answer is still held.
    zelOpenAPI::resetKit();
    flags->released = true;
    ASSERT_TRUE(held);
    auto& app = ui::Application::shared();
    // The activity indicator going off marks that the held request has finished, after which the
    // fresh kit is inspected.
    ASSERT_TRUE(pump([&] { return !app.isNetworkActivityIndicatorVisible(); }));
    EXPECT_FALSE(api().isInit());
    // remainExLogin reads 0 on the fresh kit, and no guid fetch or callback follows the late
    // answer.
    EXPECT_EQ(GlobalConstants::sharedInstance().values().remainExLogin, 0);
    EXPECT_EQ(m_service.count("guid.shtm"), 0u);
    EXPECT_TRUE(m_heard.empty());
}

// A reset of the kit while one of the kit's own threads waits: for the
// service's answer (the guid fetch after the start-up, the second factor) or
// in the SMS poll's pause. The thread keeps the engine it runs on through the
// reset, and at its wait's end it ends, with that engine, without touching
// the fresh kit: its configuration, store and run values stay as the test set
// them and its delegate hears nothing.
struct HeldWait {
    // path selects the held request, and waiting is set once it or a pause has been reached.
    // released ends the hold, and laterPauses counts pauses after the first one.
    std::atomic<const char*> path{nullptr}; // of the fetch held at the service
    std::atomic<bool> waiting{false}, released{false};
    std::atomic<int> laterPauses{0};
};

class KitResetMidway : public SmsPoll {
protected:
    void SetUp() override {
        SmsPoll::SetUp();
        // The service may still call its log hook while the fixture comes
        // down: the hook owns what it shares with the test.
        m_service.log = [held = m_held](const std::string& line) {
            const char* path = held->path;
            if (!path || line.find(path) == std::string::npos)
                return;
            held->waiting = true;
            EXPECT_TRUE(test::spinUntilDue([&] { return held->released.load(); }));
        };
    }

    // Once the kit's thread waits: resets the kit, sets the fresh one up as a
    // screen would, lets the wait end and waits until the thread has let go
    // of its engine.
    void resetWhileWaiting() {
        // A weak pointer to the engine, taken before the reset, shows whether the reset freed it.
        // The fresh kit is set up as a screen would, and its session id is the value the old
        // thread must not overwrite.
        ASSERT_TRUE(pump([&] { return m_held->waiting.load(); }));
        std::weak_ptr<zel_two> engine = zel_two::shareZelTwo().weak_from_this();
        zelOpenAPI::resetKit();
        api().setAppId(10);
        api().setAreaId(33);
        api().setDelegate(m_delegate);
        zelConfig::shareZelConfig().setSessionId("S-fresh");
        m_heard.clear();
        const bool kept = !engine.expired();
        // The release comes before the assertion on kept, so a failure cannot leave the thread
        // stuck.
        m_held->released = true;
        ASSERT_TRUE(kept) << "the reset freed the engine under its thread";
        // The engine expiring shows the held thread has dropped the last reference to it.
        ASSERT_TRUE(pump([&] { return engine.expired(); }));
    }

    void expectTheFreshKitUntouched() {
        // Each value here is one the old thread would change if it touched the fresh kit.
        EXPECT_EQ(zelConfig::shareZelConfig().getSessionId(), "S-fresh");
        EXPECT_EQ(zelConfig::shareZelConfig().getPtAccount(), "");
        EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("SESSIONKEY"), "");
        EXPECT_EQ(GlobalConstants::sharedInstance().values().ssnList, "");
        EXPECT_EQ(GlobalConstants::sharedInstance().values().currentSessionId, "");
        EXPECT_TRUE(m_heard.empty());
    }

    std::shared_ptr<HeldWait> m_held = std::make_shared<HeldWait>();
};

TEST_F(KitResetMidway, TheGuidFetchAfterTheStartUp) {
    m_held->path = "guid.shtm";
    ASSERT_TRUE(api().zelInit());
    ASSERT_NO_FATAL_FAILURE(resetWhileWaiting());
    expectTheFreshKitUntouched();
    // The held guid answer must store neither guid nor key, and the fresh kit stays uninitialised.
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("guid"), "");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("key"), "");
    EXPECT_FALSE(api().isInit());
}

TEST_F(KitResetMidway, TheSecondFactor) {
    m_service.passportReply =
        "RetValue=0^$^DescMsg=need more^$^AuthenState=1^$^SessionID=S-150^$^SESSIONKEY=SK-150^$^RandomNum=7";
    initialise();
    api().loginByPT("reader", "secret");
    ASSERT_TRUE(heardCount(1));
    m_held->path = "redirectex";
    api().loginWithKey("1234", 201);
    ASSERT_NO_FATAL_FAILURE(resetWhileWaiting());
    expectTheFreshKitUntouched();
    // Only the held third request was sent; nothing followed it.
    EXPECT_EQ(m_service.count("redirectex.shtm"), 3u);
}

TEST_F(KitResetMidway, TheSmsPollsPause) {
    initialise();
    zel_two::shareZelTwo().setSleeper([held = m_held](double) {
        // The first pause blocks until released, and any later pause is only counted.
        if (held->waiting.exchange(true)) {
            ++held->laterPauses;
            return;
        }
        EXPECT_TRUE(test::spinUntilDue([&] { return held->released.load(); }));
    });
    ASSERT_TRUE(api().mobileSendSMSLogin(true));
    ASSERT_NO_FATAL_FAILURE(resetWhileWaiting());
    expectTheFreshKitUntouched();
    EXPECT_EQ(m_held->laterPauses, 0);
    // Released from its pause, the poll ended without asking the service or pausing again.
    EXPECT_EQ(m_service.count("verifyClientEx.shtm"), 0u);
}

// The other way round: a reset asked for while one of the kit's threads is
// between its waits, using the kit's objects, waits for that step to end.
// This thread stands for the kit's: it holds the gate as they do.
TEST_F(KitResetMidway, AResetWaitsForTheStepAKitThreadIsIn) {
    initialise();
    GlobalConstants::sharedInstance().update([](GlobalValues& v) { v.ssnList = "in-step"; });
    std::atomic<bool> reset{false};
    std::thread resetter;
    {
        // The shared lock stands in for a kit step. resetKit, which must wait on the gate, is
        // started on its own thread.
        std::shared_lock step(KitGate::mutex());
        resetter = std::thread([&] {
            zelOpenAPI::resetKit();
            reset = true;
        });
        // The reset comes to the gate and waits there; it frees nothing
        // under the step.
        EXPECT_TRUE(waitUntilDue([&] { return KitGate::waiting() == 1 || reset.load(); }));
        EXPECT_FALSE(reset.load()) << "the reset did not wait for the step";
        EXPECT_EQ(GlobalConstants::sharedInstance().values().ssnList, "in-step");
    }
    // Once the lock is let go, the reset completes and clears the run values.
    EXPECT_TRUE(waitUntilDue([&] { return reset.load(); }));
    // Joined before the locals that the thread refers to go out of scope.
    resetter.join();
    EXPECT_EQ(GlobalConstants::sharedInstance().values().ssnList, "");
}

// And a kit thread whose wait ends while a reset is under way takes no step
// until the reset is done: the poll, let out of its pause, asks the service
// nothing while this thread holds the gate as a reset does.
TEST_F(KitResetMidway, AKitThreadTakesNoStepWhileAResetHoldsTheGate) {
    initialise();
    zel_two::shareZelTwo().setSleeper([held = m_held](double) {
        if (held->waiting.exchange(true))
            return;
        EXPECT_TRUE(spinUntilDue([&] { return held->released.load(); }));
    });
    ASSERT_TRUE(api().mobileSendSMSLogin(true));
    ASSERT_TRUE(pump([&] { return m_held->waiting.load(); }));
    {
        // Holding KitGate::Reset for this scope stands in for a reset under way.
        KitGate::Reset resetting;
        m_held->released = true;
        // Out of its pause, the poll waits at the gate and asks nothing.
        EXPECT_TRUE(waitUntilDue(
            [&] { return KitGate::waiting() == 1 || m_service.count("verifyClientEx.shtm") > 0; }));
        EXPECT_EQ(m_service.count("verifyClientEx.shtm"), 0u) << "the poll went on under a reset";
    }
    // Let go, the poll goes on with the kit it began on, which is still the
    // kit's, and ends as it would have.
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].what, "smsSend");
    // All ten attempts run once the gate is free, and the poll ends as usual.
    EXPECT_EQ(m_service.count("verifyClientEx.shtm"), 10u);
}

TEST_F(KitFlows, StatisticsUploadCarriesEveryLineOnce) {
    initialise();
    LogUtil& stats = LogUtil::sharedInstance();
    for (int i = 0; i < 12; ++i) {
        // Each record opens event 20, sets action 120 and status −i, and closes it, so the last
        // record carries −11.
        stats.startCollectWithEventId(20);
        stats.setCollectAttr(core::Value(core::Value::Map{{"actionId", 120}, {"statusCode", -i}, {"eventSign", 20}}),
                             20);
        stats.endCollectionWithEventId(20);
    }
    stats.endCollectionWithEventId(99); // never opened: no line
    size_t pending = stats.pendingLines().size();
    // The twelve records push the current batch past 1024 bytes before the flush.
    ASSERT_GE(pending, 13u); // the start-up line and twelve records
    ASSERT_GT(stats.currentBatch().size(), 1024u);
    stats.flush();
    ASSERT_TRUE(pump([&] { return !stats.isUploading(); }));
    auto batches = m_service.statisticsBatches();
    ASSERT_EQ(batches.size(), 1u);
    const std::string& batch = batches[0];
    // The batch opens with the device block holding the pinned hardware address.
    EXPECT_EQ(batch.rfind("{\"27\":{\"29\":\"0A1B2C3D4E5F\"", 0), 0u) << batch.substr(0, 80);
    EXPECT_NE(batch.find("\"12\":[{\"3\":\"12\",\"21\":1,\"66\":"), std::string::npos);
    EXPECT_NE(batch.find("\"20\":\"10|"), std::string::npos); // the start-up line
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(batch.find("|10|2|120|"), std::string::npos);
    EXPECT_NE(batch.find("|-11|"), std::string::npos);
    // The uploaded lines leave the pending list, so none is sent twice.
    EXPECT_TRUE(stats.pendingLines().empty());
}

} // namespace
} // namespace pw::test

namespace pw::test {
namespace {

TEST_F(KitFlows, DownstreamSmsOpensTheWindowWhateverTheServicesCode) {
    initialise();
    // This call passes the phone number through as given, spaces and '&' included.
    api().mobileReceiveSMSLogin("138 0013&8000");
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].what, "smsReceive");
    EXPECT_EQ(m_heard[0].code, 0);
    EXPECT_EQ(m_heard[0].text, "sent");
    EXPECT_EQ(zel_two::shareZelTwo().phoneNumber(), "138 0013&8000");
    auto sms = m_service.requests("receiveVerificationSms.shtm").at(0);
    EXPECT_EQ(sms.params["phone"], "138 0013&8000");
    EXPECT_EQ(sms.params["msg"].substr(0, 4), "ZESL");
    EXPECT_EQ(sms.params["msg"].substr(sms.params["msg"].size() - 8), "-1-10-33");
    // A successful answer opens the window for the configured 90 seconds.
    EXPECT_EQ(api().canExLogin(), 90);

    struct Case {
        const char* answer;
        int code;
        const char* text;
        int window; // canExLogin right after the answer
    };
    // The window opens whenever "Result" is 0 or absent, even with a non-zero "resultCode". A
    // non-zero "Result" or an answer that is not JSON gives UnknownError with no window.
    const Case cases[] = {
        {R"({"Result":0,"resultCode":-5,"resultMsg":"too often"})", -5, "too often", 90},
        {R"({"resultMsg":"no codes"})", 0, "no codes", 90}, // missing keys read as 0
        {R"({"Result":1,"resultCode":0})", zel::UnknownError, "", 0},
        {"not json", zel::UnknownError, "", 0},
    };
    for (const Case& c : cases) {
        pump([&] { return !zel_two::shareZelTwo().busy(); });
        // stopProcess closes the previous window so each case measures its own.
        GlobalConstants::sharedInstance().stopProcess();
        m_heard.clear();
        m_service.smsAnswer = c.answer;
        api().mobileReceiveSMSLogin("13800138000");
        ASSERT_TRUE(heardCount(1)) << c.answer;
        EXPECT_EQ(m_heard[0].code, c.code) << c.answer;
        EXPECT_EQ(m_heard[0].text, c.text) << c.answer;
        EXPECT_EQ(api().canExLogin(), c.window) << c.answer;
    }
    GlobalConstants::sharedInstance().stopProcess();
}

TEST_F(KitFlows, ValidationHandsOnTheAnswerOrTheFailure) {
    initialise();
    // The empty text is refused without a callback, so the one callback heard comes from the
    // second call.
    EXPECT_FALSE(api().validate(""));
    EXPECT_TRUE(api().validate("a+b/c="));
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].what, "validate");
    EXPECT_FALSE(m_heard[0].text.empty());
}

} // namespace
} // namespace pw::test

namespace pw::test {
namespace {

TEST_F(KitFlows, AnHttpsServiceAddressIsSpokenToOverTls) {
    initialise();
    // The fake speaks plain HTTP only: over TLS the handshake fails, so the
    // request never reaches it in the clear.
    std::string plain = m_service.baseUrl();
    // Swapping the leading "http" for "https" keeps host and port, and resetShared makes the
    // configuration read the new address.
    SiteHosts::set(SiteHosts::Service::Account, "https" + plain.substr(4));
    zelConfig::resetShared();
    api().loginByPT("reader", "secret");
    ASSERT_TRUE(heardCount(1));
    // With the handshake failed, the first step gets no guid and no passport request is counted.
    EXPECT_EQ(m_heard[0].result["errorCode"].asInt(), zel::GuidFailed);
    EXPECT_EQ(m_service.count("redirectex.shtm"), 0u);
}

// The engine's older variants run on a thread of the caller's and answer on
// the main thread.
class OlderVariants : public KitFlows {
protected:
    // The work runs on its own thread while the main loop is pumped, so answers posted to the main
    // thread are delivered. Afterwards m_heard can be read directly.
    void inBackground(const std::function<void()>& work) {
        std::atomic<bool> done{false};
        std::thread worker([&] {
            work();
            done = true;
        });
        EXPECT_TRUE(pump([&] { return done.load(); }));
        worker.join();
    }
    zel_two& engine() { return zel_two::shareZelTwo(); }
};

TEST_F(OlderVariants, FilterNumberCharKeepsDialChars) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Only ASCII digits, '+', '-', '#' and '*' survive, so full-width digits and all other
    // characters are dropped.
    for (const Case& c : {Case{"+86 138-0013 8000", "+86138-00138000"}, Case{"#*12ab 3", "#*123"}, Case{"", ""},
                          Case{"电话：１３８", ""}})
        EXPECT_EQ(zel_two::filterNumberChar(c.in), c.out) << c.in;
}

TEST_F(OlderVariants, DownstreamSmsAndCodeCheckInBackground) {
    initialise();
    // This variant strips the spaces, unlike the foreground call, and the message embeds the
    // stored uuid.
    inBackground([&] { engine().mobileReceiveSMSLoginInBackground(" 138 0013 8000 "); });
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].what, "smsReceive");
    EXPECT_EQ(m_heard[0].code, 0);
    EXPECT_EQ(m_heard[0].text, "sent");
    EXPECT_EQ(engine().phoneNumber(), "13800138000");
    auto sms = m_service.requests("receiveVerificationSms.shtm").at(0);
    EXPECT_EQ(sms.params["phone"], "13800138000");
    EXPECT_EQ(sms.params["msg"].rfind("ZESL" + PersistentUtil::sharedInstance().stringForKey("uuid") + "-1-10-33", 0),
              0u);
    EXPECT_EQ(GlobalConstants::sharedInstance().values().remainExLogin, 90); // the code's window is open

    m_service.smsAnswer = R"({"Result":1})";
    inBackground([&] { engine().mobileReceiveSMSLoginInBackground("13800138000"); });
    // A number with no digits fails with NeedPhoneNumber before any request: two requests in all.
    inBackground([&] { engine().mobileReceiveSMSLoginInBackground("no digits"); });
    ASSERT_EQ(m_heard.size(), 3u);
    EXPECT_EQ(m_heard[1].code, zel::UnknownError);
    EXPECT_EQ(m_heard[1].text, "");
    EXPECT_EQ(m_heard[2].code, zel::NeedPhoneNumber);
    EXPECT_EQ(m_service.count("receiveVerificationSms.shtm"), 2u);

    // The code check asks the verification address and stores the session.
    m_service.pollAnswers.push_back(R"({"resultCode":0,"resultMsg":"verified","sessionId":")" +
                                    m_service.encryptForDevice("S-1") + R"(","token":")" +
                                    m_service.encryptForDevice("abcdTOKEN") + R"(","phoneNo":")" +
                                    m_service.encryptForDevice("abcd13800138000") + R"(","guid":"guid-0002"})");
    inBackground([&] { engine().checkVerificationCodeInBackground("4321"); });
    ASSERT_EQ(m_heard.size(), 4u);
    EXPECT_EQ(m_heard[3].what, "code");
    EXPECT_EQ(m_heard[3].code, 0);
    EXPECT_EQ(m_heard[3].text, "verified");
    zelConfig& config = zelConfig::shareZelConfig();
    EXPECT_EQ(config.getSessionId(), "S-1");
    EXPECT_EQ(config.getToken(), "TOKEN");
    EXPECT_EQ(config.getPhoneNo(), "13800138000");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("guid"), "guid-0002");
    ASSERT_TRUE(engine().verify());
    auto check = m_service.requests("verifyClientEx.shtm").back();
    EXPECT_EQ(check.params["verifyCode"], "4321");
    EXPECT_EQ(check.params["needVerifyCode"], "1");

    // A failed code check clears the session id and token.
    m_service.pollAnswers.push_back(R"({"resultCode":-5,"resultMsg":"wrong code"})");
    inBackground([&] { engine().checkVerificationCodeInBackground("0000"); });
    ASSERT_EQ(m_heard.size(), 5u);
    EXPECT_EQ(m_heard[4].code, -5);
    EXPECT_EQ(m_heard[4].text, "wrong code");
    EXPECT_EQ(config.getSessionId(), "");
    EXPECT_EQ(config.getToken(), "");
}

TEST_F(OlderVariants, AutomaticLoginsInBackground) {
    initialise();
    // Nothing stored: neither login is tried.
    inBackground([&] { engine().autoLoginInBackground(); });
    inBackground([&] { engine().autoPtLoginInBackground(); });
    ASSERT_EQ(m_heard.size(), 2u);
    EXPECT_EQ(m_heard[0].what, "fail");
    EXPECT_EQ(m_heard[0].code, ZelOpAutoLogin);
    EXPECT_EQ(m_heard[0].result["errorCode"].asInt(), zel::NoAutoLoginMark);
    EXPECT_EQ(m_heard[1].result["errorCode"].asInt(), zel::AutoLoginExpired);
    EXPECT_EQ(m_service.count("autoLogin.shtm") + m_service.count("redirectex.shtm"), 0u);

    // By phone number and token.
    zelConfig& config = zelConfig::shareZelConfig();
    config.setPhoneNo("13800138000");
    config.setToken("TOKEN");
    // The stored phone number and token are sent as they are, and the sealed session id in the
    // answer is decrypted and stored.
    m_service.autoLoginAnswer =
        R"({"Result":0,"resultCode":0,"sessionId":")" + m_service.encryptForDevice("S-9") + R"("})";
    inBackground([&] { engine().autoLoginInBackground(); });
    ASSERT_EQ(m_heard.size(), 3u);
    EXPECT_EQ(m_heard[2].what, "success");
    EXPECT_EQ(m_heard[2].code, ZelOpAutoLogin);
    EXPECT_EQ(m_heard[2].result["needValidate"].asBool(), true);
    EXPECT_EQ(config.getSessionId(), "S-9");
    auto login = m_service.requests("autoLogin.shtm").at(0);
    EXPECT_EQ(login.params["phoneNo"], "13800138000");
    EXPECT_EQ(login.params["token"], "TOKEN");
    m_service.autoLoginAnswer = R"({"Result":0,"resultCode":-7,"resultMsg":"expired"})";
    inBackground([&] { engine().autoLoginInBackground(); });
    ASSERT_EQ(m_heard.size(), 4u);
    EXPECT_EQ(m_heard[3].what, "fail");
    EXPECT_EQ(m_heard[3].result["errorCode"].asInt(), -7);
    EXPECT_EQ(m_heard[3].result["errorMsg"].asString(), "expired");

    // By the passport session key, request code 205.
    PersistentUtil::sharedInstance().setValue("SK-1", "SESSIONKEY");
    inBackground([&] { engine().autoPtLoginInBackground(); });
    ASSERT_EQ(m_heard.size(), 5u);
    EXPECT_EQ(m_heard[4].what, "success");
    EXPECT_EQ(m_heard[4].code, ZelOpAutoLogin);
    EXPECT_EQ(m_heard[4].result["errorMsg"].asString(), "welcome back");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("SESSIONKEY"), "SK-300");
    EXPECT_EQ(config.getSessionId(), "S-300");
    auto second = m_service.requests("redirectex.shtm").back();
    EXPECT_EQ(second.params["RequestCode"], "205");
    EXPECT_EQ(second.params["SessionKey"], "SK-1");
    EXPECT_EQ(second.params["guid"], "pt-guid-01");

    // A negative RetValue fails the login with the service's DescMsg as the text.
    m_service.autoLoginReply = "RetValue=-3^$^DescMsg=key expired";
    inBackground([&] { engine().autoPtLoginInBackground(); });
    ASSERT_EQ(m_heard.size(), 6u);
    EXPECT_EQ(m_heard[5].what, "fail");
    EXPECT_EQ(m_heard[5].result["errorCode"].asInt(), -3);
    EXPECT_EQ(m_heard[5].result["errorMsg"].asString(), "key expired");
}

TEST_F(OlderVariants, PassportLoginInBackground) {
    initialise();
    inBackground([&] { engine().loginByPTInBackground("reader&one", "p@ss=word"); });
    ASSERT_EQ(m_heard.size(), 1u);
    ASSERT_EQ(m_heard[0].what, "success") << m_heard[0].result["errorMsg"].asString().value_or("");
    EXPECT_EQ(m_heard[0].code, ZelOpPassportLogin);
    EXPECT_EQ(m_heard[0].result["loginType"].asInt(), 200);
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("SESSIONKEY"), "SK-100");
    EXPECT_EQ(zelConfig::shareZelConfig().getPtAccount(), "reader&one");
    auto second = m_service.requests("redirectex.shtm").back();
    EXPECT_EQ(second.params["RequestCode"], "201");
    EXPECT_EQ(m_service.decryptPassportField(second.params["Account"]), "reader&one");
    EXPECT_EQ(m_service.decryptPassportField(second.params["Pwd"]), "p@ss=word");

    // The random number keeps its leading zero as text, and the session key goes to the run
    // values.
    m_service.passportReply = "RetValue=0^$^DescMsg=ok^$^AuthenState=1^$^RandomNum=0427^$^SESSIONKEY=SK-2";
    inBackground([&] { engine().loginByPTInBackground("reader", "pw"); });
    // The fake's RetValue here is one the kit maps to PasswordMismatch, keeping the service's
    // text.
    m_service.passportReply = "RetValue=-10890001^$^DescMsg=mismatch";
    inBackground([&] { engine().loginByPTInBackground("reader", "bad"); });
    ASSERT_EQ(m_heard.size(), 3u);
    EXPECT_EQ(m_heard[1].result["loginType"].asInt(), 201);
    EXPECT_EQ(m_heard[1].result["randomNum"].asString(), "0427");
    EXPECT_EQ(GlobalConstants::sharedInstance().values().sessionKey, "SK-2");
    EXPECT_EQ(m_heard[2].what, "fail");
    EXPECT_EQ(m_heard[2].result["errorCode"].asInt(), zel::PasswordMismatch);
    EXPECT_EQ(m_heard[2].result["errorMsg"].asString(), "mismatch");
}

TEST_F(OlderVariants, GuidFetches) {
    initialise();
    bool ok = false;
    // getGuidWith sends both identifiers and the application id, and keeps the answer on the
    // engine.
    inBackground([&] { ok = engine().getGuidWith("imsi-1", "smsp-2"); });
    EXPECT_TRUE(ok);
    ASSERT_TRUE(engine().guid());
    EXPECT_EQ(zel::textField(*engine().guid(), "guid"), "guid-0001");
    auto fetch = m_service.requests("guid.shtm").back();
    EXPECT_EQ(fetch.params["imsi"], "imsi-1");
    EXPECT_EQ(fetch.params["smsp"], "smsp-2");
    EXPECT_EQ(fetch.params["appId"], "10");

    m_service.guidAnswer = R"({"Result":1,"resultMsg":"refused"})";
    // A refused fetch returns false, but the engine still keeps the answer, and the stored guid
    // stays as it was.
    inBackground([&] { ok = engine().getGuid("imsi-3"); });
    EXPECT_FALSE(ok);
    ASSERT_TRUE(engine().guid()); // the answer is kept all the same
    EXPECT_EQ(zel::textField(*engine().guid(), "resultMsg"), "refused");
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("guid"), "guid-0001");

    // Before the SMS compose: a failed fetch ends the upstream login.
    inBackground([&] { engine().mobileSendSMSLoginGetGUIDInBackground(); });
    ASSERT_EQ(m_heard.size(), 1u);
    EXPECT_EQ(m_heard[0].what, "smsSend");
    EXPECT_EQ(m_heard[0].code, zel::GuidFailed);
    EXPECT_EQ(m_heard[0].text, "guid获取失败");
    EXPECT_EQ(engine().resultCode(), zel::GuidFailed);
}

} // namespace
} // namespace pw::test
