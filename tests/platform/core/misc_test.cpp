/*
 * Checks several core utilities, one per test: the heap policy's huge-page choices and its reuse
 * of freed memory, digests against fixed vectors, the shape and uniqueness of generated UUIDs, log
 * filtering through a sink, the replaceable shared clock, thread-name truncation, and date
 * formatting and parsing in fixed zones and locales. The log sink and level and the shared clock
 * are process-wide, so their tests put them back before returning. The memory-reuse check runs in
 * a child process and is judged only by its exit code.
 */
#include "platform/core/Clock.h"
#include "platform/core/Sanitizers.h"
#include "platform/core/DateFormatter.h"
#include "platform/core/HeapPolicy.h"
#include "platform/core/Digest.h"
#include "platform/core/Log.h"
#include "platform/core/ManualClock.h"
#include "platform/core/Thread.h"
#include "platform/core/Uuid.h"
#include "support/Patience.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sys/resource.h>
#include <set>

using namespace pw::core;

TEST(HeapPolicy, RoomForLargeBuffersIsSetAsideKeepingWhatIsWritten) {
    // A null pointer and a 4 KB stack buffer are both refused for huge pages, whatever the size
    // given.
    EXPECT_FALSE(pw::core::HeapPolicy::preferHugePages(nullptr, 64u << 20));
    char small[4096];
    EXPECT_FALSE(pw::core::HeapPolicy::preferHugePages(small, sizeof small));
    // One small size and one of 16 << 20 = 16,777,216 bytes, so both the small and the large path
    // must keep the text and reach the requested capacity.
    for (size_t room : {size_t(100), size_t(16) << 20}) {
        std::string text = "kept";
        pw::core::HeapPolicy::reserveWithHugePages(text, room);
        EXPECT_GE(text.capacity(), room);
        EXPECT_EQ(text, "kept");
        const auto capacity = text.capacity();
        pw::core::HeapPolicy::reserveWithHugePages(text, 10); // never shrinks
        EXPECT_EQ(text.capacity(), capacity);
    }
}

// A page's drawing at a tablet's size (3 MB) drawn, freed and drawn again
// under the app's heap policy; exits with 0 when the second took the memory
// the first left (writing it faulted few pages in afresh: 768 would be 4 KB
// pages), 1 when it did not.
[[noreturn]] static void drawAPageTwiceUnderTheHeapPolicy() {
    // Exit code 2 marks a policy that could not be set, apart from the fault verdict; the test
    // expects 0, so any other code fails it.
    if (!pw::core::HeapPolicy::retainFreedMemory())
        std::_Exit(2);
    constexpr size_t kBlock = 768 * 1024 * 4;
    auto drawOnce = [] {
        auto* pixels = static_cast<char*>(std::malloc(kBlock));
        if (!pixels)
            std::_Exit(3);
        std::memset(pixels, 0x5a, kBlock);
        // The empty asm takes the pointer as an input and clobbers memory, so the compiler cannot
        // drop the memset, or the malloc and free around it, as dead stores.
        asm volatile("" : : "r"(pixels) : "memory");
        std::free(pixels);
    };
    drawOnce();
    rusage before{}, after{};
    // RUSAGE_THREAD counts only this thread's minor faults, so other threads in the child cannot
    // add to the figure.
    getrusage(RUSAGE_THREAD, &before);
    drawOnce();
    getrusage(RUSAGE_THREAD, &after);
    const long faults = after.ru_minflt - before.ru_minflt;
    std::fprintf(stderr, "%ld pages faulted in again, of 768\n", faults);
    // 32 of the 768 pages, about 4%, is the most that may be faulted in again and still count as
    // reuse.
    std::_Exit(faults < 32 ? 0 : 1);
}

// In a process of its own, as the app sets its policy before its first large
// block (one freed before would have raised the C library's own size for the
// blocks it maps). The sanitizers' builds have allocators of their own.
TEST(HeapPolicy, ABlockOfAPagesDrawingFreedIsTakenAgainWithoutFaults) {
#if defined(PW_ADDRESS_SANITIZER) || defined(PW_THREAD_SANITIZER)
    GTEST_SKIP() << "the sanitizer's allocator";
#endif
    // The threadsafe style re-executes the test binary and runs only this statement in the child,
    // so the policy is set in a fresh process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(drawAPageTwiceUnderTheHeapPolicy(), ::testing::ExitedWithCode(0), "");
}

TEST(Digest, KnownVectors) {
    EXPECT_EQ(Digest::md5Hex(std::string_view("")), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(Digest::md5Hex(std::string_view("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Digest::sha1Hex(std::string_view("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
    auto raw = Digest::md5(asByteView("abc"));
    EXPECT_EQ(raw[0], 0x90);
    // The raw digest turned to hex must match the hex function, so both paths share one byte
    // order.
    EXPECT_EQ(Digest::hex(raw), Digest::md5Hex(std::string_view("abc")));
}

TEST(Uuid, RandomVersionFourText) {
    // Uppercase hex in 8-4-4-4-12 groups, version nibble 4, and variant nibble 8, 9, A or B.
    const std::regex shape("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto u = Uuid::generate();
        EXPECT_TRUE(std::regex_match(u, shape)) << u;
        seen.insert(u);
    }
    EXPECT_EQ(seen.size(), 100u);
    // Passing false gives lowercase text, so no uppercase letter may appear.
    auto lower = Uuid::generate(false);
    EXPECT_EQ(lower.find_first_of("ABCDEF"), std::string::npos);
}

TEST(Log, LevelFiltersAndSinkCatchesLines) {
    std::vector<std::string> lines;
    auto previous = Log::level();
    Log::setSink([&](LogLevel level, std::string_view msg) {
        lines.push_back(std::to_string(int(level)) + ":" + std::string(msg));
    });
    Log::setLevel(LogLevel::Warning);
    Log::info("dropped %d", 1);
    Log::warning("kept %s %d", "w", 2);
    // The sink gets the whole message: the expected 302 characters are one level digit, the colon
    // and all 300 x's.
    Log::error("%s", std::string(300, 'x').c_str()); // longer than any small buffer
    Log::setLevel(LogLevel::Silent);
    Log::error("silenced");
    // The sink and level are shared by the whole process, so both are reset before any assertion
    // can end the test early.
    Log::setSink(nullptr);
    Log::setLevel(previous);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "2:kept w 2");
    EXPECT_EQ(lines[1].size(), 302u);
}

TEST(Clock, SharedClockCanBeReplacedAndRestored) {
    auto manual = std::make_shared<ManualClock>(100.0, 5.0);
    Clock::setShared(manual);
    EXPECT_DOUBLE_EQ(Clock::shared().now(), 100.0);
    // Advancing moves the wall clock and the monotonic reading together: 100 and 5 become 102.5
    // and 7.5.
    manual->advance(2.5);
    EXPECT_DOUBLE_EQ(Clock::shared().now(), 102.5);
    EXPECT_DOUBLE_EQ(Clock::shared().monotonic(), 7.5);
    Clock::setShared(nullptr);
    EXPECT_FALSE(Clock::shared().isManual());
    EXPECT_GT(Clock::shared().now(), 1.6e9);
}

TEST(Thread, DetachedThreadIsNamed) {
    std::string name;
    std::atomic<bool> done{false};
    Thread::detach(
        [&] {
            name = Thread::currentName();
            done = true;
        },
        "a-rather-long-thread-name");
    ASSERT_TRUE(pw::test::waitUntilDue([&] { return done.load(); }));
    // The 25-character name is cut to its first 15 characters, the most a thread name keeps on
    // Linux.
    EXPECT_EQ(name, "a-rather-long-t");
}

TEST(DateFormatter, FixedZoneFormatsAndParsesBack) {
    // 2012-05-03 15:07:09 UTC
    const double t = 1336057629.0;
    DateFormatter plain("yyyy-MM-dd HH:mm", "en_US_POSIX", "GMT");
    EXPECT_EQ(plain.format(t), "2012-05-03 15:07");
    DateFormatter http("EEE, dd MMM yyyy HH:mm:ss 'GMT'", "en_US", "GMT");
    EXPECT_EQ(http.format(t), "Thu, 03 May 2012 15:07:09 GMT");
    EXPECT_EQ(http.parse("Thu, 03 May 2012 15:07:09 GMT"), t);
    EXPECT_FALSE(http.parse("Thu, 03 May 2012").has_value());
    EXPECT_FALSE(http.parse("not a date").has_value());

    DateFormatter chinese("yyyy-MM-dd aaah:mm:ss", "zh_CN", "GMT");
    // The marker symbols are set explicitly, so 'aaa' with the 12-hour 'h' gives a fixed text:
    // 15:07 becomes 3:07 with the afternoon symbol.
    chinese.setAmPmSymbols("上午", "下午");
    EXPECT_EQ(chinese.format(t), "2012-05-03 下午3:07:09");
    // Twelve hours earlier keeps the same date and switches to the morning symbol.
    EXPECT_EQ(chinese.format(t - 12 * 3600), "2012-05-03 上午3:07:09");

    DateFormatter shanghai("HH:mm", "en_US_POSIX", "Asia/Shanghai");
    // Shanghai runs eight hours ahead of GMT, so 15:07 becomes 23:07.
    EXPECT_EQ(shanghai.format(t), "23:07");
}
