/*
 * Reads and writes the main database's book table: shelf rows for site books and local books,
 * reading places, the site's newest chapter, the update-reminder flag and category membership.
 * Each public operation that touches the table opens its own connection through openMain and turns
 * a failure into a code, nullopt or false. The listings hand result rows to makers built on
 * bookWith, which lays out the five leading columns shared by every book select before each
 * listing's own keys. Bulk category moves and deletes write the numeric ids straight into the
 * statement through idListStatement, and deletes run as a list of statements through
 * deleteBookWithTransaction.
 */
#include "foundation/db/BookTB.h"
#include "foundation/paths/AppPaths.h"

#include "foundation/db/DBLog.h"
#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SQLResultSet.h"
#include "foundation/db/TableAccess.h"
#include "platform/core/Paths.h"

#include <algorithm>

namespace pw {

namespace {

using core::Value;

// Answered when the main database does not open; the presence and id lookups also answer it when
// their read fails.
constexpr int Unopened = -2;
// Default handed to readInteger for "no row", so the id lookups answer -3 for an absent book and
// addBookCaseBooksWith answers -3 for an absent category.
constexpr int NoSuchBook = -3;

// Listings read these columns by position: 0-4 in bookWith, 5-15 in fullRecordHead, 16 (ExtInt4)
// and 17 (ExtInt5) as the chapter ids, so reordering this list shifts every record key.
constexpr const char* BookColumns =
    "select BookId, RZBookId, BookName, Cover, FilePath, Position, Position2, Type, LastReadTime, "
    "LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt4, ExtInt5 from book";

// Each call gets a fresh connection; an empty result means the file did not open, and each caller
// turns that into its own failure answer.
std::optional<SQLDatabase> openMain() {
    return TableAccess::open(MainDB::mainDBPath());
}

// A NULL text column reads as an empty text, so records keep their shape.
Value bookText(const SQLResultSet& rs, int index) {
    return Value(rs.stringForColumnIndex(index).value_or(std::string()));
}

Value bookInteger(const SQLResultSet& rs, int index) {
    return Value(rs.longLongIntForColumnIndex(index));
}

Value real(const SQLResultSet& rs, int index) {
    return Value(rs.doubleForColumnIndex(index));
}

// Every book listing selects BookId, RZBookId, BookName, Cover and FilePath
// first; the rest of its columns follow in the record in the order given.
Value::Map bookWith(const SQLResultSet& rs, std::initializer_list<Value::Map::Entry> rest) {
    // The five fixed entries match indexes 0-4 of every book select; `rest` is appended after them
    // in its given order.
    Value::Map record{
        {"bid", bookInteger(rs, 0)}, {"rzId", bookInteger(rs, 1)}, {"bname", bookText(rs, 2)},
        {"cover", bookText(rs, 3)},  {"file", bookText(rs, 4)},
    };
    record.reserve(5 + rest.size());
    for (const auto& [key, value] : rest)
        record.append(key, value);
    return record;
}

// The shelf's record also carries the reading place, -1 until the reader
// stores one: the list tells a book never opened by it without going back
// to the database for each row.
Value bookRecord(SQLResultSet& rs) {
    // Position2, LastReadChapter, RZUserId and ExtInt1 (indexes 6, 9, 13, 15) are fetched but left
    // out of the shelf record.
    return Value(bookWith(rs, {
                                  {"pos", bookInteger(rs, 5)},
                                  {"type", bookText(rs, 7)},
                                  {"lstReadt", bookInteger(rs, 8)},
                                  {"percent", real(rs, 10)},
                                  {"cid", bookInteger(rs, 11)},
                                  {"author", bookText(rs, 12)},
                                  {"status", bookInteger(rs, 14)},
                                  {"currLstChapterId", bookInteger(rs, 16)},
                                  {"lstChapterId", bookInteger(rs, 17)},
                              }));
}

// The full record up to `ext1`; the full list adds the chapter ids.
Value::Map fullRecordHead(SQLResultSet& rs) {
    // Reads no index above 15, so a select that stops at ExtInt1, as the category listing does, is
    // enough for it.
    return bookWith(rs, {
                            {"pos", bookInteger(rs, 5)},
                            {"pos2", bookInteger(rs, 6)},
                            {"type", bookText(rs, 7)},
                            {"lstReadt", bookInteger(rs, 8)},
                            {"lstReadChptName", bookText(rs, 9)},
                            {"percent", real(rs, 10)},
                            {"cid", bookInteger(rs, 11)},
                            {"author", bookText(rs, 12)},
                            {"usrId", bookInteger(rs, 13)},
                            {"status", bookInteger(rs, 14)},
                            {"ext1", bookInteger(rs, 15)},
                        });
}

// nullopt when the database does not open; otherwise readRows' answer, with each row turned into a
// Value by `make`.
std::optional<Value::Array> readBooks(std::string_view sql, std::initializer_list<SQLArg> args,
                                      Value (*make)(SQLResultSet&)) {
    auto db = openMain();
    if (!db)
        return std::nullopt;
    return TableAccess::readRows(*db, sql, args, make);
}

// false when the database does not open, else executeUpdate's own answer.
bool runUpdate(std::string_view sql, std::initializer_list<SQLArg> args) {
    auto db = openMain();
    if (!db)
        return false;
    return db->executeUpdate(sql, args);
}

std::string coverPathFor(const std::string& bookId) {
    return AppPaths::coverFile(bookId).string();
}

std::string filePathFor(const std::string& bookId) {
    return AppPaths::bookDatabase(bookId).string();
}

// `head` followed by the ids joined by ", " and a closing parenthesis.
std::string idListStatement(std::string head, const std::vector<int64_t>& ids) {
    // Example: head "delete from book where BookId in(" with ids {3, 7} gives "delete from book
    // where BookId in(3, 7)"; the callers return before reaching this with an empty list.
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            head += ", ";
        head += std::to_string(ids[i]);
    }
    head += ')';
    return head;
}

} // namespace

// Presence, ids and names ----------------------------------------------------

int BookTB::isBookExistsByRZBookId(int64_t rzBookId) {
    // 1 with at least one matching row, 0 with none, -2 when the database does not open or the
    // count fails.
    auto db = openMain();
    if (!db)
        return Unopened;
    auto count = TableAccess::readInteger(*db, "select count(*) from book where RZBookId = ?", {rzBookId}, 0);
    if (!count)
        return Unopened;
    return *count > 0 ? 1 : 0;
}

int BookTB::isBookBelongWithRZBookId(int64_t rzBookId, const core::Value& userId) {
    auto db = openMain();
    if (!db)
        return Unopened;
    int64_t user = TableAccess::integerValue(userId);
    // A row whose owner is stored as '-1000' belongs to nobody yet: the first user who asks takes
    // it over, so this check can write, answering 1 when the update succeeds and 0 when it fails.
    auto unclaimed = TableAccess::readInteger(
        *db, "select count(*) from book where RZBookId = ? and RZUserId = '-1000'", {rzBookId}, 0);
    if (!unclaimed)
        return Unopened;
    if (*unclaimed > 0)
        return db->executeUpdate("update book set RZUserId = ? where RZBookId = ?", {user, rzBookId}) ? 1 : 0;
    // Otherwise the book belongs only if a row carries this user's id.
    auto owned = TableAccess::readInteger(*db, "select count(*) from book where RZBookId = ? and RZUserId = ?",
                                          {rzBookId, user}, 0);
    if (!owned)
        return Unopened;
    return *owned >= 1 ? 1 : 0;
}

int64_t BookTB::getBookIdByRZBookId(int64_t rzBookId) {
    auto db = openMain();
    if (!db)
        return Unopened;
    // Example: an absent book gives -3 from the default; a failed read gives an empty optional and
    // so -2.
    return TableAccess::readInteger(*db, "select BookId from book where RZBookId = ?", {rzBookId}, NoSuchBook)
        .value_or(Unopened);
}

int64_t BookTB::getRZBookIdByBookId(int64_t bookId) {
    auto db = openMain();
    if (!db)
        return Unopened;
    return TableAccess::readInteger(*db, "select RZBookId from book where BookId = ?", {bookId}, NoSuchBook)
        .value_or(Unopened);
}

std::optional<std::string> BookTB::getBookNameByRZBookId(int64_t rzBookId) {
    auto db = openMain();
    if (!db)
        return std::nullopt;
    auto rs = db->executeQuery("select BookName from book where RZBookId = ?", {rzBookId});
    if (!rs)
        return std::nullopt;
    // No row answers an empty name and a failed step answers nullopt, unlike getBookNameByBookId,
    // which answers nullopt for both.
    if (!rs->next())
        return rs->failed() ? std::nullopt : std::optional<std::string>(std::string());
    return rs->stringForColumnIndex(0).value_or(std::string());
}

std::optional<std::string> BookTB::getBookNameByBookId(int64_t bookId) {
    auto db = openMain();
    if (!db)
        return std::nullopt;
    auto rs = db->executeQuery("select BookName from book where BookId = ?", {bookId});
    if (!rs || !rs->next())
        return std::nullopt;
    return rs->stringForColumnIndex(0);
}

// Adding books ---------------------------------------------------------------

int BookTB::addBookWithRZBookId(int64_t rzBookId, std::string_view bookName, std::string_view cover,
                                std::string_view filePath, std::string_view type, std::string_view author,
                                const core::Value& userId, const core::Value& lastChapterId,
                                const core::Value& lastChapterName, const core::Value& lastChapterTime,
                                BookStatus status) {
    // 0 when the book is added or already on the shelf, -1 when the count or the insert fails, -2
    // when the database does not open.
    auto db = openMain();
    if (!db)
        return Unopened;
    int64_t now = TableAccess::nowSeconds();
    auto count = TableAccess::readInteger(*db, "select count(*) from book where RZBookId = ?", {rzBookId}, 0);
    if (!count)
        return -1;
    if (*count > 0) {
        // The book is on the shelf: refreshing its newest chapter is a
        // courtesy, and the add counts as done whatever the update did.
        (void)db->executeUpdate(
            "update book set LastReadTime = ?, ExtString5 = ?, ExtInt5 = ?, ExtInt2 = ? where RZBookId = ?",
            {now, lastChapterName, lastChapterId, lastChapterTime, rzBookId});
        return 0;
    }
    // A new row starts with no reading place (Position and Position2 -1), no category (-1), the
    // reminder off (ExtInt3 -2, the same off value setNotifyBookUpdateByRZBookId writes), the
    // site's newest chapter id, name and time in ExtInt5, ExtString5 and ExtInt2, and ExtInt4 at
    // -2 until updateBookDBStateByRZBookId copies ExtInt5 into it.
    bool ok = db->executeUpdate(
        "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime, "
        "LastReadChapter, "
        "ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5, ExtString1, "
        "ExtString2, "
        "ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3) "
        "values (?, ?, ?, ?, -1, -1, ?, 0, ?, '', 0, -1, ?, ?, ?, -2, ?, -2, -2, ?, '', '', '', '', ?, -2, -2, -2)",
        {rzBookId, bookName, cover, filePath, type, now, author, TableAccess::integerValue(userId),
         static_cast<int>(status), lastChapterTime, lastChapterId, lastChapterName});
    return ok ? 0 : -1;
}

int BookTB::addBookCaseBooksWith(const core::Value::Array& books, const core::Value& userId,
                                 std::string_view categoryName) {
    auto db = openMain();
    if (!db)
        return Unopened;
    // A failed read answers -1; no category of that name answers -3.
    auto group = TableAccess::readInteger(*db, "select Id from category where Name = ?", {categoryName}, NoSuchBook);
    if (!group)
        return -1;
    if (*group == NoSuchBook)
        return -3;
    int64_t categoryId = *group;
    int64_t user = TableAccess::integerValue(userId);

    // Entry by entry, outside any transaction: a failing entry does not stop
    // the ones after it; the answer is the connection's state at the end.
    for (const Value& entry : books) {
        const Value& bookIdValue = entry["BookId"];
        if (!bookIdValue.isNumber() && !bookIdValue.isString()) {
            // A row without a site id would be a shelf book nothing can open.
            dbLog("Skipping a shelf entry without a book id");
            continue;
        }
        int64_t bookId = TableAccess::integerValue(bookIdValue);
        // Binding the entry's own Value lets a string id be compared as the site sent it, while
        // the update below binds the converted integer.
        auto count = TableAccess::readInteger(*db, "select count(*) from book where RZBookId = ?", {bookIdValue}, 0);
        if (!count)
            continue;
        if (*count >= 1) {
            (void)db->executeUpdate(
                "update book set ExtInt5 = ?, CategoryId = ?, ExtString5 = ?, ExtInt2 = ? where RZBookId = ?",
                {TableAccess::integerValue(entry["LastChapterId"]), categoryId, entry["LastChapterName"],
                 entry["LastChapterTime"], bookId});
        } else {
            // String ids are used as they are and numeric ones are formatted, to name the cover
            // file and the book's database file.
            std::string idText = bookIdValue.isString() ? *bookIdValue.stringPtr() : std::to_string(bookId);
            (void)db->executeUpdate(
                "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, "
                "LastReadTime, "
                "LastReadChapter, ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, "
                "ExtInt4, ExtInt5, "
                "ExtString1, ExtString2, ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3) "
                "values (?, ?, ?, ?, -1, -1, 'RZ', 0, -1, '', 0, ?, ?, ?, ?, -2, ?, -2, -2, ?, '', '', '', '', ?, "
                "-2, -2, -2)",
                {bookIdValue, entry["BookName"], coverPathFor(idText), filePathFor(idText), categoryId,
                 entry["AuthorName"], user, static_cast<int>(BookStatusChapterListPending), entry["LastChapterTime"],
                 entry["LastChapterId"], entry["LastChapterName"]});
        }
    }
    return db->hadError() ? -1 : 0;
}

int BookTB::addLocalBookWithBookName(std::string_view bookName, std::string_view cover, std::string_view filePath,
                                     std::string_view type, std::string_view author, int64_t* bookId) {
    auto db = openMain();
    if (!db)
        return Unopened;
    // A local book stores LocalBookSiteId as both its site id and its owner, which is how the site
    // and local listings tell the two kinds apart; its chapter-list status starts as already
    // stored.
    bool ok = db->executeUpdate(
        "insert into book (RZBookId, BookName, Cover, FilePath, Position, Position2, Type, FileSize, LastReadTime, "
        "LastReadChapter, "
        "ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1, ExtInt2, ExtInt3, ExtInt4, ExtInt5, ExtString1, "
        "ExtString2, "
        "ExtString3, ExtString4, ExtString5, ExtFloat1, ExtFloat2, ExtFloat3) "
        "values (?, ?, ?, ?, -1, -1, ?, 0, ?, '', 0, -1, ?, ?, ?, -2, -2, -2, -2, -2, '', '', '', '', '', -2, -2, -2)",
        {LocalBookSiteId, bookName, cover, filePath, type, TableAccess::nowSeconds(), author, LocalBookSiteId,
         static_cast<int>(BookStatusChapterListStored)});
    // The out value is written either way, as callers read it only on 0.
    if (bookId)
        *bookId = db->lastInsertRowId();
    return ok ? 0 : -1;
}

// Reading position -----------------------------------------------------------

bool BookTB::saveBookReadingInfoWithBookId(int64_t bookId, int64_t startPosition, int64_t lastReadTime,
                                           int64_t lastChapterId, std::string_view lastChapterName, double percent) {
    // Position receives the chapter id and Position2 the place inside it, so the reading-info
    // reads match a chapter against Position.
    return runUpdate("update book set Position = ?, Position2 = ?, LastReadTime = ?, LastReadChapter = ?, ReadPercent "
                     "= ? where BookId = ?",
                     {lastChapterId, startPosition, lastReadTime, lastChapterName, percent, bookId});
}

bool BookTB::deleteBookReadingInfoWithRZBookId(int64_t rzBookId) {
    // -1 puts back the "no reading place" mark that new rows start with.
    return runUpdate("update book set Position = ?, Position2 = ? where RZBookId = ?", {-1, -1, rzBookId});
}

std::optional<core::Value::Array> BookTB::getRZBookReadingInfoByRZBookIdChapterId(int64_t rzBookId, int64_t chapterId) {
    auto db = openMain();
    if (!db)
        return std::nullopt;
    // Matches only when the stored chapter (Position) equals chapterId, so a book last read in
    // another chapter matches no row here.
    return TableAccess::readFlat(
        *db,
        "select Position2, LastReadTime, LastReadChapter, ReadPercent from book where RZBookId = ? and Position = ?",
        {rzBookId, chapterId});
}

std::optional<core::Value::Array> BookTB::getRZBookReadingInfoByRZBookId(int64_t rzBookId) {
    auto db = openMain();
    if (!db)
        return std::nullopt;
    // The same values as above, with the stored chapter id appended last.
    return TableAccess::readFlat(
        *db, "select Position2, LastReadTime, LastReadChapter, ReadPercent, Position from book where RZBookId = ?",
        {rzBookId});
}

std::optional<core::Value::Array> BookTB::getBookReadingInfoByBookId(int64_t bookId) {
    auto db = openMain();
    if (!db)
        return std::nullopt;
    return TableAccess::readFlat(
        *db,
        "select Position2, LastReadTime, LastReadChapter, ReadPercent, Position, BookName from book where BookId = ?",
        {bookId});
}

// Lists ----------------------------------------------------------------------

std::optional<core::Value::Array> BookTB::getAllRZBooks() {
    // Every site book, leaving out local ones, most recently read first.
    return readBooks(std::string(BookColumns) + " where RZBookId != ? order by LastReadTime desc", {LocalBookSiteId},
                     bookRecord);
}

std::optional<core::Value::Array> BookTB::getAllLocalBooks() {
    return readBooks(std::string(BookColumns) + " where RZBookId == ? order by LastReadTime desc", {LocalBookSiteId},
                     bookRecord);
}

std::optional<core::Value::Array> BookTB::getAllBooks() {
    // The full record plus the two chapter ids at indexes 16 and 17, which only BookColumns
    // supplies.
    return readBooks(std::string(BookColumns) + " order by LastReadTime desc", {}, [](SQLResultSet& rs) {
        Value::Map record = fullRecordHead(rs);
        record.set("currLstChapterId", bookInteger(rs, 16));
        record.set("lstChapterId", bookInteger(rs, 17));
        return Value(std::move(record));
    });
}

std::optional<core::Value::Array> BookTB::getAllBooksWithCategoryId(int64_t categoryId) {
    // No ordering clause, so rows come in whatever order the database returns them.
    return readBooks(
        "select BookId, RZBookId, BookName, Cover, FilePath, Position, Position2, Type, LastReadTime, LastReadChapter, "
        "ReadPercent, CategoryId, Author, RZUserId, Status, ExtInt1 from book where CategoryId = ?",
        {categoryId}, [](SQLResultSet& rs) { return Value(fullRecordHead(rs)); });
}

std::optional<core::Value::Array> BookTB::getRZBooksInfoByRZBookId(int64_t rzBookId) {
    return readBooks(
        "select BookId, RZBookId, FilePath, Status from book where RZBookId = ?", {rzBookId}, [](SQLResultSet& rs) {
            // A short record: ids, database file and status, without the shared layout of
            // bookWith.
            return Value(Value::Map{
                {"bid", bookInteger(rs, 0)}, {"rzId", bookInteger(rs, 1)}, {"file", bookText(rs, 2)}, {"status", bookInteger(rs, 3)}});
        });
}

std::optional<core::Value::Array> BookTB::getAllLocalBooksFilePathAndIds() {
    return readBooks("select FilePath, BookId from book where RZBookId = ?", {LocalBookSiteId}, [](SQLResultSet& rs) {
        return Value(Value::Map{{"file", bookText(rs, 0)}, {"bid", bookInteger(rs, 1)}});
    });
}

std::optional<core::Value::Array> BookTB::getAllNotifyRZBooks() {
    // Only books whose reminder flag is exactly 1, local books excluded; bookWith still reads
    // indexes 0-4 here, while the remaining keys use this select's own indexes 5-10.
    return readBooks(
        "select BookId, RZBookId, BookName, Cover, FilePath, Author, RZUserId, ExtString5, ExtInt2, ExtInt4, ExtInt5 "
        "from book where ExtInt3 = 1 and RZBookId != ? order by LastReadTime desc",
        {LocalBookSiteId}, [](SQLResultSet& rs) {
            return Value(bookWith(rs, {
                                          {"author", bookText(rs, 5)},
                                          {"usrId", bookInteger(rs, 6)},
                                          {"newchptname", bookText(rs, 7)},
                                          {"newchpttime", bookInteger(rs, 8)},
                                          {"currLstChapterId", bookInteger(rs, 9)},
                                          {"lstChapterId", bookInteger(rs, 10)},
                                      }));
        });
}

std::optional<std::vector<int64_t>> BookTB::getAllNotifyRZBookIds() {
    auto db = openMain();
    if (!db)
        return std::nullopt;
    return TableAccess::readIds(
        *db, "select RZBookId from book where ExtInt3 = 1 and RZBookId != ? order by LastReadTime desc",
        {LocalBookSiteId});
}

std::optional<core::Value::Array> BookTB::getLocalLastChapterIdByRZBookId(int64_t rzBookId) {
    auto db = openMain();
    if (!db)
        return std::nullopt;
    // Answers [ExtInt4, BookName, ExtInt5], the locally known newest chapter, the name and the
    // site's newest chapter; an empty array without a row and nullopt when stepping fails.
    auto rs = db->executeQuery("select ExtInt4, BookName, ExtInt5 from book where RZBookId = ?", {rzBookId});
    if (!rs)
        return std::nullopt;
    Value::Array values;
    if (rs->next())
        values = {bookInteger(*rs, 0), bookText(*rs, 1), bookInteger(*rs, 2)};
    else if (rs->failed())
        return std::nullopt;
    return values;
}

// Newest chapter, reminder flag and groups -----------------------------------

bool BookTB::updateBookDBStateByRZBookId(int64_t rzBookId) {
    // Sets Status to 0 and copies the site's newest chapter id into ExtInt4, so afterwards
    // getLocalLastChapterIdByRZBookId answers equal first and third values.
    return runUpdate("update book set Status = 0, ExtInt4 = ExtInt5 where RZBookId = ?", {rzBookId});
}

bool BookTB::updateLastChapterId(const core::Value& lastChapterId, const core::Value& lastChapterName,
                                 const core::Value& lastChapterTime, int64_t rzBookId) {
    // Also stamps LastReadTime with the current time, which moves the book to the front of every
    // list ordered by LastReadTime.
    return runUpdate("update book set LastReadTime = ?, ExtString5 = ?, ExtInt5 = ?, ExtInt2 = ? where RZBookId = ?",
                     {TableAccess::nowSeconds(), lastChapterName, lastChapterId, lastChapterTime, rzBookId});
}

bool BookTB::updateServerLstChapterId(int64_t chapterId, int64_t rzBookId) {
    return runUpdate("update book set ExtInt5 = ? where RZBookId = ?", {chapterId, rzBookId});
}

bool BookTB::setNotifyBookUpdateByRZBookId(int64_t rzBookId, bool notify) {
    // On stores 1, off stores -2; only a stored 1 counts as on, both here and in the reminder
    // listings.
    return runUpdate("update book set ExtInt3 = ? where RZBookId = ?", {notify ? 1 : -2, rzBookId});
}

bool BookTB::isSetBookUpdateNotifyRZBookId(int64_t rzBookId) {
    auto db = openMain();
    if (!db)
        return false;
    // No row and a failed read both fall back to 0, so they answer false.
    return TableAccess::readInteger(*db, "select ExtInt3 from book where RZBookId = ?", {rzBookId}, 0).value_or(0) == 1;
}

bool BookTB::updateBooks(const std::vector<int64_t>& bookIds, int64_t categoryId) {
    // An empty list needs no statement and counts as done without opening the database.
    if (bookIds.empty())
        return true;
    auto db = openMain();
    if (!db)
        return false;
    // The ids are numbers, written into the statement as such.
    return db->executeUpdate(idListStatement("update book set CategoryId = " + std::to_string(categoryId) +
                                                 " where BookId in(",
                                             bookIds));
}

bool BookTB::updateBooksFromCategory(int64_t fromCategoryId, int64_t toCategoryId) {
    return runUpdate("update book set CategoryId = ? where CategoryId = ?", {toCategoryId, fromCategoryId});
}

// Deleting -------------------------------------------------------------------

bool BookTB::deleteBookWithBookId(int64_t bookId) {
    // Removes the book's row and its bookmarks together, inside one transaction.
    return deleteBookWithTransaction(true, {{"delete from book where BookId = ?", {Value(bookId)}},
                                            {"delete from bookmark where BookId = ?", {Value(bookId)}}});
}

bool BookTB::deleteBooksWithBookIds(const std::vector<int64_t>& bookIds) {
    if (bookIds.empty())
        return true;
    // The ids are written into the statement text, so neither statement carries arguments.
    return deleteBookWithTransaction(true, {{idListStatement("delete from book where BookId in(", bookIds), {}},
                                            {idListStatement("delete from bookmark where BookId in(", bookIds), {}}});
}

bool BookTB::deleteBookWithTransaction(bool inTransaction, const std::vector<Statement>& statements) {
    auto db = openMain();
    if (!db)
        return false;
    // Every statement runs; nothing is rolled back. The answer is the
    // connection's state after the last step.
    if (inTransaction)
        (void)db->beginTransaction();
    for (const Statement& statement : statements) {
        // Copies the statement's arguments into contiguous storage so they can be passed as a
        // span.
        std::vector<SQLArg> args(statement.args.begin(), statement.args.end());
        (void)db->executeUpdate(statement.sql, std::span<const SQLArg>(args));
    }
    if (inTransaction)
        (void)db->commit();
    return !db->hadError();
}

} // namespace pw
