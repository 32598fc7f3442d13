#include "shelf/ShelfCoverCache.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "foundation/paths/AppPaths.h"
#include "platform/gfx/OutsidePictures.h"
#include "reading/local/LocalCovers.h"
#include "site/BookCoverDownloader.h"

#include <filesystem>
#include <list>
#include <unordered_map>
#include <unordered_set>

namespace pw {

namespace {

struct Entry {
    std::string path;
    std::filesystem::file_time_type written;
    std::uintmax_t bytes{0};
    gfx::Image image;
};

struct Cache {
    // Most recently used first.
    std::list<Entry> entries;
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
};

Cache& cache() {
    static Cache c;
    return c;
}

// A cover kept in a file of another making: of the user's own book (kept
// before covers were made by a reading worker), or of a site book (its
// downloaded bytes kept as they came, or the bundle's own cover copied):
// bytes decoded nowhere but in a worker. It is made again there, off the
// main thread, once a process; the shelf then shows it as it shows a cover
// just downloaded.
void remakeElsewhere(const std::string& path) {
    static std::unordered_set<std::string> asked; // main thread only
    if (!asked.insert(path).second)
        return;
    core::OperationQueue::reads().addOperation(core::Operation::create([path](const core::Operation&) {
        const bool made = LocalCovers::isLocalCover(path)
                              ? LocalCovers::remake(path)
                              : gfx::remakeOwnPicture(path, gfx::OwnFormat::Jpeg, 0.9, BookCoverDownloader::keptBox());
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

gfx::Image ShelfCoverCache::coverAt(const std::string& path) {
    if (path.empty())
        return {};
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(path, ec);
    if (ec)
        return {};
    const auto bytes = std::filesystem::file_size(path, ec);
    if (ec)
        return {};
    Cache& c = cache();
    if (auto it = c.index.find(path); it != c.index.end()) {
        if (it->second->written == written && it->second->bytes == bytes) {
            c.entries.splice(c.entries.begin(), c.entries, it->second);
            return it->second->image;
        }
        c.entries.erase(it->second);
        c.index.erase(it);
    }
    const bool local = LocalCovers::isLocalCover(path);
    if (local ? !LocalCovers::isOurs(path) : !gfx::isOwnPicture(path)) {
        if (local || inSiteCovers(path))
            remakeElsewhere(path);
        return {};
    }
    // Within the bounds of what the app writes, whatever the file states.
    gfx::Image image = gfx::ownPictureFromFile(path).value_or(gfx::Image());
    if (image.isNull())
        return {};
    c.entries.push_front({path, written, bytes, image});
    c.index[path] = c.entries.begin();
    while (c.entries.size() > kCapacity) {
        c.index.erase(c.entries.back().path);
        c.entries.pop_back();
    }
    return image;
}

size_t ShelfCoverCache::size() {
    return cache().entries.size();
}

void ShelfCoverCache::clear() {
    cache().entries.clear();
    cache().index.clear();
}

} // namespace pw
