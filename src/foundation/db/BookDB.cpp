#include "foundation/db/BookDB.h"
#include "foundation/paths/AppPaths.h"

#include "foundation/db/BookChapterWriter.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SQLResultSet.h"
#include "foundation/db/TableAccess.h"
#include "platform/core/FileManager.h"
#include "platform/core/Paths.h"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstdio>

namespace pw {

namespace {

using core::Value;

enum class Access { Missing, Unopened, Open };

// One call's own connection to a book's file. Letting it go, it puts a file
// that a writer left in write-ahead mode back in its rollback journal once no
// writer holds the book: a writer that closed while this connection was open
// could not (see BookChapterWriter).
struct Connection {
    Access access{Access::Missing};
    std::optional<SQLDatabase> db;
    int64_t rzBookId{0};

    Connection() = default;
    Connection(Access a, std::optional<SQLDatabase> d, int64_t book) : access(a), db(std::move(d)), rzBookId(book) {}
    Connection(Connection&&) = default;
    Connection& operator=(Connection&&) = default;
    ~Connection() {
        if (db && db->sqliteHandle())
            BookDB::leaveWriteAheadIfLeft(*db, rzBookId);
    }
};

Connection openBook(int64_t rzBookId) {
    std::filesystem::path path = BookDB::bookDBPath(rzBookId);
    if (!core::FileManager::exists(path))
        return {Access::Missing, std::nullopt, rzBookId};
    // Opened as a file that must be there: a book deleted since the look
    // above is missing, and no empty file is made in its place.
    auto db = TableAccess::openExisting(path);
    if (!db)
        return {core::FileManager::exists(path) ? Access::Unopened : Access::Missing, std::nullopt, rzBookId};
    return {Access::Open, std::move(db), rzBookId};
}

// 1 when the count query finds the chapter, 0 when not; -1 when the book's
// database cannot be read, -2 when the book has none.
int chapterMatches(int64_t rzBookId, const char* countSQL, int64_t chapterId) {
    Connection c = openBook(rzBookId);
    if (c.access == Access::Missing)
        return -2;
    if (c.access == Access::Unopened)
        return -1;
    auto count = TableAccess::readInteger(*c.db, countSQL, {chapterId}, 0);
    if (!count)
        return -1;
    return *count > 0 ? 1 : 0;
}

constexpr std::array<const char*, 4> createStatements = {
    "create table %s chapter (ChapterId integer primary key, ChapterName text, IsVip integer, IsDownloaded integer, "
    "Price integer, UpdateTime integer, WordsCount integer, ExtInt1 integer, ExtInt2 integer, ExtString1 text, "
    "ExtString2 text, ExtFloat1 float);",
    "create table %s chaptercontent (ChapterId integer primary key, Content text);",
    "create table %s vipchaptercontent (ChapterId integer primary key, Content BLOB,UserId integer);",
    "create table %s volumes (VolumeCode text primary key, VolumeName text);",
};

std::string createStatement(const char* pattern, bool ifNotExists) {
    std::string sql(pattern);
    sql.replace(sql.find("%s "), 3, ifNotExists ? "if not exists " : "");
    return sql;
}

void removeDatabaseFiles(const std::filesystem::path& path) {
    // A journal left beside a removed file would be played back into the next
    // file of the same name.
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        core::FileManager::remove(path.string() + suffix);
}

std::string userVersionStatement() {
    char text[64];
    std::snprintf(text, sizeof text, "PRAGMA user_version = %d", BookDB::UserVersion);
    return text;
}

std::optional<Value::Array> readList(int64_t rzBookId, std::string_view sql, std::initializer_list<SQLArg> args,
                                     const std::function<Value(SQLResultSet&)>& makeRow) {
    Connection c = openBook(rzBookId);
    if (c.access != Access::Open)
        return std::nullopt;
    return TableAccess::readRows(*c.db, sql, args, makeRow);
}

std::optional<std::vector<int64_t>> readIdList(int64_t rzBookId, std::string_view sql) {
    Connection c = openBook(rzBookId);
    if (c.access != Access::Open)
        return std::nullopt;
    return TableAccess::readIds(*c.db, sql, {});
}

Value text(const SQLResultSet& rs, int index) {
    return Value(rs.stringForColumnIndex(index).value_or(std::string()));
}

Value integer(const SQLResultSet& rs, int index) {
    return Value(rs.longLongIntForColumnIndex(index));
}

// [chapter id, title, vip, downloaded] of one chapter; empty when it is gone.
std::optional<Value::Array> chapterNavInfo(SQLDatabase& db, int64_t chapterId) {
    return TableAccess::readFlat(
        db, "select ChapterId, ChapterName, IsVip, IsDownloaded from chapter where ChapterId = ?", {chapterId});
}

// All chapter ids in reading order; nullopt when the file is missing or
// unopened or the read failed.
std::optional<std::vector<int64_t>> readingOrderIds(int64_t rzBookId, Connection& c) {
    c = openBook(rzBookId);
    if (c.access != Access::Open)
        return std::nullopt;
    return TableAccess::readIds(*c.db, "select ChapterId from chapter order by ExtInt1, ChapterId", {});
}

} // namespace

std::optional<Value::Array> BookDB::getNextChapterInfoWithRZBookId(int64_t rzBookId, int64_t chapterId) {
    Connection c;
    auto ids = readingOrderIds(rzBookId, c);
    if (!ids)
        return std::nullopt;
    bool previousWasGiven = false;
    for (int64_t id : *ids) {
        if (previousWasGiven && id != chapterId) {
            if (id == -1)
                return Value::Array{};
            return chapterNavInfo(*c.db, id);
        }
        previousWasGiven = id == chapterId;
    }
    return Value::Array{};
}

std::optional<Value::Array> BookDB::getPrevChapterInfoWithRZBookId(int64_t rzBookId, int64_t chapterId) {
    Connection c;
    auto ids = readingOrderIds(rzBookId, c);
    if (!ids)
        return std::nullopt;
    // A chapter not in the book walks to the end: its previous chapter is the
    // book's last one.
    int64_t candidate = -1;
    for (int64_t id : *ids) {
        if (id == chapterId)
            break;
        candidate = id;
    }
    if (candidate == -1)
        return Value::Array{};
    return chapterNavInfo(*c.db, candidate);
}

namespace {

bool saveContent(int64_t rzBookId, int64_t chapterId, std::string_view insertSql,
                 std::initializer_list<SQLArg> insertArgs) {
    Connection c = openBook(rzBookId);
    if (c.access != Access::Open)
        return false;
    SQLDatabase& db = *c.db;
    return TableAccess::inTransaction(db, [&] {
        return db.executeUpdate("update chapter set IsDownloaded = 1 where ChapterId = ?", {chapterId}) &&
               db.executeUpdate(insertSql, insertArgs);
    });
}

bool deleteContent(int64_t rzBookId, int64_t chapterId, std::string_view deleteSql) {
    Connection c = openBook(rzBookId);
    if (c.access == Access::Missing)
        return true;
    if (c.access == Access::Unopened)
        return false;
    // Both statements run and nothing is rolled back: the answer is the
    // connection's state after the commit.
    SQLDatabase& db = *c.db;
    (void)db.beginTransaction();
    (void)db.executeUpdate("update chapter set IsDownloaded = 0 where ChapterId = ?", {chapterId});
    (void)db.executeUpdate(deleteSql, {chapterId});
    (void)db.commit();
    return !db.hadError();
}

std::optional<Value::Array> readContent(int64_t rzBookId, int64_t chapterId, std::string_view contentSql, bool bytes) {
    Connection c = openBook(rzBookId);
    if (c.access != Access::Open)
        return std::nullopt;
    SQLDatabase& db = *c.db;
    std::optional<Value> content;
    {
        auto rs = db.executeQuery(contentSql, {chapterId});
        if (!rs)
            return std::nullopt;
        if (rs->next()) {
            Value stored = rs->objectForColumnIndex(0);
            if (!stored.isNull()) {
                if (bytes && stored.isString())
                    content = Value(core::toBytes(*stored.stringPtr()));
                else if (!bytes && stored.isBytes())
                    content = Value(core::toString(*stored.bytesPtr()));
                else
                    content = std::move(stored);
            }
        } else if (rs->failed()) {
            return std::nullopt;
        }
    }
    auto rs = db.executeQuery("select ChapterName from chapter where ChapterId = ?", {chapterId});
    if (!rs)
        return std::nullopt;
    Value::Array values;
    if (rs->next()) {
        if (auto title = rs->stringForColumnIndex(0)) {
            values.emplace_back(std::move(*title));
            if (content)
                values.push_back(std::move(*content));
        }
    } else if (rs->failed()) {
        return std::nullopt;
    }
    return values;
}

bool insertEntries(SQLDatabase& db, const Value::Array& entries, std::string_view sql,
                   void (*argsFor)(const Value&, std::vector<SQLArg>&)) {
    if (entries.empty())
        return true;
    // One prepared insert for the whole list, in one transaction: one commit
    // whatever the length of the list.
    const bool cached = db.shouldCacheStatements();
    db.setShouldCacheStatements(true);
    std::vector<SQLArg> args;
    const bool ok = TableAccess::inTransaction(db, [&] {
        for (const Value& entry : entries) {
            args.clear();
            argsFor(entry, args);
            if (!db.executeUpdate(sql, std::span<const SQLArg>(args)))
                return false;
        }
        return true;
    });
    db.setShouldCacheStatements(cached);
    return ok;
}

bool insertEntries(int64_t rzBookId, const Value::Array& entries, std::string_view sql,
                   void (*argsFor)(const Value&, std::vector<SQLArg>&)) {
    Connection c = openBook(rzBookId);
    return c.access == Access::Open && insertEntries(*c.db, entries, sql, argsFor);
}

constexpr std::string_view kInsertChapter =
    "insert or ignore into chapter (ChapterId, ChapterName, IsVip, IsDownloaded, Price, UpdateTime, WordsCount, "
    "ExtInt1, ExtInt2, ExtString1, ExtString2, ExtFloat1) values (?, ?, ?, 0, ?, ?, ?, ?, -2, '', '', -2)";
constexpr std::string_view kInsertVolume = "insert or ignore into volumes (VolumeCode, VolumeName) values (?, ?)";

void chapterArgs(const Value& entry, std::vector<SQLArg>& args) {
    args.emplace_back(TableAccess::integerValue(entry["c"]));
    args.emplace_back(entry["n"]);
    args.emplace_back(TableAccess::integerValue(entry["v"]));
    args.emplace_back(TableAccess::integerValue(entry["p"]));
    args.emplace_back(TableAccess::integerValue(entry["t"]));
    args.emplace_back(TableAccess::integerValue(entry["w"]));
    args.emplace_back(TableAccess::integerValue(entry["vc"]));
}

void volumeArgs(const Value& entry, std::vector<SQLArg>& args) {
    args.emplace_back(entry["VolumeCode"]);
    args.emplace_back(entry["VolumeName"]);
}

} // namespace

std::filesystem::path BookDB::bookDBPath(int64_t rzBookId) {
    return AppPaths::bookDatabase(rzBookId);
}

// Files ----------------------------------------------------------------------

bool BookDB::isBookDBExistsWithRZBookIdPath(int64_t rzBookId, std::string* path) {
    if (!path)
        return false;
    *path = bookDBPath(rzBookId).string();
    return core::FileManager::exists(*path);
}

bool BookDB::isBookDBExistsWithRZBookId(int64_t rzBookId) {
    return core::FileManager::exists(bookDBPath(rzBookId));
}

namespace {
// Brings an opened book database to the current tables. An older file is
// upgraded statement by statement, results unexamined; a new file gets its
// tables in one transaction, rolled back on an error.
bool ensureTables(SQLDatabase& db, bool existed) {
    if (existed) {
        std::optional<int64_t> version;
        if (auto rs = db.executeQuery("PRAGMA user_version")) {
            if (rs->next())
                version = rs->longLongIntForColumnIndex(0);
            rs->close();
        }
        if (version && *version < BookDB::UserVersion) {
            // A file that an interrupted creation left without its tables
            // could never keep a chapter; the tables missing are made, the
            // ones there are left as they are.
            for (size_t i = 0; i + 1 < createStatements.size(); ++i)
                (void)db.executeUpdate(createStatement(createStatements[i], true));
            (void)db.executeUpdate(createStatement(createStatements.back(), false));
            (void)db.executeUpdate(userVersionStatement());
        }
        return true;
    }
    db.setShouldCacheStatements(true);
    (void)db.beginTransaction();
    for (const char* pattern : createStatements)
        (void)db.executeUpdate(createStatement(pattern, false));
    (void)db.executeUpdate(userVersionStatement());
    (void)db.commit();
    if (db.hadError()) {
        db.rollback();
        return false;
    }
    return true;
}
} // namespace

bool BookDB::createBookDBIfNotExists(int64_t rzBookId) {
    std::string path;
    // Asked before opening, since opening makes a missing file.
    bool existed = isBookDBExistsWithRZBookIdPath(rzBookId, &path);
    SQLDatabase db(path);
    if (!db.open())
        return false;
    return ensureTables(db, existed);
}

std::optional<SQLDatabase> BookDB::openWriteAhead(int64_t rzBookId, bool createIfNotExists) {
    std::string path;
    bool existed = isBookDBExistsWithRZBookIdPath(rzBookId, &path);
    if (!existed && !createIfNotExists)
        return std::nullopt;
    SQLDatabase db(path);
    if (!db.openWithFlags(createIfNotExists ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READWRITE))
        return std::nullopt;
    // Before any table is made, so that a new file is written through the log
    // from its first page. Commits reach the log without a flush, and the log
    // is folded into the file only when the writer closes: however many
    // chapters a book has, its download flushes the disk a few times at its
    // end. A file another connection holds in its rollback journal stays in
    // it, flushed at every commit; the caller then works as every other
    // connection does, only slower.
    db.executeUpdate("PRAGMA synchronous = NORMAL");
    bool wal = false;
    if (auto rs = db.executeQuery("PRAGMA journal_mode = WAL"); rs && rs->next()) {
        wal = rs->stringForColumnIndex(0) == "wal";
        rs->close();
    }
    if (!wal)
        db.executeUpdate("PRAGMA synchronous = FULL");
    else if (auto off = db.executeQuery("PRAGMA wal_autocheckpoint = 0"); off && off->next())
        off->close();
    if (createIfNotExists && !ensureTables(db, existed))
        return std::nullopt;
    return db;
}

bool BookDB::leaveWriteAhead(SQLDatabase& db) {
    sqlite3* handle = db.sqliteHandle();
    sqlite3_stmt* statement = nullptr;
    if (!handle || sqlite3_prepare_v2(handle, "PRAGMA journal_mode = DELETE", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    // No retry: SQLite answers busy at once while any other connection has the
    // file open, and waiting here would only hold up the caller.
    bool left = false;
    if (sqlite3_step(statement) == SQLITE_ROW) {
        const auto* mode = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        left = mode && std::string_view(mode) == "delete";
    }
    sqlite3_finalize(statement);
    return left;
}

void BookDB::leaveWriteAheadIfLeft(SQLDatabase& db, int64_t rzBookId) {
    // While a connection has the file open in write-ahead mode, its log lies
    // beside it (so does a log a dead process left); a stat is all an
    // ordinary call pays.
    const std::string log = bookDBPath(rzBookId).string() + "-wal";
    if (core::FileManager::exists(log) && !BookChapterWriter::isWriting(rzBookId))
        (void)leaveWriteAhead(db);
}

bool BookDB::deleteBookDBFileByRZBookId(int64_t rzBookId) {
    std::filesystem::path path = bookDBPath(rzBookId);
    if (!core::FileManager::exists(path)) {
        removeDatabaseFiles(path);
        return true;
    }
    bool removed = core::FileManager::remove(path);
    if (removed)
        removeDatabaseFiles(path);
    return removed;
}

// Writing --------------------------------------------------------------------

bool BookDB::addChapters(const core::Value::Array& chapters, int64_t rzBookId) {
    return insertEntries(rzBookId, chapters, kInsertChapter, chapterArgs);
}

bool BookDB::addVolumes(const core::Value::Array& volumes, int64_t rzBookId) {
    return insertEntries(rzBookId, volumes, kInsertVolume, volumeArgs);
}

bool BookDB::addChapters(SQLDatabase& db, const core::Value::Array& chapters) {
    return insertEntries(db, chapters, kInsertChapter, chapterArgs);
}

bool BookDB::addVolumes(SQLDatabase& db, const core::Value::Array& volumes) {
    return insertEntries(db, volumes, kInsertVolume, volumeArgs);
}

bool BookDB::saveChapterWithRZBookId(int64_t rzBookId, int64_t chapterId, std::string_view content) {
    return saveContent(rzBookId, chapterId, "insert or ignore into chaptercontent(ChapterId, Content) values(?, ?)",
                       {chapterId, content});
}

bool BookDB::saveVipChapterWithRZBookId(int64_t rzBookId, int64_t chapterId, core::ByteView content,
                                        const core::Value& userId) {
    return saveContent(rzBookId, chapterId,
                       "insert or ignore into vipchaptercontent(ChapterId, Content, UserId) values(?, ?, ?)",
                       {chapterId, SQLArg::blob(content), SQLArg(userId)});
}

bool BookDB::saveChapters(SQLDatabase& db, const std::vector<std::pair<int64_t, std::string>>& chapters) {
    return TableAccess::inTransaction(db, [&] {
        for (const auto& [chapterId, text] : chapters)
            if (!db.executeUpdate("update chapter set IsDownloaded = 1 where ChapterId = ?", {chapterId}) ||
                !db.executeUpdate("insert or ignore into chaptercontent(ChapterId, Content) values(?, ?)",
                                  {chapterId, std::string_view(text)}))
                return false;
        return true;
    });
}

bool BookDB::saveVipChapters(SQLDatabase& db, const std::vector<std::pair<int64_t, std::string>>& chapters,
                             const core::Value& userId) {
    return TableAccess::inTransaction(db, [&] {
        for (const auto& [chapterId, bytes] : chapters)
            if (!db.executeUpdate("update chapter set IsDownloaded = 1 where ChapterId = ?", {chapterId}) ||
                !db.executeUpdate("insert or ignore into vipchaptercontent(ChapterId, Content, UserId) values(?, ?, ?)",
                                  {chapterId, SQLArg::blob(core::asByteView(bytes)), SQLArg(userId)}))
                return false;
        return true;
    });
}

bool BookDB::deleteChapterByRZBookId(int64_t rzBookId, int64_t chapterId) {
    return deleteContent(rzBookId, chapterId, "delete from chaptercontent where ChapterId = ?");
}

bool BookDB::deleteVipChapterByRZBookId(int64_t rzBookId, int64_t chapterId) {
    return deleteContent(rzBookId, chapterId, "delete from vipchaptercontent where ChapterId = ?");
}

// Single answers -------------------------------------------------------------

int BookDB::chapterHasDownloadByRZBookId(int64_t rzBookId, int64_t chapterId) {
    return chapterMatches(rzBookId, "select count(*) from chapter where ChapterId = ? and IsDownloaded = 1", chapterId);
}

int BookDB::isVipChapterByRZBookId(int64_t rzBookId, int64_t chapterId) {
    return chapterMatches(rzBookId, "select count(*) from chapter where IsVip = 1 and ChapterId = ?", chapterId);
}

int64_t BookDB::getAllChapterCountByRZBookId(int64_t rzBookId) {
    Connection c = openBook(rzBookId);
    if (c.access == Access::Missing)
        return -2;
    if (c.access == Access::Unopened)
        return -1;
    return TableAccess::readInteger(*c.db, "select count(*) from chapter", {}, 0).value_or(-1);
}

int64_t BookDB::getVipChapterLocalUserIdByRZBookId(int64_t rzBookId, int64_t chapterId) {
    Connection c = openBook(rzBookId);
    if (c.access == Access::Missing)
        return -1;
    if (c.access == Access::Unopened)
        return -2;
    return TableAccess::readInteger(*c.db, "select UserId from vipchaptercontent where ChapterId = ?", {chapterId}, 0)
        .value_or(-2);
}

int64_t BookDB::getLocalSecondMaxChapterIdWithRZBookId(int64_t rzBookId) {
    Connection c = openBook(rzBookId);
    if (c.access != Access::Open)
        return 0;
    auto ids = TableAccess::readIds(*c.db, "select ChapterId from chapter order by ChapterId desc limit 2", {});
    if (!ids || ids->empty())
        return 0;
    return ids->back();
}

// Lists ----------------------------------------------------------------------

std::optional<core::Value::Array> BookDB::getAllChaptersWithRZBookId(int64_t rzBookId) {
    Connection c = openBook(rzBookId);
    if (c.access != Access::Open)
        return std::nullopt;
    // A whole chapter list runs to thousands of records: size the list once.
    auto count = TableAccess::readInteger(*c.db, "select count(*) from chapter", {}, 0);
    if (!count)
        return std::nullopt;
    // Copying a record with its keys in place is cheaper than building each
    // one key by key.
    Value::Map prototype;
    for (const char* key : {"cid", "cname", "vip", "down", "price", "t", "words", "vc"})
        prototype.set(key, Value());
    return TableAccess::readRows(
        *c.db,
        "select ChapterId, ChapterName, IsVip, IsDownloaded, Price, UpdateTime, WordsCount, ExtInt1, ExtInt2, "
        "ExtString1, ExtString2, "
        "ExtFloat1 from chapter order by ExtInt1, ChapterId",
        {},
        [&prototype](SQLResultSet& rs) {
            Value::Map record = prototype;
            *record.get("cid") = integer(rs, 0);
            *record.get("cname") = text(rs, 1);
            *record.get("vip") = integer(rs, 2);
            *record.get("down") = integer(rs, 3);
            *record.get("price") = integer(rs, 4);
            *record.get("t") = integer(rs, 5);
            *record.get("words") = integer(rs, 6);
            *record.get("vc") = integer(rs, 7);
            return Value(std::move(record));
        },
        static_cast<size_t>(std::max<int64_t>(*count, 0)));
}

std::optional<core::Value::Array> BookDB::getAllVolumeWithRZBookId(int64_t rzBookId) {
    return readList(rzBookId, "select VolumeCode, VolumeName from volumes order by VolumeCode", {},
                    [](SQLResultSet& rs) {
                        return Value(Value::Map{{"vcode", text(rs, 0)}, {"vname", text(rs, 1)}});
                    });
}

std::optional<std::vector<int64_t>> BookDB::getAllChapterIdByRZBookId(int64_t rzBookId) {
    return readIdList(rzBookId, "select ChapterId from chapter order by ExtInt1, ChapterId");
}

std::optional<std::vector<int64_t>> BookDB::getAllNotDownloadedChapterIdsByRZBookId(int64_t rzBookId) {
    return readIdList(rzBookId,
                      "select ChapterId from chapter where IsVip = 0 and IsDownloaded = 0 order by ExtInt1, ChapterId");
}

std::optional<std::vector<int64_t>> BookDB::getAllDownloadedVipChapterIdsByRZBookId(int64_t rzBookId) {
    return readIdList(rzBookId,
                      "select ChapterId from chapter where IsVip = 1 and IsDownloaded = 1 order by ExtInt1, ChapterId");
}

std::optional<std::vector<int64_t>> BookDB::getAllPriceZeroVipChapterIdByRZBookId(int64_t rzBookId) {
    return readIdList(
        rzBookId,
        "select ChapterId from chapter where IsVip = 1 and IsDownloaded = 0 and Price = 0 order by ExtInt1, ChapterId");
}

std::optional<core::Value::Array> BookDB::getFirstChapterInfoByRZBookId(int64_t rzBookId) {
    Connection c = openBook(rzBookId);
    if (c.access != Access::Open)
        return std::nullopt;
    return TableAccess::readFlat(
        *c.db, "select ChapterId, ChapterName, IsDownloaded, IsVip from chapter order by ExtInt1, ChapterId limit 1",
        {});
}

std::optional<core::Value::Array> BookDB::getChapterInfoWithRZBookId(int64_t rzBookId, int64_t chapterId) {
    Connection c = openBook(rzBookId);
    if (c.access != Access::Open)
        return std::nullopt;
    return TableAccess::readFlat(*c.db, "select ChapterName, IsVip, IsDownloaded from chapter where ChapterId = ?",
                                 {chapterId});
}

std::optional<core::Value::Array> BookDB::getChapterContentWithRZBookId(int64_t rzBookId, int64_t chapterId) {
    return readContent(rzBookId, chapterId, "select Content from chaptercontent where ChapterId = ?", false);
}

std::optional<core::Value::Array> BookDB::getVipChapterContentWithRZBookId(int64_t rzBookId, int64_t chapterId,
                                                                           const core::Value&) {
    // The stored bytes are whoever bought them; the user id does not narrow the lookup.
    return readContent(rzBookId, chapterId, "select Content from vipchaptercontent where ChapterId = ?", true);
}

} // namespace pw
