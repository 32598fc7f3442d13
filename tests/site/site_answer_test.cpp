#include "site/BookContentDownloader.h"
#include "site/CheckLoginWithInfo.h"
#include "site/IGetBookInfo.h"
#include "site/RZFormDataRequest.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"

#include "platform/core/Text.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

TEST(SiteAnswer, CleaningWritesEveryControlCharacterAsTheReplacementEscape) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {std::string("a\x01"
                     "b"),
         "a\\uFFFDb"},
        {std::string("\x00\x1f", 2), "\\uFFFD\\uFFFD"},
        {"{\"n\":\"line\none\ttab\"}", "{\"n\":\"line\\uFFFDone\\uFFFDtab\"}"},
        // Between values the blanks of a laid-out answer stay; other controls go.
        {"{\n\t\"a\": 1,\r\n \"b\": [1, 2]\n}\n", "{\n\t\"a\": 1,\r\n \"b\": [1, 2]\n}\n"},
        {"{\"a\":\x01 1}", "{\"a\":\\uFFFD 1}"},
        // Escaped quotes and backslashes do not end a string early.
        {"{\"n\":\"a\\\"b\x01\\\\\",\n\"m\":\"\x1f\"}", "{\"n\":\"a\\\"b\\uFFFD\\\\\",\n\"m\":\"\\uFFFD\"}"},
        // A backslash before a control character stays a backslash of its own.
        {"[\"a\\\x02\"]", "[\"a\\\\uFFFD\"]"},
        // Nothing to clean: the text comes back as it was.
        {"{\"名\":\"第一章 \x7f\"}", "{\"名\":\"第一章 \x7f\"}"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SiteAnswer::cleanControlCharacters(c.in), c.out) << c.in;

    auto v = SiteAnswer::parseCleaned("{\n  \"name\": \"第一\n章\",\n  \"ret\": 0\n}\n");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["name"].asString(), "第一\xEF\xBF\xBD章");
    EXPECT_EQ((*v)["ret"].asInt(), 0);
    EXPECT_FALSE(SiteAnswer::parseCleaned("<html>error</html>"));
}

TEST(SiteAnswer, TokensAreUrlSafeBase64WithPlusWrittenEscaped) {
    EXPECT_EQ(BookContentDownloader::vipToken(100, 200, "X"), "MTAwfDIwMHxY");
    EXPECT_EQ(BookContentDownloader::vipToken(100, 200, "~~>"), "MTAwfDIwMHx%2bfj4=");
    EXPECT_EQ(BookContentDownloader::vipToken(100, 200, "dev?>"), "MTAwfDIwMHxkZXY_Pg==");
    // 64-bit ids go in whole.
    EXPECT_EQ(BookContentDownloader::vipToken(3000000005, 6000000001, ">>>"), "MzAwMDAwMDAwNXw2MDAwMDAwMDAxfD4%2bPg==");
    EXPECT_EQ(SiteAnswer::queryValue("a b&c=d/读"), "a%20b%26c%3Dd%2F%E8%AF%BB");
}

TEST(SiteAnswer, FreeChapterPathsAndTexts) {
    EXPECT_EQ(BookContentDownloader::freeChapterPath(17, 300), "/Author2/17/300.txt");
    EXPECT_EQ(BookContentDownloader::freeChapterPath(3000000005, 6000000001), "/Author6/3000000005/6000000001.txt");

    auto gb = [](const std::string& utf8) { return *core::text::encodeFromUtf8(utf8, "GB18030"); };
    struct Case {
        std::string file;
        std::optional<std::string> text;
    };
    const Case cases[] = {
        {gb("document.write('第一段<p>第二段<p><p>');"), "第一段\n第二段\n\n"},
        {gb("document.write('');"), ""}, // the wrapper around nothing: an empty chapter
        {gb("document.write('<p><p><p>');"), "\n\n\n"},
        // Without the wrapper the text stands as it came, <p> apart.
        {gb("第一段<p>第二段"), "第一段\n第二段"},
        {"<html><body>404 Not Found</body></html>", "<html><body>404 Not Found</body></html>"},
        {"", ""},
        // Only the part of the wrapper that is there is taken off.
        {gb("document.write('第一段<p>第二"), "第一段\n第二"},
        {gb("第一段');"), "第一段"},
        {gb("document.write('段落');\r\n"), "段落');\r\n"},
        // The bare opening is no wrapper, nor is a lone closing.
        {"document.write('", "document.write('"},
        {"');", "');"},
        // Bytes that are not GB18030 give no text.
        {"document.write('\x81\x20');", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(BookContentDownloader::freeChapterText(c.file), c.text) << c.file;
}

TEST(SiteAnswer, LoginCheckAnswerUserIds) {
    struct Case {
        std::string answer, userId;
    };
    const Case cases[] = {
        {"var loginInfo = {userId:'123456',isLogin:true};", "123456"},
        {"{userId:'0'}", "0"},
        {"{userId:''}", ""}, // nothing between the quotes: an empty id
        {"{userId:'000'}", "000"},
        {"{userId:'12a'} {userId:'77'}", "77"}, // the first complete match
        {"{userId:'5'} {userId:'6'}", "5"},
        {"<html>error</html>", "0"},
        {"", "0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckLoginWithInfo::userIdFromAnswer(c.answer), c.userId) << c.answer;
}

TEST(SiteAnswer, ProgressTextInBytesOrKilobytes) {
    EXPECT_EQ(IGetBookInfo::progressText(500, 800), "500B/800B");
    EXPECT_EQ(IGetBookInfo::progressText(1500, 50000), "1kB/50kB");
    EXPECT_EQ(IGetBookInfo::progressText(1000, 50000), "1000B/50000B");
}

TEST(SiteAnswer, CallbackPairAnswersOnlyALiveReceiver) {
    auto request = RZHTTPRequest::requestWithURL("http://127.0.0.1:1/");
    int calls = 0;
    EXPECT_FALSE(request->answer(core::Value(1))); // nothing set
    request->setASelector([&](const core::Value&) { ++calls; });
    EXPECT_FALSE(request->answer(core::Value(1))); // no receiver
    {
        auto receiver = std::make_shared<int>(0);
        request->setTarget(receiver);
        EXPECT_TRUE(request->answer(core::Value(1)));
    }
    EXPECT_FALSE(request->answer(core::Value(1))); // the receiver is gone
    EXPECT_EQ(calls, 1);
    std::string id = "42";
    request->setUserId(id);
    id += "0";
    EXPECT_EQ(request->userId(), "42");
}

} // namespace
} // namespace pw

// The application's requests stay the application's when copied or given a
// HEAD twin (the context fields themselves start afresh).
TEST(SiteRequests, CopiesAndHeadTwinsKeepTheApplicationsClass) {
    auto plain = pw::RZHTTPRequest::requestWithURL("http://127.0.0.1/a");
    EXPECT_TRUE(std::dynamic_pointer_cast<pw::RZHTTPRequest>(plain->copy()));
    EXPECT_TRUE(std::dynamic_pointer_cast<pw::RZHTTPRequest>(plain->HEADRequest()));
    auto form = pw::RZFormDataRequest::requestWithURL("http://127.0.0.1/f");
    EXPECT_TRUE(std::dynamic_pointer_cast<pw::RZFormDataRequest>(form->copy()));
    EXPECT_TRUE(std::dynamic_pointer_cast<pw::RZFormDataRequest>(form->HEADRequest()));
}
