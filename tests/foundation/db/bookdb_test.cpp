/*
 * Tests BookDB's per-book chapter files against real SQLite files in the test home's book folder,
 * all for book 1234. Each test first creates the file with createBookDBIfNotExists or makeBook and
 * then reads back through BookDB's query calls. When the file is missing, a call answers its
 * "missing" code and does not create the file. VanishingOpen temporarily replaces SQLite's default
 * VFS with one that deletes the book file just before SQLite opens it. Schema and version checks
 * bypass BookDB and read the file directly through DBTestHome's columnsOf and userVersion or
 * through SQLDatabase.
 */
#include "DBTestHome.h"

#include "foundation/db/BookDB.h"
#include "foundation/db/SQLDatabase.h"
#include "platform/core/Value.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

using pw::BookDB;
using pw::SQLDatabase;
using pw::core::Value;

namespace {

// Book id used by every test here except the empty book 99; file() gives its path, 1234.rz.
constexpr int64_t Book = 1234;

// Builds one chapter entry for addChapters, keyed c, n, v, p, t, w and vc. The name defaults to
// "第<id>章" and the time is 1'600'000'000'000 plus the id, so chapter(2, 2, 1, 10) yields name 第2章,
// vip 1, price 10 and t 1'600'000'000'002, which is what ChapterListIsStoredOnceInReadingOrder
// reads back. Word count is always 3000.
Value chapter(int64_t id, int64_t volume, int vip = 0, int price = 0, const char* name = nullptr) {
    return Value(Value::Map{
        {"c", Value(id)},
        {"n", Value(name ? std::string(name) : "第" + std::to_string(id) + "章")},
        {"v", Value(vip)},
        {"p", Value(price)},
        {"t", Value(int64_t(1'600'000'000'000) + id)},
        {"w", Value(3000)},
        {"vc", Value(volume)},
    });
}

// Deletes a book's file the moment SQLite opens it, once: what a call meets
// when the book is deleted between its look for the file and its open.
class VanishingOpen {
public:
    // The leading "/" makes the suffix test match only a whole path component, so "/1234.rz"
    // matches ".../book/1234.rz" but not ".../x1234.rz". The real default VFS is copied and only
    // its name and xOpen are changed. Registering it with makeDflt 1 makes every later
    // sqlite3_open that names no VFS go through it.
    explicit VanishingOpen(std::string fileName) {
        s_fileName = "/" + std::move(fileName);
        s_real = sqlite3_vfs_find(nullptr);
        m_vfs = *s_real;
        m_vfs.zName = "pw-vanishing-open";
        m_vfs.xOpen = &openThenVanish;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    // Puts the saved VFS back as the default so that later tests open files normally. Clearing the
    // name stops any open that is still in flight from deleting anything.
    ~VanishingOpen() {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(s_real, 1);
        s_fileName.clear();
    }
    VanishingOpen(const VanishingOpen&) = delete;
    VanishingOpen& operator=(const VanishingOpen&) = delete;

private:
    // Acts only on main-database opens, so journal files are opened untouched, and only once,
    // because the name is cleared after the first match. It deletes the file and then forwards to
    // the real xOpen, which therefore finds the file gone.
    static int openThenVanish(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
        if ((flags & SQLITE_OPEN_MAIN_DB) && name && !s_fileName.empty() &&
            std::string_view(name).ends_with(s_fileName)) {
            std::filesystem::remove(name);
            s_fileName.clear();
        }
        return s_real->xOpen(s_real, name, file, flags, outFlags);
    }

    // These are static because xOpen is a plain function pointer that cannot carry an object, so
    // only one VanishingOpen can be active at a time.
    static inline sqlite3_vfs* s_real = nullptr;
    static inline std::string s_fileName;
    // SQLite keeps a pointer to this registered struct, so it must stay alive until the destructor
    // unregisters it.
    sqlite3_vfs m_vfs{};
};

class BookDBTest : public DBTestHome {
protected:
    // This is the same path that isBookDBExistsWithRZBookIdPath reports for Book, as
    // NewFileHasItsTablesAndVersion checks.
    std::filesystem::path file() const { return bookFolder() / "1234.rz"; }

    // Chapters 1..3 in volume 2, 10 in volume 10, and 5 in volume 1: reading
    // order 5, 1, 2, 3, 10.
    void makeBook() {
        ASSERT_TRUE(BookDB::createBookDBIfNotExists(Book));
        // Chapter 2 is VIP with price 10 and chapter 3 is VIP with price 0. Later tests rely on
        // this: only chapter 3 is a price-zero VIP chapter, and neither VIP chapter is in the
        // not-downloaded list.
        ASSERT_TRUE(BookDB::addChapters(
            {chapter(1, 2), chapter(2, 2, 1, 10), chapter(3, 2, 1, 0), chapter(10, 10), chapter(5, 1)}, Book));
    }

    // Reduces a chapter-info answer to its first element, the chapter id. Both nullopt and an
    // empty list become an empty vector, so next/previous results compare as {id} or {}.
    std::vector<int64_t> ids(const std::optional<Value::Array>& info) const {
        std::vector<int64_t> out;
        if (info && !info->empty())
            out.push_back(*(*info)[0].asInt());
        return out;
    }
};

TEST_F(BookDBTest, NewFileHasItsTablesAndVersion) {
    std::string path;
    EXPECT_FALSE(BookDB::isBookDBExistsWithRZBookIdPath(Book, nullptr));
    // The out path is filled in even when the file is absent.
    EXPECT_FALSE(BookDB::isBookDBExistsWithRZBookIdPath(Book, &path));
    EXPECT_EQ(path, file().string());
    ASSERT_TRUE(BookDB::createBookDBIfNotExists(Book));
    EXPECT_TRUE(BookDB::isBookDBExistsWithRZBookId(Book));
    // A new file is stamped with user_version 200.
    EXPECT_EQ(userVersion(file()), 200);

    using Columns = std::vector<std::pair<std::string, std::string>>;
    // Both column order and declared types are part of what is checked.
    EXPECT_EQ(columnsOf(file(), "chapter"), (Columns{{"ChapterId", "integer"},
                                                     {"ChapterName", "text"},
                                                     {"IsVip", "integer"},
                                                     {"IsDownloaded", "integer"},
                                                     {"Price", "integer"},
                                                     {"UpdateTime", "integer"},
                                                     {"WordsCount", "integer"},
                                                     {"ExtInt1", "integer"},
                                                     {"ExtInt2", "integer"},
                                                     {"ExtString1", "text"},
                                                     {"ExtString2", "text"},
                                                     {"ExtFloat1", "float"}}));
    EXPECT_EQ(columnsOf(file(), "chaptercontent"), (Columns{{"ChapterId", "integer"}, {"Content", "text"}}));
    EXPECT_EQ(columnsOf(file(), "vipchaptercontent"),
              (Columns{{"ChapterId", "integer"}, {"Content", "blob"}, {"UserId", "integer"}}));
    EXPECT_EQ(columnsOf(file(), "volumes"), (Columns{{"VolumeCode", "text"}, {"VolumeName", "text"}}));

    // Creating again leaves the file as it is.
    ASSERT_TRUE(BookDB::addChapters({chapter(1, 1)}, Book));
    // A second create on an existing file leaves its rows in place: the count is still the one
    // chapter added above.
    ASSERT_TRUE(BookDB::createBookDBIfNotExists(Book));
    EXPECT_EQ(BookDB::getAllChapterCountByRZBookId(Book), 1);
}

// Each pass builds a file with the old three-table layout stamped with a version below 200.
// Creating it again must add the volumes table and restamp the file to 200 without losing the
// existing row.
TEST_F(BookDBTest, OlderFileGainsVolumes) {
    for (int version : {0, 100, 199}) {
        SCOPED_TRACE(version);
        std::filesystem::remove(file());
        {
            SQLDatabase db(file().string());
            ASSERT_TRUE(db.open());
            ASSERT_TRUE(db.executeUpdate(
                "create table chapter (ChapterId integer primary key, ChapterName text, IsVip integer, "
                "IsDownloaded integer, Price integer, UpdateTime integer, WordsCount integer, ExtInt1 integer, "
                "ExtInt2 integer, ExtString1 text, ExtString2 text, ExtFloat1 float)"));
            ASSERT_TRUE(db.executeUpdate("create table chaptercontent (ChapterId integer primary key, Content text);"));
            ASSERT_TRUE(db.executeUpdate(
                "create table vipchaptercontent (ChapterId integer primary key, Content BLOB,UserId integer);"));
            // IsDownloaded is 1 here, so the content read at the end of the loop returns the
            // stored text as well as the name.
            ASSERT_TRUE(db.executeUpdate("insert into chapter values (7, '旧章', 0, 1, 0, 0, 0, 1, -2, '', '', -2)"));
            ASSERT_TRUE(db.executeUpdate("insert into chaptercontent values (7, '旧文')"));
            ASSERT_TRUE(db.executeUpdate("PRAGMA user_version = " + std::to_string(version)));
        }
        EXPECT_TRUE(columnsOf(file(), "volumes").empty());
        ASSERT_TRUE(BookDB::createBookDBIfNotExists(Book));
        EXPECT_EQ(userVersion(file()), 200);
        EXPECT_EQ(columnsOf(file(), "volumes").size(), 2u);
        // For a downloaded chapter the content answer is [name, text].
        EXPECT_EQ(BookDB::getChapterContentWithRZBookId(Book, 7), (Value::Array{Value("旧章"), Value("旧文")}));
    }
}

// Each case holds two predicates, one for a missing file and one for a path that exists but cannot
// be opened. The codes differ per call: the counts and flags give -2 when the file is missing and
// -1 when it cannot be opened. getVipChapterLocalUserIdByRZBookId has these the other way round.
// The two delete calls answer true when the file is missing, and
// getLocalSecondMaxChapterIdWithRZBookId answers 0 in both cases.
TEST_F(BookDBTest, MissingAndUnopenedFilesAnswerTheirCodes) {
    struct Case {
        const char* name;
        std::function<bool()> missing;
        std::function<bool()> unopened;
    };
    // A list query reports failure as nullopt; an empty list would mean the book has no rows.
    auto noList = [](auto answer) { return !answer.has_value(); };
    std::vector<Case> cases = {
        {"addChapters", [] { return !BookDB::addChapters({chapter(1, 1)}, Book); },
         [] { return !BookDB::addChapters({chapter(1, 1)}, Book); }},
        {"addVolumes", [] { return !BookDB::addVolumes({}, Book); }, [] { return !BookDB::addVolumes({}, Book); }},
        {"saveChapterWithRZBookId", [] { return !BookDB::saveChapterWithRZBookId(Book, 1, "x"); },
         [] { return !BookDB::saveChapterWithRZBookId(Book, 1, "x"); }},
        {"saveVipChapterWithRZBookId", [] { return !BookDB::saveVipChapterWithRZBookId(Book, 1, {}, Value(7)); },
         [] { return !BookDB::saveVipChapterWithRZBookId(Book, 1, {}, Value(7)); }},
        {"deleteChapterByRZBookId", [] { return BookDB::deleteChapterByRZBookId(Book, 1); },
         [] { return !BookDB::deleteChapterByRZBookId(Book, 1); }},
        {"deleteVipChapterByRZBookId", [] { return BookDB::deleteVipChapterByRZBookId(Book, 1); },
         [] { return !BookDB::deleteVipChapterByRZBookId(Book, 1); }},
        {"chapterHasDownloadByRZBookId", [] { return BookDB::chapterHasDownloadByRZBookId(Book, 1) == -2; },
         [] { return BookDB::chapterHasDownloadByRZBookId(Book, 1) == -1; }},
        {"isVipChapterByRZBookId", [] { return BookDB::isVipChapterByRZBookId(Book, 1) == -2; },
         [] { return BookDB::isVipChapterByRZBookId(Book, 1) == -1; }},
        {"getAllChapterCountByRZBookId", [] { return BookDB::getAllChapterCountByRZBookId(Book) == -2; },
         [] { return BookDB::getAllChapterCountByRZBookId(Book) == -1; }},
        {"getVipChapterLocalUserIdByRZBookId", [] { return BookDB::getVipChapterLocalUserIdByRZBookId(Book, 1) == -1; },
         [] { return BookDB::getVipChapterLocalUserIdByRZBookId(Book, 1) == -2; }},
        {"getLocalSecondMaxChapterIdWithRZBookId",
         [] { return BookDB::getLocalSecondMaxChapterIdWithRZBookId(Book) == 0; },
         [] { return BookDB::getLocalSecondMaxChapterIdWithRZBookId(Book) == 0; }},
        {"getAllChaptersWithRZBookId", [=] { return noList(BookDB::getAllChaptersWithRZBookId(Book)); },
         [=] { return noList(BookDB::getAllChaptersWithRZBookId(Book)); }},
        {"getAllVolumeWithRZBookId", [=] { return noList(BookDB::getAllVolumeWithRZBookId(Book)); },
         [=] { return noList(BookDB::getAllVolumeWithRZBookId(Book)); }},
        {"getAllChapterIdByRZBookId", [=] { return noList(BookDB::getAllChapterIdByRZBookId(Book)); },
         [=] { return noList(BookDB::getAllChapterIdByRZBookId(Book)); }},
        {"getAllNotDownloadedChapterIdsByRZBookId",
         [=] { return noList(BookDB::getAllNotDownloadedChapterIdsByRZBookId(Book)); },
         [=] { return noList(BookDB::getAllNotDownloadedChapterIdsByRZBookId(Book)); }},
        {"getFirstChapterInfoByRZBookId", [=] { return noList(BookDB::getFirstChapterInfoByRZBookId(Book)); },
         [=] { return noList(BookDB::getFirstChapterInfoByRZBookId(Book)); }},
        {"getNextChapterInfoWithRZBookId", [=] { return noList(BookDB::getNextChapterInfoWithRZBookId(Book, 1)); },
         [=] { return noList(BookDB::getNextChapterInfoWithRZBookId(Book, 1)); }},
        {"getPrevChapterInfoWithRZBookId", [=] { return noList(BookDB::getPrevChapterInfoWithRZBookId(Book, 1)); },
         [=] { return noList(BookDB::getPrevChapterInfoWithRZBookId(Book, 1)); }},
        {"getChapterContentWithRZBookId", [=] { return noList(BookDB::getChapterContentWithRZBookId(Book, 1)); },
         [=] { return noList(BookDB::getChapterContentWithRZBookId(Book, 1)); }},
    };
    // These run while no book file exists.
    for (const Case& c : cases)
        EXPECT_TRUE(c.missing()) << c.name << " on a missing file";
    // Nothing above made the file.
    EXPECT_FALSE(BookDB::isBookDBExistsWithRZBookId(Book));

    // A book deleted while the call opens it is missing, and stays deleted:
    // no empty file is left in its place.
    for (const Case& c : cases) {
        // The file is created again on every pass because the previous pass's VanishingOpen
        // deleted it.
        ASSERT_TRUE(BookDB::createBookDBIfNotExists(Book));
        {
            // The scope ends right after the call, so the default VFS is restored before the
            // existence check below.
            VanishingOpen vanishing(file().filename().string());
            EXPECT_TRUE(c.missing()) << c.name << " on a file deleted as it opens";
        }
        EXPECT_FALSE(std::filesystem::exists(file())) << c.name << " left a file behind";
        // If a call did recreate the file, it is removed here so the next case starts without one.
        std::filesystem::remove(file());
    }

    // Something that exists but cannot be opened as a database file.
    std::filesystem::create_directories(file());
    for (const Case& c : cases)
        EXPECT_TRUE(c.unopened()) << c.name << " on a file that cannot be opened";
    // Creation itself fails on that directory.
    EXPECT_FALSE(BookDB::createBookDBIfNotExists(Book));
}

TEST_F(BookDBTest, DeletingTheFile) {
    // Deleting a file that does not exist counts as success.
    EXPECT_TRUE(BookDB::deleteBookDBFileByRZBookId(Book));
    makeBook();
    // A leftover rollback journal next to the book file must be removed along with the file.
    std::ofstream(file().string() + "-journal") << "stale";
    EXPECT_TRUE(BookDB::deleteBookDBFileByRZBookId(Book));
    EXPECT_FALSE(BookDB::isBookDBExistsWithRZBookId(Book));
    EXPECT_FALSE(std::filesystem::exists(file().string() + "-journal"));
}

// Chapters are ordered by volume and then by id. Volume codes 1, 2 and 10 compare as numbers here,
// giving 5, 1, 2, 3, 10.
TEST_F(BookDBTest, ChapterListIsStoredOnceInReadingOrder) {
    makeBook();
    EXPECT_EQ(BookDB::getAllChapterIdByRZBookId(Book), (std::vector<int64_t>{5, 1, 2, 3, 10}));
    EXPECT_EQ(BookDB::getAllChapterCountByRZBookId(Book), 5);

    auto chapters = BookDB::getAllChaptersWithRZBookId(Book);
    ASSERT_TRUE(chapters);
    ASSERT_EQ(chapters->size(), 5u);
    // Index 2 in reading order holds chapter id 2.
    const Value& second = (*chapters)[2];
    // The records use their own key names and order, not the short input keys that chapter()
    // builds.
    EXPECT_EQ(second.asMap()->keys(),
              (std::vector<std::string>{"cid", "cname", "vip", "down", "price", "t", "words", "vc"}));
    EXPECT_EQ(second["cid"].asInt(), 2);
    EXPECT_EQ(second["cname"].asString(), "第2章");
    EXPECT_EQ(second["vip"].asInt(), 1);
    EXPECT_EQ(second["down"].asInt(), 0);
    EXPECT_EQ(second["price"].asInt(), 10);
    EXPECT_EQ(second["t"].asInt(), 1'600'000'000'002);
    EXPECT_EQ(second["words"].asInt(), 3000);
    EXPECT_EQ(second["vc"].asInt(), 2);

    // Stored again with other names and flags: the first rows stay, downloaded flags included.
    ASSERT_TRUE(BookDB::saveChapterWithRZBookId(Book, 1, "正文"));
    // Chapter 1 is sent again with a new name, VIP flag and price but keeps its first row. Only
    // chapter 11 is new, so the count goes from 5 to 6.
    ASSERT_TRUE(BookDB::addChapters({chapter(1, 2, 1, 99, "改名"), chapter(11, 10)}, Book));
    EXPECT_EQ(BookDB::getAllChapterCountByRZBookId(Book), 6);
    // The answer is [name, vip, downloaded]: the original name and VIP 0, and downloaded 1 from
    // the save above.
    EXPECT_EQ(BookDB::getChapterInfoWithRZBookId(Book, 1), (Value::Array{Value("第1章"), Value(0), Value(1)}));
    // An empty list is accepted and changes nothing.
    EXPECT_TRUE(BookDB::addChapters({}, Book));

    EXPECT_EQ(BookDB::getFirstChapterInfoByRZBookId(Book),
              (Value::Array{Value(5), Value("第5章"), Value(0), Value(0)}));
    // Chapter 1 is downloaded and the VIP chapters 2 and 3 are never listed, which leaves 5, 10
    // and 11 in reading order.
    EXPECT_EQ(BookDB::getAllNotDownloadedChapterIdsByRZBookId(Book), (std::vector<int64_t>{5, 10, 11}));
    // Chapter 3 is the only VIP chapter with price 0.
    EXPECT_EQ(BookDB::getAllPriceZeroVipChapterIdByRZBookId(Book), (std::vector<int64_t>{3}));
    ASSERT_TRUE(BookDB::saveVipChapterWithRZBookId(Book, 2, pw::core::asByteView("vip"), Value(7)));
    // Saving VIP content marks chapter 2 downloaded.
    EXPECT_EQ(BookDB::getAllDownloadedVipChapterIdsByRZBookId(Book), (std::vector<int64_t>{2}));
    EXPECT_EQ(BookDB::isVipChapterByRZBookId(Book, 2), 1);
    EXPECT_EQ(BookDB::isVipChapterByRZBookId(Book, 1), 0);
}

TEST_F(BookDBTest, BadEntryRollsTheWholeListBack) {
    ASSERT_TRUE(BookDB::createBookDBIfNotExists(Book));
    Value bad = chapter(2, 1);
    bad.set("n", Value::array()); // a list is no chapter name
    // The middle entry fails, and neither chapter 1 nor chapter 3 is kept.
    EXPECT_FALSE(BookDB::addChapters({chapter(1, 1), bad, chapter(3, 1)}, Book));
    EXPECT_EQ(BookDB::getAllChapterCountByRZBookId(Book), 0);
}

TEST_F(BookDBTest, VolumesSortAsText) {
    makeBook();
    // Volume codes are text, so "10" sorts before "2".
    ASSERT_TRUE(BookDB::addVolumes({Value(Value::Map{{"VolumeCode", Value("2")}, {"VolumeName", Value("第二卷")}}),
                                    Value(Value::Map{{"VolumeCode", Value("10")}, {"VolumeName", Value("第十卷")}})},
                                   Book));
    ASSERT_TRUE(
        BookDB::addVolumes({Value(Value::Map{{"VolumeCode", Value("2")}, {"VolumeName", Value("改名")}})}, Book));
    auto volumes = BookDB::getAllVolumeWithRZBookId(Book);
    ASSERT_TRUE(volumes);
    ASSERT_EQ(volumes->size(), 2u);
    EXPECT_EQ((*volumes)[0]["vcode"].asString(), "10");
    EXPECT_EQ((*volumes)[1]["vcode"].asString(), "2");
    EXPECT_EQ((*volumes)[1]["vname"].asString(), "第二卷");
}

TEST_F(BookDBTest, NextAndPreviousChapter) {
    makeBook();
    struct Case {
        int64_t from;
        std::vector<int64_t> next;
        std::vector<int64_t> previous;
    };
    // Reading order: 5, 1, 2, 3, 10.
    std::vector<Case> cases = {
        {5, {1}, {}}, {1, {2}, {5}}, {3, {10}, {2}}, {10, {}, {3}},
        // Not in the book: no next chapter, and the previous one is the last.
        {4, {}, {10}}, {-1, {}, {10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        EXPECT_EQ(ids(BookDB::getNextChapterInfoWithRZBookId(Book, c.from)), c.next);
        EXPECT_EQ(ids(BookDB::getPrevChapterInfoWithRZBookId(Book, c.from)), c.previous);
    }
    // A full next-chapter answer is [id, name, vip, downloaded].
    EXPECT_EQ(BookDB::getNextChapterInfoWithRZBookId(Book, 1),
              (Value::Array{Value(2), Value("第2章"), Value(1), Value(0)}));

    ASSERT_TRUE(BookDB::createBookDBIfNotExists(99));
    // A book with no chapters answers empty lists, not nullopt.
    EXPECT_EQ(BookDB::getNextChapterInfoWithRZBookId(99, 1), Value::Array{});
    EXPECT_EQ(BookDB::getPrevChapterInfoWithRZBookId(99, 1), Value::Array{});
    EXPECT_EQ(BookDB::getFirstChapterInfoByRZBookId(99), Value::Array{});
}

TEST_F(BookDBTest, SecondHighestChapterId) {
    ASSERT_TRUE(BookDB::createBookDBIfNotExists(Book));
    // With no chapters the answer is 0.
    EXPECT_EQ(BookDB::getLocalSecondMaxChapterIdWithRZBookId(Book), 0);
    ASSERT_TRUE(BookDB::addChapters({chapter(7, 1)}, Book));
    // With a single chapter the answer is that chapter's id.
    EXPECT_EQ(BookDB::getLocalSecondMaxChapterIdWithRZBookId(Book), 7);
    ASSERT_TRUE(BookDB::addChapters({chapter(9, 1), chapter(3, 5)}, Book));
    // With ids 3, 7 and 9 the second highest is 7.
    EXPECT_EQ(BookDB::getLocalSecondMaxChapterIdWithRZBookId(Book), 7);
}

TEST_F(BookDBTest, ChapterTextsAreSavedReadAndDeleted) {
    makeBook();
    // Before any save the content answer holds only the name, and an unknown id gives an empty
    // list.
    EXPECT_EQ(BookDB::getChapterContentWithRZBookId(Book, 1), (Value::Array{Value("第1章")}));
    EXPECT_EQ(BookDB::getChapterContentWithRZBookId(Book, 404), Value::Array{});
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Book, 1), 0);

    ASSERT_TRUE(BookDB::saveChapterWithRZBookId(Book, 1, "第一稿"));
    // The second save does not replace the first text, as the read below shows.
    ASSERT_TRUE(BookDB::saveChapterWithRZBookId(Book, 1, "第二稿"));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Book, 1), 1);
    EXPECT_EQ(BookDB::getChapterContentWithRZBookId(Book, 1), (Value::Array{Value("第1章"), Value("第一稿")}));

    // Deleting clears the downloaded flag, which lets a later save store new text.
    ASSERT_TRUE(BookDB::deleteChapterByRZBookId(Book, 1));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Book, 1), 0);
    ASSERT_TRUE(BookDB::saveChapterWithRZBookId(Book, 1, "第二稿"));
    EXPECT_EQ(BookDB::getChapterContentWithRZBookId(Book, 1), (Value::Array{Value("第1章"), Value("第二稿")}));

    const pw::core::Bytes paid = {0, 1, 2, 0xFF};
    ASSERT_TRUE(BookDB::saveVipChapterWithRZBookId(Book, 2, paid, Value(77)));
    // Chapter 3 has no VIP content row, so its user id reads 0.
    EXPECT_EQ(BookDB::getVipChapterLocalUserIdByRZBookId(Book, 2), 77);
    EXPECT_EQ(BookDB::getVipChapterLocalUserIdByRZBookId(Book, 3), 0);
    // The content comes back for user 1 even though it was stored under user 77.
    EXPECT_EQ(BookDB::getVipChapterContentWithRZBookId(Book, 2, Value(1)), (Value::Array{Value("第2章"), Value(paid)}));
    ASSERT_TRUE(BookDB::deleteVipChapterByRZBookId(Book, 2));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Book, 2), 0);
    // Once the VIP content is deleted, only the name is left.
    EXPECT_EQ(BookDB::getVipChapterContentWithRZBookId(Book, 2, Value(77)), (Value::Array{Value("第2章")}));
}

TEST_F(BookDBTest, FailedSaveLeavesTheChapterNotDownloaded) {
    makeBook();
    SQLDatabase db(file().string());
    ASSERT_TRUE(db.open());
    // With the content table gone the save must fail and must not set the downloaded flag.
    ASSERT_TRUE(db.executeUpdate("drop table chaptercontent"));
    EXPECT_FALSE(BookDB::saveChapterWithRZBookId(Book, 1, "正文"));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Book, 1), 0);
    ASSERT_TRUE(BookDB::saveVipChapterWithRZBookId(Book, 2, pw::core::asByteView("v"), Value(1)));
    // A delete is not rolled back: the flag goes even when the text cannot,
    // and the answer is the commit's.
    ASSERT_TRUE(db.executeUpdate("drop table vipchaptercontent"));
    // The VIP content table is gone, yet the call succeeds and clears the downloaded flag.
    EXPECT_TRUE(BookDB::deleteVipChapterByRZBookId(Book, 2));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Book, 2), 0);
}

} // namespace
