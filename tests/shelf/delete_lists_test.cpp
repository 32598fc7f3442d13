/*
 * Checks the helpers behind deleting and moving shelf books. It covers which selected books become
 * rows, the two delete statements built from those rows, the format code read from a local file's
 * extension, and comma-joined id lists. It also checks how BookSelection gathers books and hands
 * them over. The last test chains BookSelection::take into rowsToDelete and deleteStatements,
 * which shows that a book marked as downloading stays out of the statements.
 */
#include "shelf/BookSelection.h"
#include "shelf/ShelfDeleteLists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace pw {
namespace {

using S = ShelfDeleteLists::Selected;

TEST(ShelfDeleteLists, RowsAndStatements) {
    struct Case {
        const char* what;
        std::vector<S> selection;
        std::vector<int64_t> rzRemoved; // site books whose database goes
        std::vector<std::string> want;
    };
    // In the third case book 6 has rzid 80, which is not in rzRemoved, so the predicate answers
    // false and only book 7 (an upper-case .RZ file) becomes a row. In the second case both books
    // are flagged downloading, so neither becomes a row, though 77 is listed as removed.
    const std::vector<Case> cases = {
        {"a UMD, a TXT and an EPUB book: one list of all, no trailing comma",
         {{3, -999, "a/三国.UMD"}, {5, -999, "b.txt"}, {6, -999, "诗经.Epub"}},
         {},
         {"delete from book where BookId in(3,5,6)", "delete from bookmark where BookId in(3,5,6)"}},
        {"books being downloaded run no statement", {{3, 77, "77.rz", true}, {4, -999, "x.txt", true}}, {77}, {}},
        {"a site book whose database stays is kept whole",
         {{6, 80, "80.rz"}, {7, 81, "81.RZ"}},
         {81},
         {"delete from book where BookId in(7)", "delete from bookmark where BookId in(7)"}},
        {"other types and names without an extension are left",
         {{8, -999, "x.pdf"}, {9, -999, "dir.txt/book"}, {10, -999, "epub"}},
         {},
         {}},
    };
    for (const Case& c : cases) {
        std::vector<int64_t> asked;
        // The predicate records each rzid it is asked about, so the loop below can check that no
        // book with a non-positive rzid, such as the local -999 ones, reaches it.
        const auto rows = ShelfDeleteLists::rowsToDelete(c.selection, [&](const S& s) {
            asked.push_back(s.rzid);
            return std::find(c.rzRemoved.begin(), c.rzRemoved.end(), s.rzid) != c.rzRemoved.end();
        });
        EXPECT_EQ(ShelfDeleteLists::deleteStatements(rows), c.want) << c.what;
        for (int64_t rz : asked) // only site books not downloading are asked
            EXPECT_GT(rz, 0) << c.what;
    }
}

TEST(ShelfDeleteLists, LocalBookFormatsByExtension) {
    // Codes by extension, case ignored: umd 2, txt 3, epub 4. An .rz file, other extensions, a
    // bare name with no dot and a dotted directory name all give 0.
    const std::pair<const char*, int> rows[] = {
        {"a.umd", 2},   {"b.TXT", 3}, {"c.Epub", 4}, {"dir/d.epub", 4},
        {"1001.rz", 0}, {"e.pdf", 0}, {"epub", 0},   {"x.epub/f", 0},
    };
    for (const auto& [file, format] : rows)
        EXPECT_EQ(ShelfDeleteLists::localBookFormat(file), format) << file;
}

TEST(ShelfDeleteLists, IdListsAndMoves) {
    EXPECT_EQ(ShelfDeleteLists::idList({}), "");
    EXPECT_EQ(ShelfDeleteLists::idList({12, 7}), "12,7,"); // the site gets the final comma
    EXPECT_EQ(ShelfDeleteLists::trimmedIdList({12, 7}), "12,7");
    EXPECT_EQ(ShelfDeleteLists::trimmedIdList({}), "");
    const std::vector<S> selection = {{1, -999, "a.txt"}, {2, 55, "55.rz"}, {3, -999, "b.umd"}};
    EXPECT_EQ(ShelfDeleteLists::movableBookIds(selection), (std::vector<int64_t>{1, 3}));
    // A negative target such as -5 becomes -1; a non-negative one passes through unchanged.
    EXPECT_EQ(ShelfDeleteLists::moveTarget(-5), -1);
    EXPECT_EQ(ShelfDeleteLists::moveTarget(4), 4);
}

TEST(BookSelection, SelectAllTogglesAndTakeEmpties) {
    std::vector<BookRecord> books(3);
    for (int i = 0; i < 3; ++i) {
        books[i].bid = 10 + i;
        books[i].cid = i; // every category of the shelf counts
        books[i].rzId = i == 1 ? 501 : -999;
        books[i].file = i == 1 ? "501.rz" : "b.txt";
    }
    BookSelection sel;
    sel.toggle(books[1]);
    EXPECT_TRUE(sel.isSelected(11));
    sel.toggle(books[1]); // the same book again: deselected, others untouched
    EXPECT_TRUE(sel.empty());

    sel.toggle(books[0]);
    sel.selectAllBooks(books); // every book, those chosen before included, once
    EXPECT_EQ(sel.size(), 3u);
    sel.clear();
    EXPECT_TRUE(sel.empty());

    sel.selectAllBooks(books);
    // take returns the selection and empties it, marking as downloading each entry whose rzid the
    // predicate accepts, here only book 11.
    const auto taken = sel.take([](int64_t rzid) { return rzid == 501; });
    EXPECT_TRUE(sel.empty());
    ASSERT_EQ(taken.size(), 3u);
    EXPECT_TRUE(taken[1].downloading);
    // The predicate lets every database go, yet downloading book 11 still yields no row, leaving
    // 10 and 12.
    EXPECT_EQ(
        ShelfDeleteLists::deleteStatements(ShelfDeleteLists::rowsToDelete(taken, [](const auto&) { return true; })),
        (std::vector<std::string>{"delete from book where BookId in(10,12)",
                                  "delete from bookmark where BookId in(10,12)"}));
    EXPECT_EQ(ShelfDeleteLists::movableBookIds(taken), (std::vector<int64_t>{10, 12}));
}

} // namespace
} // namespace pw
