/*
 * Tests ReaderSiteActions against recording fakes: the engine logs chapter switches and page
 * positions, the host logs tips, spinners and login-check requests, Store holds three chapters of
 * book 9, and Site logs each site call and the last saved text. Screen wires these into a
 * ReaderChapters and a ReaderSiteActions opened on stored chapter 1. Each test drives one answer
 * entry point (login check, chapter download, purchase, bookmark) and compares the recorded calls
 * and the last tip. A fresh Screen per case keeps the recordings from mixing.
 */
#include "reader/ReaderSiteActions.h"

#include <gtest/gtest.h>

#include <map>

#include "reader/ReaderChapters.h"
#include "reader/ReaderEngine.h"
#include "reader/ReaderHost.h"
#include "reader/ReaderSite.h"

namespace pw {
namespace {

// Each call becomes a string such as "chapter 2" or "from -1", so a test can check both the order
// and the arguments. Data and title are ignored.
struct SiteActionsEngine : ReaderEngine {
    std::vector<std::string> calls;
    void setChapterId(int64_t id) override { calls.push_back("chapter " + std::to_string(id)); }
    void setData(std::u16string) override {}
    void setTitle(std::string) override {}
    void getPageFromPosition(int64_t p) override { calls.push_back("from " + std::to_string(p)); }
    void getPageToPosition(int64_t p) override { calls.push_back("to " + std::to_string(p)); }
};

struct SiteActionsHost : ReaderHost {
    std::vector<std::string> tips;
    std::vector<ReaderAction> checks;
    std::vector<std::string> spinners;
    void showTip(const std::string& text, double) override { tips.push_back(text); }
    void showSpinnerTip(const std::string& text, double, const std::string& details) override {
        // Recorded as "text|details", so a spinner with neither shows as "|". The text, or else
        // the details, also goes into tips, so tips.back() sees the spinner's words.
        spinners.push_back(text + "|" + details);
        if (!text.empty() || !details.empty())
            tips.push_back(text.empty() ? details : text);
    }
    void setStatusName(const std::string&) override {}
    void showDownloadPrompt(const std::string&, bool, int64_t) override {}
    // Keeps each action sent for a login check, so a test can answer an earlier one later.
    void checkIsLoginWithInfo(const ReaderAction& a) override { checks.push_back(a); }
};

// Chapters 1 (free, stored), 2 (free, not stored), 3 (VIP, not stored) of book 9.
struct Store : SiteChapterStore {
    std::map<int64_t, ChapterNavInfo> chapters{
        {1, {1, "一", false, true}}, {2, {2, "二", false, false}}, {3, {3, "三", true, false}}};
    std::optional<ChapterNavInfo> nextChapter(int64_t, int64_t) override { return std::nullopt; }
    std::optional<ChapterNavInfo> prevChapter(int64_t, int64_t) override { return std::nullopt; }
    std::optional<ChapterNavInfo> chapterInfo(int64_t, int64_t id) override {
        auto it = chapters.find(id);
        return it == chapters.end() ? std::nullopt : std::optional<ChapterNavInfo>(it->second);
    }
    // Returns -2 for an unknown or unstored chapter, and 1 with the stored title and fixed body
    // otherwise. A chapter therefore opens only after a save has marked it downloaded.
    int loadChapter(int64_t, int64_t id, bool, const std::string&, std::string& title, std::string& text) override {
        auto it = chapters.find(id);
        if (it == chapters.end() || !it->second.downloaded)
            return -2;
        title = it->second.title;
        text = "正文";
        return 1;
    }
};

struct Site : ReaderSite {
    Store* store = nullptr;
    // Returned unchanged by isBookExists and isBookBelong. Tests set 1, 0 or -2 to pick the branch
    // taken after login.
    int exists = 1, belongs = 1;
    bool saveOk = true;
    std::vector<std::string> calls;
    std::string saved;
    int isBookExists(int64_t) override { return exists; }
    int isBookBelong(int64_t, const std::string&) override { return belongs; }
    bool deleteChapter(int64_t, int64_t c, bool vip) override {
        calls.push_back("delete " + std::to_string(c) + (vip ? " vip" : ""));
        return true;
    }
    void forgetReadingPlace(int64_t) override { calls.push_back("forget"); }
    // Only chapter 3 counts as paid.
    int isVipChapter(int64_t, int64_t c) override { return c == 3 ? 1 : 0; }
    void downloadFree(int64_t, int64_t c) override { calls.push_back("free " + std::to_string(c)); }
    void downloadVip(int64_t b, int64_t c) override {
        calls.push_back("vip " + std::to_string(b) + " " + std::to_string(c));
    }
    void showBuyChapterController(int64_t, int64_t c) override { calls.push_back("purchase " + std::to_string(c)); }
    // A free save marks the chapter downloaded only when saveOk is set. A paid save sets the flag
    // to saveOk, so a failed paid save leaves it false.
    bool saveChapter(int64_t, int64_t c, const std::string& text) override {
        saved = text;
        if (saveOk)
            store->chapters[c].downloaded = true;
        return saveOk;
    }
    bool saveVipChapter(int64_t, int64_t c, const std::string& bytes, const std::string& user) override {
        saved = bytes + "/" + user;
        store->chapters[c].downloaded = saveOk;
        return saveOk;
    }
    void bookmarkSync(int64_t) override { calls.push_back("bookmark sync"); }
    void bookmarkUpload(int64_t, int64_t c, bool vip) override {
        calls.push_back("bookmark upload " + std::to_string(c) + (vip ? " vip" : ""));
    }
    void downloadWholeBook(int64_t b) override { calls.push_back("whole " + std::to_string(b)); }
    void goToMainView() override { calls.push_back("main"); }
};

// Members are built in declaration order. The fakes come first because chapters and actions hold
// references to them.
struct Screen {
    SiteActionsEngine engine;
    SiteActionsHost host;
    Store store;
    Site site;
    ReaderChapters chapters{engine, host, &store};
    ReaderSiteActions actions{chapters, host, site};
    // site.store is set here because Site holds only a pointer. Book 9 starts on chapter 1, the
    // stored one.
    Screen() {
        site.store = &store;
        chapters.bookFormat = 1;
        chapters.rzBookId = 9;
        chapters.chapterId = 1;
    }
};

TEST(ReaderSiteActions, LoginAnswersRunTheirOwnAction) {
    struct Case {
        const char* name;
        bool loggedIn;
        int exists, belongs;
        ReaderAction action;
        std::vector<std::string> siteCalls;
        std::string lastTip;
    };
    // exists -2 or belongs -2 stop with the local-read failure, and belongs 0 with exists 1 stops
    // with the ownership message. exists 0 still downloads, so ownership is not checked for a book
    // off the shelf. A re-download deletes the chapter and forgets the reading place before the
    // purchase.
    const Case cases[] = {
        {"not logged in", false, 1, 1, {ReaderActionDownloadChapter, false, 2}, {}, "获取登录信息失败"},
        {"shelf unreadable", true, -2, 1, {ReaderActionDownloadChapter, false, 2}, {}, "读取本地信息失败"},
        {"another user's book",
         true,
         1,
         0,
         {ReaderActionDownloadChapter, false, 2},
         {},
         "书籍下载用户与当前登录用户不一致，请删除后重新下载"},
        {"ownership unreadable", true, 1, -2, {ReaderActionDownloadChapter, false, 2}, {}, "读取本地信息失败"},
        {"free download", true, 1, 1, {ReaderActionDownloadChapter, false, 2}, {"free 2"}, "正在下载章节，请稍候..."},
        {"book not on the shelf",
         true,
         0,
         0,
         {ReaderActionDownloadChapter, false, 2},
         {"free 2"},
         "正在下载章节，请稍候..."},
        {"paid download",
         true,
         1,
         1,
         {ReaderActionDownloadChapter, true, 3},
         {"purchase 3"},
         "正在下载章节，请稍候..."},
        {"re-download",
         true,
         1,
         1,
         {ReaderActionRedownloadChapter, true, 3},
         {"delete 3 vip", "forget", "purchase 3"},
         "正在下载章节，请稍候..."},
        {"bookmark download", true, 1, 1, {ReaderActionDownloadBookmark}, {"bookmark sync"}, "正在下载书签，请稍候..."},
        {"bookmark upload", true, 1, 1, {ReaderActionUploadBookmark}, {"bookmark upload 1"}, "正在上传书签，请稍候..."},
    };
    for (const auto& c : cases) {
        Screen s;
        s.site.exists = c.exists;
        s.site.belongs = c.belongs;
        s.actions.loginChecked(c.loggedIn, "u1", c.action);
        EXPECT_EQ(s.site.calls, c.siteCalls) << c.name;
        ASSERT_FALSE(s.host.tips.empty()) << c.name;
        EXPECT_EQ(s.host.tips.back(), c.lastTip) << c.name;
        // A chapter download waits under the spinner; the bookmark tips are
        // text alone.
        if (c.lastTip.starts_with("正在")) {
            // c.lastTip + "|" matches a spinner with empty details, the form a chapter download
            // uses.
            const bool spinning = !s.host.spinners.empty() && s.host.spinners.back() == c.lastTip + "|";
            EXPECT_EQ(spinning, c.lastTip == "正在下载章节，请稍候...") << c.name;
        }
    }
}

// The spinner stays up through the login answer: alone once logged in, with
// the failure's words (or the ownership details) when the action stops, and
// with the download's words while a chapter downloads.
TEST(ReaderSiteActions, LoginAnswersKeepTheSpinner) {
    const std::string owner = "书籍下载用户与当前登录用户不一致，请删除后重新下载";
    struct Case {
        bool loggedIn;
        int exists, belongs;
        std::vector<std::string> spinners;
    };
    // Once logged in, a bare spinner "|" comes first and the outcome follows. The ownership case
    // carries its message in the details, so it reads "|" + owner.
    const Case cases[] = {
        {false, 1, 1, {"获取登录信息失败|"}},
        {true, -2, 1, {"|", "读取本地信息失败|"}},
        {true, 1, 0, {"|", "|" + owner}},
        {true, 1, -2, {"|", "读取本地信息失败|"}},
        {true, 1, 1, {"|", "正在下载章节，请稍候...|"}},
        {true, 0, 0, {"|", "正在下载章节，请稍候...|"}},
    };
    for (const auto& c : cases) {
        Screen s;
        s.site.exists = c.exists;
        s.site.belongs = c.belongs;
        s.actions.loginChecked(c.loggedIn, "u1", {ReaderActionDownloadChapter, false, 2});
        EXPECT_EQ(s.host.spinners, c.spinners) << c.loggedIn << c.exists << c.belongs;
    }
}

TEST(ReaderSiteActions, LateAnswerKeepsItsChapter) {
    Screen s;
    // Two prompts confirmed before either check answered: each answer runs its own.
    s.chapters.downloadPromptConfirmed(false, 2);
    // The second prompt is for paid chapter 3. Answering the first check must still download free
    // chapter 2, so the first action is not overwritten.
    s.chapters.downloadPromptConfirmed(true, 3);
    ASSERT_EQ(s.host.checks.size(), 2u);
    s.actions.loginChecked(true, "u1", s.host.checks[0]);
    EXPECT_EQ(s.site.calls, std::vector<std::string>{"free 2"});
}

TEST(ReaderSiteActions, DownloadAnswersSaveAndOpen) {
    Screen s;
    // An empty free chapter is saved and opened at once: the engine switches to chapter 2 and
    // pages from -1, the chapter's start.
    s.actions.downChapterCallback(ChapterDownload{9, 2, false, std::string()});
    EXPECT_EQ(s.site.saved, "  "); // an empty chapter is stored as two spaces
    EXPECT_EQ(s.host.tips.back(), "正在打开...");
    EXPECT_EQ(s.engine.calls, (std::vector<std::string>{"chapter 2", "from -1"}));
    EXPECT_EQ(s.chapters.chapterId, 2);

    Screen failed;
    // No answer at all gives the download-failed tip, and an answer without text gives the
    // save-failed tip.
    failed.actions.downChapterCallback(std::nullopt);
    EXPECT_EQ(failed.host.tips.back(), "章节下载失败");
    failed.actions.downChapterCallback(ChapterDownload{9, 2, false, std::nullopt});
    EXPECT_EQ(failed.host.tips.back(), "保存章节失败");
    // A paid chapter needs the user that the login check returned.
    failed.actions.downChapterCallback(ChapterDownload{9, 3, true, std::string("bytes")});
    EXPECT_EQ(failed.host.tips.back(), "保存章节失败");
    failed.site.saveOk = false;
    failed.actions.downChapterCallback(ChapterDownload{9, 2, false, std::string("text")});
    EXPECT_EQ(failed.host.tips.back(), "保存章节失败");
    // None of the failures above reached the engine.
    EXPECT_TRUE(failed.engine.calls.empty());

    Screen paid;
    paid.chapters.userId = "u1";
    // An empty paid answer is not stored: it would count as downloaded and never open.
    paid.actions.downChapterCallback(ChapterDownload{9, 3, true, std::string()});
    EXPECT_EQ(paid.host.tips.back(), "保存章节失败");
    // Nothing was saved, so saveVipChapter was never called for the empty answer.
    EXPECT_EQ(paid.site.saved, "");
    paid.actions.downChapterCallback(ChapterDownload{9, 3, true, std::string("bytes")});
    // The saved user is chapters.userId, joined as "bytes/u1".
    EXPECT_EQ(paid.site.saved, "bytes/u1");
    EXPECT_EQ(paid.engine.calls, (std::vector<std::string>{"chapter 3", "from -1"}));
}

TEST(ReaderSiteActions, PurchaseAnswers) {
    Screen s;
    // Neither an empty answer nor a three-part one calls the site.
    s.actions.buyVipChapterCallback("");
    s.actions.buyVipChapterCallback("1,2,3");
    EXPECT_TRUE(s.site.calls.empty());
    // "book,chapter" downloads that paid chapter under a spinner with empty details.
    s.actions.buyVipChapterCallback("9,3");
    EXPECT_EQ(s.site.calls, std::vector<std::string>{"vip 9 3"});
    EXPECT_EQ(s.host.tips.back(), "章节下载中...");
    EXPECT_EQ(s.host.spinners.back(), "章节下载中...|");
    // A book id alone asks for the whole book and then goes back to the main view.
    s.actions.buyVipChapterCallback("9");
    EXPECT_EQ(s.site.calls, (std::vector<std::string>{"vip 9 3", "whole 9", "main"}));
}

TEST(ReaderSiteActions, BookmarkAnswers) {
    Screen s;
    // A failed sync gives a tip. A bookmark on unstored chapter 2 gives the not-downloaded tip,
    // and one on stored chapter 1 opens it from its start.
    s.actions.handleBookmarkSync(false, 1);
    EXPECT_EQ(s.host.tips.back(), "下载失败");
    s.actions.handleBookmarkSync(true, 2);
    EXPECT_EQ(s.host.tips.back(), "书签所在章节尚未下载");
    s.actions.handleBookmarkSync(true, 1);
    EXPECT_EQ(s.engine.calls, (std::vector<std::string>{"chapter 1", "from -1"}));
    s.actions.handleBookmarkUpload(true);
    EXPECT_EQ(s.host.tips.back(), "上传成功");
    s.actions.handleBookmarkUpload(false);
    EXPECT_EQ(s.host.tips.back(), "上传失败");
    // A site bookmark from the list opens at its stored start.
    s.chapters.bookmarkDidSelected(1, 40);
    // A stored start of 40 reaches the engine as 39, one less.
    EXPECT_EQ(s.engine.calls.back(), "from 39");
    // Chapter 77 is not in the store, so it cannot open.
    s.chapters.bookmarkDidSelected(77, 40);
    EXPECT_EQ(s.host.tips.back(), "未能打开章节");
}

} // namespace
} // namespace pw
