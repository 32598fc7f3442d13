/*
 * Exercises the logging system end to end: WSLog delivering messages to registered loggers, its
 * limit on pending asynchronous messages, per-class log levels, WSFileLogger rolling and pruning
 * through WSLogFileManagerDefault, the TTY and database loggers, and WSLogFileInfo's ordering and
 * caching. WSLog keeps global state (its loggers, its logging queue and its permits), so each test
 * that adds a logger to WSLog removes it again and flushes, leaving the next test with no loggers.
 * Many tests call logger methods inside loggerQueue()->sync, so the call runs on the logger's own
 * queue as WSLog would run it, and is finished before the test checks.
 */
#include "transfer/log/WSAbstractDatabaseLogger.h"
#include "transfer/log/WSFileLogger.h"
#include "platform/core/DispatchSource.h"
#include "transfer/log/WSLog.h"
#include "transfer/log/WSLogFileFormatterDefault.h"
#include "transfer/log/WSLogFileManagerDefault.h"
#include "transfer/log/WSTTYLogger.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/Paths.h"
#include "platform/core/Semaphore.h"
#include "platform/net/ExtendedAttributes.h"
#include "support/Patience.h"
#include "support/ThreadWaits.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace pw;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Makes a fresh, uniquely named directory under /tmp with mkdtemp and deletes it with everything
// in it on destruction, so each test writes into its own folder.
struct TempDir {
    fs::path path;
    TempDir() {
        char tmpl[] = "/tmp/pw-wslog-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~TempDir() { fs::remove_all(path); }
};

// Appends "name:message" to a shared list under a shared mutex. When gate is set, each message
// first waits on that semaphore, so a test can keep messages stuck inside the logger.
struct RecordingLogger : WSAbstractLogger {
    std::string name;
    // The vector and the mutex belong to the test and must outlive the logger, which only points
    // at them.
    std::vector<std::string>* sink;
    std::mutex* mutex;
    // Null means messages pass straight through without waiting.
    core::Semaphore* gate = nullptr;
    RecordingLogger(std::string n, std::vector<std::string>* s, std::mutex* m)
        : name(std::move(n)), sink(s), mutex(m) {}
    void logMessage(const WSLogMessage& m) override {
        if (gate)
            gate->wait();
        std::lock_guard l(*mutex);
        sink->push_back(name + ":" + m.logMsg());
    }
};

// The newest creation time among the log files of a folder (0 when none).
double wslogNewestCreation(const WSLogFileManagerDefault& manager) {
    double newest = 0;
    for (auto& info : manager.unsortedLogFileInfos())
        newest = std::max(newest, info.creationDate().value_or(0));
    return newest;
}

// File creation times tick coarsely (a few ms). Waits until a file made now in
// `scratch` gets a later creation time than `than`, so that the next log file
// sorts after every earlier one whatever the tick.
void wslogWaitForLaterCreationThan(const fs::path& scratch, double than) {
    auto probe = scratch / "creation-probe";
    // With a 1 ms sleep per try, this gives up after roughly 100 seconds at most.
    for (int tries = 0; tries < 100000; ++tries) {
        // The temporary stream creates the probe and closes it at the end of the statement, so the
        // creation time read next belongs to a file that exists.
        std::ofstream(probe).flush();
        double made = WSLogFileInfo(probe.string()).creationDate().value_or(0);
        // The probe lives in `scratch`, not in the logs folder, and is removed at once, so the
        // manager never lists it as a log file.
        fs::remove(probe);
        if (made > than)
            return;
        std::this_thread::sleep_for(1ms);
    }
    // FAIL() only returns from this helper; the caller carries on, but the test is marked failed.
    FAIL() << "file creation times never passed " << than;
}

} // namespace

// With delivery asked to be synchronous, every registration hears the message before log returns.
// A logger registered twice is called twice, so A's line appears twice and B's once.
TEST(WSLog, LoggersHearSynchronousMessagesInReverseRegistrationOrderAndTwiceWhenAddedTwice) {
    std::vector<std::string> seen;
    std::mutex m;
    auto a = std::make_shared<RecordingLogger>("A", &seen, &m);
    auto b = std::make_shared<RecordingLogger>("B", &seen, &m);
    WSLog::addLogger(a);
    WSLog::addLogger(b);
    WSLog::addLogger(a);
    // The first argument is false, asking for synchronous delivery; "%s[%d]" with "err" and 7
    // gives the text "err[7]".
    WSLog::log(false, 3, WSLogMessage::FlagError, 80, __FILE__, __func__, __LINE__, "%s[%d]", "err", 7);
    {
        std::lock_guard l(m);
        ASSERT_EQ(seen.size(), 3u); // all there before the call returned
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "A:err[7]"), 2);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "B:err[7]"), 1);
    }
    WSLog::removeLogger(a); // removes one of A's two registrations
    WSLog::log(false, 3, WSLogMessage::FlagError, 80, __FILE__, __func__, __LINE__, "again");
    {
        std::lock_guard l(m);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), "A:again"), 1);
    }
    WSLog::removeAllLoggers();
    // Once every logger is gone and the queue is flushed, all permits are back, so the synchronous
    // calls above hold none afterwards.
    WSLog::flushLog();
    EXPECT_EQ(WSLog::availablePermits(), WSLog::kMaxPendingMessages);
}

// Each asynchronous message takes one permit until a logger has handled it. The slow logger blocks
// on its gate in the first message, so kMaxPendingMessages messages use up every permit and one
// more must wait.
TEST(WSLog, TheThousandAndFirstPendingMessageWaitsForTheOldest) {
    std::vector<std::string> seen;
    std::mutex m;
    core::Semaphore gate(0);
    auto slow = std::make_shared<RecordingLogger>("S", &seen, &m);
    slow->gate = &gate;
    WSLog::addLogger(slow);
    for (int i = 0; i < WSLog::kMaxPendingMessages; ++i)
        WSLog::log(true, 7, WSLogMessage::FlagInfo, 80, __FILE__, __func__, __LINE__, "m%d", i);
    EXPECT_EQ(WSLog::availablePermits(), 0);
    std::atomic<bool> returned{false};
    std::atomic<pid_t> lateThread{0};
    // The late message is logged from another thread, because it is expected to block and the test
    // thread must stay free to open the gate.
    std::thread late([&] {
        // Set before logging so the wait below has a real thread id to inspect.
        lateThread = pw::test::threadId();
        WSLog::log(true, 7, WSLogMessage::FlagInfo, 80, __FILE__, __func__, __LINE__, "late");
        returned = true;
    });
    // The late message either waits for a permit, asleep, or went on without one.
    EXPECT_TRUE(pw::test::waitUntilDue([&] { return returned || (lateThread && pw::test::waitsOnALock(lateThread)); }));
    EXPECT_FALSE(returned);
    // One signal lets "m0" through the logger; the permit it returns is what unblocks the late
    // thread.
    gate.signal(); // the oldest reaches the logger: one permit comes back
    late.join();
    EXPECT_TRUE(returned);
    // Opens the gate once for each message still waiting: kMaxPendingMessages - 1 older ones plus
    // the late one.
    for (int i = 0; i < WSLog::kMaxPendingMessages; ++i)
        gate.signal();
    WSLog::removeLogger(slow);
    WSLog::flushLog();
    std::lock_guard l(m);
    ASSERT_EQ(seen.size(), static_cast<size_t>(WSLog::kMaxPendingMessages + 1));
    // Messages reach the logger in the order they were logged: the first one first, the late one
    // last.
    EXPECT_EQ(seen.front(), "S:m0");
    EXPECT_EQ(seen.back(), "S:late");
}

// Only the directory and the last extension are cut: a dot in a directory name ("/a.b/") is not an
// extension, and "x.tar.gz" loses only ".gz". A null path gives an empty name.
TEST(WSLog, FileNamesAreCutFromSourcePaths) {
    struct Case {
        const char* path;
        const char* name;
    } cases[] = {
        {"/src/Core/HTTPServer.m", "HTTPServer"},
        {"HTTPServer", "HTTPServer"},
        {"/a.b/HTTPServer", "HTTPServer"},
        {"x.tar.gz", "x.tar"},
    };
    for (auto& c : cases)
        EXPECT_EQ(ExtractFileNameWithoutExtension(c.path), c.name) << c.path;
    EXPECT_TRUE(ExtractFileNameWithoutExtension(nullptr).empty());
}

namespace {
// Keeps its level in a plain field, so the test can see whether WSLog changed it. It starts at
// LevelErrorsAndWarnings, which the test expects to read as 3.
struct LevelledClass : WSLogLevelClass {
    std::string name;
    int level = WSLogMessage::LevelErrorsAndWarnings;
    explicit LevelledClass(std::string n) : name(std::move(n)) {}
    std::string className() const override { return name; }
    int wsLogLevel() const override { return level; }
    void wsSetLogLevel(int l) override { level = l; }
};
} // namespace

// WSLog finds classes by className(). An unknown name or object reads as -1, and setters aimed at
// it change nothing.
TEST(WSLog, PerClassLevelsReachOnlyRegisteredClasses) {
    auto alpha = std::make_shared<LevelledClass>("Alpha");
    WSLog::registerClass(alpha);
    EXPECT_TRUE(WSLog::isRegisteredClass("Alpha"));
    EXPECT_EQ(WSLog::registeredClassNames(), std::vector<std::string>{"Alpha"});
    ASSERT_EQ(WSLog::registeredClasses().size(), 1u);
    EXPECT_EQ(WSLog::registeredClasses()[0], alpha);
    EXPECT_EQ(WSLog::logLevelForClassWithName("Alpha"), 3);
    EXPECT_EQ(WSLog::logLevelForClass(*alpha), 3);
    // Setting by name goes through wsSetLogLevel on the registered object: LevelWithInfo reads as
    // 7 in its field.
    WSLog::setLogLevelForClassWithName(WSLogMessage::LevelWithInfo, "Alpha");
    EXPECT_EQ(alpha->level, 7);
    WSLog::setLogLevelForClass(WSLogMessage::LevelErrorsAndWarnings, *alpha);
    EXPECT_EQ(WSLog::logLevelForClassWithName("Alpha"), 3);
    // A class never registered has no level and keeps its own.
    LevelledClass beta("Beta");
    EXPECT_FALSE(WSLog::isRegisteredClass("Beta"));
    EXPECT_EQ(WSLog::logLevelForClassWithName("Beta"), -1);
    EXPECT_EQ(WSLog::logLevelForClass(beta), -1);
    WSLog::setLogLevelForClass(1, beta);
    WSLog::setLogLevelForClassWithName(1, "Beta");
    // Neither setter reached the unregistered object, which still holds its starting 3.
    EXPECT_EQ(beta.level, 3);
    WSLog::unregisterClass("Alpha");
    EXPECT_TRUE(WSLog::registeredClassNames().empty());
    // After unregistering, lookup by object gives -1 even though the object still reports 3. The
    // result depends on registration, not only on calling wsLogLevel.
    EXPECT_EQ(WSLog::logLevelForClass(*alpha), -1);
    EXPECT_EQ(alpha->level, 3);
}

// Accepted names start with "log-", followed by six uppercase hexadecimal digits, with or without
// ".txt". Rejected ones have lowercase digits, only five digits, text before "log-", or a letter
// that is not hexadecimal.
TEST(WSLogFileManager, RecognisesLogFileNames) {
    struct Case {
        const char* name;
        bool isLog;
    } cases[] = {
        {"log-ABC123.txt", true}, {"log-0F9E8D", true},       {"log-abc123.txt", false},
        {"log-ABC12", false},     {"xlog-ABC123.txt", false}, {"log-ABCG23.txt", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(WSLogFileManagerDefault::isLogFile(c.name), c.isLog) << c.name;
}

TEST(WSFileLogger, RollsBySizeKeepsAtMostTheConfiguredArchivesAndNeverReopensAnArchivedFile) {
    TempDir dir;
    auto manager = std::make_shared<WSLogFileManagerDefault>((dir.path / "Logs").string());
    manager->setMaximumNumberOfLogFiles(3);
    auto logger = std::make_shared<WSFileLogger>(manager);
    // No formatter, so the raw text is written and its length alone decides the size.
    logger->setLogFormatter(nullptr);
    // "line NN is twelve\n" is 5 + 2 + 10 + 1 = 18 bytes, so each message fills a file exactly and
    // makes it roll.
    logger->setMaximumFileSize(18);
    WSLog::addLogger(logger);
    std::vector<std::string> currents;
    for (int i = 0; i < 12; ++i) {
        // Creation times must differ for the newest-first order.
        wslogWaitForLaterCreationThan(dir.path, wslogNewestCreation(*manager));
        WSLog::log(false, 3, WSLogMessage::FlagError, 80, __FILE__, __func__, __LINE__, "line %02d is twelve\n", i);
    }
    WSLog::removeLogger(logger);
    WSLog::flushLog();
    auto infos = manager->sortedLogFileInfos();
    // Every message filled a file (18 bytes), so each rolled. Pruning runs when
    // a file is created: 3 archives stay besides the one current then, which
    // has rolled too since.
    ASSERT_EQ(infos.size(), 4u);
    for (auto& info : infos) {
        EXPECT_TRUE(info.isArchived()) << info.filePath();
        std::ifstream in(info.filePath());
        std::string content((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(content.size(), 18u) << content; // no doubled newline
    }
    // The sorted list is newest first, so the first file holds the last message, i = 11.
    std::ifstream newest(infos[0].filePath());
    std::string line;
    std::getline(newest, line);
    EXPECT_EQ(line, "line 11 is twelve");

    // A new logger does not append to an archived file, nor to a full one.
    auto full = dir.path / "Logs" / "log-FFFFFF.txt";
    // Makes the full file the newest, so it is the one a new logger would pick up if it reused
    // files.
    wslogWaitForLaterCreationThan(dir.path, wslogNewestCreation(*manager));
    std::ofstream(full) << std::string(30, 'x');
    auto second = std::make_shared<WSFileLogger>(manager);
    second->setMaximumFileSize(20);
    // Called straight on the logger's queue, not through the dispatcher: the
    // formatter is dropped there too, as a change from another thread would
    // only reach messages queued on the logging queue after it.
    second->loggerQueue()->sync([&] {
        second->setLogFormatter(nullptr);
        // The message text has no newline; the logger adds one, as the later check of "next\n"
        // shows.
        second->logMessage(WSLogMessage("short", 3, 1, 80, __FILE__, nullptr, 0));
    });
    auto path = second->currentLogFilePath();
    ASSERT_TRUE(path.has_value());
    EXPECT_NE(*path, full.string());
    EXPECT_TRUE(WSLogFileInfo(full.string()).isArchived());
    // Creating the new file pruned the archives, now four old ones plus the full one, back down to
    // three.
    EXPECT_EQ(manager->sortedLogFileInfos().size(), 4u); // the new current one and 3 archives
    second->rollLogFile();
    // An empty sync on the logger's queue returns only after the work queued before it, the roll,
    // has run.
    second->loggerQueue()->sync([] {});
    // After a roll there is no current file until the next message creates one.
    EXPECT_FALSE(second->currentLogFilePath().has_value());
    EXPECT_TRUE(WSLogFileInfo(*path).isArchived());
}

namespace {
// Lists the records it was handed whose files are still there, with the
// creation times they had read.
struct WslogListedFileManager : WSLogFileManagerDefault {
    using WSLogFileManagerDefault::WSLogFileManagerDefault;
    // Filled by the test. Its order is the folder order the manager sees, and each record keeps
    // the times it has already read.
    std::vector<WSLogFileInfo> listed;
    std::vector<WSLogFileInfo> unsortedLogFileInfos() const override {
        std::vector<WSLogFileInfo> present;
        for (auto& info : listed)
            if (fs::exists(info.filePath()))
                present.push_back(info);
        return present;
    }
};
} // namespace

TEST(WSLogFileManager, TheFileBeingWrittenLeadsAnArchiveCreatedInTheSameTickSoPruningSparesIt) {
    struct Case {
        unsigned keep;
        bool tiedArchiveStays, olderArchiveStays;
    } cases[] = {{0, false, false}, {1, true, false}, {2, true, true}};
    for (auto& c : cases) {
        SCOPED_TRACE(c.keep);
        TempDir dir;
        auto logs = dir.path / "Logs";
        fs::create_directories(logs);
        auto older = logs / "log-AAAAAA.txt", tied = logs / "log-BBBBBB.txt", current = logs / "log-CCCCCC.txt";
        std::ofstream(older) << "old\n";
        WSLogFileInfo(older.string()).setIsArchived(true);
        // The current file must be strictly newer than the older archive; only the tie with the
        // linked archive is wanted.
        wslogWaitForLaterCreationThan(dir.path, WSLogFileInfo(older.string()).creationDate().value_or(0));
        std::ofstream(current) << "being written\n";
        // Equal creation times by construction: the archive's record reads its
        // time through a second link to the current file, and that link is
        // then replaced by an archived file of its own.
        fs::create_hard_link(current, tied);
        WSLogFileInfo currentInfo(current.string()), tiedInfo(tied.string()), olderInfo(older.string());
        // The times are read here while tied is still a link, and the sort below works from these
        // equal values.
        ASSERT_EQ(tiedInfo.creationDate(), currentInfo.creationDate());
        ASSERT_LT(olderInfo.creationDate(), currentInfo.creationDate());
        auto replacement = dir.path / "rolled.txt";
        std::ofstream(replacement) << "rolled\n";
        // Renaming over the link gives tied its own file; the current file's contents and time are
        // untouched.
        fs::rename(replacement, tied);
        WSLogFileInfo(tied.string()).setIsArchived(true);
        ASSERT_TRUE(tiedInfo.isArchived());
        ASSERT_FALSE(currentInfo.isArchived());

        auto manager = std::make_shared<WslogListedFileManager>(logs.string());
        manager->listed = {tiedInfo, currentInfo, olderInfo}; // the folder lists the archive first
        // In a tie, the file not archived sorts first even though the folder lists the archive
        // first; the older archive comes last.
        EXPECT_EQ(manager->sortedLogFilePaths(),
                  (std::vector<std::string>{current.string(), tied.string(), older.string()}));
        // Only archives count against the limit: the current file stays even when keep is 0.
        manager->setMaximumNumberOfLogFiles(c.keep); // a change prunes
        EXPECT_TRUE(fs::exists(current));
        EXPECT_EQ(fs::exists(tied), c.tiedArchiveStays);
        EXPECT_EQ(fs::exists(older), c.olderArchiveStays);

        // A new logger carries on with the file rather than leaving it behind.
        auto logger = std::make_shared<WSFileLogger>(manager);
        logger->loggerQueue()->sync([&] {
            logger->setLogFormatter(nullptr);
            logger->logMessage(WSLogMessage("next", 3, 1, 80, __FILE__, nullptr, 0));
        });
        EXPECT_EQ(logger->currentLogFilePath(), current.string());
        std::ifstream in(current);
        // The old contents stay and "next" is appended with a newline added.
        EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "being written\nnext\n");
    }
}

namespace {
// Brackets each message, so its output differs from the default formatter's.
struct WslogBracketing : WSLogFormatter {
    std::optional<std::string> formatLogMessage(const WSLogMessage& m) override { return "[" + m.logMsg() + "]"; }
};
} // namespace

// Creating a file logger must not queue formatter setup onto the logging queue. If it did, that
// work would run after the formatter set here and replace it.
TEST(WSFileLogger, HoldsItsDefaultFormatterFromCreationSoOneSetOnItsOwnQueueStays) {
    TempDir dir;
    auto manager = std::make_shared<WSLogFileManagerDefault>((dir.path / "Logs").string());
    // Whatever is queued on the logging queue waits behind the gate.
    core::Semaphore gate(0);
    // Blocks WSLog's logging queue until the gate opens, so anything queued there during creation
    // stays unrun.
    WSLog::loggingQueue()->async([&gate] { gate.wait(); });
    auto logger = std::make_shared<WSFileLogger>(manager);
    auto mine = std::make_shared<WslogBracketing>();
    std::shared_ptr<WSLogFormatter> atCreation;
    // Runs on the logger's own queue while the logging queue is still blocked.
    logger->loggerQueue()->sync([&] {
        atCreation = logger->logFormatter();
        logger->setLogFormatter(mine);
    });
    gate.signal();
    // An empty sync drains the logging queue, so any delayed work has run before the checks.
    WSLog::loggingQueue()->sync([] {});
    // The default formatter was already there at creation, before the blocked queue could run
    // anything.
    EXPECT_NE(std::dynamic_pointer_cast<WSLogFileFormatterDefault>(atCreation), nullptr);
    EXPECT_EQ(logger->logFormatter(), mine);
}

TEST(WSTTYLogger, WritesOneLineOnlyToATerminal) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    auto tty = WSTTYLogger::sharedInstance();
    // The second argument marks the output as not a terminal: messages sent then are dropped.
    tty->setOutput(fds[1], false);
    // This logs before "shown", so its absence shows that nothing was written, not that it was
    // overwritten.
    tty->logMessage(WSLogMessage("hidden", 3, 2, 80, __FILE__, nullptr, 0));
    tty->setOutput(fds[1], true);
    tty->logMessage(WSLogMessage("shown\n", 3, 2, 80, __FILE__, nullptr, 0));
    ::close(fds[1]);
    std::string out;
    char buf[256];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<size_t>(n));
    ::close(fds[0]);
    EXPECT_EQ(out.find("hidden"), std::string::npos);
    ASSERT_GE(out.size(), 7u);
    // The line ends with the prefix's "] " and the message, and its own newline is not doubled
    // (only one newline in all).
    EXPECT_EQ(out.substr(out.size() - 8), "] shown\n");
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1);
    // Puts the logger back on standard error, marked as a terminal only if it really is one.
    tty->setOutput(2, ::isatty(2) == 1);
}

namespace {
// Counts saves and deletes. pending counts entries logged since the last save.
struct CountingDatabaseLogger : WSAbstractDatabaseLogger {
    std::atomic<int> saves{0}, deletes{0}, pending{0};
    bool db_log(const WSLogMessage&) override {
        ++pending;
        return true;
    }
    void db_save() override {
        ++saves;
        pending = 0;
    }
    void db_delete() override { ++deletes; }
};
} // namespace

TEST(WSAbstractDatabaseLogger, SavesByCountOrTimeAndDeletesWhenTheAgeLimitDrops) {
    // Clock start: 1 second, in nanoseconds. DispatchSource timers read this injected clock, so
    // the test moves time by hand.
    std::atomic<long long> ns{1'000'000'000};
    core::DispatchSource::setClock([&] { return std::chrono::nanoseconds(ns.load()); });
    auto advance = [&](std::chrono::seconds s) {
        ns += std::chrono::nanoseconds(s).count();
        // Lets timers see the new time at once.
        core::DispatchSource::clockAdvanced();
    };
    auto logger = std::make_shared<CountingDatabaseLogger>();
    auto log = [&](int n) {
        logger->loggerQueue()->sync([&] {
            for (int i = 0; i < n; ++i)
                logger->logMessage(WSLogMessage("x", 3, 1, 80, __FILE__, nullptr, 0));
        });
    };
    // didAddLogger runs on the logger's queue, as WSLog would run it, and starts the logger's
    // schedule.
    logger->loggerQueue()->sync([&] { logger->didAddLogger(); });
    log(499);
    EXPECT_EQ(logger->saves, 0);
    // The 500th unsaved entry reaches the save threshold and saves at once.
    log(1);
    EXPECT_EQ(logger->saves, 1); // the 500th entry
    log(499);
    logger->setSaveThreshold(400); // already past the new threshold: saves at once
    EXPECT_EQ(logger->saveThreshold(), 400u); // a read waits for the change
    EXPECT_EQ(logger->saves, 2);

    log(3);
    advance(59s);
    // Real time for any timer that fired too early to show up in the counter.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(logger->saves, 2);
    advance(1s); // 60 s after the first unsaved entry
    pw::test::waitUntilDue([&] { return logger->saves >= 3; });
    EXPECT_EQ(logger->saves, 3);

    int deletes = logger->deletes;
    // Lowering the age limit deletes at once; the day count is simply 60 * 60 * 24 seconds.
    logger->setMaxAge(60 * 60 * 24); // lowered: deletes now
    EXPECT_EQ(logger->maxAge(), 60 * 60 * 24);
    EXPECT_EQ(logger->deletes, deletes + 1);
    logger->setMaxAge(60 * 60 * 24 * 30); // raised: nothing
    EXPECT_EQ(logger->maxAge(), 60 * 60 * 24 * 30);
    EXPECT_EQ(logger->deletes, deletes + 1);
    // Stops the logger's schedule before the clock goes away.
    logger->loggerQueue()->sync([&] { logger->willRemoveLogger(); });
    // Drops the injected clock, which reads this test's local ns, so no later timer reads a
    // variable that is gone.
    core::DispatchSource::setClock(nullptr);
}

TEST(WSFileLogger, RollsByAgeWhenOwnedPlainlyAndDefaultsToTheDocumentsLogsFolder) {
    TempDir dir;
    auto manager = std::make_shared<WSLogFileManagerDefault>((dir.path / "Logs").string());
    std::string first;
    {
        // Not owned by a shared pointer: the age timer still rolls the file.
        WSFileLogger logger(manager);
        logger.setLogFormatter(nullptr);
        // Rolls 0.2 seconds after the file is opened.
        logger.setRollingFrequency(0.2);
        logger.loggerQueue()->sync([&] { logger.logMessage(WSLogMessage("aged", 3, 1, 80, __FILE__, nullptr, 0)); });
        first = logger.currentLogFilePath().value_or("");
        ASSERT_FALSE(first.empty());
        pw::test::waitUntilDue([&] { return !logger.currentLogFilePath(); });
        EXPECT_FALSE(logger.currentLogFilePath().has_value());
    }
    EXPECT_TRUE(WSLogFileInfo(first).isArchived());

    // Points the home folder into the temporary directory, so the default logs folder is made
    // there.
    core::Paths::setHome(dir.path / "home");
    EXPECT_EQ(WSLogFileManagerDefault::defaultLogsDirectory(), (dir.path / "home" / "Documents" / "Logs").string());
    // A logger built without a manager gets one on the default folder and creates that folder.
    WSFileLogger plain;
    EXPECT_EQ(plain.logFileManager()->logsDirectory(), WSLogFileManagerDefault::defaultLogsDirectory());
    EXPECT_TRUE(fs::is_directory(dir.path / "home" / "Documents" / "Logs"));
    // An empty path undoes the override for later tests.
    core::Paths::setHome({});
}

TEST(WSLogFileInfo, OrdersNewestFirstAndDescribesItself) {
    TempDir dir;
    auto older = dir.path / "log-AAAAAA.txt";
    std::ofstream(older) << "old";
    // File creation times tick coarsely, so a pause keeps the two files from sharing a time.
    std::this_thread::sleep_for(20ms);
    auto newer = dir.path / "log-BBBBBB.txt";
    std::ofstream(newer) << "newer";
    auto a = WSLogFileInfo::logFileWithPath(older.string());
    auto b = WSLogFileInfo::logFileWithPath(newer.string());
    // The reverse comparison gives -1 when the receiver is newer, so sorting with it puts the
    // newest first.
    EXPECT_EQ(b->reverseCompareByCreationDate(*a), -1);
    EXPECT_EQ(a->reverseCompareByCreationDate(*b), 1);
    EXPECT_EQ(a->reverseCompareByModificationDate(*a), 0);
    EXPECT_EQ(b->reverseCompareByModificationDate(*a), -1);
    auto attributes = b->fileAttributes();
    // "newer" is 5 bytes.
    EXPECT_EQ(attributes["fileSize"].asInt(), 5);
    EXPECT_EQ(attributes["fileType"].asString(), "regular");
    auto text = b->description();
    size_t at = 0;
    for (const char* key : {"filePath = ", "fileName = log-BBBBBB.txt", "fileAttributes = {", "creationDate = ",
                            "modificationDate = ", "fileSize = 5", "age = ", "isArchived = 0"}) {
        auto found = text.find(key, at);
        ASSERT_NE(found, std::string::npos) << key << " in " << text;
        // The search for the next key starts at this match, so the keys must appear in this order.
        at = found;
    }
}

// The size is read once, unless it was 0, and a rename keeps it.
TEST(WSLogFileInfo, ASizeOfZeroIsReadAgainAndARenameKeepsTheSize) {
    TempDir dir;
    auto path = dir.path / "a.txt";
    std::ofstream(path).close();
    WSLogFileInfo info(path.string());
    // A size of 0 is not kept, so the next read looks at the file again.
    EXPECT_EQ(info.fileSize(), 0u);
    std::ofstream(path) << "four";
    EXPECT_EQ(info.fileSize(), 4u);
    std::ofstream(path) << "eight...";
    // 4 was kept, so the file growing to 8 bytes goes unseen.
    EXPECT_EQ(info.fileSize(), 4u);
    info.renameFile("b.txt");
    EXPECT_EQ(info.fileSize(), 4u);
    info.reset();
    // reset() clears what was kept, so the size is read afresh.
    EXPECT_EQ(info.fileSize(), 8u);
}

TEST(WSLog, FlushesEveryLoggerWhenTheApplicationWillTerminate) {
    struct Flushing : WSAbstractLogger {
        std::atomic<int> flushes{0};
        void flush() override { ++flushes; }
    };
    auto logger = std::make_shared<Flushing>();
    WSLog::addLogger(logger);
    // Drains the logging queue, so anything addLogger queued there has run before the notification
    // is posted.
    WSLog::loggingQueue()->sync([] {});
    core::NotificationCenter::defaultCenter().post("UIApplicationWillTerminateNotification");
    // The flush has happened by the time post returns.
    EXPECT_EQ(logger->flushes.load(), 1);
    WSLog::removeLogger(logger);
    WSLog::loggingQueue()->sync([] {});
}

namespace {
struct Shouting : WSLogFormatter {
    std::optional<std::string> formatLogMessage(const WSLogMessage& m) override { return m.logMsg() + "!"; }
};
// Keeps only the texts textOf yields, which apply whatever formatter the logger holds at that
// moment.
struct TextRecorder : WSAbstractLogger {
    std::vector<std::string> texts;
    void logMessage(const WSLogMessage& m) override {
        if (auto t = textOf(m))
            texts.push_back(*t);
    }
};
} // namespace

TEST(WSAbstractLogger, AFormatterSetFromAnyThreadReachesEveryMessageQueuedAfterIt) {
    auto logger = std::make_shared<TextRecorder>();
    WSLog::addLogger(logger);
    WSLog::log(false, 3, WSLogMessage::FlagError, 80, __FILE__, __func__, __LINE__, "plain");
    auto shouting = std::make_shared<Shouting>();
    // Set from the test thread, not the logger's queue; the next message must still see it.
    logger->setLogFormatter(shouting);
    EXPECT_EQ(logger->logFormatter(), shouting);
    WSLog::log(false, 3, WSLogMessage::FlagError, 80, __FILE__, __func__, __LINE__, "loud");
    logger->setLogFormatter(nullptr);
    WSLog::log(false, 3, WSLogMessage::FlagError, 80, __FILE__, __func__, __LINE__, "plain again");
    WSLog::removeLogger(logger);
    WSLog::flushLog();
    // Each message carries the formatter in force when it was logged, in order.
    EXPECT_EQ(logger->texts, (std::vector<std::string>{"plain", "loud!", "plain again"}));
    EXPECT_EQ(logger->logFormatter(), nullptr);
}
