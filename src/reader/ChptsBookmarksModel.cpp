/*
 * Holds one tab's rows at a time: bookmarks, or contents in one of two forms, TXT chapter entries
 * in m_txt or general rows in m_rows. Lists arrive through updateContents, updateUmdContents or
 * updateTxtContents, and each is dropped unless the contents tab is shown and no list is there
 * yet, so only the first answer after showContents counts. showContents clears everything and
 * blocks selection until a list or an error arrives; pick then turns a row into a bookmark or a
 * place for the caller.
 */
#include "reader/ChptsBookmarksModel.h"

#include "reading/local/UmdLocalBook.h"
#include "reading/ReadingLimits.h"
#include "reading/txt/TxtChapterParser.h"

namespace pw {

size_t ChptsBookmarksModel::rowCount() const {
    if (m_showType == Bookmarks)
        return m_bookmarks.size();
    if (m_txt)
        return m_txt->size();
    if (m_rows)
        return m_rows->size();
    return 0;
}

std::string ChptsBookmarksModel::rowTitle(size_t row) const {
    // An out-of-range row gives an empty title rather than failing.
    if (row >= rowCount())
        return {};
    if (m_showType == Bookmarks)
        return m_bookmarks[row].desc;
    if (m_txt)
        return (*m_txt)[row].title;
    return (*m_rows)[row].title;
}

int ChptsBookmarksModel::rowDepth(size_t row) const {
    // Only general contents rows carry a depth; TXT entries and bookmarks are always level 0.
    if (m_showType != Contents || !m_rows || row >= m_rows->size())
        return 0;
    return (*m_rows)[row].depth;
}

void ChptsBookmarksModel::loadUmdContents(const std::string& filePath, int64_t chapterId) {
    if (m_showType != Contents || m_rows)
        return;
    // Reads the file on the calling thread and installs the result at once.
    updateUmdContents(readUmdContents(filePath, chapterId));
}

UmdContents ChptsBookmarksModel::readUmdContents(const std::string& filePath, int64_t chapterId,
                                                 const std::function<bool()>& stopped) {
    UmdContents out;
    // The start is 0; the stop check is passed through so a stopped read ends early.
    LocalContents contents = UmdLocalBook(filePath).contents(chapterId, 0, stopped);
    if (contents.error) {
        out.error = contents.error;
        return out;
    }
    for (const auto& row : contents.rows) {
        out.offsets.push_back(row.place.chapter);
        // Titles are keyed by the offset in decimal, so offset 4096 is stored under "4096"; a
        // repeated offset keeps the later title.
        out.chapterTitles[std::to_string(row.place.chapter)] = row.title;
    }
    out.scrollToIndex = contents.current;
    return out;
}

void ChptsBookmarksModel::updateUmdContents(UmdContents contents) {
    if (m_showType != Contents || m_rows || m_txt)
        return;
    if (contents.error) {
        failContents(*contents.error);
        return;
    }
    LocalContents rows;
    for (const int64_t offset : contents.offsets) {
        const auto it = contents.chapterTitles.find(std::to_string(offset));
        // Each offset becomes a depth-0 row whose place has the offset as its chapter and -1 as
        // its second field; an offset without a title gets an empty one.
        rows.rows.push_back({it == contents.chapterTitles.end() ? std::string() : it->second, 0, {offset, -1, {}}});
    }
    rows.current = contents.scrollToIndex;
    m_chapterTitles = std::move(contents.chapterTitles);
    updateContents(std::move(rows));
    // updateContents clears this flag, so it has to be set after that call.
    m_rowsAreUmdOffsets = true;
}

void ChptsBookmarksModel::updateContents(LocalContents contents) {
    if (m_showType != Contents || m_rows || m_txt)
        return;
    if (contents.error) {
        failContents(*contents.error);
        return;
    }
    m_scrollToIndex = contents.current;
    m_notice = std::move(contents.notice);
    m_rows = std::move(contents.rows);
    m_rowsAreUmdOffsets = false;
    m_error.reset();
    // Selection opens once a list, even an empty one, is installed.
    m_canSelectItem = true;
}

void ChptsBookmarksModel::failContents(std::string error) {
    if (m_showType != Contents)
        return;
    m_error = std::move(error);
    // Selection opens on an error too, but pick still refuses every row because no list means a
    // row count of zero.
    m_canSelectItem = true;
}

void ChptsBookmarksModel::updateTxtContents(std::vector<TxtChapterEntry> entries) {
    if (m_showType != Contents || m_txt)
        return;
    // The notice is decided from the full count, before the list is cut.
    if (TxtChapterParser::listsFirstChaptersOnly(entries.size()))
        m_notice = LocalBook::firstChaptersOnlyWord();
    // The chapter past the listed ones only says there are more.
    if (entries.size() > limits::kBookChaptersListed)
        entries.resize(limits::kBookChaptersListed);
    m_txt = std::move(entries);
    m_canSelectItem = true;
}

void ChptsBookmarksModel::showBookmarks(std::vector<BookmarkRow> rows) {
    m_showType = Bookmarks;
    m_bookmarks = std::move(rows);
    m_canSelectItem = true;
}

void ChptsBookmarksModel::showContents() {
    m_showType = Contents;
    m_txt.reset();
    m_rows.reset();
    m_error.reset();
    m_notice.reset();
    m_canSelectItem = false;
}

bool ChptsBookmarksModel::deleteBookmark(size_t row, const std::function<bool(int64_t)>& deleteInStore) {
    if (m_showType != Bookmarks || row >= m_bookmarks.size())
        return false;
    if (!deleteInStore(m_bookmarks[row].id))
        return false;
    // Later bookmarks move up one index, so the caller must remove the same table row to keep both
    // in step.
    m_bookmarks.erase(m_bookmarks.begin() + static_cast<std::ptrdiff_t>(row));
    return true;
}

std::optional<ChptsBookmarksModel::Pick> ChptsBookmarksModel::pick(size_t row) const {
    if (!m_canSelectItem || row >= rowCount())
        return std::nullopt;
    Pick p;
    if (m_showType == Bookmarks) {
        p.bookmark = m_bookmarks[row];
    } else if (m_txt) {
        const TxtChapterEntry& e = (*m_txt)[row];
        p.txtEntry = e;
        // The chunk at the entry's title.
        p.place = LocalBookPlace{e.chunkOffset, e.index - 1, {}};
    } else {
        p.place = (*m_rows)[row].place;
        if (m_rowsAreUmdOffsets)
            p.umdOffset = p.place->chapter;
    }
    return p;
}

} // namespace pw
