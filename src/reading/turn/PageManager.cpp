#include "reading/turn/PageManager.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/BookmarkTB.h"
#include "platform/core/Clock.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Text.h"
#include "platform/core/Thread.h"
#include "platform/device/Device.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/ui/Animator.h"
#include "reading/page/PageWindow.h"
#include "reading/page/PangoPageTypesetter.h"
#include "reading/ReadingLimits.h"
#include "reading/turn/AutoScrollView.h"
#include "reading/turn/DragView.h"
#include "reading/turn/PageCurlView.h"
#include "reading/turn/RZPageView.h"
#include "reading/turn/SwipView.h"
#include "reading/txt/TxtFile.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace pw {

namespace {

gfx::Point truncated(gfx::Point p) {
    return {std::trunc(p.x), std::trunc(p.y)};
}

// Where the text's page before the one beginning at `start` begins, when
// `start` begins one of the text's pages (and not its first).
std::optional<int64_t> pageStartBefore(const std::vector<int64_t>& starts, int64_t start) {
    const auto it = std::lower_bound(starts.begin(), starts.end(), start);
    if (it == starts.begin() || it == starts.end() || *it != start)
        return std::nullopt;
    return *(it - 1);
}

} // namespace

PageManager::PageManager(TypesetterFactory typesetters) : m_typesetters(std::move(typesetters)) {
    if (!m_typesetters)
        m_typesetters = [] { return std::make_unique<PangoPageTypesetter>(); };
    m_cntMgr = std::make_shared<ContentManager>(m_typesetters());
    // Its layouts run on the main thread, which never waits for a picture.
    m_cntMgr->setDecodesPictures(false);
    m_arrivals->manager = this;
    m_launchPreload = [](std::function<void()> job) { core::Thread::detach(std::move(job), "preload"); };
}

PageManager::~PageManager() {
    // A preload still running keeps its own copies; it can no longer store.
    m_pageContents->close();
    // Nor can a decode of pictures, or a paging, reach it.
    m_arrivals->manager = nullptr;
    dropPictureAsk();
    stopPaging();
    if (m_autoScrollTimer) {
        // Its steps hold a plain pointer to this manager; the run ends with it.
        m_autoScrollTimer->invalidate();
        s_autoScrollTop = kAutoScrollRestingTop;
    }
}

void PageManager::setChapterWeights(std::vector<int64_t> weights) {
    m_chapterWeights = std::move(weights);
    m_weightBefore.assign(1, 0);
    for (const int64_t w : m_chapterWeights)
        m_weightBefore.push_back(m_weightBefore.back() + std::max<int64_t>(0, w));
}

std::shared_ptr<PageContent> PageManager::layoutBefore(int64_t start) {
    if (const auto before = pageStartBefore(m_pageStarts, start))
        return layoutFrom(*before - 1);
    return layoutTo(start);
}

// --- geometry helpers ---

gfx::Size PageManager::pageSize() const {
    if (m_pageView) {
        const gfx::Size s = m_pageView->bounds().size;
        if (s.width > 0 && s.height > 0)
            return s;
    }
    return m_rzConfig ? m_rzConfig->canvasSize() : gfx::Size{};
}

double PageManager::screenScale() const {
    return std::max(1.0, device::Device::current().screen().scale);
}

int PageManager::turnType() const {
    return m_rzConfig ? m_rzConfig->pageTurningType() : kTurnNone;
}

int PageManager::getLRDirect(gfx::Point p) const {
    return p.x < pageSize().width / 2 ? 1 : 2;
}

int PageManager::getTBDirect(gfx::Point p) const {
    return p.y < pageSize().height / 2 ? 1 : 2;
}

int PageManager::direction(gfx::Point p) const {
    const int type = turnType();
    return type == kTurnDragVertical || type == kTurnSwipeVertical ? getTBDirect(p) : getLRDirect(p);
}

int PageManager::estimate() const {
    if (!m_rzConfig)
        return -1;
    return estimatedMaxLengthOfTextWithSize(static_cast<int>(m_rzConfig->fontSize()), m_rzConfig->deviceKind());
}

int64_t PageManager::chunkSeamReach() const {
    const int64_t e = estimate();
    const int64_t shown = m_currPage ? m_currPage->end - m_currPage->start + 1 : 0;
    return shown > e ? 2 * shown : e;
}

int64_t PageManager::now() const {
    return static_cast<int64_t>(std::floor(core::Clock::shared().now()));
}

std::shared_ptr<PageContent> PageManager::layoutFrom(int64_t position) {
    gfx::BitmapContext ctx(pageSize(), screenScale(), true);
    return m_cntMgr->getBackwardPageContent(*m_data, position, ctx, m_marks.get());
}

std::shared_ptr<PageContent> PageManager::layoutTo(int64_t position) {
    gfx::BitmapContext ctx(pageSize(), screenScale(), true);
    return m_cntMgr->getForwardPageContent(*m_data, position, ctx, m_marks.get());
}

std::shared_ptr<BaseView> PageManager::makePageView(int type, const gfx::Rect& frame) {
    switch (type) {
    case kTurnNone:
        return ui::View::create<RZPageView>(frame);
    case kTurnCurl:
        return ui::View::create<PageCurlView>(frame);
    case kTurnDragHorizontal:
        return ui::View::create<DragView>(DragView::kHorizontal, frame);
    case kTurnSwipeHorizontal:
        return ui::View::create<SwipView>(SwipView::kHorizontal, frame);
    case kTurnDragVertical:
        return ui::View::create<DragView>(DragView::kVertical, frame);
    case kTurnSwipeVertical:
        return ui::View::create<SwipView>(SwipView::kVertical, frame);
    case kTurnAutoScroll:
        return ui::View::create<AutoScrollView>(frame);
    default:
        return nullptr;
    }
}

// --- state ---

void PageManager::handleMemoryWarning() {
    m_pageContents->invalidate();
}

void PageManager::appDidBecomeActive() {
    if (!m_pageView || dynamic_cast<AutoScrollView*>(m_pageView.get()))
        return;
    m_pageView->reset();
    reloadCurrentPage();
}

// --- queries ---

bool PageManager::isFirstPage() const {
    return !m_currPage || m_currPage->start <= 0;
}

bool PageManager::isLastPage() const {
    const int64_t end = m_currPage ? m_currPage->end : 0;
    switch (m_bookFormat) {
    case BookFormat::Txt:
        // NUL bytes after the text are none of it.
        if (!m_txtLoadAll)
            return (m_currPage ? m_currPage->bEnd : 0) >=
                   TxtFile::textEnd(m_filePath, m_txtContentTotalLength) - 1;
        [[fallthrough]];
    case BookFormat::Site:
    case BookFormat::Umd:
    case BookFormat::Epub:
        return end >= static_cast<int64_t>(m_data->size()) - 1;
    }
    return false;
}

bool PageManager::isFirstPageOrLastPage(gfx::Point p, bool callDelegate) {
    const int type = turnType();
    if (type < kTurnNone || type > kTurnSwipeVertical)
        return false;
    // No turn while the page a turn back asked for waits for its text's pages.
    if (m_pagesAwaited)
        return true;
    const bool backward = direction(p) == 1;
    bool atEdge = backward ? isFirstPage() : isLastPage();
    if (isChunkedTxt()) {
        // A chunk is left a page early, so the turn continues exactly at the page
        // boundary in the next chunk.
        const int64_t e = chunkSeamReach();
        const int64_t start = m_currPage ? m_currPage->start : 0;
        const int64_t end = m_currPage ? m_currPage->end : 0;
        atEdge = backward ? start - e <= 0 : e >= static_cast<int64_t>(m_data->size()) - end - 1;
    }
    if (!atEdge || !callDelegate)
        return atEdge;
    auto delegate = m_delegate.lock();
    if (!delegate)
        return true;
    if (canLoadAnotherChapter(backward))
        return false;
    if (backward)
        delegate->atFirstPage();
    else
        delegate->atLastPage();
    return true;
}

float PageManager::getPercent() const {
    const int64_t start = m_currPage ? m_currPage->start : 0;
    switch (m_bookFormat) {
    case BookFormat::Txt: {
        // The share of the book's text before the page: NUL bytes weigh
        // nothing (TxtFile::textBytesBefore).
        const int64_t text = TxtFile::textBytesBefore(m_filePath, m_txtContentTotalLength);
        if (text <= 0)
            return 0;
        const int64_t bStart = m_currPage ? m_currPage->bStart : 0;
        return static_cast<float>(TxtFile::textBytesBefore(m_filePath, bStart)) * 100.0f /
               static_cast<float>(text);
    }
    case BookFormat::Umd: {
        const auto total = static_cast<float>(m_umdContentTotalLength / 2);
        if (total == 0)
            return 0;
        return static_cast<float>(start + m_chapterId / 2 + 1) / total * 100.0f;
    }
    case BookFormat::Site: {
        const auto length = static_cast<double>(m_data->size());
        if (length == 0)
            return 0;
        return static_cast<float>(static_cast<double>(start + 1) * 100.0 / length);
    }
    case BookFormat::Epub: {
        // The chapters before, and this one's share as far as the page's start.
        const auto chapters = static_cast<int64_t>(m_chapterWeights.size());
        if (m_chapterId < 0 || m_chapterId >= chapters || m_weightBefore.back() <= 0)
            return 0;
        const auto length = static_cast<double>(m_data->size());
        const double within = length > 0 && !m_textContinues ? static_cast<double>(m_chapterWeights[m_chapterId]) *
                                                static_cast<double>(std::max<int64_t>(0, start)) / length
                                          : 0;
        return static_cast<float>((static_cast<double>(m_weightBefore[m_chapterId]) + within) * 100.0 /
                                  static_cast<double>(m_weightBefore.back()));
    }
    }
    return 0;
}

bool PageManager::holdsUmdContentEnd() const {
    if (m_umdContentTotalLength / 2 <= 0)
        return false;
    // The text is the chapter's under its title and a blank line.
    const std::u16string head = core::text::toUtf16Lenient(m_title) + u"\n\n";
    auto units = static_cast<int64_t>(m_data->size());
    if (m_data->starts_with(head))
        units -= static_cast<int64_t>(head.size());
    return m_chapterId + 2 * units >= m_umdContentTotalLength;
}

float PageManager::getCorrectionOfPercent() const {
    if ((m_bookFormat == BookFormat::Site || m_bookFormat == BookFormat::Txt) && isLastPage())
        return 100;
    // A UMD book's percent counts to the page's start, so the last page of
    // a short last chapter would read far from the end (a last chapter of
    // one page in a book of two: about half): nothing of the book lies after
    // the page that ends the content.
    if (m_bookFormat == BookFormat::Umd && isLastPage() && holdsUmdContentEnd())
        return 100;
    // The last page of an EPUB book's last chapter of any weight: nothing
    // of the book lies after it.
    if (m_bookFormat == BookFormat::Epub && isLastPage() && isLastChapterShown() && !m_textContinues)
        return 100;
    return getPercent();
}

bool PageManager::isLastChapterShown() const {
    const auto chapters = static_cast<int64_t>(m_chapterWeights.size());
    return m_bookFormat == BookFormat::Epub && m_chapterId >= 0 && m_chapterId < chapters &&
           m_weightBefore[m_chapterId + 1] == m_weightBefore.back();
}

// --- turning ---

std::shared_ptr<PageContent> PageManager::loadPageContentWithTouch(gfx::Point p) {
    std::shared_ptr<PageContent> page;
    // The page shown until now, unless it belongs to a text a seam replaced.
    const auto left = m_currPageOutsideData ? nullptr : m_currPage;
    const bool acrossSeam = m_canLoadAnotherChapterFlag;
    const int type = turnType();
    if (type >= kTurnNone && type <= kTurnSwipeVertical) {
        const bool backward = direction(p) == 1;
        const int64_t start = m_currPage ? m_currPage->start : 0;
        const int64_t end = m_currPage ? m_currPage->end : 0;
        page = m_pageContents->find(backward ? start - 1 : end + 1);
        if (!page && m_canLoadAnotherChapterFlag) {
            // A text being paged shows its last page once it is (awaitsPages).
            if (!m_pagesAwaited)
                page = backward && !m_anotherChapterFrom ? layoutTo(m_anotherChapterPos)
                                                         : layoutFrom(m_anotherChapterPos);
        } else if (!page) {
            page = backward ? layoutBefore(start) : layoutFrom(end);
        }
    }
    m_canLoadAnotherChapterFlag = false;
    // No page to turn to: the old one stays. After a seam the text is already the
    // neighbouring one, which the old page is not part of.
    if (page)
        setCurrPage(page);
    else if (acrossSeam)
        m_currPageOutsideData = true;
    // The neighbours of the page now current are laid out ahead, also when no
    // turn happened (auto-scroll); never from positions of another text.
    if (!m_currPageOutsideData)
        preLoadPage(page && !acrossSeam ? left : nullptr);
    return page;
}

void PageManager::preLoadPage(std::shared_ptr<PageContent> left) {
    if (!m_currPage || !m_rzConfig)
        return;
    const uint64_t generation = m_pageContents->invalidate();
    // The job owns everything it reads: the cache, the text, the page, a copy of
    // the configuration and a layout engine of its own.
    auto cache = m_pageContents;
    auto text = m_data;
    auto marks = m_marks;
    auto page = m_currPage;
    // Where the text's own page before this one begins, where it is known.
    const auto before = pageStartBefore(m_pageStarts, page->start);
    // The page just turned from is the neighbour on its side as it was seen, so
    // turning back shows it again; laid out afresh from the other end, a page
    // cut short before a picture would take in lines from the page before it.
    // One that lacks pictures' pixels is laid out again (the room is the
    // same), here where they may be decoded.
    if (left && !left->picturesWanted.empty())
        left = nullptr;
    const bool leftBefore = left && left->end + 1 == page->start;
    const bool leftAfter = left && page->end + 1 == left->start;
    auto config = std::make_shared<RZConfig>(*m_rzConfig);
    auto typesetters = m_typesetters;
    const gfx::Size size = pageSize();
    const double scale = screenScale();
    m_launchPreload([cache, text, marks, before, page, left = leftBefore || leftAfter ? left : nullptr, leftBefore,
                     leftAfter, config, typesetters, size, scale, generation] {
        if (cache->generation() != generation)
            return;
        ContentManager layout(typesetters());
        layout.setRzConfig(config);
        layout.setupConfig();
        // A turn past this preload's page leaves its pictures undecoded: the
        // page will not be stored.
        layout.setDecodesPictures(true, [cache, generation] { return cache->generation() == generation; });
        const auto length = static_cast<int64_t>(text->size());
        if (page->end < length - 1) {
            if (leftAfter) {
                cache->store(generation, page->end + 1, left);
            } else {
                gfx::BitmapContext ctx(size, scale, true);
                cache->store(generation, page->end + 1,
                             layout.getBackwardPageContent(*text, page->end, ctx, marks.get()));
            }
        }
        if (page->start > 0 && cache->generation() == generation) {
            if (leftBefore) {
                cache->store(generation, page->start - 1, left);
            } else if (before) {
                gfx::BitmapContext ctx(size, scale, true);
                cache->store(generation, page->start - 1,
                             layout.getBackwardPageContent(*text, *before - 1, ctx, marks.get()));
            } else {
                gfx::BitmapContext ctx(size, scale, true);
                cache->store(generation, page->start - 1,
                             layout.getForwardPageContent(*text, page->start, ctx, marks.get()));
            }
        }
    });
}

void PageManager::setCurrPage(std::shared_ptr<PageContent> page) {
    if (page)
        notePageShown(*page, m_currPageOutsideData ? nullptr : m_currPage.get());
    m_currPage = std::move(page);
    m_currPageOutsideData = false;
    askForPictures();
}

void PageManager::dropPictureAsk() {
    ++m_pictureAsk;
    m_picturesAsked.clear();
    if (m_pictureDecode) {
        m_pictureDecode->cancel();
        m_pictureDecode.reset();
    }
    if (m_pictureTicker != 0) {
        ui::Animator::shared().removeTicker(m_pictureTicker);
        m_pictureTicker = 0;
    }
}

void PageManager::askForPictures() {
    // Whatever another page asked is no longer wanted.
    dropPictureAsk();
    if (!m_currPage || m_currPageOutsideData || !m_marks || m_currPage->picturesWanted.empty())
        return;
    const uint64_t ask = m_pictureAsk;
    m_picturesAsked = m_currPage->picturesWanted;
    // The decode keeps what it reads (the marks, and through them the
    // pictures' loaders and the book) and reaches the manager only through
    // the handle it clears when it goes.
    m_pictureDecode = core::Operation::create(
        [marks = m_marks, wants = m_picturesAsked, ask,
         arrivals = std::weak_ptr<PictureArrivals>(m_arrivals)](const core::Operation& op) {
            // The page's pictures share one budget; a decode under way ends
            // when the page is no longer wanted.
            PictureSpend spend;
            const std::function<bool()> wanted = [&op] { return !op.isCancelled(); };
            for (const PictureWant& want : wants) {
                if (op.isCancelled())
                    break;
                marks->decodeWanted(want, ask, &spend, wanted);
            }
            if (op.isCancelled()) {
                marks->unpin(ask);
                return;
            }
            core::RunLoop::runOnMain(
                [marks, ask, arrivals] {
                    if (auto a = arrivals.lock(); a && a->manager)
                        a->manager->picturesArrived(ask);
                    marks->unpin(ask);
                },
                false);
        });
    core::OperationQueue::reads().addOperation(m_pictureDecode);
    m_pictureTicker = ui::Animator::shared().addTicker([](double) { return true; });
}

void PageManager::picturesArrived(uint64_t ask) {
    if (ask != m_pictureAsk)
        return; // another page's, or a text's gone
    const auto asked = std::move(m_picturesAsked);
    dropPictureAsk();
    const auto old = m_currPage;
    if (!old || m_currPageOutsideData)
        return;
    // The same page, with the pixels now kept in the marks: the room was the
    // same without them, so it starts and ends where it did. A page found
    // backward (a turn back, the last page) is found backward again: laid out
    // forward from its start, it may take in what follows it.
    auto page = layoutFrom(old->start - 1);
    if (page && page->end != old->end)
        page = layoutTo(old->end + 1);
    if (!page || page->start != old->start || page->end != old->end)
        return;
    page->bStart = old->bStart;
    page->bEnd = old->bEnd;
    m_currPage = page;
    if (m_pageView)
        m_pageView->replacePageImage(old->pageImage, page->pageImage);
    // Pixels let go of before the page was laid out again are asked once
    // more; the same ones again (they would not stay) are not.
    if (page->picturesWanted != asked)
        askForPictures();
}

void PageManager::tapTurning(gfx::Point touch) {
    // Whole points from here on: the seam test, the load and the view see the
    // same point, so they agree on the half it lies in.
    const gfx::Point p = truncated(touch);
    if (isFirstPageOrLastPage(p, true))
        return;
    turn(Gesture::Tap, p);
    saveBookReadingInfo();
}

void PageManager::panTurningBegin(gfx::Point touch) {
    turn(Gesture::Pan, truncated(touch));
}

void PageManager::turn(Gesture gesture, gfx::Point p) {
    const auto old = m_currPage;
    const auto page = loadPageContentWithTouch(p);
    // No page to turn to: nothing moves.
    if (!page || !m_pageView)
        return;
    dispatchToView(gesture, direction(p), old ? old->pageImage : gfx::Image(), page->pageImage, p);
}

void PageManager::dispatchToView(Gesture gesture, int dir, const gfx::Image& oldImage, const gfx::Image& newImage,
                                 gfx::Point pt) {
    BaseView& v = *m_pageView;
    const bool tap = gesture == Gesture::Tap;
    const bool backward = dir == 1;
    switch (turnType()) {
    case kTurnNone:
        v.setCanvas(newImage);
        v.setNeedsDisplay();
        break;
    case kTurnCurl:
    case kTurnDragVertical:
        if (backward) {
            v.setBottomPageImage(oldImage);
            if (tap) {
                v.touchesBegan(pt);
                v.touchesEnded(pt);
            } else {
                v.touchesBeganSmooth(pt);
            }
            v.setTopPageImage(newImage);
        } else {
            v.setBottomPageImage(newImage);
            v.setFinalImage(newImage);
            if (turnType() == kTurnCurl && !tap)
                v.touchesBeganSmooth(pt);
            else
                v.touchesBegan(pt);
            if (tap)
                v.touchesEnded(pt);
        }
        break;
    case kTurnDragHorizontal:
    case kTurnSwipeHorizontal:
        if (backward) {
            v.setRightPageImage(oldImage);
            if (!tap && turnType() == kTurnDragHorizontal)
                v.touchesBeganSmooth(pt);
            else
                v.touchesBegan(pt);
            v.setLeftPageImage(newImage);
        } else {
            v.setRightPageImage(newImage);
            v.setFinalImage(newImage);
            v.touchesBegan(pt);
        }
        if (tap)
            v.touchesEnded(pt);
        break;
    case kTurnSwipeVertical:
        v.setSplitLineShow(!tap);
        if (backward) {
            v.setBottomPageImage(oldImage);
            v.touchesBegan(pt);
            v.setTopPageImage(newImage);
        } else {
            v.setBottomPageImage(newImage);
            v.setFinalImage(newImage);
            v.touchesBegan(pt);
        }
        if (tap)
            v.touchesEnded(pt);
        break;
    default:
        break;
    }
}

void PageManager::panTurningChanged(gfx::Point current, gfx::Point origin) {
    if (!m_pageView)
        return;
    const gfx::Point c = truncated(current), o = truncated(origin);
    const gfx::Size size = pageSize();
    const int type = turnType();
    const bool vertical = type == kTurnDragVertical || type == kTurnSwipeVertical;
    const bool backward = direction(o) == 1;
    // Along the turn's axis: where the finger is, where it began, the extent.
    const double cv = vertical ? c.y : c.x, ov = vertical ? o.y : o.x;
    const double extent = vertical ? size.height : size.width;
    auto along = [&](double value) { return vertical ? gfx::Point{c.x, value} : gfx::Point{value, c.y}; };
    switch (type) {
    case kTurnCurl:
        m_pageView->touchesMoved(c);
        break;
    case kTurnDragHorizontal:
    case kTurnDragVertical:
        if (backward)
            m_pageView->touchesMoved(c);
        else if (cv <= ov)
            m_pageView->touchesMoved(along(extent - std::abs(ov - cv)));
        break;
    case kTurnSwipeHorizontal:
    case kTurnSwipeVertical:
        if ((backward && cv < ov) || (!backward && cv > ov))
            break;
        if (cv < ov)
            m_pageView->touchesMoved(along(extent - std::abs(ov - cv)));
        else if (cv > ov)
            m_pageView->touchesMoved(along(std::abs(ov - cv)));
        break;
    default:
        break;
    }
}

void PageManager::panTurningEnd(gfx::Point current, gfx::Point) {
    const int type = turnType();
    if (m_pageView && type >= kTurnCurl && type <= kTurnSwipeVertical) {
        if (type == kTurnSwipeVertical)
            m_pageView->setSplitLineShow(false);
        m_pageView->touchesEnded(truncated(current));
    }
    saveBookReadingInfo();
}

// --- positioning ---

void PageManager::showJumpedPage(std::shared_ptr<PageContent> page) {
    setCurrPage(std::move(page));
    loadPageWithContent(m_currPage);
    saveBookReadingInfo();
    preLoadPage();
}

void PageManager::getPageFromPosition(int64_t p) {
    endPagesWait();
    showJumpedPage(layoutFrom(p));
}

void PageManager::getPageToPosition(int64_t p) {
    endPagesWait();
    // The text's last page, as going through it shows it, where its pages
    // are known; a jump pages nothing (a turn back into the chapter does).
    if (p >= static_cast<int64_t>(m_data->size()))
        showJumpedPage(layoutLastPage());
    else
        showJumpedPage(layoutTo(p));
}

void PageManager::reloadCurrentPage() {
    // The text's last page comes once the text is paged, in the layout now.
    if (m_pagesAwaited)
        return;
    getPageFromPosition((m_currPage ? m_currPage->start : 0) - 1);
}

void PageManager::loadPageWithContent(const std::shared_ptr<PageContent>& page) {
    if (!page)
        return;
    m_pageContents->invalidate();
    if (!m_pageView)
        return;
    BaseView& v = *m_pageView;
    const gfx::Image& image = page->pageImage;
    switch (turnType()) {
    case kTurnNone:
        v.setCanvas(image);
        v.setNeedsDisplay();
        break;
    case kTurnCurl:
        v.setTopPage(image, image);
        break;
    case kTurnDragHorizontal:
    case kTurnSwipeHorizontal:
        v.setLeftImage(image, image);
        break;
    case kTurnDragVertical:
    case kTurnSwipeVertical:
        v.setTopImage(image, image);
        break;
    default:
        break;
    }
}

void PageManager::goToPercent(int percent) {
    const int64_t p = percent;
    switch (m_bookFormat) {
    case BookFormat::Txt:
    case BookFormat::Epub:
        // The first byte (or unit of weight) at or past the percent: dividing
        // the length first would aim up to a hundred units short, and a page
        // there shows a percent below the one asked for.
        if (auto d = m_delegate.lock()) {
            if (m_bookFormat == BookFormat::Txt) {
                // A share of the text, at the file's byte that holds it.
                const int64_t text = TxtFile::textBytesBefore(m_filePath, m_txtContentTotalLength);
                d->loadContentWithOffset(TxtFile::fileOffsetOfText(m_filePath, (p * text + 99) / 100));
                return;
            }
            d->loadContentWithOffset((p * m_weightBefore.back() + 99) / 100);
        }
        return;
    case BookFormat::Umd:
        if (auto d = m_delegate.lock()) {
            int64_t offset = p * (m_umdContentTotalLength / 100);
            // UTF-16 content: never ask for the middle of a character.
            if (offset > 0 && offset % 2 == 1)
                --offset;
            d->loadContentWithOffset(offset);
        }
        return;
    case BookFormat::Site: {
        const auto length = static_cast<int64_t>(m_data->size());
        int64_t q = p * (length / 100);
        if (q == 0)
            q = kReadingPositionFirstPage;
        else if (q == length)
            q = length - 6;
        getPageFromPosition(q);
        return;
    }
    }
}

// --- seams ---

bool PageManager::canLoadAnotherChapter(bool previous) {
    if (m_bookFormat == BookFormat::Txt) {
        if (m_txtLoadAll)
            return false;
        SeamData d;
        if (m_currPage)
            d = {m_currPage->start, m_currPage->end, m_currPage->bStart, m_currPage->bEnd};
        return canLoadAnotherChapter(previous, d);
    }
    return canLoadAnotherChapter(previous, std::nullopt);
}

bool PageManager::canLoadAnotherChapter(bool previous, const std::optional<SeamData>& data) {
    auto delegate = m_delegate.lock();
    if (!delegate)
        return false;
    m_canLoadAnotherChapterFlag = delegate->canLoadAnotherChapter(previous, data);
    m_anotherChapterFrom = false;
    m_anotherChapterPos = previous ? static_cast<int64_t>(m_data->size()) : kReadingPositionFirstPage;
    if (!m_canLoadAnotherChapterFlag)
        return false;
    m_pageContents->invalidate();
    // Back into a chapter: its last page as going through it from its first
    // page shows it, laid out from where that page begins. Laid out back
    // from the chapter's end it would begin elsewhere, and the chapter's
    // first page, a whole page from its start, would show again lines of the
    // page after it. A TXT book's chunk goes on where the page turned from
    // begins: the page ending there.
    if (previous && !isChunkedTxt()) {
        switch (pageWholeText()) {
        case Paging::Known:
            m_anotherChapterFrom = true;
            m_anotherChapterPos = m_pageStarts.back() - 1;
            break;
        case Paging::Coming:
            awaitPages();
            break;
        case Paging::None:
            break;
        }
    }
    return true;
}

// --- persistence ---

bool PageManager::saveBookReadingInfo() {
    // Without a page there is no place to keep; the stored one stays. Nor is a
    // page of the text left behind at a seam kept under the new chapter.
    if (!m_currPage || m_currPageOutsideData)
        return false;
    PageContent& page = *m_currPage;
    switch (m_bookFormat) {
    case BookFormat::Txt: {
        // A range that cannot be computed is stored as 0..0, as the computation
        // gives it.
        TxtFile::computebStartAndbEndOffsetInFile(m_filePath, *m_data, page.pageText, page.start,
                                                  m_txtContentTotalLength, page.bStart, page.bEnd);
        return BookTB::saveBookReadingInfoWithBookId(
            m_bookId, page.start, now(), TxtFile::getChunkStartOffset(m_filePath), m_title, getCorrectionOfPercent());
    }
    case BookFormat::Site:
    case BookFormat::Umd:
    case BookFormat::Epub:
        return BookTB::saveBookReadingInfoWithBookId(m_bookId, page.start, now(), m_chapterId, m_title,
                                                     getCorrectionOfPercent());
    }
    return false;
}

bool PageManager::addBookmark() {
    if (!m_currPage || m_currPageOutsideData)
        return false;
    int64_t position = 0;
    switch (m_bookFormat) {
    case BookFormat::Txt:
        position = TxtFile::getChunkStartOffset(m_filePath);
        break;
    case BookFormat::Site:
    case BookFormat::Umd:
    case BookFormat::Epub:
        position = m_chapterId;
        break;
    default:
        return false;
    }
    const std::u16string desc = cutStringByRange(m_currPage->pageText, 0, 10);
    return BookmarkTB::addBookmarkByBookId(m_bookId, core::text::toUtf8Lenient(desc), position, m_currPage->start,
                                           now(), getPercent());
}

} // namespace pw
