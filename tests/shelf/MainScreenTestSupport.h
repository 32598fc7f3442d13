/*
 * Starts the real app delegate headless and swaps the screens the shelf opens for recorders a test
 * can read back. SetUp installs the hooks after the client base is ready: the delegate builds a
 * real MainViewController, reader openings land in openings, chapter lists in listed and
 * chapterPick, and the agreement's exit in exitStatus. A test calls launch() first, because main()
 * and nav() go through m_delegate, which only launch() sets. TearDown removes each hook again, so
 * the next test starts from the defaults.
 */
#pragma once
// The main screen's tests' fixture: the application started headless against
// the stand-in site, with the reader, the chapter list and the agreement's
// exit standing in for the screens the app installs.
#include "support/Patience.h"
#include "site/ClientTest.h"

#include "foundation/db/BookDB.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/widgets/ProgressHUD.h"
#include "foundation/widgets/RZActionSheet.h"
#include "platform/core/Text.h"
#include "platform/ui/ActionSheet.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextView.h"
#include "reading/umd/UmdFile.h"
#include "reading/umd/UmdWriter.h"
#include "shelf/MainHelpStoreCloudView.h"
#include "shelf/MainHelpStoreTipView.h"
#include "shelf/RZPageControl.h"
#include "shelf/MainViewController.h"
#include "shelf/ShelfCategoryEdits.h"
#include "shelf/BookcaseController.h"
#include "shelf/BooklistCell.h"
#include "shelf/BooklistController.h"
#include "shelf/BooklistTable.h"
#include "shelf/BookcaseTable.h"
#include "shelf/BookcaseBookUnit.h"
#include "platform/ui/ProgressView.h"
#include "shelf/SearchHeaderView.h"
#include "shelf/MainBottomMenu.h"
#include "shelf/MainCategoryMenu.h"
#include "shelf/XieYiViewController.h"
#include "support/Idioms.h"
#include "foundation/config/DeviceKind.h"

#include <algorithm>
#include <fstream>

namespace pw::test {

// What the reader maker hands out here; the shelf knows a reader by the test the application gives it.
class ReaderStandIn : public ui::ViewController {};

class MainScreenTest : public test::ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        // When the base skipped or failed, no hook is installed, and the test body is expected not
        // to run.
        if (IsSkipped() || HasFatalFailure())
            return;
        MainViewController::resetStartUpForTesting();
        PagewellAppDelegate::setMainScreenMaker([] { return MainViewController::create(); });
        ShelfScreens::reader() = [this](const ReaderOpening& o) {
            openings.push_back(o);
            return ui::ViewController::create<ReaderStandIn>();
        };
        // A screen counts as the reader only by its dynamic type, so only screens the hook above
        // made pass.
        ShelfScreens::isReader() = [](const ui::ViewController& vc) {
            return dynamic_cast<const ReaderStandIn*>(&vc) != nullptr;
        };
        // Only the latest pick callback is kept; a test calls chapterPick to act as the chosen
        // chapter.
        ShelfScreens::chapterList() = [this](int64_t id, const std::string& title,
                                             std::function<void(const core::Value&, int64_t)> pick) {
            listed.push_back({id, title});
            chapterPick = std::move(pick);
            return ui::ViewController::create();
        };
        // The agreement's exit records its status here instead of ending the test process.
        XieYiViewController::setTerminator([this](int status) { exitStatus = status; });
    }

    void TearDown() override {
        // m_delegate is only set by launch(), so a test that never launched skips this. Modal
        // screens are dismissed before the delegate is dropped and detached from the application.
        if (m_delegate) {
            m_delegate->navController()->dismissModalViewControllerAnimated(false);
            m_delegate.reset();
            ui::Application::shared().setDelegate(nullptr);
        }
        ShelfScreens::reset();
        PagewellAppDelegate::setMainScreenMaker({});
        XieYiViewController::setTerminator({});
        ClientTest::TearDown();
    }

    MainViewController& launch() {
        // The fixture's own window stops showing before the app's delegate launches and brings up
        // its own.
        m_window->resignVisible();
        m_delegate = std::make_shared<PagewellAppDelegate>();
        ui::Application::shared().setDelegate(m_delegate);
        EXPECT_TRUE(ui::Application::shared().launch());
        // Pending work is settled, then half a second more passes so that what start-up schedules
        // has run before the screen is returned.
        settle();
        advance(0.5);
        return main();
    }
    MainViewController& main() {
        // The cast is unchecked: it relies on the maker installed in SetUp having built a
        // MainViewController.
        return *std::static_pointer_cast<MainViewController>(m_delegate->mainViewController());
    }
    ui::NavigationController& nav() { return *m_delegate->navController(); }

    // Runs the main loop and the fake clock until pred holds (answers arrive in real time).
    bool until(const std::function<bool()>& pred, double seconds = pw::test::kAnswerSeconds,
               pw::test::CallSite where = pw::test::CallSite::current()) {
        // The caller's site is passed on, so a timeout names the test's line.
        return waitPaced(pred, seconds, where);
    }

    void agreeToTerms() {
        // Both settings are written as "1".
        SettingTB::saveSettingWithKey("rzxy", "1");
        SettingTB::saveSettingWithKey("r1", "1");
    }

    static core::Value tapOf(const BookRecord& b) {
        // The map a shelf tap carries, built from four fields of the record, with status widened
        // to int64_t.
        return core::Value(core::Value::Map{{"rzid", core::Value(b.rzId)},
                                            {"status", core::Value(int64_t(b.status))},
                                            {"file", core::Value(b.file)},
                                            {"bid", core::Value(b.bid)}});
    }
    const BookRecord* bookNamed(const std::string& file) {
        // Returns the first book whose file matches, or nullptr when none does.
        for (const auto& b : main().allBooks())
            if (b.file == file)
                return &b;
        return nullptr;
    }
    // Empty when the HUD has no label text.
    std::string hudText() { return main().progressHUD()->labelText().value_or(""); }

    // Puts a TXT and a UMD book into Documents and on the local shelf.
    void addLocalBooks() {
        const std::filesystem::path docs = m_home / "Documents";
        std::ofstream(docs / "novel.txt") << "第一章 开始\n" << std::string(200, 'a') << "\n第二章 继续\nbbb\n";
        test::UmdWriter w;
        w.chapters = {{u"第一回", u"甄士隐梦幻识通灵"}, {u"第二回", u"贾夫人仙逝扬州城"}};
        const auto bytes = w.build();
        std::ofstream(docs / "story.umd", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        int64_t id = 0;
        // An ASSERT here returns from this void helper at once, so umdId stays 0 if the TXT add
        // failed.
        ASSERT_EQ(BookTB::addLocalBookWithBookName("novel.txt", "", "novel.txt", "TXT", "", &id), 0);
        txtId = id;
        ASSERT_EQ(BookTB::addLocalBookWithBookName("story.umd", "", "story.umd", "UMD", "曹雪芹", &id), 0);
        umdId = id;
    }

    std::shared_ptr<PagewellAppDelegate> m_delegate;
    // Filled by the hooks set in SetUp, in the order the shelf called them.
    std::vector<ReaderOpening> openings;
    std::vector<std::pair<int64_t, std::string>> listed;
    std::function<void(const core::Value&, int64_t)> chapterPick;
    std::optional<int> exitStatus;
    int64_t txtId = 0, umdId = 0;
};

} // namespace pw::test
