/*
 * Checks that MainDB makes the main file with every table at user_version 2, upgrades files at
 * version 0 or 1 by adding only the missing message table, and leaves a version-2 file as it is.
 * Each test calls the static MainDB functions against main.rz in the DBTestHome folder. It then
 * inspects the result through a separate SQLDatabase and the columnsOf and userVersion helpers.
 * writeOldFile builds the older layouts that the upgrade tests start from. Failing statements
 * inside the file still give true from createMainDBIfNotExists; a folder that is missing gives
 * false.
 */
#include "DBTestHome.h"

#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SettingTB.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <string>
#include <vector>

using pw::MainDB;
using pw::SQLDatabase;

namespace {

using Columns = std::vector<std::pair<std::string, std::string>>;

// Builds the book table's expected columns in declared order: sixteen named ones, then ExtInt1–5,
// ExtString1–5 and ExtFloat1–3, 29 in all. Order matters because columnsOf results are compared as
// whole vectors.
Columns bookColumns() {
    Columns columns = {
        {"BookId", "integer"},     {"RZBookId", "integer"},     {"BookName", "text"},        {"Cover", "text"},
        {"FilePath", "text"},      {"Position", "integer"},     {"Position2", "integer"},    {"Type", "text"},
        {"FileSize", "integer"},   {"LastReadTime", "integer"}, {"LastReadChapter", "text"}, {"ReadPercent", "float"},
        {"CategoryId", "integer"}, {"Author", "text"},          {"RZUserId", "integer"},     {"Status", "integer"},
    };
    for (int i = 1; i <= 5; ++i)
        columns.emplace_back("ExtInt" + std::to_string(i), "integer");
    for (int i = 1; i <= 5; ++i)
        columns.emplace_back("ExtString" + std::to_string(i), "text");
    for (int i = 1; i <= 3; ++i)
        columns.emplace_back("ExtFloat" + std::to_string(i), "float");
    return columns;
}

// The fourteen columns of a newly made message table, in order. Used both for new files and for
// upgraded files that had no message table.
const Columns messageColumns = {
    {"NotifyId", "integer"}, {"Title", "text"},         {"MType", "integer"},      {"IsRead", "integer"},
    {"SaveTime", "integer"}, {"CreateDate", "integer"}, {"ExpireDate", "integer"}, {"Type", "integer"},
    {"Status", "integer"},   {"UserId", "integer"},     {"Message", "text"},       {"Key", "text"},
    {"Value", "text"},       {"ClientType", "integer"},
};

class MainDBTest : public DBTestHome {
protected:
    // Where MainDB::mainDBPath is expected to point; the first test checks that the two agree.
    std::filesystem::path file() const { return mainFolder() / "main.rz"; }

    // A file as an older release left it: no message table, at `version`.
    void writeOldFile(int version, bool withMessage) {
        SQLDatabase db(file().string());
        ASSERT_TRUE(db.open());
        // Book has only three columns here, unlike bookColumns, so the upgrade tests can see that
        // an existing table is not altered.
        ASSERT_TRUE(db.executeUpdate(
            "create table book (BookId integer primary key autoincrement, RZBookId integer, BookName text)"));
        ASSERT_TRUE(db.executeUpdate("create table setting (Key text primary key ,Value text);"));
        ASSERT_TRUE(db.executeUpdate(
            "create table bookmark (Id integer primary key autoincrement, BookId integer, Description text, "
            "Position integer, Position2 integer, CreateTime integer, ReadPercent float)"));
        ASSERT_TRUE(db.executeUpdate("create table category (Id integer primary key autoincrement, Name text, Expand "
                                     "integer, CreateTime integer)"));
        ASSERT_TRUE(db.executeUpdate("create index category_Name_index on category(Name);"));
        if (withMessage) {
            ASSERT_TRUE(db.executeUpdate("create table message (NotifyId integer primary key, Title text)"));
        }
        // One setting row and one book row let the upgrade tests check that rows survive the
        // upgrade.
        ASSERT_TRUE(db.executeUpdate("insert into setting values ('rzxy', '1')"));
        ASSERT_TRUE(db.executeUpdate("insert into book (RZBookId, BookName) values (42, '红楼梦')"));
        // user_version is written last, after the schema. CurrentFileIsLeftAlone shows that this
        // number, not which tables exist, decides whether MainDB upgrades the file.
        ASSERT_TRUE(db.executeUpdate("PRAGMA user_version = " + std::to_string(version)));
    }
};

TEST_F(MainDBTest, NewFileHasEveryTableAndVersionTwo) {
    // The fixture is expected to start each test with no main file.
    EXPECT_FALSE(MainDB::isMainDBExists());
    ASSERT_TRUE(MainDB::createMainDBIfNotExists());
    EXPECT_TRUE(MainDB::isMainDBExists());
    EXPECT_EQ(MainDB::mainDBPath(), file());
    // Version 2 marks a file holding the full current schema.
    EXPECT_EQ(userVersion(file()), 2);

    struct Expected {
        const char* table;
        Columns columns;
    };
    std::vector<Expected> tables = {
        {"book", bookColumns()},
        {"setting", {{"Key", "text"}, {"Value", "text"}}},
        {"bookmark",
         {{"Id", "integer"},
          {"BookId", "integer"},
          {"Description", "text"},
          {"Position", "integer"},
          {"Position2", "integer"},
          {"CreateTime", "integer"},
          {"ReadPercent", "float"}}},
        {"category", {{"Id", "integer"}, {"Name", "text"}, {"Expand", "integer"}, {"CreateTime", "integer"}}},
        {"message", messageColumns},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(t.table);
        EXPECT_EQ(columnsOf(file(), t.table), t.columns);
    }

    SQLDatabase db(file().string());
    ASSERT_TRUE(db.open());
    // SQLite keeps each create statement's text in sqlite_master. These comparisons therefore pin
    // the exact statements MainDB runs, including the space before the comma in setting's.
    EXPECT_EQ(db.stringForQuery("select sql from sqlite_master where name = 'category_Name_index'"),
              "CREATE INDEX category_Name_index on category(Name)");
    EXPECT_EQ(db.stringForQuery("select sql from sqlite_master where name = 'setting'"),
              "CREATE TABLE setting (Key text primary key ,Value text)");
    // Primary keys as declared.
    EXPECT_EQ(db.intForQuery("select pk from pragma_table_info('book') where name = 'BookId'"), 1);
    EXPECT_EQ(db.intForQuery("select pk from pragma_table_info('message') where name = 'NotifyId'"), 1);
    // sqlite_sequence exists only once a table declared AUTOINCREMENT has been created.
    EXPECT_EQ(db.intForQuery("select count(*) from sqlite_master where name = 'sqlite_sequence'"), 1);
}

TEST_F(MainDBTest, OlderFilesAreUpgradedInPlace) {
    struct Case {
        const char* name;
        int version;
        bool withMessage;
    };
    // Versions 0 and 1 both lack the message table in the first two cases. The third case shows
    // that an existing message table is kept with its two columns rather than replaced.
    std::vector<Case> cases = {
        {"version 0", 0, false},
        {"version 1", 1, false},
        {"version 1 that already has messages", 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a fresh file; otherwise writeOldFile's create statements would
        // meet the tables the previous case left.
        std::filesystem::remove(file());
        writeOldFile(c.version, c.withMessage);
        ASSERT_TRUE(MainDB::createMainDBIfNotExists());
        EXPECT_EQ(userVersion(file()), 2);
        // Tables that were there are left exactly as they were, rows included.
        EXPECT_EQ(columnsOf(file(), "book"),
                  (Columns{{"BookId", "integer"}, {"RZBookId", "integer"}, {"BookName", "text"}}));
        // Only a file that had no message table receives the full fourteen columns.
        Columns expectedMessage = c.withMessage ? Columns{{"NotifyId", "integer"}, {"Title", "text"}} : messageColumns;
        EXPECT_EQ(columnsOf(file(), "message"), expectedMessage);
        SQLDatabase db(file().string());
        ASSERT_TRUE(db.open());
        EXPECT_EQ(db.stringForQuery("select Value from setting where Key = 'rzxy'"), "1");
        EXPECT_EQ(db.stringForQuery("select BookName from book where RZBookId = 42"), "红楼梦");
    }
}

TEST_F(MainDBTest, CurrentFileIsLeftAlone) {
    {
        SQLDatabase db(file().string());
        ASSERT_TRUE(db.open());
        // The file holds only marker at version 2, and MainDB adds nothing to it.
        ASSERT_TRUE(db.executeUpdate("create table marker (x)"));
        ASSERT_TRUE(db.executeUpdate("PRAGMA user_version = 2"));
    }
    ASSERT_TRUE(MainDB::createMainDBIfNotExists());
    // columnsOf answers an empty list for a table that does not exist.
    EXPECT_TRUE(columnsOf(file(), "message").empty());
    EXPECT_EQ(columnsOf(file(), "marker").size(), 1u);
}

TEST_F(MainDBTest, EmptyFileIsCompleted) {
    // An empty file at version 0, left by an interrupted first start or made
    // by a table call that came before the start-up's, gets every table.
    const std::pair<const char*, std::function<void()>> makers[] = {
        {"by hand", [this] { std::ofstream(file()).flush(); }},
        {"by a table call", [] { EXPECT_EQ(pw::SettingTB::readSettingWithKey("rzxy"), std::nullopt); }},
    };
    for (const auto& [name, make] : makers) {
        SCOPED_TRACE(name);
        std::filesystem::remove(file());
        // Both makers leave a file with no tables at version 0, which isMainDBExists already
        // counts as present.
        make();
        ASSERT_TRUE(MainDB::isMainDBExists());
        ASSERT_TRUE(MainDB::createMainDBIfNotExists());
        // The empty file receives the same complete schema a new file gets.
        EXPECT_EQ(columnsOf(file(), "book"), bookColumns());
        EXPECT_EQ(columnsOf(file(), "message"), messageColumns);
        EXPECT_EQ(userVersion(file()), 2);
    }
}

TEST_F(MainDBTest, FailingStatementsDoNotChangeTheAnswer) {
    // An index already holds the name the message table needs: that create
    // fails, the answer is still YES and the version still moves on; the
    // tables that were missing are made all the same.
    {
        SQLDatabase db(file().string());
        ASSERT_TRUE(db.open());
        ASSERT_TRUE(db.executeUpdate("create table other (x)"));
        // An index named message takes the name, so MainDB's create of the message table fails
        // while the other creates go ahead.
        ASSERT_TRUE(db.executeUpdate("create index message on other(x)"));
    }
    EXPECT_TRUE(MainDB::createMainDBIfNotExists());
    EXPECT_EQ(userVersion(file()), 2);
    EXPECT_TRUE(columnsOf(file(), "message").empty());
    EXPECT_EQ(columnsOf(file(), "book"), bookColumns());
    EXPECT_EQ(columnsOf(file(), "setting").size(), 2u);

    // A file that is not a database opens (SQLite reads it lazily); its
    // statements fail unexamined and the answer stays YES.
    std::filesystem::remove(file());
    {
        std::ofstream out(file());
        out << std::string(4096, 'x');
    }
    EXPECT_TRUE(MainDB::createMainDBIfNotExists());
}

TEST_F(MainDBTest, UnopenableFileIsReported) {
    // No folder: the file cannot be made.
    std::filesystem::remove_all(mainFolder());
    // A file that cannot be opened or made is the case that answers false, and no file is left
    // behind.
    EXPECT_FALSE(MainDB::createMainDBIfNotExists());
    EXPECT_FALSE(MainDB::isMainDBExists());
}

} // namespace
