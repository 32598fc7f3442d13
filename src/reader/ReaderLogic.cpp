/*
 * Decides the reader screen's behaviour without any view. It covers what a tap does in a menu
 * state, which page the engine is asked for after new text or on reopening, where the screen's
 * frames sit, which turn view a setting builds, and how percent and purchase answers become text
 * or values. The functions keep no state, so they may be called in any order.
 */
#include "reader/ReaderLogic.h"

#include "reading/local/LocalBook.h"

#include <charconv>
#include <cstdio>

namespace pw {

gfx::Rect readerCentreRect(const gfx::Rect& frame) {
    // Insets each side by 3/8 of the frame, leaving the middle quarter: a 320x480 frame at the
    // origin gives (120, 180, 80, 120).
    const double dx = frame.width() * 3 / 8;
    const double dy = frame.height() * 3 / 8;
    return {frame.x() + dx, frame.y() + dy, frame.width() - 2 * dx, frame.height() - 2 * dy};
}

TapAction tapActionFor(int pageState, bool inCentre) {
    // The tap position matters only when no bit is set. Otherwise the first matching bit below
    // wins, so main menu plus slider (0x3) closes the menu, and an untested bit alone, such as
    // PageStatePercentJump, turns the page.
    if (pageState == 0)
        return inCentre ? TapAction::ShowReadPageMenu : TapAction::TurnPage;
    if (pageState & PageStateMainMenu)
        return TapAction::CloseReadPageMenu;
    if (pageState & PageStateSlider)
        return TapAction::HideSliderMenu;
    if (pageState & (PageStateDownloadSubMenu | PageStateBookmarkSubMenu))
        return TapAction::HideBottomSubMenu;
    if (pageState & PageStateColour)
        return TapAction::CloseReadPageMenu;
    if (pageState & PageStateAutoScroll)
        return TapAction::ExitAutoScroll;
    return TapAction::TurnPage;
}

PositionStep positionStepFor(int64_t position, int64_t textLength) {
    if (position == kPositionNone)
        return {};
    // The last-page sentinel becomes a request that ends at the new text's length.
    if (position == kPositionLastPage)
        return {PositionKind::LastPage, textLength};
    return {PositionKind::FromPosition, position};
}

std::optional<int64_t> restoredPosition(int bookFormat, const std::optional<std::vector<int64_t>>& stored) {
    switch (bookFormat) {
    // Format 1 needs at least 4 stored entries, and UMD, TXT and EPUB need at least 6. With enough
    // entries a stored 120 asks for 119; otherwise the first page is asked for.
    case 1:
        if (stored && stored->size() >= 4)
            return (*stored)[0] - 1;
        return kPositionFirstPage;
    case LocalBook::kUmd:
    case LocalBook::kTxt:
    case LocalBook::kEpub:
        if (stored && stored->size() > 5)
            return (*stored)[0] == -1 ? -1 : (*stored)[0] - 1;
        return kPositionFirstPage;
    default:
        return std::nullopt;
    }
}

std::optional<int64_t> restoredPosition(int bookFormat, const std::optional<std::vector<int64_t>>& stored,
                                        int64_t openedChapter) {
    // Only a nonnegative entry 4 is compared, so a negative one there keeps the usual restore.
    if (LocalBook::hasChapters(bookFormat) && stored && stored->size() > 5 && (*stored)[4] >= 0 &&
        (*stored)[4] != openedChapter)
        return kPositionFirstPage;
    return restoredPosition(bookFormat, stored);
}

bool readerShouldAutorotate(int orientation, bool rotateLock, bool supportRotate) {
    // The lock wins over every orientation; without rotate support only orientation 1 turns.
    if (rotateLock)
        return false;
    if (supportRotate)
        return orientation == 1 || orientation == 3 || orientation == 4;
    return orientation == 1;
}

gfx::Size readerScreenSize(gfx::Size portraitScreen, int orientation) {
    if (orientation == 1 || orientation == 2)
        return portraitScreen;
    // Orientations other than 1 and 2 swap the sides, so 320x480 becomes 480x320.
    return {portraitScreen.height, portraitScreen.width};
}

gfx::Rect readerViewFrame(bool fullScreen, gfx::Size screen) {
    if (fullScreen)
        return {0, 0, screen.width, screen.height};
    return {0, 20, screen.width, screen.height - 20};
}

gfx::Rect readerTopMenuFrame(bool fullScreen, double viewWidth) {
    // The full-screen view starts at 0 rather than 20, so there the 44-high menu is placed at 20.
    return {0, fullScreen ? 20.0 : 0.0, viewWidth, 44};
}

gfx::Rect readerTopMenuShadowFrame(const gfx::Rect& topMenu) {
    return {0, topMenu.y() + 44, topMenu.width(), 5};
}

gfx::Rect readerStatusLineFrame(const gfx::Rect& viewBounds) {
    return {0, viewBounds.height() - 15, viewBounds.width(), 15};
}

TurnViewKind turnViewKindFor(int pageTurningType) {
    switch (pageTurningType) {
    case 1:
        return TurnViewKind::Curl;
    case 2:
        return TurnViewKind::DragHorizontal;
    case 3:
        return TurnViewKind::SwipHorizontal;
    case 4:
        return TurnViewKind::DragVertical;
    case 5:
        return TurnViewKind::SwipVertical;
    case 6:
        return TurnViewKind::AutoScroll;
    default:
        return TurnViewKind::Plain;
    }
}

std::string readerPercentText(double percent) {
    char buf[32];
    // Prints one decimal, rounded by printf, so 42.06 gives "42.1%"; the 32-byte buffer truncates
    // rather than overflows.
    std::snprintf(buf, sizeof buf, "%.1f%%", percent);
    return buf;
}

namespace {
// Accepts only a whole base-10 integer. from_chars rejects a leading '+' or space, trailing text
// such as "12a" fails the end check, and an out-of-range value fails on ec.
std::optional<int64_t> parseLong(std::string_view s) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size())
        return std::nullopt;
    return v;
}
} // namespace

// "123" gives book 123 with no chapter and "123,45" gives book 123, chapter 45. "1,2,3", "123,"
// and ",45" give nullopt, since each part must parse.
std::optional<PurchaseAnswer> parsePurchaseResult(std::string_view text) {
    if (text.empty())
        return std::nullopt;
    const auto comma = text.find(',');
    if (comma == std::string_view::npos) {
        auto book = parseLong(text);
        if (!book)
            return std::nullopt;
        return PurchaseAnswer{*book, std::nullopt};
    }
    const auto rest = text.substr(comma + 1);
    if (rest.find(',') != std::string_view::npos)
        return std::nullopt;
    auto book = parseLong(text.substr(0, comma));
    auto chapter = parseLong(rest);
    if (!book || !chapter)
        return std::nullopt;
    return PurchaseAnswer{*book, *chapter};
}

std::u16string chapterText(std::u16string_view title, std::u16string_view text) {
    std::u16string out;
    out.reserve(title.size() + 2 + text.size());
    out.append(title);
    out.append(u"\n\n");
    out.append(text);
    return out;
}

} // namespace pw
