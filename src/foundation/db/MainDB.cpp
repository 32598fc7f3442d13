#include "foundation/db/MainDB.h"
#include "foundation/paths/AppPaths.h"

#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SQLResultSet.h"
#include "foundation/db/TableAccess.h"
#include "platform/core/FileManager.h"
#include "platform/core/Paths.h"

#include <array>
#include <cstdio>
#include <optional>
#include <string>

namespace pw {

namespace {

// The create statements, in the order a new file receives them. The upgrade
// runs the same ones with "if not exists", so a file that lost tables (or an
// empty file) is completed without touching tables that are there.
constexpr std::array<const char*, 6> mainCreateStatements = {
    "create table %s book (BookId integer primary key autoincrement, RZBookId integer, BookName text, Cover text, "
    "FilePath text, Position integer, Position2 integer, Type text, FileSize integer, LastReadTime integer, "
    "LastReadChapter text, ReadPercent float, CategoryId integer, Author text, RZUserId integer, Status integer, "
    "ExtInt1 integer, ExtInt2 integer, ExtInt3 integer, ExtInt4 integer, ExtInt5 integer, ExtString1 text, "
    "ExtString2 text, ExtString3 text, ExtString4 text, ExtString5 text, ExtFloat1 float, ExtFloat2 float, ExtFloat3 "
    "float);",
    "create table %s setting (Key text primary key ,Value text);",
    "create table %s bookmark (Id integer primary key autoincrement, BookId integer, Description text, Position "
    "integer, "
    "Position2 integer, CreateTime integer, ReadPercent float);",
    "create table %s category (Id integer primary key autoincrement, Name text, Expand integer, CreateTime integer);",
    "create index %s category_Name_index on category(Name);",
    "create table %s message (NotifyId integer primary key autoincrement, Title text, MType integer, IsRead integer, "
    "SaveTime integer, CreateDate integer, ExpireDate integer, Type integer, Status integer, UserId integer, "
    "Message text, Key text, Value text, ClientType integer);",
};

std::string statement(const char* pattern, bool ifNotExists) {
    std::string text(pattern);
    auto at = text.find("%s ");
    text.replace(at, 3, ifNotExists ? "if not exists " : "");
    return text;
}

// Each statement's result is left unexamined: a create that fails because its
// table is already there must not stop the ones after it.
void runMainCreate(SQLDatabase& db, const char* pattern, bool ifNotExists) {
    (void)db.executeUpdate(statement(pattern, ifNotExists));
}

void setMainUserVersion(SQLDatabase& db) {
    char text[64];
    std::snprintf(text, sizeof text, "PRAGMA user_version = %d", MainDB::UserVersion);
    (void)db.executeUpdate(text);
}

} // namespace

std::filesystem::path MainDB::mainDBPath() {
    return AppPaths::mainDatabase();
}

bool MainDB::isMainDBExists() {
    return core::FileManager::exists(mainDBPath());
}

bool MainDB::createMainDBIfNotExists() {
    // Asked before opening, since opening makes a missing file.
    bool existed = isMainDBExists();
    SQLDatabase db(mainDBPath().string());
    if (!db.open())
        return false;

    if (existed) {
        std::optional<int64_t> version;
        if (auto rs = db.executeQuery("PRAGMA user_version")) {
            if (rs->next())
                version = rs->longLongIntForColumnIndex(0);
            rs->close();
        }
        if (version && *version <= 1) {
            // A file that an interrupted first start left without its tables
            // would lose every shelf write; the tables missing are made, the
            // ones there are left as they are.
            for (size_t i = 0; i + 1 < mainCreateStatements.size(); ++i)
                runMainCreate(db, mainCreateStatements[i], true);
            runMainCreate(db, mainCreateStatements.back(), false);
            setMainUserVersion(db);
        }
        db.close();
        return true;
    }

    db.setShouldCacheStatements(true);
    for (const char* pattern : mainCreateStatements)
        runMainCreate(db, pattern, false);
    setMainUserVersion(db);
    db.close();
    return true;
}

} // namespace pw
