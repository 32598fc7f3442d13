/*
 * Builds every folder and file path of the app's data from one set of names relative to the home
 * folder. Folder accessors join the home with a name, file accessors join a folder with a file
 * name, and the start-up list hands back the same relative names. Because everything shares these
 * constants, the folders made at start-up and the paths used later cannot drift apart.
 */
#include "foundation/paths/AppPaths.h"

#include "platform/core/Paths.h"

namespace pw {

namespace fs = std::filesystem;

namespace {
// Relative to the home; the start-up list and the accessors share them.
const fs::path kMain = "Documents/torvane/main";
const fs::path kBook = "Documents/torvane/book";
const fs::path kCover = "Documents/torvane/cover";
const fs::path kLog = "Documents/torvane/log";
const fs::path kUmdCover = "Documents/local/cover/umd";
const fs::path kEpubCover = "Documents/local/cover/epub";
const fs::path kStoreCache = "Library/Caches/Store";
} // namespace

fs::path AppPaths::mainFolder() {
    return core::Paths::home() / kMain;
}
fs::path AppPaths::bookFolder() {
    return core::Paths::home() / kBook;
}
fs::path AppPaths::coverFolder() {
    return core::Paths::home() / kCover;
}
fs::path AppPaths::logFolder() {
    return core::Paths::home() / kLog;
}
fs::path AppPaths::umdCoverFolder() {
    return core::Paths::home() / kUmdCover;
}
fs::path AppPaths::epubCoverFolder() {
    return core::Paths::home() / kEpubCover;
}
fs::path AppPaths::storeCache() {
    return core::Paths::home() / kStoreCache;
}
// The only accessor not built from these names; it is the platform's Documents folder itself.
fs::path AppPaths::importFolder() {
    return core::Paths::documents();
}

fs::path AppPaths::mainDatabase() {
    return mainFolder() / "main.rz";
}
// A numeric id is turned into text first, so 42 gives home/Documents/torvane/book/42.rz, the same
// path as bookDatabase("42").
fs::path AppPaths::bookDatabase(std::int64_t rzBookId) {
    return bookDatabase(std::to_string(rzBookId));
}
fs::path AppPaths::bookDatabase(const std::string& rzBookId) {
    return bookFolder() / (rzBookId + ".rz");
}
// Goes through the text overload in the same way, so 42 gives the cover folder's "42.jpg".
fs::path AppPaths::coverFile(std::int64_t rzBookId) {
    return coverFile(std::to_string(rzBookId));
}
fs::path AppPaths::coverFile(const std::string& rzBookId) {
    return coverFolder() / (rzBookId + ".jpg");
}
// The current settings archive and the older one sit side by side in the main folder under
// different names.
fs::path AppPaths::settingsArchive() {
    return mainFolder() / "newsettings";
}
fs::path AppPaths::legacySettingsArchive() {
    return mainFolder() / "settings";
}

// Returns the names relative to the home, unlike the accessors, in the order main, book, cover,
// log, both local cover folders, then the store cache.
std::vector<fs::path> AppPaths::startupFolders() {
    return {kMain, kBook, kCover, kLog, kUmdCover, kEpubCover, kStoreCache};
}

} // namespace pw
