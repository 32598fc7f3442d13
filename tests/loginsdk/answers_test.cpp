// How the kit reads the account service's answers: missing keys, missing
// texts, silent endings, and what it sends when a value cannot be sealed.
#include "KitFlows.h"

#include "loginsdk/GlobalConstants.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/ZelErrorTable.h"
#include "loginsdk/stats/LogUtil.h"
#include "loginsdk/zel_two.h"
#include "platform/core/PropertyList.h"

#include <regex>

namespace pw::test {
namespace {

// The statistics lines waiting for upload, without the start-up line.
std::vector<std::vector<std::string>> pendingRecords() {
    // Every pending line is searched for the string value under key "20", and that value is split
    // at '|'. Only text followed by a bar becomes a field, so "a|b|c|" yields three fields, while
    // a piece after the last bar is dropped. Lines whose value has exactly 22 fields are kept.
    std::vector<std::vector<std::string>> out;
    // The capture stops at the first double quote after the key, so it holds the raw value text
    // between the quotes.
    static const std::regex line(R"re("20":"([^"]*)")re");
    for (const std::string& item : LogUtil::sharedInstance().pendingLines()) {
        std::smatch m;
        if (!std::regex_search(item, m, line))
            continue;
        std::vector<std::string> fields;
        std::string text = m[1];
        // at marks the start of the current field and bar the next '|'; the loop ends when no bar
        // follows, so trailing text without a bar is never pushed.
        for (size_t at = 0, bar; (bar = text.find('|', at)) != std::string::npos; at = bar + 1)
            fields.push_back(text.substr(at, bar - at));
        if (fields.size() == 22)
            out.push_back(fields);
    }
    return out;
}

// The second call comes before the first fetch has answered, yet both calls return true and the
// service sees two configuration fetches. heardCount(2) waits until both successes arrive on the
// main loop. Only after that does a further call return false.
TEST_F(KitFlows, ASecondInitialisationDuringTheFirstStartsASecondFetch) {
    ASSERT_TRUE(api().zelInit());
    ASSERT_TRUE(api().zelInit());
    ASSERT_TRUE(heardCount(2));
    EXPECT_EQ(m_service.count("config/obtain.shtm"), 2u);
    for (const Heard& h : m_heard) {
        EXPECT_EQ(h.what, "success");
        EXPECT_EQ(h.code, ZelOpInit);
    }
    EXPECT_FALSE(api().zelInit());
}

TEST_F(KitFlows, NameCheckAndRegistrationByTheServicesAnswer) {
    struct Case {
        const char* answer;
        const char* heard; // "" for nothing
        int code;
        const char* text;
    };
    // Name-check cases: "existing" counts as taken whether true or 1. A non-zero "Result" wins
    // over a zero "resultCode" and gives UnknownError. A non-zero "resultCode" is passed on with
    // the service's text. An answer that is not JSON ends with no callback at all.
    const Case nameCheck[] = {
        {"{}", "success", 0, "成功"}, // missing "Result" and "resultCode" read as 0
        {R"({"resultCode":0,"existing":true})", "fail", zel::UserNameExists, "用户名已经存在"},
        {R"({"resultCode":0,"existing":1})", "fail", zel::UserNameExists, "用户名已经存在"},
        {R"({"resultCode":0,"existing":0})", "success", 0, "成功"},
        {R"({"Result":1,"resultCode":0})", "fail", zel::UnknownError, "未知错误"},
        {R"({"Result":0,"resultCode":-7,"resultMsg":"bad name"})", "fail", -7, "bad name"},
        {"<html>busy</html>", "", 0, ""},
    };
    // Registration cases differ from the name check: a non-zero "resultCode" without text gets the
    // kit's unknown-message text. An answer that is not JSON fails with ServerFailed and an empty
    // text instead of ending silently.
    const Case registration[] = {
        {"{}", "success", 0, "成功"},
        {R"({"Result":2})", "fail", zel::UnknownError, "未知错误"},
        {R"({"resultCode":-8})", "fail", -8, "未知错误信息"},
        {"<html>busy</html>", "fail", zel::ServerFailed, ""},
    };
    initialise();
    auto run = [&](const Case& c, bool registering) {
        // Each case starts from an empty record so that the size check below counts only this
        // call's callbacks.
        m_heard.clear();
        // The answer is set before the call so the fake serves it to this call's request.
        m_service.answerOverride[registering ? "register.shtm" : "existence.shtm"] = c.answer;
        if (registering)
            api().userNameRegister("reader", "secret");
        else
            api().userNameExists("reader");
        // busy() turning false marks the end of the engine's request, but the delegate's callback
        // may still be waiting on the main loop.
        ASSERT_TRUE(pump([] { return !zel_two::shareZelTwo().busy(); }));
        // A predicate that never holds, with zero seconds, runs only the tasks already posted. A
        // callback queued just after busy() turned false is therefore recorded before m_heard is
        // checked.
        core::RunLoop::main().runUntil([] { return false; }, 0); // what was queued behind the end
        if (std::string(c.heard).empty()) {
            EXPECT_TRUE(m_heard.empty()) << c.answer;
            return;
        }
        // Every case that expects an answer must produce exactly one callback.
        ASSERT_EQ(m_heard.size(), 1u) << c.answer;
        EXPECT_EQ(m_heard[0].what, c.heard) << c.answer;
        EXPECT_EQ(m_heard[0].code, registering ? ZelOpRegister : ZelOpUserNameCheck);
        EXPECT_EQ(m_heard[0].result["errorCode"].asInt(), c.code) << c.answer;
        EXPECT_EQ(m_heard[0].result["errorMsg"].asString(), c.text) << c.answer;
    };
    for (const Case& c : nameCheck)
        run(c, false);
    for (const Case& c : registration)
        run(c, true);
}

TEST_F(KitFlows, AGuidAnswerWithoutResultKeysLetsTheRegistrationGoOn) {
    initialise();
    // This guid answer carries neither "Result" nor "resultCode", and its guid differs from the
    // one stored at start-up.
    m_service.guidAnswer = R"({"guid":"guid-0002","key":"k3y-0001"})";
    api().userNameRegister("abc", "pass");
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].what, "success");
    ASSERT_EQ(m_service.count("register.shtm"), 1u);
    // The registration request carries the guid from this later answer, showing registration
    // fetched and used a fresh guid.
    EXPECT_EQ(m_service.requests("register.shtm")[0].params["guid"], "guid-0002");
}

TEST_F(KitFlows, PassportValuesTheCipherCannotSealGoOutEmptyAndTheServiceAnswers) {
    // The key derivation rejects a key word of 19 characters, so neither the account nor the
    // password can be sealed.
    m_service.keyWord = "1234567890123456789"; // 19 characters
    m_service.passportReply = "RetValue=-3";
    initialise();
    api().loginByPT("reader", "secret");
    ASSERT_TRUE(heardCount(1));
    auto steps = m_service.requests("redirectex.shtm");
    // Step one obtains the passport guid, and step two still goes out with request code 201,
    // carrying empty sealed values.
    ASSERT_EQ(steps.size(), 2u);
    EXPECT_EQ(steps[1].params.at("Account"), "");
    EXPECT_EQ(steps[1].params.at("Pwd"), "");
    EXPECT_EQ(steps[1].params.at("RequestCode"), "201");
    // The service's refusal, whose text is missing.
    EXPECT_EQ(m_heard[0].what, "fail");
    // The reply's RetValue of −3 becomes the error code; the reply has no DescMsg, so the kit's
    // unknown-message text fills errorMsg.
    EXPECT_EQ(m_heard[0].result["errorCode"].asInt(), -3);
    EXPECT_EQ(m_heard[0].result["errorMsg"].asString(), "未知错误信息");

    // The second factor's values go out empty the same way.
    m_heard.clear();
    // AuthenState=1 makes the passport login ask for a second factor, while the key word is still
    // the 19-character one.
    m_service.passportReply = "RetValue=0^$^AuthenState=1^$^SessionID=S-1^$^SESSIONKEY=SK-1^$^RandomNum=7";
    m_service.secondFactorReply = "RetValue=-4^$^DescMsg=wrong";
    api().loginByPT("reader", "secret");
    ASSERT_TRUE(heardCount(1));
    m_heard.clear();
    api().loginWithKey("1234", 201);
    ASSERT_TRUE(heardCount(1));
    steps = m_service.requests("redirectex.shtm");
    // Two requests from the first login, two from the second and one from the second factor make
    // five, and the fifth carries empty sealed fields.
    ASSERT_EQ(steps.size(), 5u);
    EXPECT_EQ(steps[4].params.at("Account"), "");
    EXPECT_EQ(steps[4].params.at("EKeyPwd"), "");
    EXPECT_EQ(m_heard[0].code, ZelOpSecondFactor);
    EXPECT_EQ(m_heard[0].result["errorCode"].asInt(), -4);
}

TEST_F(KitFlows, AnAutomaticLoginWithoutATextAnswersTheUnknownText) {
    m_service.autoLoginReply = "RetValue=0^$^SessionID=S-9^$^SESSIONKEY=SK-9";
    initialise();
    // A stored SESSIONKEY is what lets autoLogin send a request at all; with none stored it
    // returns false and no callback comes.
    PersistentUtil::sharedInstance().setValue(core::Value("SK-1"), "SESSIONKEY");
    ASSERT_TRUE(api().autoLogin());
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].what, "success");
    EXPECT_EQ(m_heard[0].code, ZelOpAutoLogin);
    // The reply has no DescMsg, so even a success reports the unknown-message text.
    EXPECT_EQ(m_heard[0].result["errorMsg"].asString(), "未知错误信息");
}

TEST_F(KitFlows, ThePassportLoginClosesEvents50And51AfterItsFirstStep) {
    initialise();
    api().loginByPT("reader", "secret");
    ASSERT_TRUE(heardCount(1));
    // Waiting for the engine to go idle lets the statistics records of the finished login close
    // before the pending lines are read.
    ASSERT_TRUE(pump([] { return !zel_two::shareZelTwo().busy(); }));
    // Event code, action and status of each line, in the order closed: 50
    // as it stood after step 1, then 51, then 52; step 2 finds 50 closed.
    std::vector<std::vector<std::string>> got;
    // Fields 0, 4 and 6 of each 22-field record are compared as a whole list, so an extra, missing
    // or reordered record fails the test.
    for (const auto& fields : pendingRecords())
        got.push_back({fields[0], fields[4], fields[6]});
    const std::vector<std::vector<std::string>> want = {
        {"0", "0", "0"},
        {"50", "110", "-10890008"},
        {"50", "120", "0"},
    };
    EXPECT_EQ(got, want);
}

TEST_F(KitFlows, TheSitesTokenIsSplitAtEveryBar) {
    initialise();
    // The decrypted token's first four characters are dropped and the rest is split at '|'. For
    // type 0 the first piece becomes the token and the second the phone number, and further pieces
    // are ignored.
    api().callBack(0, core::Value(core::Value::Map{
                          {"type", "0"}, {"token", m_service.encryptForDevice("0000TOKEN|13900000000|more|parts")}}));
    EXPECT_EQ(zelConfig::shareZelConfig().getToken(), "TOKEN");
    EXPECT_EQ(zelConfig::shareZelConfig().getPhoneNo(), "13900000000");
    // For type 1 the second piece is stored as tarvId instead of the phone number, and the
    // trailing piece is again ignored.
    api().callBack(0, core::Value(core::Value::Map{{"type", "1"},
                                                   {"token", m_service.encryptForDevice("0000T2|s12345|x")}}));
    EXPECT_EQ(PersistentUtil::sharedInstance().stringForKey("tarvId"), "s12345");
}

TEST_F(KitFlows, ReadingTheFileAgainLeavesTheSettingsTheKitHolds) {
    zelConfig& config = zelConfig::shareZelConfig();
    // setToken writes the settings file, which must exist before the unchecked readFile and
    // dereference below.
    config.setToken("T");
    // Another writer adds an entry to the file behind the kit's back.
    const auto plist = config.folder() / "tarvzel2.plist";
    auto dict = *core::PropertyList::readFile(plist)->asMap();
    dict.set("foreign", core::Value("x"));
    ASSERT_TRUE(core::PropertyList::writeFile(plist, core::Value(dict)));
    // loadFromFile returns the file's current content, foreign key included, but leaves the token
    // the kit holds in memory as it was.
    EXPECT_TRUE(config.loadFromFile().contains("foreign"));
    EXPECT_EQ(config.getToken(), "T");
    // The next setter writes out the whole in-memory settings, so the foreign entry added behind
    // the kit's back is dropped while the token stays.
    config.setPtAccount("reader"); // writes the settings the kit holds
    auto after = core::PropertyList::readFile(plist);
    ASSERT_TRUE(after && after->isMap());
    EXPECT_FALSE(after->asMap()->contains("foreign"));
    EXPECT_TRUE(after->asMap()->contains("token"));
}

// A prompt for a second factor finds the engine free: the application may
// start its next request from the answer itself.
TEST_F(KitFlows, ASecondFactorPromptFindsTheEngineFree) {
    // AuthenState=2 answers with login type 202 and passes the service's Challenge through to the
    // delegate.
    m_service.passportReply = "RetValue=0^$^DescMsg=need more^$^AuthenState=2^$^SessionID=S-1^$^Challenge=C-9";
    initialise();
    bool busyWhenAsked = true;
    // The replacement callback samples busy() at the moment of the answer and still appends to
    // m_heard so that heardCount keeps working.
    m_delegate->onSuccess = [&](int op, const core::Value& r) {
        busyWhenAsked = zel_two::shareZelTwo().busy();
        m_heard.push_back({"success", op, r, ""});
    };
    api().loginByPT("reader", "secret");
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].result["loginType"].asInt(), 202);
    EXPECT_EQ(m_heard[0].result["Challenge"].asString(), "C-9");
    EXPECT_FALSE(busyWhenAsked);
}

// A downstream SMS that fails on the network leaves the current session id
// as it was; an answered one rebuilds it.
TEST_F(KitFlows, ADownstreamSmsNetworkFailureKeepsTheSessionId) {
    initialise();
    // A session id is set first so the test can see whether the failed request leaves it alone.
    GlobalConstants::sharedInstance().update([](GlobalValues& v) { v.currentSessionId = "before"; });
    // Port 1 on loopback is where the test expects the request to fail, and the kit is to report
    // NetworkError.
    zelConfig::shareZelConfig().recVeriSmsUrl = "http://127.0.0.1:1/zel/autologin/receiveVerificationSms.shtm";
    api().mobileReceiveSMSLogin("13800138000");
    ASSERT_TRUE(heardCount(1));
    EXPECT_EQ(m_heard[0].code, zel::NetworkError);
    EXPECT_EQ(GlobalConstants::sharedInstance().values().currentSessionId, "before");
}

TEST(LogUtilEscape, InflatingAndDecodingUndoWhatTheUploadDid) {
    const std::string text = R"({"27":{"29":"0A1B2C3D4E5F"},"28":{"18":[],"12":[]}})";
    // gzip and uncompressGzip2 round-trip, while text that is not gzip data gives no result.
    EXPECT_EQ(LogUtil::uncompressGzip2(LogUtil::gzip(text)), text);
    EXPECT_FALSE(LogUtil::uncompressGzip2("not compressed"));
    EXPECT_FALSE(LogUtil::uncompressGzip(LogUtil::gzip(text))); // gzip data is no zlib stream
    // urlDecodeValue turns '+' into a space and each %XX into its byte. The last three escapes are
    // the UTF-8 bytes of one character.
    EXPECT_EQ(LogUtil::urlDecodeValue("a+b%2Fc%3D%E4%B8%AD"), "a b/c=\xe4\xb8\xad");
    // Encoding escapes the literal '+' as %2B, so it survives decoding as '+', while the space,
    // encoded as %20, comes back as a space.
    EXPECT_EQ(LogUtil::urlDecodeValue(LogUtil::urlEncodeValue("x+y z")), "x+y z");
}

TEST(LogUtilEscape, QueryValuesKeepTheUnreservedCharactersAndTheApostrophe) {
    // Letters, digits, "-._~" and the apostrophe pass unescaped.
    EXPECT_EQ(LogUtil::urlEncodeValue("aZ09-._~'"), "aZ09-._~'");
    // Everything else is percent-escaped in uppercase hex, the space as %20 rather than '+'.
    EXPECT_EQ(LogUtil::urlEncodeValue("a+b/c=d&e f"), "a%2Bb%2Fc%3Dd%26e%20f");
    EXPECT_EQ(LogUtil::urlEncodeValue("!$()*,;:@?#[]"), "%21%24%28%29%2A%2C%3B%3A%40%3F%23%5B%5D");
}

} // namespace
} // namespace pw::test
