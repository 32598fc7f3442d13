/*
 * Checks the reader's pure decision and layout helpers against fixed tables: the action a tap
 * takes for a page-state bit set and zone, the centre tap zone, where a stored position row
 * restores to, how an open position becomes an engine step, when autorotation is allowed,
 * full-screen frames, which view each turn type picks, the percent label and purchase answer
 * parsing. Each table-driven test runs its cases through one helper and prints the inputs on
 * failure, so the failing row is named.
 */
#include "reader/ReaderLogic.h"

#include <gtest/gtest.h>

namespace pw {
namespace {

// With no state bits the zone decides between the menu and a page turn; once any menu or scroll
// bit is set, both zones give the same action in every row here.
TEST(ReaderTap, EachStateAndZoneHasOneAction) {
    struct Case {
        int state;
        bool centre;
        TapAction action;
    };
    const Case cases[] = {
        {0, true, TapAction::ShowReadPageMenu},
        {0, false, TapAction::TurnPage},
        {PageStateMainMenu, true, TapAction::CloseReadPageMenu},
        {PageStateMainMenu, false, TapAction::CloseReadPageMenu},
        {PageStateMainMenu | PageStateColour, false, TapAction::CloseReadPageMenu},
        {PageStateSlider | PageStatePercentJump, true, TapAction::HideSliderMenu},
        {PageStateSlider, false, TapAction::HideSliderMenu},
        {PageStateDownloadSubMenu, false, TapAction::HideBottomSubMenu},
        {PageStateBookmarkSubMenu, true, TapAction::HideBottomSubMenu},
        {PageStateColour | PageStateFontColourPick, false, TapAction::CloseReadPageMenu},
        {PageStateColour | PageStateBackgroundColourPick, true, TapAction::CloseReadPageMenu},
        // Scrolling only stops; the tap never turns a page or opens the menu.
        {PageStateAutoScroll, true, TapAction::ExitAutoScroll},
        {PageStateAutoScroll, false, TapAction::ExitAutoScroll},
        // The first matching rule wins.
        {PageStateSlider | PageStateAutoScroll, false, TapAction::HideSliderMenu},
        {PageStateMainMenu | PageStateSlider, false, TapAction::CloseReadPageMenu},
        // A bit no rule knows lets the page turn.
        {0x4, true, TapAction::TurnPage},
    };
    // The streamed state and zone identify which table row failed, since EXPECT_EQ alone shows
    // only the two actions.
    for (const auto& c : cases)
        EXPECT_EQ(tapActionFor(c.state, c.centre), c.action) << "state " << c.state << " centre " << c.centre;
}

TEST(ReaderTap, CentreIsTheMiddleQuarter) {
    // The centre is a quarter of each side, centred: width 320/4 = 80 at x (320-80)/2 = 120,
    // height 460/4 = 115 at y 20 + (460-115)/2 = 192.5.
    const gfx::Rect centre = readerCentreRect({0, 20, 320, 460});
    EXPECT_EQ(centre, gfx::Rect(120, 20 + 172.5, 80, 115));
}

// The restored place is the first stored entry minus one, so 120 gives 119; a first entry of 0 or
// -1 gives -1, the first page.
TEST(ReaderPosition, StoredPlacesPerFormat) {
    using Info = std::optional<std::vector<int64_t>>;
    struct Case {
        int format;
        Info stored;
        std::optional<int64_t> asked;
    };
    // Formats 1, 2 and 3 each need a minimum row length (four entries for format 1, six for
    // formats 2 and 3), while formats 0 and 7 give no position at all.
    const Case cases[] = {
        {1, std::vector<int64_t>{120, 1, 2, 3}, 119},
        {1, std::vector<int64_t>{0, 1, 2, 3}, -1},
        {1, std::vector<int64_t>{120, 1, 2}, -1}, // too short: first page
        {1, std::nullopt, -1},
        {2, std::vector<int64_t>{-1, 0, 0, 0, 0, 0}, -1}, // -1 is not lowered to -2
        {2, std::vector<int64_t>{0, 0, 0, 0, 0, 0}, -1},
        {2, std::vector<int64_t>{57, 0, 0, 0, 0, 0}, 56},
        {2, std::vector<int64_t>{57, 0, 0, 0, 0}, -1}, // needs more than five entries
        {3, std::vector<int64_t>{-1, 0, 0, 0, 0, 0, 0}, -1},
        {3, std::vector<int64_t>{4000, 0, 0, 0, 0, 0}, 3999},
        {3, std::nullopt, -1},
        {0, std::vector<int64_t>{5, 0, 0, 0, 0, 0}, std::nullopt},
        {7, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(restoredPosition(c.format, c.stored), c.asked) << "format " << c.format;
}

// A book read by chapters keeps its stored start for the stored chapter
// only: opened at another (the stored one could not be read), the first page.
TEST(ReaderPosition, StoredStartBelongsToItsChapter) {
    // Position2, LastReadTime, LastReadChapter, ReadPercent, Position, BookName.
    auto row = [](int64_t start, int64_t chapter) {
        // The chapter sits at index 4 and the start at index 0, the same slots the per-format test
        // reads.
        return std::optional<std::vector<int64_t>>{{start, 1, 0, 0, chapter, 0}};
    };
    struct Case {
        int format;
        std::optional<std::vector<int64_t>> stored;
        int64_t opened;
        std::optional<int64_t> asked;
    };
    // Formats 4 and 2 restore 119 only when the opened chapter equals the stored one, while format
    // 3 restores it even though 8192 differs from the opened 0.
    const Case cases[] = {
        {4, row(120, 5), 5, 119}, {4, row(120, 5), 6, -1}, {2, row(120, 4096), 0, -1}, {2, row(120, 4096), 4096, 119},
        {4, row(-1, -1), 0, -1},  {3, row(120, 8192), 0, 119}, // a TXT chunk is found by its own offset
    };
    for (const auto& c : cases)
        EXPECT_EQ(restoredPosition(c.format, c.stored, c.opened), c.asked) << "format " << c.format << " " << c.opened;
}

// An empty step means no engine call; the last-page step carries the page count 50, the first page
// becomes position -1, and any other value passes through as a position.
TEST(ReaderPosition, OpenPositionsMapToEngineCalls) {
    EXPECT_EQ(positionStepFor(kPositionNone, 50), PositionStep{});
    EXPECT_EQ(positionStepFor(kPositionLastPage, 50), (PositionStep{PositionKind::LastPage, 50}));
    EXPECT_EQ(positionStepFor(kPositionFirstPage, 50), (PositionStep{PositionKind::FromPosition, -1}));
    EXPECT_EQ(positionStepFor(17, 50), (PositionStep{PositionKind::FromPosition, 17}));
}

TEST(ReaderRotation, LockAndUpsideDownAreRefused) {
    struct Case {
        int orientation;
        bool lock, support, allowed;
    };
    // With support on, orientations 1, 3 and 4 rotate unless locked; with support off only 1 does,
    // and 2 is refused in every row.
    const Case cases[] = {
        {1, false, true, true},   {3, false, true, true},   {4, false, true, true},  {2, false, true, false},
        {1, true, true, false},   {3, true, true, false},   {1, false, false, true}, {3, false, false, false},
        {2, false, false, false}, {4, false, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(readerShouldAutorotate(c.orientation, c.lock, c.support), c.allowed)
            << c.orientation << c.lock << c.support;
}

TEST(ReaderLayout, FullScreenFrames) {
    const gfx::Size portrait{320, 480};
    EXPECT_EQ(readerScreenSize(portrait, 1), portrait);
    EXPECT_EQ(readerScreenSize(portrait, 2), portrait);
    // Only orientation 3 swaps width and height here; 1 and 2 keep the portrait size.
    EXPECT_EQ(readerScreenSize(portrait, 3), (gfx::Size{480, 320}));
    EXPECT_EQ(readerViewFrame(true, portrait), gfx::Rect(0, 0, 320, 480));
    // Outside full screen the view starts below a 20-point top strip, so 480 - 20 = 460 tall.
    EXPECT_EQ(readerViewFrame(false, portrait), gfx::Rect(0, 20, 320, 460));
    EXPECT_EQ(readerTopMenuFrame(true, 320), gfx::Rect(0, 20, 320, 44));
    EXPECT_EQ(readerTopMenuFrame(false, 480), gfx::Rect(0, 0, 480, 44));
    // The shadow is a 5-point strip directly under the menu: 20 + 44 = 64.
    EXPECT_EQ(readerTopMenuShadowFrame(gfx::Rect(0, 20, 320, 44)), gfx::Rect(0, 64, 320, 5));
    // The status line takes the bottom 15 points of the frame: 460 - 15 = 445.
    EXPECT_EQ(readerStatusLineFrame(gfx::Rect(0, 0, 320, 460)), gfx::Rect(0, 445, 320, 15));
}

TEST(ReaderLayout, TurnTypesPickTheirViews) {
    // Types 0 to 6 each pick their own view; anything outside that range, negative included, falls
    // back to Plain.
    const std::pair<int, TurnViewKind> cases[] = {
        {0, TurnViewKind::Plain},          {1, TurnViewKind::Curl},         {2, TurnViewKind::DragHorizontal},
        {3, TurnViewKind::SwipHorizontal}, {4, TurnViewKind::DragVertical}, {5, TurnViewKind::SwipVertical},
        {6, TurnViewKind::AutoScroll},     {9, TurnViewKind::Plain},        {-3, TurnViewKind::Plain},
    };
    for (const auto& [type, kind] : cases)
        EXPECT_EQ(turnViewKindFor(type), kind) << type;
}

TEST(ReaderStatus, PercentText) {
    // One decimal place is always shown, with 12.345 printed as 12.3.
    EXPECT_EQ(readerPercentText(0), "0.0%");
    EXPECT_EQ(readerPercentText(12.345), "12.3%");
    EXPECT_EQ(readerPercentText(100), "100.0%");
}

TEST(ReaderPurchase, AnswersParse) {
    EXPECT_EQ(parsePurchaseResult("1234"), (PurchaseAnswer{1234, std::nullopt}));
    EXPECT_EQ(parsePurchaseResult("1234,77"), (PurchaseAnswer{1234, 77}));
    // An answer is one number, or two numbers joined by a single comma; empty fields, extra fields
    // and non-numeric text all yield nullopt.
    for (std::string_view bad : {"", "1,2,3", "abc", "12,x", ",5", "5,"})
        EXPECT_EQ(parsePurchaseResult(bad), std::nullopt) << bad;
}

} // namespace
} // namespace pw
