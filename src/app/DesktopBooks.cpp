#include "app/DesktopBooks.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"
#include "platform/core/NotificationCenter.h"
#include "shelf/BookSelection.h"
#include "shelf/MainViewController.h"
#include "shelf/ShelfNotifications.h"
#include "transfer/import/LocalBooks.h"

#include <filesystem>
#include <optional>

namespace pw::app {

void DesktopBooks::take(const std::vector<std::string>& paths) {
    auto* app = PagewellAppDelegate::shared();
    auto main = app ? std::dynamic_pointer_cast<MainViewController>(app->mainViewController()) : nullptr;
    if (!main)
        return;
    // The main screen's start-up makes the folders and the database the
    // shelf needs.
    main->view();
    auto& center = core::NotificationCenter::defaultCenter();
    std::optional<LocalBooks::Taken> last;
    for (const std::string& path : paths) {
        std::string word;
        if (auto taken = LocalBooks::takeBookFile(path, &word)) {
            last = std::move(taken);
            continue;
        }
        const std::string name = std::filesystem::path(path).filename().string();
        center.post("NSNotificationCenter_BarMessage",
                    core::Value(core::Value::Map{{"msg", core::Value("《" + name + "》" + word)}}));
    }
    if (!last)
        return;
    center.post(shelfnote::CategoryAndBookReload);
    // Before the agreement the shelf opens nothing.
    if (SettingTB::readSettingWithKey("rzxy").value_or("") != "1")
        return;
    // Back to the shelf, on its local tab, where the book now stands; then
    // the tap on it.
    if (auto nav = app->navController())
        nav->popToRootViewControllerAnimated(false);
    main->tabBarDidSelectItem(MainViewController::kTabLocalShelf);
    BookSelectionInfo tap;
    tap.rzid = BookTB::LocalBookSiteId;
    tap.bid = last->bookId;
    tap.file = last->fileName;
    center.post(shelfnote::BookTap, tap.toValue());
}

} // namespace pw::app
