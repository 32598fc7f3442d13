/*
 * Stores, lists and deletes the bookmarks of a book in the main database's `bookmark` table. Each
 * method opens its own connection on the main database path through TableAccess and gives false or
 * nullopt when that open fails, so the calls share no state.
 */
#include "foundation/db/BookmarkTB.h"

#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SQLResultSet.h"
#include "foundation/db/TableAccess.h"

namespace pw {

using core::Value;

// The six values bind to the six placeholders in order and Id comes from the table's
// autoincrement, so adding the same bookmark twice makes two rows.
bool BookmarkTB::addBookmarkByBookId(int64_t bookId, std::string_view description, int64_t position, int64_t position2,
                                     int64_t createTime, double readPercent) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return false;
    return db->executeUpdate("insert into bookmark(BookId, Description, Position, Position2, CreateTime, ReadPercent) "
                             "values(?, ?, ?, ?, ?, ?)",
                             {bookId, description, position, position2, createTime, readPercent});
}

// A book without bookmarks gives an empty list, not nullopt; nullopt means only that the file
// could not be opened or read.
std::optional<core::Value::Array> BookmarkTB::getAllBookmarkByBookId(int64_t bookId) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return std::nullopt;
    return TableAccess::readRows(*db,
                                 "select Id, BookId, Description, Position, Position2, CreateTime, ReadPercent from "
                                 "bookmark  where BookId = ? order by Id",
                                 {bookId}, [](SQLResultSet& rs) {
                                     // The record keys follow the select's column order by index,
                                     // so a column added to the select must be added here at the
                                     // same index; a NULL Description reads as an empty text.
                                     return Value(Value::Map{
                                         {"id", Value(rs.longLongIntForColumnIndex(0))},
                                         {"bid", Value(rs.longLongIntForColumnIndex(1))},
                                         {"desc", Value(rs.stringForColumnIndex(2).value_or(std::string()))},
                                         {"pos", Value(rs.longLongIntForColumnIndex(3))},
                                         {"pos2", Value(rs.longLongIntForColumnIndex(4))},
                                         {"t", Value(rs.longLongIntForColumnIndex(5))},
                                         {"percent", Value(rs.doubleForColumnIndex(6))},
                                     });
                                 });
}

// Deleting an Id that is not there changes no row and still returns true, since the statement runs
// to its end.
bool BookmarkTB::deleteBookmark(int64_t bookmarkId) {
    auto db = TableAccess::open(MainDB::mainDBPath());
    if (!db)
        return false;
    return db->executeUpdate("delete from bookmark where Id = ?", {bookmarkId});
}

} // namespace pw
