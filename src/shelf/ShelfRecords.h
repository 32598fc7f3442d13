#pragma once

#include "foundation/db/TableRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pw::core {
class Value;
}

namespace pw {

// The shelf's view of one book row (table `book`), as far as sorting and
// showing it needs.
struct BookRecord {
    int64_t bid{0};
    int64_t rzId{0};
    int64_t cid{0};
    std::string bname{};
    std::string author{};
    std::string file{};
    BookStatus status{BookStatusChapterListStored};
    // Seconds since 1970 of the last reading; -1 when never opened.
    int64_t lstReadt{-1};
    std::string cover{};
    // "RZ", "TXT", "UMD" (or "EPUB").
    std::string type{};
    double percent{0};
    // The stored reading place, -1 until the reader saves one; absent from
    // records made without it.
    std::optional<int64_t> pos{};
    // The newest chapter the user has seen, and the newest the site has.
    int64_t currLstChapterId{0};
    int64_t lstChapterId{0};

    // A record as the book table answers it; absent keys keep the defaults.
    static BookRecord fromValue(const core::Value& v);
    // A book the site has chapters of that the user has not seen.
    bool hasNewChapters() const { return static_cast<int32_t>(currLstChapterId) < static_cast<int32_t>(lstChapterId); }
    // Never opened in the reader: no reading place and nothing read. Putting
    // a book on the shelf stamps its last reading time, so that time alone
    // does not tell; a book whose place was forgotten (to fetch its chapter
    // anew) keeps its percent and still counts as read.
    bool neverOpened() const { return pos && *pos == -1 && percent <= 0; }
};

// One shelf group; cid -1 is the synthetic first group the main screen keeps
// at index 0, cid -2 the grid's search entry.
struct CategoryRecord {
    int64_t cid{0};
    std::string cname{};
    // 0 open, 1 closed.
    int expand{0};
    // Creation time, seconds since 1970.
    double t{0};

    static CategoryRecord fromValue(const core::Value& v);
};

} // namespace pw
