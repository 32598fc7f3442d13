/*
 * Exercises the per-table helpers SettingTB, CategoryTB, BookmarkTB and MessageTB against a main
 * file created in SetUp. A ManualClock is installed as the shared clock so that stored times are
 * predictable. Each test calls the static helpers and reads results back as Value maps keyed by
 * the short names the helpers choose, sometimes checking raw rows through SQLDatabase. One test
 * removes the folder and expects each listed helper to answer false or an empty optional.
 * MessageTB::titleForMessage is tested on its own, without the fixture.
 */
#include "DBTestHome.h"

#include "foundation/db/BookmarkTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/db/MainDB.h"
#include "foundation/db/MessageTB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SettingTB.h"
#include "platform/core/ManualClock.h"
#include "platform/core/Value.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using pw::BookmarkTB;
using pw::CategoryTB;
using pw::MessageTB;
using pw::SettingTB;
using pw::core::Value;

namespace {

class SmallTablesTest : public DBTestHome {
protected:
    void SetUp() override {
        DBTestHome::SetUp();
        // The clock starts at 1'700'000'000.75. The fraction shows which readers truncate to whole
        // seconds (category t, message savetime) and which keep it (CreateTime read as a double).
        m_clock = std::make_shared<pw::core::ManualClock>(1'700'000'000.75);
        pw::core::Clock::setShared(m_clock);
        // Every test except the unopened one works on a file that already has the full schema.
        ASSERT_TRUE(pw::MainDB::createMainDBIfNotExists());
    }

    void TearDown() override {
        // Clears the shared clock before the base teardown so no later test reads this test's
        // ManualClock.
        pw::core::Clock::setShared(nullptr);
        DBTestHome::TearDown();
    }

    // Lists the cname of each category in order. A missing list reads as empty and a name that is
    // not a string as "?".
    static std::vector<std::string> names(const std::optional<Value::Array>& categories) {
        std::vector<std::string> out;
        for (const Value& c : categories.value_or(Value::Array{}))
            out.push_back(c["cname"].asString().value_or("?"));
        return out;
    }

    // Builds a notice keyed by message column names and leaves Title, MType, IsRead and SaveTime
    // for saveMessage to fill. ExpireDate is createDate plus 1000, so createDate 100 gives 1100.
    static Value notice(int64_t id, const std::string& message, int64_t createDate, int type = 1, int clientType = 2) {
        return Value(Value::Map{
            {"NotifyId", Value(id)},
            {"Type", Value(type)},
            {"Key", Value("k")},
            {"Value", Value("v")},
            {"Message", Value(message)},
            {"CreateDate", Value(createDate)},
            {"ExpireDate", Value(createDate + 1000)},
            {"Status", Value(1)},
            {"UserId", Value(7)},
            {"ClientType", Value(clientType)},
        });
    }

    // The same object handed to Clock::setShared, kept so tests can advance the time the helpers
    // read.
    std::shared_ptr<pw::core::ManualClock> m_clock;
};

TEST_F(SmallTablesTest, EveryOperationAnswersItsUnopenedValue) {
    // No folder: the file can be neither opened nor made.
    std::filesystem::remove_all(mainFolder());
    // Each lambda negates the helper's answer, so false and an empty optional both count as the
    // unopened value.
    std::vector<std::pair<const char*, std::function<bool()>>> cases = {
        {"saveSettingWithKey", [] { return !SettingTB::saveSettingWithKey("k", "v"); }},
        {"readSettingWithKey", [] { return !SettingTB::readSettingWithKey("k"); }},
        {"deleteSettingWithKey", [] { return !SettingTB::deleteSettingWithKey("k"); }},
        {"syncBookCases", [] { return !CategoryTB::syncBookCases(); }},
        {"getAllCategory", [] { return !CategoryTB::getAllCategory(); }},
        {"getAllRZCategory", [] { return !CategoryTB::getAllRZCategory(); }},
        {"getAllLocalCategory", [] { return !CategoryTB::getAllLocalCategory(); }},
        {"addCategory", [] { return !CategoryTB::addCategory("x"); }},
        {"setExpandByCategoryId", [] { return !CategoryTB::setExpandByCategoryId(1, true); }},
        {"deleteCategory", [] { return !CategoryTB::deleteCategory(1); }},
        {"changeCategoryName", [] { return !CategoryTB::changeCategoryName("x", 1); }},
        {"addBookmarkByBookId", [] { return !BookmarkTB::addBookmarkByBookId(1, "d", 1, 2, 3, 4); }},
        {"getAllBookmarkByBookId", [] { return !BookmarkTB::getAllBookmarkByBookId(1); }},
        {"deleteBookmark", [] { return !BookmarkTB::deleteBookmark(1); }},
        {"saveMessage", [] { return !MessageTB::saveMessage({}); }},
        {"removeMessageWithNotifyId", [] { return !MessageTB::removeMessageWithNotifyId(1); }},
        {"removeMessageWithType", [] { return !MessageTB::removeMessageWithType(2); }},
        {"setMessageReadWithId", [] { return !MessageTB::setMessageReadWithId(1); }},
        {"getAllReadMessageTitle", [] { return !MessageTB::getAllReadMessageTitle(); }},
        {"getAllMessage", [] { return !MessageTB::getAllMessage(); }},
        {"getAllMessageWithType", [] { return !MessageTB::getAllMessageWithType(2); }},
        {"getMessageWithNotifyId", [] { return !MessageTB::getMessageWithNotifyId(1); }},
    };
    for (const auto& [name, answersUnopened] : cases)
        EXPECT_TRUE(answersUnopened()) << name;
    // None of the calls creates the file once its folder is gone.
    EXPECT_FALSE(pw::MainDB::isMainDBExists());
}

TEST_F(SmallTablesTest, Settings) {
    // An absent key reads as nullopt rather than as an empty string.
    EXPECT_EQ(SettingTB::readSettingWithKey("rzxy"), std::nullopt);
    ASSERT_TRUE(SettingTB::saveSettingWithKey("rzxy", "0"));
    // Saving an existing key replaces its value; the row count below stays 1.
    ASSERT_TRUE(SettingTB::saveSettingWithKey("rzxy", "1"));
    EXPECT_EQ(SettingTB::readSettingWithKey("rzxy"), "1");
    pw::SQLDatabase db(pw::MainDB::mainDBPath().string());
    ASSERT_TRUE(db.open());
    EXPECT_EQ(db.intForQuery("select count(*) from setting"), 1);
    // Keys and values are data, whatever they hold.
    ASSERT_TRUE(SettingTB::saveSettingWithKey("k'); drop table setting; --", "it's"));
    EXPECT_EQ(SettingTB::readSettingWithKey("k'); drop table setting; --"), "it's");
    ASSERT_TRUE(SettingTB::deleteSettingWithKey("rzxy"));
    EXPECT_EQ(SettingTB::readSettingWithKey("rzxy"), std::nullopt);
}

TEST_F(SmallTablesTest, SiteShelvesAndUserGroups) {
    ASSERT_TRUE(CategoryTB::addCategory("我的"));
    // Syncing twice still leaves one copy of each site shelf, so repeating the sync adds no
    // duplicates.
    ASSERT_TRUE(CategoryTB::syncBookCases());
    ASSERT_TRUE(CategoryTB::syncBookCases());
    // The local category comes before the four site shelves.
    EXPECT_EQ(names(CategoryTB::getAllCategory()),
              (std::vector<std::string>{"我的", "VIP书架", "书架1", "书架2", "书架3"}));
    EXPECT_EQ(names(CategoryTB::getAllRZCategory()), (std::vector<std::string>{"VIP书架", "书架1", "书架2", "书架3"}));
    EXPECT_EQ(names(CategoryTB::getAllLocalCategory()), (std::vector<std::string>{"我的"}));

    auto all = CategoryTB::getAllCategory();
    const Value& mine = (*all)[0];
    EXPECT_EQ(mine.asMap()->keys(), (std::vector<std::string>{"cid", "cname", "expand", "t"}));
    EXPECT_EQ(mine["expand"].asInt(), 0);
    // t is the clock truncated to whole seconds, while the stored CreateTime keeps the .75
    // fraction.
    EXPECT_EQ(mine["t"].asInt(), 1'700'000'000);
    pw::SQLDatabase db(pw::MainDB::mainDBPath().string());
    ASSERT_TRUE(db.open());
    EXPECT_DOUBLE_EQ(db.doubleForQuery("select CreateTime from category where Name = '我的'"), 1'700'000'000.75);

    int64_t id = *mine["cid"].asInt();
    // The stored expand is the inverse of the argument: passing false reads back 1 and passing
    // true reads back 0.
    ASSERT_TRUE(CategoryTB::setExpandByCategoryId(id, false));
    EXPECT_EQ((*CategoryTB::getAllCategory())[0]["expand"].asInt(), 1);
    ASSERT_TRUE(CategoryTB::setExpandByCategoryId(id, true));
    EXPECT_EQ((*CategoryTB::getAllCategory())[0]["expand"].asInt(), 0);
    ASSERT_TRUE(CategoryTB::changeCategoryName("改名", id));
    EXPECT_EQ(names(CategoryTB::getAllLocalCategory()), (std::vector<std::string>{"改名"}));
    ASSERT_TRUE(CategoryTB::deleteCategory(id));
    // With no local categories left, the answer is an empty list, not nullopt.
    EXPECT_TRUE(CategoryTB::getAllLocalCategory()->empty());
}

TEST_F(SmallTablesTest, Bookmarks) {
    // Arguments are book id, description, pos, pos2, time and percent, as the record keys below
    // confirm.
    ASSERT_TRUE(BookmarkTB::addBookmarkByBookId(3, "宝玉初见黛玉", 101, 2048, 1'700'000'100, 33.5));
    ASSERT_TRUE(BookmarkTB::addBookmarkByBookId(3, "second", 102, 0, 1'700'000'200, 40));
    ASSERT_TRUE(BookmarkTB::addBookmarkByBookId(4, "other book", 1, 1, 1, 1));
    auto marks = BookmarkTB::getAllBookmarkByBookId(3);
    ASSERT_TRUE(marks);
    // Only the two marks of book 3 come back; the mark of book 4 is filtered out.
    ASSERT_EQ(marks->size(), 2u);
    const Value& first = (*marks)[0];
    EXPECT_EQ(first.asMap()->keys(), (std::vector<std::string>{"id", "bid", "desc", "pos", "pos2", "t", "percent"}));
    EXPECT_EQ(first["bid"].asInt(), 3);
    EXPECT_EQ(first["desc"].asString(), "宝玉初见黛玉");
    EXPECT_EQ(first["pos"].asInt(), 101);
    EXPECT_EQ(first["pos2"].asInt(), 2048);
    EXPECT_EQ(first["t"].asInt(), 1'700'000'100);
    EXPECT_DOUBLE_EQ(*first["percent"].asDouble(), 33.5);
    EXPECT_EQ((*marks)[1]["desc"].asString(), "second");

    ASSERT_TRUE(BookmarkTB::deleteBookmark(*first["id"].asInt()));
    EXPECT_EQ(BookmarkTB::getAllBookmarkByBookId(3)->size(), 1u);
    // A book without marks answers an empty list rather than nullopt.
    EXPECT_TRUE(BookmarkTB::getAllBookmarkByBookId(5)->empty());
}

// Titles keep the first ten UTF-16 units. "123456789" plus the emoji would need eleven units,
// because the emoji takes two, so that title stops at nine characters. "12345678" plus the emoji
// fits in exactly ten.
TEST(MessageTitle, FirstTenCharacters) {
    struct Case {
        std::string message;
        std::string title;
    };
    std::vector<Case> cases = {
        {"", ""},
        {"short", "short"},
        {"exactly10!", "exactly10!"},
        {"twenty-five characters!!", "twenty-fiv"},
        {"一二三四五六七八九十十一十二", "一二三四五六七八九十"},
        // A character outside the basic plane counts twice and is never split.
        {"123456789😀abc", "123456789"},
        {"12345678😀abc", "12345678😀"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageTB::titleForMessage(c.message), c.title) << c.message;
}

TEST_F(SmallTablesTest, MessagesAreStoredReadAndRemoved) {
    // Creation dates are 100, 300 and 200; only the third notice uses ClientType 1.
    ASSERT_TRUE(MessageTB::saveMessage({notice(1, "第一条消息的内容比十个字长得多", 100), notice(2, "短消息", 300),
                                        notice(3, "other client", 200, 1, 1)}));
    auto all = MessageTB::getAllMessage();
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 3u);
    // Records come newest CreateDate first: nid 2 (300), then nid 3 (200), then nid 1 (100) last.
    EXPECT_EQ((*all)[0]["nid"].asInt(), 2);
    const Value& first = (*all)[2];
    EXPECT_EQ(first.asMap()->keys(),
              (std::vector<std::string>{"nid", "title", "mtype", "read", "savetime", "createDate", "expireDate", "type",
                                        "status", "uid", "message", "key", "value", "clientType"}));
    // The title is the message cut to its first ten characters.
    EXPECT_EQ(first["title"].asString(), "第一条消息的内容比十");
    // For a notice built with the defaults, saveMessage supplies mtype 2, read 0, and the clock's
    // whole seconds as savetime.
    EXPECT_EQ(first["mtype"].asInt(), 2);
    EXPECT_EQ(first["read"].asInt(), 0);
    EXPECT_EQ(first["savetime"].asInt(), 1'700'000'000);
    EXPECT_EQ(first["expireDate"].asInt(), 1100);
    EXPECT_EQ(first["uid"].asInt(), 7);
    EXPECT_EQ(first["message"].asString(), "第一条消息的内容比十个字长得多");

    auto titles = MessageTB::getAllReadMessageTitle();
    ASSERT_TRUE(titles);
    // Two of three come back; the notice with ClientType 1 is the one left out.
    ASSERT_EQ(titles->size(), 2u);
    EXPECT_EQ((*titles)[0].asMap()->keys(), (std::vector<std::string>{"nid", "title", "read", "createDate"}));
    EXPECT_EQ((*titles)[0]["title"].asString(), "短消息");

    ASSERT_TRUE(MessageTB::setMessageReadWithId(2));
    EXPECT_EQ((*MessageTB::getMessageWithNotifyId(2))["read"].asInt(), 1);
    // The same notice again: replaced, unread, saved anew.
    m_clock->advance(10);
    // Saving notice 2 again replaces its record. read returns to 0, savetime takes the advanced
    // clock, 1'700'000'000 + 10, and the count stays 3.
    ASSERT_TRUE(MessageTB::saveMessage({notice(2, "短消息", 300)}));
    auto again = MessageTB::getMessageWithNotifyId(2);
    EXPECT_EQ((*again)["read"].asInt(), 0);
    EXPECT_EQ((*again)["savetime"].asInt(), 1'700'000'010);
    EXPECT_EQ(MessageTB::getAllMessage()->size(), 3u);

    // An unknown id answers an empty map, not nullopt.
    EXPECT_EQ(MessageTB::getMessageWithNotifyId(99), Value::map());
    ASSERT_TRUE(MessageTB::removeMessageWithNotifyId(1));
    // Both remaining notices match 2 although each was saved with Type 1, and removing by 2 clears
    // them all.
    EXPECT_EQ(MessageTB::getAllMessageWithType(2)->size(), 2u);
    ASSERT_TRUE(MessageTB::removeMessageWithType(2));
    EXPECT_TRUE(MessageTB::getAllMessage()->empty());
}

TEST_F(SmallTablesTest, MessagesWithMissingTextsAndBadBatches) {
    // Only NotifyId, Type and CreateDate are given, so absent texts, the derived title included,
    // read back as empty strings.
    Value bare = Value(Value::Map{{"NotifyId", Value(5)}, {"Type", Value(1)}, {"CreateDate", Value(1)}});
    ASSERT_TRUE(MessageTB::saveMessage({bare}));
    auto record = MessageTB::getMessageWithNotifyId(5);
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["message"].asString(), "");
    EXPECT_EQ((*record)["key"].asString(), "");
    EXPECT_EQ((*record)["title"].asString(), "");

    // One bad notice keeps the whole batch out.
    Value bad = notice(7, "坏", 1);
    // A map has no column type, so this notice cannot be bound.
    bad.set("Key", Value::map());
    EXPECT_FALSE(MessageTB::saveMessage({notice(6, "好", 1), bad}));
    // Only the bare notice remains; good notice 6 was kept out together with the bad one.
    EXPECT_EQ(MessageTB::getAllMessage()->size(), 1u);
    // An empty batch succeeds.
    EXPECT_TRUE(MessageTB::saveMessage({}));
}

} // namespace
