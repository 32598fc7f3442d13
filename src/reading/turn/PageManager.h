#pragma once

// The paging controller of one open book. The reader screen hands it the text to
// page (a site chapter, a UMD chapter or a TXT chunk), the reading configuration,
// a page view and itself as delegate, and forwards taps and pans to it. The
// manager keeps the current page, caches its two neighbours and lays them out
// ahead on a preload thread, drives the page view for the configured turn type,
// asks the delegate for the neighbouring text when a turn runs off the end, writes
// the reading position to the book table after every turn, and computes read
// percentages, percent jumps and bookmarks. It also carries the reading settings
// that change the layout while reading, the dimming overlay and the automatic
// scroll.
//
// Order of set-up expected of the reader: create; set title, chapter id, delegate,
// book format, data, book id, file path, total lengths, txtLoadAll and the
// configuration; store the canvas size in the configuration and call
// setupPageConfig; set the page view for the stored turn type; apply the stored
// brightness; then getPageFromPosition (stored position - 1) or getPageToPosition
// (text length for the last page); afterwards forward gestures. Before a pan
// begins the reader asks isFirstPageOrLastPage(point, true) and starts no turn on
// yes. Main thread only; preloads run on their own threads and touch only the
// cache, a copy of the configuration and the text they were given. The main
// thread never decodes a picture: a page it lays out shows the room of the
// pictures it lacks, which are decoded on the queue of reads, and the page is
// laid out again (the same page) when they are in.

#include "foundation/config/RZConfig.h"
#include "platform/core/Operation.h"
#include "platform/core/Timer.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageContent.h"
#include "reading/page/PageTypesetter.h"
#include "reading/page/TextPages.h"
#include "reading/turn/BaseView.h"
#include "reading/turn/PageCache.h"
#include "reading/turn/PageManagerDelegate.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw {

// How a page is reached; the values are the stored ones.
enum class BookFormat : int { Site = 1, Umd = 2, Txt = 3, Epub = 4 };

// Positions the reader passes for a page: the first page, the last page, or no
// page at all (after a seam the manager positions itself).
enum ReadingPositionSentinel : int64_t {
    kReadingPositionFirstPage = -1,
    kReadingPositionLastPage = -100,
    kReadingPositionNone = -1000
};

// Turn types; 6 is a running mode and never stored.
enum PageTurningType : int {
    kTurnNone = 0,
    kTurnCurl = 1,
    kTurnDragHorizontal = 2,
    kTurnSwipeHorizontal = 3,
    kTurnDragVertical = 4,
    kTurnSwipeVertical = 5,
    kTurnAutoScroll = 6
};

class PageManager {
public:
    // The tag of the dimming overlay inside the page view.
    static constexpr int kDimmingViewTag = 50000;
    static constexpr double kAutoScrollRestingTop = 3000.0;

    using TypesetterFactory = std::function<std::unique_ptr<PageTypesetter>()>;
    // Runs a preload job; a detached thread unless replaced (tests hold jobs back).
    using PreloadLauncher = std::function<void(std::function<void()>)>;

    // Pango line breaking unless another typesetter is given (one per layout
    // engine: the main thread's and each preload's).
    explicit PageManager(TypesetterFactory typesetters = {});
    ~PageManager();
    PageManager(const PageManager&) = delete;
    PageManager& operator=(const PageManager&) = delete;

    // --- set-up and state ---
    const std::shared_ptr<RZConfig>& rzConfig() const { return m_rzConfig; }
    void setRzConfig(std::shared_ptr<RZConfig> config) { m_rzConfig = std::move(config); }
    const std::u16string& data() const { return *m_data; }
    // A new text to page; no page is laid out (ask for one, or let a seam turn on).
    // `marks` are the text's bold and italic runs and its pictures (an EPUB
    // chapter's: a pointer aliasing the chapter's own marks keeps the chapter
    // alive as long as a layout reads them); a plain text has none and is
    // paged as it always was.
    void setData(std::u16string text, std::shared_ptr<const TextMarks> marks = nullptr);
    // The marks of the text being paged; null for a plain text.
    const std::shared_ptr<const PageMarks>& marks() const { return m_marks; }
    const std::string& title() const { return m_title; }
    void setTitle(std::string t) { m_title = std::move(t); }
    const std::shared_ptr<BaseView>& pageView() const { return m_pageView; }
    void setPageView(std::shared_ptr<BaseView> view) { m_pageView = std::move(view); }
    const std::weak_ptr<PageManagerDelegate>& delegate() const { return m_delegate; }
    void setDelegate(std::weak_ptr<PageManagerDelegate> d) { m_delegate = std::move(d); }
    int64_t bookId() const { return m_bookId; }
    void setBookId(int64_t id) { m_bookId = id; }
    int64_t chapterId() const { return m_chapterId; }
    void setChapterId(int64_t id) { m_chapterId = id; }
    BookFormat bookFormat() const { return m_bookFormat; }
    void setBookFormat(BookFormat f) { m_bookFormat = f; }
    const std::string& filePath() const { return m_filePath; }
    void setFilePath(std::string p) { m_filePath = std::move(p); }
    int64_t umdContentTotalLength() const { return m_umdContentTotalLength; }
    void setUmdContentTotalLength(int64_t n) { m_umdContentTotalLength = n; }
    int64_t txtContentTotalLength() const { return m_txtContentTotalLength; }
    void setTxtContentTotalLength(int64_t n) { m_txtContentTotalLength = n; }
    bool txtLoadAll() const { return m_txtLoadAll; }
    void setTxtLoadAll(bool v) { m_txtLoadAll = v; }
    // An EPUB book's share of each chapter (spine item) by chapter id: the
    // percent rises with them through the book, and a percent jump asks the
    // delegate for the offset of the whole book in these units.
    const std::vector<int64_t>& chapterWeights() const { return m_chapterWeights; }
    void setChapterWeights(std::vector<int64_t> weights);
    // The text is its chapter's first pages only (an EPUB chapter of
    // thousands of pictures, whose rest comes later): where in the chapter
    // its pages stand is not known yet, so they hold the percent at the
    // chapter's start rather than run it ahead to the chapter's end.
    void setTextContinues(bool continues) { m_textContinues = continues; }
    // The layout pages are laid out in now: a new one after each change of
    // font, size, spacing, colours or canvas, never one another manager had.
    uint64_t layout() const { return m_layout; }
    // Finds a text's pages (TextPages) off the main thread, as this manager
    // lays them out now; none before it has a configuration.
    TextPaging textPaging() const;
    // The pages of the text just set, found ahead (TextPages): its last page
    // going back is theirs, and a turn back from one of them shows the one
    // before it, so that a chapter entered going back shows the pages going
    // forward shows, each line once. Pages of another layout, or that do not
    // fit the text, are not taken; the next text, or layout, lets them go.
    // Without them, the pages shown going forward from the text's first
    // page are kept as they are shown, and a turn back shows them too (also
    // a turn back into the text just left for this one, set again); a
    // chapter entered by a turn back across a seam is paged here (see
    // awaitsPages). A TXT book's chunks are not: each goes on where the one
    // before it stopped.
    void setTextPages(TextPages pages);
    // A turn back into a chapter of more than limits::kPagesPagedAtOnce
    // pages waits while the chapter is paged off the main thread: no turn is
    // made meanwhile, and its last page shows when its pages are found (the
    // delegate is told, awaitsPages). A new text, or a page asked for
    // elsewhere, ends the wait.
    bool awaitsPages() const { return m_pagesAwaited; }
    void setPreloadLauncher(PreloadLauncher launcher) { m_launchPreload = std::move(launcher); }
    // Runs the paging of a chapter a turn back waits for (awaitsPages); the
    // queue of reads unless replaced (tests hold it back).
    using PagingLauncher = std::function<void(std::shared_ptr<core::Operation>)>;
    void setPagingLauncher(PagingLauncher launcher) { m_launchPaging = std::move(launcher); }

    const std::shared_ptr<PageContent>& currPage() const { return m_currPage; }
    // The page shown: its neighbours are found from it on the next turn. The
    // pictures it shows only the room of are asked for (see picturesArrived).
    void setCurrPage(std::shared_ptr<PageContent> page);
    // Whether pictures of the page shown are being decoded for it.
    bool awaitsPictures() const { return m_pictureDecode != nullptr; }
    bool isAutoScrolling() const { return m_isAutoScrolling; }
    // Cleared, the running auto-scroll ends at its next step.
    void setIsAutoScrolling(bool v) { m_isAutoScrolling = v; }
    // The auto-scroll edge, in points from the page's top; one for the process.
    static double autoScrollTop() { return s_autoScrollTop; }
    // The page cache: the neighbours of the current page by their boundary index.
    const PageCache& pageContents() const { return *m_pageContents; }

    // Empties the page cache.
    void handleMemoryWarning();
    // Back from the background: the page view rests and the page is laid out again
    // (not while scrolling automatically).
    void appDidBecomeActive();

    // --- queries ---
    bool isFirstPage() const;
    bool isLastPage() const;
    // An EPUB book's chapter shown is its last that weighs anything: no
    // text of the book lies after it.
    bool isLastChapterShown() const;
    // Whether a turn from this point would run off the text. With callDelegate the
    // delegate is asked for the neighbouring text at a seam; the answer is then no
    // when it gave one, yes (after atFirstPage / atLastPage) when it did not.
    bool isFirstPageOrLastPage(gfx::Point p, bool callDelegate);
    // 1 backward (left or upper half), 2 forward.
    int getLRDirect(gfx::Point p) const;
    int getTBDirect(gfx::Point p) const;
    float getPercent() const;
    float getCorrectionOfPercent() const;

    // --- turning ---
    void tapTurning(gfx::Point p);
    void panTurningBegin(gfx::Point p);
    void panTurningChanged(gfx::Point current, gfx::Point origin);
    void panTurningEnd(gfx::Point current, gfx::Point origin);

    // --- positioning ---
    // The page beginning at p + 1 (-1: the first page) / ending at p - 1.
    void getPageFromPosition(int64_t p);
    void getPageToPosition(int64_t p);
    void reloadCurrentPage();
    // Shows the page without a turn (nothing for none); empties the cache.
    void loadPageWithContent(const std::shared_ptr<PageContent>& page);
    void goToPercent(int percent);

    // --- seams ---
    bool canLoadAnotherChapter(bool previous);
    bool canLoadAnotherChapter(bool previous, const std::optional<SeamData>& data);

    // --- persistence ---
    // False, and nothing written, while there is no page or the page is not part
    // of the text (a seam whose new text gave none).
    bool saveBookReadingInfo();
    bool addBookmark();

    // --- settings, brightness, auto-scroll ---
    void setupPageConfig();
    void fontSizeChangedHandler(int points);
    void orientationChangedHandler(gfx::Size canvas, int orientation);
    void lightSwitch();
    bool isRotateLock() const;
    // Toggles the rotation lock.
    void rotateLock();
    void setupScreenBrightness(int brightness);
    void setupScreenBrightnessWithoutSave(int brightness);
    void pageCurlChanged(int type);
    void autoScrollScreenSpeedChanged(int speed);
    void beginAutoScrollScreen();
    void exitAutoScrollScreen();
    void endAutoScrollScreen(core::Timer* timer);
    void autoScrollingsRepeat(core::Timer* timer);
    void setReadBackgroundImage(int tag, bool portrait, const std::optional<gfx::Color>& fontColour = std::nullopt);
    void pickFontColor(const std::optional<gfx::Color>& colour);
    void setReadingFontColor(const std::optional<gfx::Color>& colour);
    void pickBackgroundColor(const std::optional<gfx::Color>& colour);
    void setReadingBackgroundColor(const std::optional<gfx::Color>& colour);
    void pickReadingBackgroundColor(const std::optional<gfx::Color>& background, const std::optional<gfx::Color>& font);
    void setReadingBackgroundColor(const std::optional<gfx::Color>& background, const std::optional<gfx::Color>& font);
    bool isPageTurningUpDown() const;
    // A small picture of the page flies to the point (the bookmark button).
    void animateToPoint(gfx::Point p);
    void animateToPointFinished(ui::View& view);

    // Seconds between auto-scroll steps for a speed: 2 slow, 1 medium, else fast.
    static double autoScrollInterval(int speed);
    // The page view for a turn type, as the reader builds it on changePageTurningType:
    // 0 RZPageView, 1 PageCurlView, 2 and 4 DragView across and up-down, 3 and 5
    // SwipView across and up-down, 6 AutoScrollView; null for any other type.
    static std::shared_ptr<BaseView> makePageView(int type, const gfx::Rect& frame);

private:
    enum class Gesture { Tap, Pan };
    gfx::Size pageSize() const;
    double screenScale() const;
    int direction(gfx::Point p) const;
    int turnType() const;
    bool isChunkedTxt() const { return m_bookFormat == BookFormat::Txt && !m_txtLoadAll; }
    // Whether the UMD chapter shown runs to the end of the book's content
    // (its chapters after it, if any, hold nothing).
    bool holdsUmdContentEnd() const;
    int estimate() const;
    // How near a chunk's edge the page shown must come for the turn to go into
    // the neighbouring chunk: the estimate of a page's characters, or twice
    // what the page shown holds where that is more (narrow letters hold more
    // to a page than the estimate counts on), so no page stops short at the
    // edge of a chunk.
    int64_t chunkSeamReach() const;
    // Lays a page out on the main thread in a fresh bitmap of the page's size.
    std::shared_ptr<PageContent> layoutFrom(int64_t position);
    std::shared_ptr<PageContent> layoutTo(int64_t position);
    // The page before the one beginning at `start`: the text's own page
    // before it where the text's pages are known and it is one of them,
    // else the page ending right before it.
    std::shared_ptr<PageContent> layoutBefore(int64_t start);
    // A page becomes the one shown, `before` the one shown until then: the
    // text's pages known so far grow by it where it is the next of them.
    void notePageShown(const PageContent& page, const PageContent* before);
    void forgetTextPages();
    // The text's pages, whole: known (kept, given, or found here at once for
    // a text of a few pages), coming (being found off the main thread,
    // pagesArrived), or none to be had (no text, no configuration).
    enum class Paging { Known, Coming, None };
    Paging pageWholeText();
    void startPaging();
    void stopPaging();
    void pagesArrived(uint64_t ask, std::vector<int64_t> starts);
    // The text's last page as going through it from its first page shows
    // it, where its pages are known; else the page ending at its end.
    std::shared_ptr<PageContent> layoutLastPage();
    // The last page waits for the text's pages, or no longer does.
    void awaitPages();
    void endPagesWait();
    // The page the touch turns to, from the cache or laid out; null when none.
    std::shared_ptr<PageContent> loadPageContentWithTouch(gfx::Point p);
    // Lays out the current page's neighbours ahead; `left`, the page a turn
    // came from, stands for its side instead of a new layout.
    void preLoadPage(std::shared_ptr<PageContent> left = nullptr);
    void turn(Gesture gesture, gfx::Point p);
    void dispatchToView(Gesture gesture, int dir, const gfx::Image& oldImage, const gfx::Image& newImage,
                        gfx::Point pt);
    // Font, colours or canvas changed: the layout engine follows, cached pages go.
    void layoutChanged();
    void rerenderCurrentPage();
    // Day colours (each when given), then the page again: previewed (re-rendered,
    // nothing saved) or confirmed (reloaded and saved).
    void changeColours(const std::optional<gfx::Color>& background, const std::optional<gfx::Color>& font,
                       bool confirm);
    // A jump's page becomes current: shown, its place saved, its neighbours preloaded.
    void showJumpedPage(std::shared_ptr<PageContent> page);
    // The main thread never decodes a picture: the pictures the page shown
    // lacks are decoded on the queue of reads, one page's at a time (asking
    // for another page's drops what this one asked), and the page is laid
    // out again when they are in.
    void askForPictures();
    void dropPictureAsk();
    // The pictures of ask `ask` are decoded: the page shown, if it is still
    // the one that asked, is laid out again (same place) and swapped in the
    // page view, also mid-turn.
    void picturesArrived(uint64_t ask);
    int64_t now() const;

    std::shared_ptr<PageCache> m_pageContents = std::make_shared<PageCache>();
    TypesetterFactory m_typesetters;
    std::shared_ptr<ContentManager> m_cntMgr;
    bool m_isAutoScrolling = false;
    bool m_canLoadAnotherChapterFlag = false;
    int64_t m_anotherChapterPos = -1;
    std::shared_ptr<PageContent> m_currPage;
    // The current page belongs to the text a seam replaced (the new text gave no page).
    bool m_currPageOutsideData = false;
    std::shared_ptr<RZConfig> m_rzConfig;
    std::shared_ptr<const std::u16string> m_data = std::make_shared<const std::u16string>();
    // Travels with m_data: every layout of the text, preloads included, reads it.
    std::shared_ptr<const PageMarks> m_marks;
    std::string m_title;
    std::shared_ptr<BaseView> m_pageView;
    std::weak_ptr<PageManagerDelegate> m_delegate;
    int64_t m_bookId = 0;
    int64_t m_chapterId = 0;
    BookFormat m_bookFormat = BookFormat::Site;
    std::string m_filePath;
    int64_t m_umdContentTotalLength = 0;
    int64_t m_txtContentTotalLength = 0;
    bool m_txtLoadAll = false;
    std::vector<int64_t> m_chapterWeights;
    std::vector<int64_t> m_weightBefore{0}; // one more than the chapters: the last is the total
    bool m_textContinues = false;
    uint64_t m_layout = 0;
    // The starts of the text's pages going through it from its start, as
    // far as they are known: all of them where they were found ahead
    // (setTextPages, m_pagesWhole), else those shown so far.
    std::vector<int64_t> m_pageStarts;
    bool m_pagesWhole = false;
    // After a seam back into a text whose pages are known: its last page is
    // laid out from m_anotherChapterPos on, not back from its end.
    bool m_anotherChapterFrom = false;
    // The text being paged off the main thread, and the number its answer
    // must bear (any other answer is of a text or layout since gone).
    std::shared_ptr<core::Operation> m_paging;
    uint64_t m_pagingAsk = 0;
    bool m_pagesAwaited = false;
    // The text left for the one set after it, with its pages where they
    // were all known: should it be set again (a turn back into the chapter
    // just read through), its pages are these.
    struct LeftPages {
        std::shared_ptr<const std::u16string> text;
        std::vector<int64_t> starts;
        uint64_t layout = 0;
    };
    LeftPages m_leftPages;
    static double s_autoScrollTop;
    // The running (or stopping) auto-scroll's timer: kept so that a restart and the
    // manager's end can stop it; its steps call back with a plain pointer to this.
    std::shared_ptr<core::Timer> m_autoScrollTimer;
    PreloadLauncher m_launchPreload;
    PagingLauncher m_launchPaging;
    // What the pictures' worker, and the paging, reach the manager through;
    // cleared when it goes.
    struct PictureArrivals {
        PageManager* manager = nullptr;
    };
    std::shared_ptr<PictureArrivals> m_arrivals = std::make_shared<PictureArrivals>();
    std::shared_ptr<core::Operation> m_pictureDecode;
    std::vector<PictureWant> m_picturesAsked;
    uint64_t m_pictureAsk = 0;
    // Keeps the screen from counting as settled while pictures are on their way.
    uint64_t m_pictureTicker = 0;
};

} // namespace pw
