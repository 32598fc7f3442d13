// The page manager's knowledge of a text's pages as turning through it from
// its first page lays them out: kept as they are shown, given (found ahead
// with the text), kept for the text just left, or found here when a chapter
// is entered at its end, so that going back shows the pages going forward
// showed, each line once.

#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "reading/ReadingLimits.h"
#include "reading/turn/PageManager.h"

#include <algorithm>
#include <functional>
#include <utility>

namespace pw {

namespace {

// A text's pages as a manager of this configuration lays them out, in a
// layout engine of their own (off the main thread: copies of what it reads).
std::vector<int64_t> pagesLaidOutBy(const std::shared_ptr<RZConfig>& config,
                                    const PageManager::TypesetterFactory& typesetters, double scale,
                                    std::u16string_view text, const PageMarks* marks,
                                    const std::function<bool()>& stopped) {
    ContentManager layout(typesetters());
    layout.setRzConfig(config);
    layout.setupConfig();
    layout.setDecodesPictures(false);
    return layout.pageStarts(text, marks, scale, stopped);
}

} // namespace

void PageManager::setData(std::u16string text, std::shared_ptr<const TextMarks> marks) {
    // The old text's pictures are no longer wanted, nor its last page.
    dropPictureAsk();
    endPagesWait();
    // The pages of the text left, where they are all known, kept for a turn
    // back into it; those of the one left before it are compared now.
    LeftPages before = std::exchange(m_leftPages, {});
    if (m_pagesWhole && !m_marks && !isChunkedTxt())
        m_leftPages = {m_data, std::move(m_pageStarts), m_layout};
    m_data = std::make_shared<const std::u16string>(std::move(text));
    m_marks = marks && !marks->empty() ? std::make_shared<const PageMarks>(std::move(marks)) : nullptr;
    forgetTextPages();
    if (before.text && !m_marks && before.layout == m_layout && *before.text == *m_data) {
        m_pageStarts = std::move(before.starts);
        m_pagesWhole = true;
    }
    m_pageContents->invalidate();
}

void PageManager::forgetTextPages() {
    m_pageStarts.clear();
    m_pagesWhole = false;
    stopPaging();
}

TextPaging PageManager::textPaging() const {
    if (!m_rzConfig)
        return {};
    TextPaging paging;
    paging.layout = m_layout;
    // Copies of what the layout reads, as a preload takes them.
    paging.pages = [config = std::make_shared<RZConfig>(*m_rzConfig), typesetters = m_typesetters,
                    scale = screenScale()](std::u16string_view text, const TextMarks& marks,
                                           const std::function<bool()>& stopped) {
        // The marks as setData takes them: none for a plain text. Held by
        // the caller for the call.
        std::optional<PageMarks> pageMarks;
        if (!marks.empty())
            pageMarks.emplace(std::shared_ptr<const TextMarks>(std::shared_ptr<const TextMarks>(), &marks));
        return pagesLaidOutBy(config, typesetters, scale, text, pageMarks ? &*pageMarks : nullptr, stopped);
    };
    return paging;
}

void PageManager::setTextPages(TextPages pages) {
    const auto& starts = pages.starts;
    const auto length = static_cast<int64_t>(m_data->size());
    if (pages.layout != m_layout || starts.empty() || starts.front() != 0 || starts.back() >= length ||
        std::adjacent_find(starts.begin(), starts.end(), std::greater_equal<>()) != starts.end())
        return;
    m_pageStarts = std::move(pages.starts);
    m_pagesWhole = true;
}

void PageManager::notePageShown(const PageContent& page, const PageContent* before) {
    if (m_pagesWhole)
        return;
    // The text's first page, and each page turned to from the last of its
    // pages known: the pages going through it from its start shows.
    if (page.start == 0)
        m_pageStarts.assign(1, 0);
    else if (before && !m_pageStarts.empty() && m_pageStarts.back() == before->start &&
             page.start == before->end + 1 && m_pageStarts.size() < limits::kMaxPagedPages)
        m_pageStarts.push_back(page.start);
    else
        return;
    // The one that ends the text completes them.
    m_pagesWhole = page.end >= static_cast<int64_t>(m_data->size()) - 1;
}

PageManager::Paging PageManager::pageWholeText() {
    if (m_pagesWhole)
        return Paging::Known;
    if (m_paging)
        return Paging::Coming;
    if (!m_rzConfig || m_data->empty())
        return Paging::None;
    // A chapter of a few pages is paged here, in about the time a turn takes;
    // past them the page waits while the rest is found off the main thread.
    size_t pages = 0;
    bool cut = false;
    auto starts = m_cntMgr->pageStarts(*m_data, m_marks.get(), screenScale(), [&pages, &cut] {
        cut = pages++ >= limits::kPagesPagedAtOnce;
        return cut;
    });
    if (cut) {
        startPaging();
        // A launcher may have run it at once.
        return m_pagesWhole ? Paging::Known : m_paging ? Paging::Coming : Paging::None;
    }
    if (starts.empty())
        return Paging::None;
    m_pageStarts = std::move(starts);
    m_pagesWhole = true;
    return Paging::Known;
}

void PageManager::startPaging() {
    stopPaging();
    if (!m_rzConfig)
        return;
    const uint64_t ask = m_pagingAsk;
    m_paging = core::Operation::create(
        [text = m_data, marks = m_marks, config = std::make_shared<RZConfig>(*m_rzConfig), typesetters = m_typesetters,
         scale = screenScale(), ask,
         arrivals = std::weak_ptr<PictureArrivals>(m_arrivals)](const core::Operation& op) {
            const std::function<bool()> stopped = [&op] { return op.isCancelled(); };
            auto starts = pagesLaidOutBy(config, typesetters, scale, *text, marks.get(), stopped);
            if (op.isCancelled())
                return;
            core::RunLoop::runOnMain(
                [arrivals, ask, starts = std::move(starts)]() mutable {
                    if (auto a = arrivals.lock(); a && a->manager)
                        a->manager->pagesArrived(ask, std::move(starts));
                },
                false);
        });
    if (m_launchPaging)
        m_launchPaging(m_paging);
    else
        core::OperationQueue::reads().addOperation(m_paging);
}

void PageManager::stopPaging() {
    ++m_pagingAsk;
    if (m_paging) {
        m_paging->cancel();
        m_paging.reset();
    }
}

void PageManager::pagesArrived(uint64_t ask, std::vector<int64_t> starts) {
    if (ask != m_pagingAsk)
        return; // another text's, or another layout's
    m_paging.reset();
    // None past limits::kMaxPagedPages: the last page is laid out back from
    // the text's end, as a jump's is.
    if (!starts.empty()) {
        m_pageStarts = std::move(starts);
        m_pagesWhole = true;
    }
    if (!m_pagesAwaited)
        return;
    endPagesWait();
    showJumpedPage(layoutLastPage());
}

std::shared_ptr<PageContent> PageManager::layoutLastPage() {
    if (m_pagesWhole)
        return layoutFrom(m_pageStarts.back() - 1);
    return layoutTo(static_cast<int64_t>(m_data->size()));
}

void PageManager::awaitPages() {
    // The page shown is the last text's: none of this one is kept meanwhile.
    m_currPageOutsideData = true;
    if (std::exchange(m_pagesAwaited, true))
        return;
    if (auto d = m_delegate.lock())
        d->awaitsPages(true);
}

void PageManager::endPagesWait() {
    if (!std::exchange(m_pagesAwaited, false))
        return;
    if (auto d = m_delegate.lock())
        d->awaitsPages(false);
}

} // namespace pw
