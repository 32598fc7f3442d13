/*
 * Tests BookTB, the shelf table in the main database, together with the CategoryTB groups and
 * BookmarkTB rows it touches. Before each test the fixture installs a shared ManualClock at
 * 1'700'000'000 seconds, so stored read times are exact numbers, and creates the main database.
 * TearDown removes the clock. Results are read through BookTB's list calls, whose records use
 * short key names, and columns those calls do not return are read through a separate SQLDatabase
 * connection to mainDBPath. Many calls answer integer codes rather than throwing: -2 when the
 * database cannot be opened, -3 for an unknown book, -1 for a failed write.
 */
#include "DBTestHome.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/BookmarkTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/db/SQLDatabase.h"
#include "platform/core/ManualClock.h"
#include "platform/core/Value.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using pw::BookStatusChapterListPending;
using pw::BookStatusChapterListStored;
using pw::BookTB;
using pw::SQLDatabase;
using pw::core::Value;

namespace {

std::vector<std::string> keysOf(const Value& record) {
    // A record that is not a map yields no keys, so the comparison fails instead of crashing.
    return record.asMap() ? record.asMap()->keys() : std::vector<std::string>{};
}

class BookTBTest : public DBTestHome {
protected:
    void SetUp() override {
        DBTestHome::SetUp();
        // Every read time written during a test is derived from this clock value plus any
        // advance().
        m_clock = std::make_shared<pw::core::ManualClock>(1'700'000'000.0);
        pw::core::Clock::setShared(m_clock);
        ASSERT_TRUE(pw::MainDB::createMainDBIfNotExists());
    }

    void TearDown() override {
        // The clock is removed so that no later test reads this ManualClock.
        pw::core::Clock::setShared(nullptr);
        DBTestHome::TearDown();
    }

    // Adds a site book named "书<id>" whose newest chapter is lastChapterId, named 第一百章, with a
    // chapter time of 1'600'000'000'000. Answers BookTB's code: 0 on success, -1 for a failed
    // insert, -2 when the database cannot be opened.
    int addSiteBook(int64_t rzBookId, int64_t userId = 7, int64_t lastChapterId = 100) {
        return BookTB::addBookWithRZBookId(rzBookId, "书" + std::to_string(rzBookId), "/c.jpg", "/b.rz", "RZ", "作者",
                                           Value(userId), Value(lastChapterId), Value("第一百章"),
                                           Value(int64_t(1'600'000'000'000)), BookStatusChapterListStored);
    }

    // Opens a second connection alongside BookTB's own. EXPECT is used because ASSERT cannot
    // return a value from this function.
    SQLDatabase mainDB() {
        SQLDatabase db(pw::MainDB::mainDBPath().string());
        EXPECT_TRUE(db.open());
        return db;
    }

    std::shared_ptr<pw::core::ManualClock> m_clock;
};

TEST_F(BookTBTest, EveryOperationAnswersItsUnopenedValue) {
    // No folder: the file can be neither opened nor made.
    std::filesystem::remove_all(mainFolder());
    // If addLocalBookWithBookName wrote its out id, this value would no longer be 55.
    int64_t untouched = 55;
    struct Case {
        const char* name;
        std::function<bool()> answersUnopened;
    };
    // Integer answers must be -2; optional answers must be empty and bool answers false.
    std::vector<Case> cases = {
        {"isBookExistsByRZBookId", [] { return BookTB::isBookExistsByRZBookId(1) == -2; }},
        {"isBookBelongWithRZBookId", [] { return BookTB::isBookBelongWithRZBookId(1, Value(7)) == -2; }},
        {"getBookIdByRZBookId", [] { return BookTB::getBookIdByRZBookId(1) == -2; }},
        {"getRZBookIdByBookId", [] { return BookTB::getRZBookIdByBookId(1) == -2; }},
        {"getBookNameByRZBookId", [] { return !BookTB::getBookNameByRZBookId(1); }},
        {"getBookNameByBookId", [] { return !BookTB::getBookNameByBookId(1); }},
        {"addBookWithRZBookId", [this] { return addSiteBook(1) == -2; }},
        {"addBookCaseBooksWith", [] { return BookTB::addBookCaseBooksWith({}, Value(7), "书架1") == -2; }},
        {"addLocalBookWithBookName",
         [&] {
             return BookTB::addLocalBookWithBookName("n", "c", "f", "TXT", "a", &untouched) == -2 && untouched == 55;
         }},
        {"saveBookReadingInfoWithBookId", [] { return !BookTB::saveBookReadingInfoWithBookId(1, 0, 0, 0, "", 0); }},
        {"deleteBookReadingInfoWithRZBookId", [] { return !BookTB::deleteBookReadingInfoWithRZBookId(1); }},
        {"getRZBookReadingInfoByRZBookIdChapterId",
         [] { return !BookTB::getRZBookReadingInfoByRZBookIdChapterId(1, 1); }},
        {"getRZBookReadingInfoByRZBookId", [] { return !BookTB::getRZBookReadingInfoByRZBookId(1); }},
        {"getBookReadingInfoByBookId", [] { return !BookTB::getBookReadingInfoByBookId(1); }},
        {"getAllRZBooks", [] { return !BookTB::getAllRZBooks(); }},
        {"getAllLocalBooks", [] { return !BookTB::getAllLocalBooks(); }},
        {"getAllBooks", [] { return !BookTB::getAllBooks(); }},
        {"getAllBooksWithCategoryId", [] { return !BookTB::getAllBooksWithCategoryId(1); }},
        {"getRZBooksInfoByRZBookId", [] { return !BookTB::getRZBooksInfoByRZBookId(1); }},
        {"getAllLocalBooksFilePathAndIds", [] { return !BookTB::getAllLocalBooksFilePathAndIds(); }},
        {"getAllNotifyRZBooks", [] { return !BookTB::getAllNotifyRZBooks(); }},
        {"getAllNotifyRZBookIds", [] { return !BookTB::getAllNotifyRZBookIds(); }},
        {"getLocalLastChapterIdByRZBookId", [] { return !BookTB::getLocalLastChapterIdByRZBookId(1); }},
        {"updateBookDBStateByRZBookId", [] { return !BookTB::updateBookDBStateByRZBookId(1); }},
        {"updateLastChapterId", [] { return !BookTB::updateLastChapterId(Value(1), Value("n"), Value(1), 1); }},
        {"updateServerLstChapterId", [] { return !BookTB::updateServerLstChapterId(1, 1); }},
        {"setNotifyBookUpdateByRZBookId", [] { return !BookTB::setNotifyBookUpdateByRZBookId(1, true); }},
        {"isSetBookUpdateNotifyRZBookId", [] { return !BookTB::isSetBookUpdateNotifyRZBookId(1); }},
        {"updateBooks", [] { return !BookTB::updateBooks({1}, 2); }},
        {"updateBooksFromCategory", [] { return !BookTB::updateBooksFromCategory(1, 2); }},
        {"deleteBookWithBookId", [] { return !BookTB::deleteBookWithBookId(1); }},
        {"deleteBooksWithBookIds",
         [] {
             return !BookTB::deleteBooksWithBookIds({1, 2});
         }},
        {"deleteBookWithTransaction",
         [] {
             return !BookTB::deleteBookWithTransaction(true, {{"delete from book", {}}});
         }},
    };
    for (const Case& c : cases)
        EXPECT_TRUE(c.answersUnopened()) << c.name;
    // No call above created the main database.
    EXPECT_FALSE(pw::MainDB::isMainDBExists());
}

TEST_F(BookTBTest, AddingASiteBookInsertsThenRefreshes) {
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(1234), 0);
    ASSERT_EQ(addSiteBook(1234), 0);
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(1234), 1);
    int64_t bookId = BookTB::getBookIdByRZBookId(1234);
    EXPECT_GT(bookId, 0);
    EXPECT_EQ(BookTB::getRZBookIdByBookId(bookId), 1234);
    EXPECT_EQ(BookTB::getBookNameByRZBookId(1234), "书1234");
    EXPECT_EQ(BookTB::getBookNameByBookId(bookId), "书1234");

    auto books = BookTB::getAllBooks();
    ASSERT_TRUE(books);
    ASSERT_EQ(books->size(), 1u);
    const Value& book = books->front();
    EXPECT_EQ(keysOf(book), (std::vector<std::string>{"bid", "rzId", "bname", "cover", "file", "pos", "pos2", "type",
                                                      "lstReadt", "lstReadChptName", "percent", "cid", "author",
                                                      "usrId", "status", "ext1", "currLstChapterId", "lstChapterId"}));
    // A new site book starts with both positions at -1, category -1, ext1 and currLstChapterId at
    // -2, and its read time set to the clock's whole seconds.
    EXPECT_EQ(book["pos"].asInt(), -1);
    EXPECT_EQ(book["pos2"].asInt(), -1);
    EXPECT_EQ(book["type"].asString(), "RZ");
    EXPECT_EQ(book["lstReadt"].asInt(), 1'700'000'000);
    EXPECT_EQ(book["lstReadChptName"].asString(), "");
    EXPECT_EQ(book["cid"].asInt(), -1);
    EXPECT_EQ(book["usrId"].asInt(), 7);
    EXPECT_EQ(book["ext1"].asInt(), -2);
    EXPECT_EQ(book["currLstChapterId"].asInt(), -2);
    EXPECT_EQ(book["lstChapterId"].asInt(), 100);

    // Already on the shelf: only the read time and the newest chapter move.
    m_clock->advance(60);
    // The second argument lands in Position2 (30) and the fourth in Position (99), as read back
    // below.
    ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(bookId, 30, 1'700'000'010, 99, "第九十九章", 42.5f));
    // Every field except the newest chapter's id, name and time is ignored for a book already on
    // the shelf.
    ASSERT_EQ(BookTB::addBookWithRZBookId(1234, "另一个名字", "/x.jpg", "/x.rz", "RZ", "别人", Value(8), Value(101),
                                          Value("第一百零一章"), Value(int64_t(1'600'000'100'000)),
                                          BookStatusChapterListPending),
              0);
    SQLDatabase db = mainDB();
    auto rs = db.executeQuery(
        "select BookName, RZUserId, Position, Position2, LastReadTime, ExtString5, ExtInt5, ExtInt2, Status from book");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), "书1234");
    EXPECT_EQ(rs->intForColumnIndex(1), 7);
    EXPECT_EQ(rs->intForColumnIndex(2), 99);
    EXPECT_EQ(rs->intForColumnIndex(3), 30);
    EXPECT_EQ(rs->longLongIntForColumnIndex(4), 1'700'000'060);
    EXPECT_EQ(rs->stringForColumnIndex(5), "第一百零一章");
    EXPECT_EQ(rs->intForColumnIndex(6), 101);
    EXPECT_EQ(rs->longLongIntForColumnIndex(7), 1'600'000'100'000);
    // The Status column reads 0 after both the insert and the refresh.
    EXPECT_EQ(rs->intForColumnIndex(8), 0);
    EXPECT_FALSE(rs->next());
}

TEST_F(BookTBTest, UnknownBooksAnswerTheirCodes) {
    // An unknown book gives -3 for ids, "" for a name looked up by site id, nullopt for a name
    // looked up by book id, and empty answers elsewhere.
    EXPECT_EQ(BookTB::getBookIdByRZBookId(999), -3);
    EXPECT_EQ(BookTB::getRZBookIdByBookId(999), -3);
    EXPECT_EQ(BookTB::getBookNameByRZBookId(999), "");
    EXPECT_EQ(BookTB::getBookNameByBookId(999), std::nullopt);
    EXPECT_EQ(BookTB::getLocalLastChapterIdByRZBookId(999), Value::Array{});
    EXPECT_FALSE(BookTB::isSetBookUpdateNotifyRZBookId(999));
    EXPECT_EQ(BookTB::isBookBelongWithRZBookId(999, Value(7)), 0);
}

TEST_F(BookTBTest, BundledBookIsClaimedByItsFirstReader) {
    // The book is stored under BundledBookUserId rather than a real reader.
    ASSERT_EQ(addSiteBook(77, BookTB::BundledBookUserId), 0);
    // The user is passed as the string "7", and the stored owner becomes the integer 7.
    EXPECT_EQ(BookTB::isBookBelongWithRZBookId(77, Value("7")), 1);
    EXPECT_EQ((*BookTB::getAllBooks())[0]["usrId"].asInt(), 7);
    // Once claimed, another reader does not own the book.
    EXPECT_EQ(BookTB::isBookBelongWithRZBookId(77, Value(8)), 0);
    EXPECT_EQ(BookTB::isBookBelongWithRZBookId(77, Value(7)), 1);
}

TEST_F(BookTBTest, LocalBooksAreKeptApartFromSiteBooks) {
    ASSERT_EQ(addSiteBook(1), 0);
    ASSERT_TRUE(BookTB::setNotifyBookUpdateByRZBookId(1, true));
    int64_t localId = 0;
    // A local book gets a new book id through the out pointer and LocalBookSiteId as its site id.
    ASSERT_EQ(BookTB::addLocalBookWithBookName("红楼梦", "", "hongloumeng.txt", "TXT", "曹雪芹", &localId), 0);
    EXPECT_GT(localId, 0);
    // A local book with the reminder flag set anyway still stays out of the site lists.
    SQLDatabase db = mainDB();
    // ExtInt3 is the reminder flag, as NewestChapterAndReminder shows; here it is set on every
    // row, local ones included.
    ASSERT_TRUE(db.executeUpdate("update book set ExtInt3 = 1"));

    auto site = BookTB::getAllRZBooks();
    auto local = BookTB::getAllLocalBooks();
    ASSERT_TRUE(site && local);
    ASSERT_EQ(site->size(), 1u);
    EXPECT_EQ((*site)[0]["rzId"].asInt(), 1);
    ASSERT_EQ(local->size(), 1u);
    EXPECT_EQ((*local)[0]["bid"].asInt(), localId);
    EXPECT_EQ((*local)[0]["rzId"].asInt(), BookTB::LocalBookSiteId);
    // Local records carry fewer keys than site ones: no pos2, lstReadChptName, usrId or ext1.
    EXPECT_EQ(keysOf((*local)[0]),
              (std::vector<std::string>{"bid", "rzId", "bname", "cover", "file", "pos", "type", "lstReadt", "percent",
                                        "cid", "author", "status", "currLstChapterId", "lstChapterId"}));
    // The local book is left out of both reminder lists even though its flag is now 1.
    EXPECT_EQ(BookTB::getAllNotifyRZBooks()->size(), 1u);
    EXPECT_EQ(BookTB::getAllNotifyRZBookIds(), (std::vector<int64_t>{1}));
    auto files = BookTB::getAllLocalBooksFilePathAndIds();
    ASSERT_TRUE(files);
    ASSERT_EQ(files->size(), 1u);
    EXPECT_EQ((*files)[0]["file"].asString(), "hongloumeng.txt");
    EXPECT_EQ((*files)[0]["bid"].asInt(), localId);
}

TEST_F(BookTBTest, FailedWritesAndTheirAnswers) {
    // A refresh of a book already on the shelf answers 0 whatever the update did.
    ASSERT_EQ(addSiteBook(1), 0);
    SQLDatabase db = mainDB();
    // The trigger makes every update of a book row fail.
    ASSERT_TRUE(db.executeUpdate("create trigger refuse_update before update on book "
                                 "begin select raise(abort, 'refused'); end"));
    EXPECT_EQ(addSiteBook(1), 0);
    ASSERT_TRUE(db.executeUpdate("drop trigger refuse_update"));

    // A failed insert answers -1; the out value carries the connection's
    // last row id all the same (none on a fresh connection).
    ASSERT_TRUE(db.executeUpdate("drop table book"));
    int64_t bookId = 55;
    EXPECT_EQ(BookTB::addLocalBookWithBookName("n", "c", "f", "TXT", "a", &bookId), -1);
    // Read on this fresh connection, the last row id is 0.
    EXPECT_EQ(bookId, 0);
    EXPECT_EQ(addSiteBook(2), -1);
    EXPECT_FALSE(BookTB::getAllBooks());
}

TEST_F(BookTBTest, ReadingPlaceIsSavedReadAndCleared) {
    ASSERT_EQ(addSiteBook(5), 0);
    int64_t bookId = BookTB::getBookIdByRZBookId(5);
    // Position2 is 120, Position 3001, the time 1'700'000'500, the chapter name 第三章 and the
    // percentage 12.5.
    ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(bookId, 120, 1'700'000'500, 3001, "第三章", 12.5));

    // The chapter-specific read succeeds only when the chapter matches the stored Position, so
    // 3002 gives an empty list.
    EXPECT_EQ(BookTB::getRZBookReadingInfoByRZBookIdChapterId(5, 3001),
              (Value::Array{Value(120), Value(1'700'000'500), Value("第三章"), Value(12.5)}));
    EXPECT_EQ(BookTB::getRZBookReadingInfoByRZBookIdChapterId(5, 3002), Value::Array{});
    // The book-wide read appends the chapter, and the read by book id also appends the book name.
    EXPECT_EQ(BookTB::getRZBookReadingInfoByRZBookId(5),
              (Value::Array{Value(120), Value(1'700'000'500), Value("第三章"), Value(12.5), Value(3001)}));
    EXPECT_EQ(
        BookTB::getBookReadingInfoByBookId(bookId),
        (Value::Array{Value(120), Value(1'700'000'500), Value("第三章"), Value(12.5), Value(3001), Value("书5")}));
    EXPECT_EQ(BookTB::getBookReadingInfoByBookId(bookId + 1), Value::Array{});

    // Clearing resets both positions to -1 without removing the book.
    ASSERT_TRUE(BookTB::deleteBookReadingInfoWithRZBookId(5));
    auto info = BookTB::getRZBookReadingInfoByRZBookId(5);
    ASSERT_TRUE(info);
    EXPECT_EQ((*info)[0].asInt(), -1);
    EXPECT_EQ((*info)[4].asInt(), -1);
}

TEST_F(BookTBTest, SiteShelfSynchronisation) {
    Value::Array shelf = {
        Value(Value::Map{{"BookId", Value(10)},
                         {"BookName", Value("新书")},
                         {"AuthorName", Value("甲")},
                         {"LastChapterId", Value(500)},
                         {"LastChapterName", Value("第五百章")},
                         {"LastChapterTime", Value(int64_t(1'650'000'000'000))}}),
        Value(Value::Map{{"BookId", Value(11)},
                         {"BookName", Value("旧书")},
                         {"AuthorName", Value("乙")},
                         {"LastChapterId", Value("600")},
                         {"LastChapterName", Value("第六百章")},
                         {"LastChapterTime", Value(int64_t(1'650'000'000'001))}}),
    };
    // Before the groups are synced, a shelf list answers -3 and adds no book.
    EXPECT_EQ(BookTB::addBookCaseBooksWith(shelf, Value(7), "书架1"), -3);
    EXPECT_TRUE(BookTB::getAllBooks()->empty());

    ASSERT_TRUE(pw::CategoryTB::syncBookCases());
    // Index 1 of the category list is the group that "书架1" resolves to after syncBookCases.
    int64_t groupId = (*pw::CategoryTB::getAllCategory())[1]["cid"].asInt().value();
    // Book 11 is already on the shelf with owner 3 and a reading place, so the shelf list has to
    // update it rather than add it again.
    ASSERT_EQ(addSiteBook(11, 3), 0);
    int64_t oldId = BookTB::getBookIdByRZBookId(11);
    ASSERT_TRUE(BookTB::saveBookReadingInfoWithBookId(oldId, 9, 1'700'000'001, 44, "第四十四章", 5));

    ASSERT_EQ(BookTB::addBookCaseBooksWith(shelf, Value(7), "书架1"), 0);
    auto fresh = BookTB::getRZBooksInfoByRZBookId(10);
    ASSERT_TRUE(fresh);
    ASSERT_EQ(fresh->size(), 1u);
    EXPECT_EQ((*fresh)[0]["status"].asInt(), 1);
    // A new book's file and cover paths are built from the home folder and its site id, as 10.rz
    // and 10.jpg.
    EXPECT_EQ((*fresh)[0]["file"].asString(), (m_home / "Documents/torvane/book").string() + "/10.rz");

    SQLDatabase db = mainDB();
    auto rs = db.executeQuery("select Cover, LastReadTime, CategoryId, RZUserId, ExtInt5, ExtString5, ExtInt2, Type, "
                              "Author from book where RZBookId = 10");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->stringForColumnIndex(0), (m_home / "Documents/torvane/cover").string() + "/10.jpg");
    // A book that came from the shelf list has never been read, so its read time is -1 rather than
    // the clock value.
    EXPECT_EQ(rs->intForColumnIndex(1), -1);
    EXPECT_EQ(rs->intForColumnIndex(2), groupId);
    EXPECT_EQ(rs->intForColumnIndex(3), 7);
    EXPECT_EQ(rs->intForColumnIndex(4), 500);
    EXPECT_EQ(rs->stringForColumnIndex(5), "第五百章");
    EXPECT_EQ(rs->longLongIntForColumnIndex(6), 1'650'000'000'000);
    EXPECT_EQ(rs->stringForColumnIndex(7), "RZ");
    EXPECT_EQ(rs->stringForColumnIndex(8), "甲");
    rs->close();

    // The book already there moves to the group, keeps its owner and its reading place.
    rs = db.executeQuery("select CategoryId, RZUserId, Position, Position2, ExtInt5 from book where RZBookId = 11");
    ASSERT_TRUE(rs->next());
    EXPECT_EQ(rs->intForColumnIndex(0), groupId);
    EXPECT_EQ(rs->intForColumnIndex(1), 3);
    EXPECT_EQ(rs->intForColumnIndex(2), 44);
    EXPECT_EQ(rs->intForColumnIndex(3), 9);
    // The string "600" from the shelf entry is stored as the integer 600.
    EXPECT_EQ(rs->intForColumnIndex(4), 600);
    rs->close();
    // An empty shelf list answers 0.
    EXPECT_EQ(BookTB::addBookCaseBooksWith({}, Value(7), "书架1"), 0);

    // Entries are written one by one, outside any transaction: a refused
    // entry does not stop the next, and the answer is the state at the end.
    ASSERT_TRUE(db.executeUpdate("create trigger refuse_twelve before insert on book when new.RZBookId = 12 "
                                 "begin select raise(abort, 'refused'); end"));
    Value::Array more = {Value(Value::Map{{"BookId", Value(13)}, {"BookName", Value("丙")}}),
                         Value(Value::Map{{"BookId", Value(12)}, {"BookName", Value("丁")}})};
    // 13 goes in and 12 is refused; 12 comes last, so the answer is -1.
    EXPECT_EQ(BookTB::addBookCaseBooksWith(more, Value(7), "书架1"), -1);
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(13), 1);
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(12), 0);
    std::swap(more[0], more[1]);
    more[1] = Value(Value::Map{{"BookId", Value(14)}, {"BookName", Value("戊")}});
    // 12 is refused again, but 14 is last and succeeds, so the answer is 0.
    EXPECT_EQ(BookTB::addBookCaseBooksWith(more, Value(7), "书架1"), 0);
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(14), 1);
}

TEST_F(BookTBTest, NewestChapterAndReminder) {
    ASSERT_EQ(addSiteBook(3, 7, 100), 0);
    // The answer is [currLstChapterId, name, lstChapterId]; the first is still the -2 default.
    EXPECT_EQ(BookTB::getLocalLastChapterIdByRZBookId(3), (Value::Array{Value(-2), Value("书3"), Value(100)}));
    ASSERT_TRUE(BookTB::updateServerLstChapterId(120, 3));
    ASSERT_TRUE(BookTB::updateBookDBStateByRZBookId(3));
    // After these two calls both ids read 120.
    EXPECT_EQ(BookTB::getLocalLastChapterIdByRZBookId(3), (Value::Array{Value(120), Value("书3"), Value(120)}));

    m_clock->advance(5);
    // This sets the newest chapter to 130 and moves the read time to the clock value, which is
    // 1'700'000'005 after the 5-second advance.
    ASSERT_TRUE(BookTB::updateLastChapterId(Value(130), Value("第一百三十章"), Value(int64_t(1'660'000'000'000)), 3));
    // A newer chapter alone does not put the book in the reminder list; the reminder flag must be
    // set too.
    EXPECT_TRUE(BookTB::getAllNotifyRZBooks()->empty());
    ASSERT_TRUE(BookTB::setNotifyBookUpdateByRZBookId(3, true));
    EXPECT_TRUE(BookTB::isSetBookUpdateNotifyRZBookId(3));
    auto notify = BookTB::getAllNotifyRZBooks();
    ASSERT_EQ(notify->size(), 1u);
    const Value& book = (*notify)[0];
    EXPECT_EQ(keysOf(book),
              (std::vector<std::string>{"bid", "rzId", "bname", "cover", "file", "author", "usrId", "newchptname",
                                        "newchpttime", "currLstChapterId", "lstChapterId"}));
    EXPECT_EQ(book["newchptname"].asString(), "第一百三十章");
    EXPECT_EQ(book["newchpttime"].asInt(), 1'660'000'000'000);
    // Here currLstChapterId is 120 and lstChapterId is 130.
    EXPECT_LT(*book["currLstChapterId"].asInt(), *book["lstChapterId"].asInt());
    EXPECT_EQ((*BookTB::getAllBooks())[0]["lstReadt"].asInt(), 1'700'000'005);

    ASSERT_TRUE(BookTB::setNotifyBookUpdateByRZBookId(3, false));
    EXPECT_FALSE(BookTB::isSetBookUpdateNotifyRZBookId(3));
    // Clearing the reminder writes -2, not 0.
    EXPECT_EQ(mainDB().intForQuery("select ExtInt3 from book"), -2);
}

TEST_F(BookTBTest, MovingBooksBetweenGroups) {
    for (int64_t id = 1; id <= 10; ++id)
        ASSERT_EQ(addSiteBook(id), 0);
    // The ids are book ids. In this fresh database books 1 to 10 get book ids 1 to 10, so 7 and 9
    // are the seventh and ninth books added.
    ASSERT_TRUE(BookTB::updateBooks({7, 9}, 3));
    auto group = BookTB::getAllBooksWithCategoryId(3);
    ASSERT_TRUE(group);
    std::vector<int64_t> ids;
    for (const Value& book : *group)
        ids.push_back(*book["bid"].asInt());
    EXPECT_EQ(ids, (std::vector<int64_t>{7, 9}));
    // Group records carry 16 keys, ending with ext1.
    EXPECT_EQ(keysOf(group->front()).back(), "ext1");
    EXPECT_EQ(keysOf(group->front()).size(), 16u);

    EXPECT_TRUE(BookTB::updateBooks({}, 4));
    // Every book, including those never moved, ends up in category -1, the default a new book
    // gets.
    ASSERT_TRUE(BookTB::updateBooksFromCategory(3, -1));
    EXPECT_TRUE(BookTB::getAllBooksWithCategoryId(3)->empty());
    EXPECT_EQ(BookTB::getAllBooksWithCategoryId(-1)->size(), 10u);

    // A long selection is one statement with the ids written in.
    std::vector<int64_t> many;
    // Ids 1 to 1200 are listed but only 10 books exist, so only those 10 move.
    for (int64_t id = 1; id <= 1200; ++id)
        many.push_back(id);
    ASSERT_TRUE(BookTB::updateBooks(many, 5));
    EXPECT_EQ(BookTB::getAllBooksWithCategoryId(5)->size(), 10u);
}

TEST_F(BookTBTest, DeletingBooksTakesTheirBookmarks) {
    for (int64_t id = 1; id <= 3; ++id) {
        ASSERT_EQ(addSiteBook(id), 0);
        ASSERT_TRUE(pw::BookmarkTB::addBookmarkByBookId(id, "mark", 1, 2, 3, 4));
    }
    // Deleting a book also deletes its bookmarks but not another book's.
    ASSERT_TRUE(BookTB::deleteBookWithBookId(1));
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(1), 0);
    EXPECT_TRUE(pw::BookmarkTB::getAllBookmarkByBookId(1)->empty());
    EXPECT_EQ(pw::BookmarkTB::getAllBookmarkByBookId(2)->size(), 1u);

    ASSERT_TRUE(BookTB::deleteBooksWithBookIds({2, 3}));
    EXPECT_TRUE(BookTB::getAllBooks()->empty());
    EXPECT_TRUE(pw::BookmarkTB::getAllBookmarkByBookId(3)->empty());

    // Nothing is rolled back: when the bookmarks cannot be deleted the book
    // is gone all the same, and the commit's state is the answer.
    ASSERT_EQ(addSiteBook(4), 0);
    ASSERT_EQ(addSiteBook(5), 0);
    SQLDatabase db = mainDB();
    // Once the bookmark table is gone, the bookmark delete fails, yet both calls succeed and
    // remove the book row.
    ASSERT_TRUE(db.executeUpdate("drop table bookmark"));
    EXPECT_TRUE(BookTB::deleteBookWithBookId(4));
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(4), 0);
    EXPECT_TRUE(BookTB::deleteBooksWithBookIds({5}));
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(5), 0);
}

TEST_F(BookTBTest, StatementListRunsWithOrWithoutTransaction) {
    ASSERT_EQ(addSiteBook(1), 0);
    ASSERT_EQ(addSiteBook(2), 0);
    ASSERT_EQ(addSiteBook(3), 0);
    // The second statement names a table that does not exist, so it always fails.
    std::vector<BookTB::Statement> failing = {
        {"delete from book where RZBookId = ?", {Value(1)}},
        {"delete from nowhere where x = ?", {Value(2)}},
    };
    // In a transaction the answer is the commit's; every statement ran.
    EXPECT_TRUE(BookTB::deleteBookWithTransaction(true, failing));
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(1), 0);
    // Without one, the last statement's failure is the answer.
    failing[0].args = {Value(2)};
    // The first statement still runs and deletes book 2; only the answer shows the failure.
    EXPECT_FALSE(BookTB::deleteBookWithTransaction(false, failing));
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(2), 0);
    // A list whose statements all succeed answers true inside a transaction.
    EXPECT_TRUE(BookTB::deleteBookWithTransaction(true, {{"delete from book where RZBookId = ?", {Value(3)}}}));
    EXPECT_EQ(BookTB::isBookExistsByRZBookId(3), 0);
}

} // namespace
