#include "app/DesktopBooks.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "foundation/widgets/StatusBarOverlay.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "shelf/BookSelection.h"
#include "shelf/MainViewController.h"
#include "shelf/ShelfScreens.h"
#include "shelf/ShelfNotifications.h"
#include "transfer/import/LocalBooks.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace pw::app {

namespace {

// What one hand-over of files came to.
struct DesktopTaken {
    std::optional<LocalBooks::Taken> last;
    std::vector<std::string> refusals;
};

DesktopBooks::Launcher& desktopLauncher() {
    static DesktopBooks::Launcher launcher;
    return launcher;
}

// The hand-over before this one: each waits for the one before it, so the
// last book named is the one that opens, however the reads are spread.
std::weak_ptr<core::Operation>& previousTake() {
    static std::weak_ptr<core::Operation> previous;
    return previous;
}

void showTaken(DesktopTaken taken) {
    auto* app = PagewellAppDelegate::shared();
    auto main = app ? std::dynamic_pointer_cast<MainViewController>(app->mainViewController()) : nullptr;
    if (!main)
        return;
    auto& center = core::NotificationCenter::defaultCenter();
    const auto& last = taken.last;
    const auto& refusals = taken.refusals;
    auto nav = app->navController();
    // Before the agreement the shelf opens nothing.
    const bool opens = last && SettingTB::readSettingWithKey("rzxy").value_or("") == "1";
    if (last)
        center.post(shelfnote::CategoryAndBookReload);
    if (opens) {
        // Back to the shelf, on its local tab, where the book now stands.
        if (nav)
            nav->popToRootViewControllerAnimated(false);
        main->tabBarDidSelectItem(MainViewController::kTabLocalShelf);
    }
    // Why a file was refused, where short messages go: the reader's status
    // line while a book is read, else the bar over the screen, with the cross
    // and for as long as any failure there, long enough to read a file's name
    // and why while the app is still coming up.
    const auto* top = nav ? nav->topViewController() : nullptr;
    const bool reading = top && ShelfScreens::isReader() && ShelfScreens::isReader()(*top);
    // The bar lets a message it is given replace the one it shows within a
    // second: several refusals come up one after another, each posted as the
    // one before has had its time.
    constexpr double kEach = MainViewController::kBarFailureSeconds - StatusBarOverlay::kSlideDuration;
    for (size_t k = 0; k < refusals.size(); ++k) {
        const std::string& text = refusals[k];
        if (reading) {
            center.post("NSNotificationCenter_ReadPageStatusMessage",
                        core::Value(core::Value::Map{{"msg", core::Value(text)}}));
        } else if (k == 0) {
            StatusBarOverlay::sharedInstance().postErrorMessage(text, MainViewController::kBarFailureSeconds);
        } else {
            core::RunLoop::current().postAfter(static_cast<double>(k) * kEach, [text] {
                StatusBarOverlay::sharedInstance().postErrorMessage(text, MainViewController::kBarFailureSeconds);
            });
        }
    }
    if (!opens)
        return;
    // The tap on the book.
    BookSelectionInfo tap;
    tap.rzid = BookTB::LocalBookSiteId;
    tap.bid = last->bookId;
    tap.file = last->fileName;
    center.post(shelfnote::BookTap, tap.toValue());
}

} // namespace

void DesktopBooks::setLauncher(Launcher launcher) {
    desktopLauncher() = std::move(launcher);
}

void DesktopBooks::take(const std::vector<std::string>& paths) {
    auto* app = PagewellAppDelegate::shared();
    auto main = app ? std::dynamic_pointer_cast<MainViewController>(app->mainViewController()) : nullptr;
    if (!main)
        return;
    // The main screen's start-up makes the folders and the database the
    // shelf needs.
    main->view();
    // Copying a book and reading its package and cover (a crafted EPUB's
    // may take long) are no work for the main thread, which shows the
    // outcome when they are done.
    auto op = core::Operation::create([paths] {
        DesktopTaken taken;
        for (const std::string& path : paths) {
            std::string word;
            if (auto book = LocalBooks::takeBookFile(path, &word))
                taken.last = std::move(book);
            else
                taken.refusals.push_back("《" + std::filesystem::path(path).filename().string() + "》" + word);
        }
        core::RunLoop::runOnMain([taken = std::move(taken)]() mutable { showTaken(std::move(taken)); }, false);
    });
    if (auto previous = previousTake().lock())
        op->addDependency(previous);
    previousTake() = op;
    if (const auto& launcher = desktopLauncher())
        launcher(std::move(op));
    else
        core::OperationQueue::reads().addOperation(std::move(op));
}

} // namespace pw::app
