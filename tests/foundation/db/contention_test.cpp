/*
 * Tests how the book database behaves when another connection holds its lock: writes and reads
 * fail with a reported busy error within set limits, the retry helper waits in fixed steps and
 * logs where it gave up, a waiter goes on once the lock is freed, and threads writing and reading
 * one file at once see no failures. Each test starts from a main database and book 8 holding 40
 * chapters with no text.
 */
#include "DBTestHome.h"

#include "foundation/db/BookDB.h"
#include "foundation/db/MainDB.h"
#include "foundation/db/SQLBusyRetry.h"
#include "foundation/db/SQLDatabase.h"
#include "platform/core/Log.h"
#include "foundation/db/SettingTB.h"
#include "platform/core/Value.h"
#include "support/Patience.h"
#include "support/ThreadWaits.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using pw::BookDB;
using pw::SQLDatabase;
using pw::core::Value;

namespace {

constexpr int64_t kContentionBook = 8;

class ContentionTest : public DBTestHome {
protected:
    void SetUp() override {
        DBTestHome::SetUp();
        ASSERT_TRUE(pw::MainDB::createMainDBIfNotExists());
        ASSERT_TRUE(BookDB::createBookDBIfNotExists(kContentionBook));
        Value::Array chapters;
        // Ids run 1 to 40, matching the row count the reader thread and the odd/even writers below
        // rely on.
        for (int id = 1; id <= 40; ++id)
            chapters.push_back(Value(Value::Map{
                {"c", Value(id)}, {"n", Value("章" + std::to_string(id))}, {"v", Value(0)}, {"vc", Value(1)}}));
        ASSERT_TRUE(BookDB::addChapters(chapters, kContentionBook));
    }

    void TearDown() override {
        // The default limit is process-wide, and one test lowers it to 0.05 seconds, so it is set
        // back to 10 before the next test runs.
        SQLDatabase::setDefaultBusyTimeLimit(10.0);
        DBTestHome::TearDown();
    }

    std::string bookFile() const { return BookDB::bookDBPath(kContentionBook).string(); }
};

TEST_F(ContentionTest, HeldLockEndsInAReportedBusyFailure) {
    SQLDatabase holder(bookFile());
    ASSERT_TRUE(holder.open());
    // While this transaction stays open, the waiter's writes below meet SQLITE_BUSY; rolling it
    // back near the end is what lets the same save succeed.
    ASSERT_TRUE(holder.beginTransaction());

    SQLDatabase waiter(bookFile());
    ASSERT_TRUE(waiter.open());
    // With a 0.05 second limit the failed update and the failed begin must both return well inside
    // the 3 second bound checked below.
    waiter.setBusyTimeLimit(0.05);
    auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(waiter.executeUpdate("update chapter set IsDownloaded = 1 where ChapterId = 1"));
    EXPECT_EQ(waiter.lastErrorCode(), SQLITE_BUSY);
    EXPECT_FALSE(waiter.beginTransaction());
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3));

    // A retry count gives up on its own, whatever the time limit.
    waiter.setBusyTimeLimit(60);
    waiter.setBusyRetryTimeout(3);
    EXPECT_FALSE(waiter.executeUpdate("update chapter set IsDownloaded = 1 where ChapterId = 1"));

    // The table operations report the busy file as a failure, not as an answer.
    SQLDatabase::setDefaultBusyTimeLimit(0.05);
    EXPECT_FALSE(BookDB::saveChapterWithRZBookId(kContentionBook, 1, "正文"));
    EXPECT_EQ(BookDB::getAllChaptersWithRZBookId(kContentionBook), std::nullopt);
    // -1 marks the failed query, kept apart from 0, which means the chapter has no text.
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(kContentionBook, 1), -1);

    ASSERT_TRUE(holder.rollback());
    EXPECT_TRUE(BookDB::saveChapterWithRZBookId(kContentionBook, 1, "正文"));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(kContentionBook, 1), 1);
}

TEST_F(ContentionTest, BusyWaitsAreShortAndGivingUpNamesTheCall) {
    SQLDatabase holder(bookFile());
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(holder.beginTransaction());
    SQLDatabase waiter(bookFile());
    ASSERT_TRUE(waiter.open());
    waiter.setBusyRetryTimeout(200);
    // Every wait is the same 20 microseconds, however long the lock is held.
    pw::SQLBusyRetry retry(&waiter);
    int waits = 0;
    // With a retry timeout of 200 the helper answers true 201 times before giving up, and the
    // expected sleep total counts 202 waits of 20 microseconds, about 4.04 milliseconds.
    while (retry.waitAndRetry("test", __LINE__, false))
        ++waits;
    EXPECT_EQ(waits, 201);
    EXPECT_NEAR(retry.slept(), 202 * 20e-6, 1e-9);

    std::vector<std::string> lines;
    pw::core::Log::setLevel(pw::core::LogLevel::Warning);
    // Only warnings are kept, and the sink is cleared straight after the update so later logging
    // is not captured into this local vector.
    pw::core::Log::setSink([&](pw::core::LogLevel, std::string_view line) { lines.emplace_back(line); });
    EXPECT_FALSE(waiter.executeUpdate("update chapter set IsDownloaded = 1 where ChapterId = 1"));
    pw::core::Log::setSink(nullptr);
    ASSERT_EQ(lines.size(), 2u);
    const std::regex busy("executeUpdate:[0-9]+ Database busy \\(" + bookFile() + "\\)");
    EXPECT_TRUE(std::regex_match(lines[0], busy)) << lines[0];
    EXPECT_EQ(lines[1], "Database busy");
    ASSERT_TRUE(holder.rollback());
}

TEST_F(ContentionTest, WaiterGoesOnOnceTheLockIsFreed) {
    SQLDatabase holder(bookFile());
    ASSERT_TRUE(holder.open());
    ASSERT_TRUE(holder.beginTransaction());
    ASSERT_TRUE(holder.executeUpdate("update chapter set ChapterName = 'held' where ChapterId = 2"));
    // Freed once the waiter has met the lock and sleeps in its retry.
    const pid_t waiter = pw::test::threadId();
    std::thread release([&] {
        // Committing only once the waiter is seen in a kernel sleep makes sure the save really met
        // the lock and retried, rather than running after the lock was gone.
        pw::test::waitUntilDue([&] {
            const std::string wait = pw::test::kernelWaitOf(waiter);
            return wait == "hrtimer_nanosleep" || wait == "do_nanosleep";
        });
        holder.commit();
    });
    EXPECT_TRUE(BookDB::saveChapterWithRZBookId(kContentionBook, 2, "正文"));
    release.join();
    // The name 'held' comes from the holder's committed update, and the text from the waiter's
    // save that ran after it.
    EXPECT_EQ(BookDB::getChapterContentWithRZBookId(kContentionBook, 2), (Value::Array{Value("held"), Value("正文")}));
}

TEST_F(ContentionTest, ConcurrentWritersAndReadersOnOneFile) {
    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    auto writer = [&](int first) {
        // One thread takes the odd ids and the other the even ones, so each of the 40 chapters and
        // settings is written exactly once.
        for (int id = first; id <= 40; id += 2) {
            if (!BookDB::saveChapterWithRZBookId(kContentionBook, id, "正文" + std::to_string(id)))
                ++failures;
            if (!pw::SettingTB::saveSettingWithKey("k" + std::to_string(id), "v"))
                ++failures;
        }
    };
    std::thread reader([&] {
        while (writing) {
            auto chapters = BookDB::getAllChaptersWithRZBookId(kContentionBook);
            // Any busy failure or partial list during the writes counts as a failure.
            if (!chapters || chapters->size() != 40)
                ++failures;
        }
    });
    std::thread odd(writer, 1);
    std::thread even(writer, 2);
    odd.join();
    even.join();
    // Cleared only after both writers finish, so the reader runs for the whole time writes are
    // going on.
    writing = false;
    reader.join();

    EXPECT_EQ(failures.load(), 0);
    EXPECT_TRUE(BookDB::getAllNotDownloadedChapterIdsByRZBookId(kContentionBook)->empty());
    EXPECT_EQ(BookDB::getChapterContentWithRZBookId(kContentionBook, 17), (Value::Array{Value("章17"), Value("正文17")}));
    EXPECT_EQ(pw::SettingTB::readSettingWithKey("k40"), "v");
}

} // namespace
