/*
 * Adapts the book database's chapter queries and the file helper's chapter loader to the
 * SiteChapterStore interface. Each navigation query comes back as an optional row of values, which
 * navFrom or chapterInfo turn into a ChapterNavInfo. A missing or short row becomes nullopt, and a
 * field of the wrong type falls back to zero or an empty string.
 */
#include "reader/BookDBChapterStore.h"

#include "foundation/db/BookDB.h"
#include "foundation/util/FileHelper.h"

namespace pw {

namespace {
// Expects the row as chapter id, title, VIP flag, downloaded flag; a flag is true only when it is
// exactly 1, so 2 or a non-integer reads as false.
std::optional<ChapterNavInfo> navFrom(const std::optional<core::Value::Array>& row) {
    if (!row || row->size() < 4)
        return std::nullopt;
    ChapterNavInfo nav;
    nav.chapterId = (*row)[0].asInt().value_or(0);
    nav.title = (*row)[1].asString().value_or("");
    nav.isVip = (*row)[2].asInt().value_or(0) == 1;
    nav.downloaded = (*row)[3].asInt().value_or(0) == 1;
    return nav;
}
} // namespace

std::optional<ChapterNavInfo> BookDBChapterStore::nextChapter(int64_t rzBookId, int64_t chapterId) {
    return navFrom(BookDB::getNextChapterInfoWithRZBookId(rzBookId, chapterId));
}

std::optional<ChapterNavInfo> BookDBChapterStore::prevChapter(int64_t rzBookId, int64_t chapterId) {
    return navFrom(BookDB::getPrevChapterInfoWithRZBookId(rzBookId, chapterId));
}

std::optional<ChapterNavInfo> BookDBChapterStore::chapterInfo(int64_t rzBookId, int64_t chapterId) {
    const auto row = BookDB::getChapterInfoWithRZBookId(rzBookId, chapterId);
    // This row has no id column, so three fields are enough and the id comes from the argument.
    if (!row || row->size() < 3)
        return std::nullopt;
    ChapterNavInfo nav;
    nav.chapterId = chapterId;
    nav.title = (*row)[0].asString().value_or("");
    nav.isVip = (*row)[1].asInt().value_or(0) == 1;
    nav.downloaded = (*row)[2].asInt().value_or(0) == 1;
    return nav;
}

int BookDBChapterStore::isVipChapterByRZBookId(int64_t rzBookId, int64_t chapterId) {
    return BookDB::isVipChapterByRZBookId(rzBookId, chapterId);
}

int BookDBChapterStore::loadChapter(int64_t rzBookId, int64_t chapterId, bool isVip, const std::string& userId,
                                    std::string& title, std::string& text) {
    // An empty user id goes on as an empty core::Value, not as an empty string.
    const core::Value user = userId.empty() ? core::Value() : core::Value(userId);
    return FileHelper::loadRZBookTitleAndChapterContent(rzBookId, chapterId, isVip, user, title, text);
}

} // namespace pw
