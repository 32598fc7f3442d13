#pragma once

// The contents and bookmarks list of a local book, without its views: which
// tab is shown, what it lists (rows nested by depth), which row is marked and
// what a pick hands back.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "reading/local/LocalBook.h"
#include "reading/txt/TxtChapterEntry.h"

namespace pw {

struct BookmarkRow {
    int64_t id = 0;
    int64_t bid = 0;
    int64_t pos = 0;  // chapter id or chunk offset
    int64_t pos2 = 0; // stored start
    std::string desc;
    double percent = 0;
    int64_t t = 0; // created, seconds since 1970
};

// A UMD book's chapter list as a worker reads it.
struct UmdContents {
    std::vector<int64_t> offsets;
    // The chapters' titles by their content offsets written in decimal.
    std::map<std::string, std::string> chapterTitles;
    int scrollToIndex = -1;
    std::optional<std::string> error;
};

class ChptsBookmarksModel {
public:
    enum ShowType { Contents = 1, Bookmarks = 2 };
    struct Pick {
        std::optional<BookmarkRow> bookmark;
        // A contents row: the place it names, and for TXT and UMD books the
        // entry it was read as.
        std::optional<LocalBookPlace> place;
        std::optional<TxtChapterEntry> txtEntry;
        std::optional<int64_t> umdOffset;
    };

    int showType() const { return m_showType; }
    bool canSelectItem() const { return m_canSelectItem; }
    const std::optional<std::string>& error() const { return m_error; }
    // The contents list only the book's first chapters: the word for the user.
    const std::optional<std::string>& notice() const { return m_notice; }
    int scrollToIndex() const { return m_scrollToIndex; }
    size_t rowCount() const;
    std::string rowTitle(size_t row) const;
    // How deep a contents row is nested (0 on the bookmarks tab).
    int rowDepth(size_t row) const;
    // A UMD book's chapter titles by content offset in decimal (empty until
    // the list is read).
    const std::map<std::string, std::string>& chapterTitles() const { return m_chapterTitles; }

    // The UMD chapter list (read on a worker by the screen); a damaged file
    // ends the loading with an error rather than a loading row for ever.
    void loadUmdContents(const std::string& filePath, int64_t chapterId);
    // Any thread: the reading half of loadUmdContents.
    // A read that is told it stopped ends early with nothing.
    static UmdContents readUmdContents(const std::string& filePath, int64_t chapterId,
                                       const std::function<bool()>& stopped = {});
    // The installing half; dropped when the bookmarks tab is shown or a list is there.
    void updateUmdContents(UmdContents contents);
    // Contents that cannot be listed end the loading with an error.
    void failContents(std::string error);
    // Any local book's contents as the book lists them; dropped like the others.
    void updateContents(LocalContents contents);
    // A contents list (possibly empty) has arrived.
    bool hasContents() const { return m_txt.has_value() || m_rows.has_value(); }
    const BookmarkRow* bookmarkAt(size_t row) const {
        return m_showType == Bookmarks && row < m_bookmarks.size() ? &m_bookmarks[row] : nullptr;
    }
    // A list that arrives after the bookmarks tab was chosen is dropped.
    void updateTxtContents(std::vector<TxtChapterEntry> entries);
    void showBookmarks(std::vector<BookmarkRow> rows);
    void showContents();
    // Removes the row only when the store's delete succeeded.
    bool deleteBookmark(size_t row, const std::function<bool(int64_t)>& deleteInStore);
    std::optional<Pick> pick(size_t row) const;

private:
    int m_showType = Contents;
    bool m_canSelectItem = false;
    std::optional<std::string> m_error;
    std::optional<std::string> m_notice;
    int m_scrollToIndex = -1;
    std::optional<std::vector<TxtChapterEntry>> m_txt;
    std::optional<std::vector<LocalContentsRow>> m_rows;
    // The rows are a UMD book's chapters, picked as their offsets.
    bool m_rowsAreUmdOffsets = false;
    std::map<std::string, std::string> m_chapterTitles;
    std::vector<BookmarkRow> m_bookmarks;
};

} // namespace pw
