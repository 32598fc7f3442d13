#include "shelf/ShelfCoverCache.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "foundation/paths/AppPaths.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/OwnPictureLoads.h"
#include "reading/local/LocalCovers.h"
#include "site/BookCoverDownloader.h"

#include <filesystem>
#include <mutex>
#include <unordered_set>

namespace pw {

namespace {

// A cover kept in a file of another making: of the user's own book (kept
// before covers were made by a reading worker), or of a site book (its
// downloaded bytes kept as they came, or the bundle's own cover copied):
// bytes decoded nowhere but in a worker. It is made again there, once a
// process; the shelf then shows it as it shows a cover just downloaded. One
// no worker was started for (their starts held back after workers that
// ended as they started) is kept as it was, and asked for again when it is
// next shown: once workers start again, it is made.
void remakeElsewhere(const std::string& path) {
    static std::mutex askedLock;
    static std::unordered_set<std::string> asked;
    {
        std::lock_guard lock(askedLock);
        if (!asked.insert(path).second)
            return;
    }
    core::OperationQueue::reads().addOperation(core::Operation::create([path](const core::Operation&) {
        bool keptForLater = false;
        const bool made = LocalCovers::isLocalCover(path)
                              ? LocalCovers::remake(path, &keptForLater)
                              : gfx::remakeOwnPicture(path, gfx::OwnFormat::Jpeg, 0.9, BookCoverDownloader::keptBox());
        if (keptForLater) {
            std::lock_guard lock(askedLock);
            asked.erase(path);
        }
        if (!made)
            return;
        core::RunLoop::runOnMain(
            [path] {
                core::Value::Map note;
                note.append("cover", path);
                core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BookCoverReload",
                                                               core::Value(std::move(note)));
            },
            false);
    }));
}

// Whether the path lies in the site books' covers' folder.
bool inSiteCovers(const std::string& path) {
    const auto p = std::filesystem::path(path).lexically_normal().string();
    const auto f = AppPaths::coverFolder().lexically_normal().string();
    return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
}

} // namespace

std::optional<gfx::Image> ShelfCoverCache::readCover(const std::string& path) {
    const bool local = LocalCovers::isLocalCover(path);
    if (local ? !LocalCovers::isOurs(path) : !gfx::isOwnPicture(path)) {
        if (local || inSiteCovers(path))
            remakeElsewhere(path);
        return std::nullopt;
    }
    // Within the bounds of what the app writes, whatever the file states.
    return gfx::ownPictureFromFile(path);
}

void ShelfCoverCache::show(ui::ImageView& view, const std::string& path, gfx::Image placeholder) {
    view.setOwnPicture(path, std::move(placeholder), {}, &ShelfCoverCache::readCover);
}

gfx::Image ShelfCoverCache::coverAt(const std::string& path) {
    return gfx::OwnPictureLoads::cached(path).value_or(gfx::Image());
}

void ShelfCoverCache::clear() {
    gfx::OwnPictureLoads::clear();
}

} // namespace pw
