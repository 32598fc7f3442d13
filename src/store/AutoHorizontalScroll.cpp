/*
 * Shows a horizontally scrolling carousel of recommended store books. startRequestData fetches the
 * list, and takeAnswer turns it into parallel name, cover-id and book-id lists. setButtonNames
 * builds one masked button per entry, and in picture mode the covers are asked of
 * StoreBookCoverDownloader and filled in from its notices by index. A repeating timer moves the
 * content on by kStep every kInterval. m_isScrolling holds those steps back while a drag or an
 * animated step is under way, and it is released kResumeAfter after the user lets go. setup runs
 * from didCreate, because it needs sharedFromThis for the observer, the delegate and the timer.
 */
#include "store/AutoHorizontalScroll.h"

#include "foundation/config/KeptPictures.h"
#include "foundation/hosts/SiteHosts.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/Image.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "site/AnswerBounds.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"
#include "store/StoreBookCoverDownloader.h"
#include "store/StoreRecords.h"

#include <algorithm>

namespace pw {
namespace {
// kListTag marks the list request, so requestFinished ignores any other request. kCoverTag2 goes
// out as tag2 with each cover request so that bookCoverDown takes only this carousel's covers; tag
// carries the button index.
constexpr int kListTag = 1;
constexpr int kCoverTag2 = 200;
} // namespace

AutoHorizontalScroll::AutoHorizontalScroll(const gfx::Rect& frame) : ui::View(frame) {}

void AutoHorizontalScroll::didCreate() {
    ui::View::didCreate();
    setup();
}

AutoHorizontalScroll::~AutoHorizontalScroll() {
    // Nothing may call back into a carousel that is gone.
    m_coverToken = {};
    m_resume.cancel();
    if (m_timer)
        m_timer->invalidate();
    if (m_requestCoverRecommend)
        m_requestCoverRecommend->clearDelegatesAndCancel();
}

// The m_scroll check keeps a second call from building the views, the observer or the timer twice;
// only the background colour is set again.
void AutoHorizontalScroll::setup() {
    setBackgroundColor(gfx::Color::fromRGB255(111, 113, 121));
    if (m_scroll)
        return;
    const gfx::Rect b = bounds();
    auto shelf = ui::View::create<ui::ImageView>(ui::BundleImage::named("bookstore_recommend_top_bg.png"));
    shelf->setFrame({0, b.size.height - 29, b.size.width, 29});
    shelf->setAutoresizingMask(ui::FlexibleWidth);
    addSubview(shelf);
    // The observer captures a weak pointer, so a notice that arrives after the carousel is gone
    // does nothing.
    std::weak_ptr<AutoHorizontalScroll> weak = std::static_pointer_cast<AutoHorizontalScroll>(sharedFromThis());
    m_coverToken = core::NotificationCenter::defaultCenter().addObserver(StoreBookCoverDownloader::kNotification,
                                                                         [weak](const core::Notification& n) {
                                                                             if (auto self = weak.lock())
                                                                                 self->bookCoverDown(n.payload);
                                                                         });
    // The scroll view is inset 8 on each side. The timer starts last, once the view it moves
    // exists.
    m_scroll = ui::View::create<ui::ScrollView>(gfx::Rect{8, 0, b.size.width - 16, b.size.height});
    m_scroll->setAutoresizingMask(ui::FlexibleWidth);
    m_scroll->setBackgroundColor(gfx::Color::clear());
    m_scroll->directionalLockEnabled = true;
    m_scroll->showsHorizontalScrollIndicator = false;
    m_scroll->showsVerticalScrollIndicator = false;
    m_scroll->bounces = false;
    m_scroll->setDelegate(std::static_pointer_cast<AutoHorizontalScroll>(sharedFromThis()));
    addSubview(m_scroll);
    startAutoScroll();
}

// Any earlier list request loses its delegates and is cancelled, so only the newest answer reaches
// requestFinished.
void AutoHorizontalScroll::startRequestData() {
    if (m_requestCoverRecommend)
        m_requestCoverRecommend->clearDelegatesAndCancel();
    m_requestCoverRecommend =
        RZHTTPRequest::requestWithURL(SiteAnswer::url(SiteHosts::Service::Store, "/BookStoreAPI/CoverRecommend.ashx"));
    m_requestCoverRecommend->setShowAccurateProgress(false);
    m_requestCoverRecommend->setShouldContinueWhenAppEntersBackground(true);
    m_requestCoverRecommend->setDelegate(std::static_pointer_cast<AutoHorizontalScroll>(sharedFromThis()));
    m_requestCoverRecommend->setTimeOutSeconds(30);
    m_requestCoverRecommend->setMaxResponseBytes(AnswerBounds::kPage);
    m_requestCoverRecommend->setTag(kListTag);
    m_requestCoverRecommend->startAsynchronous();
}

// An answer that does not parse, or that has no non-empty Data array, is reported to the delegate
// as a failure, exactly like a failed transport.
void AutoHorizontalScroll::requestFinished(RQHTTPRequest& request) {
    if (request.tag() != kListTag)
        return;
    auto answer = SiteAnswer::cleanedJSON(request);
    if (!answer || !takeAnswer(*answer)) {
        if (auto d = m_delegate.lock())
            d->autoHorizontalRequestDataFailed();
        return;
    }
    if (auto d = m_delegate.lock())
        d->autoHorizontalRequestDataSuccess();
}

void AutoHorizontalScroll::requestFailed(RQHTTPRequest&) {
    if (auto d = m_delegate.lock())
        d->autoHorizontalRequestDataFailed();
}

// One entry is made per Data element, in order, so index i of names, cover ids and book ids all
// belongs to button i. ImageStatus 0 gives cover id 0 while keeping the book id for taps, so
// {BookId 42, ImageStatus 0} gives cover 0 and book 42. A missing or empty Data returns false and
// leaves the current buttons untouched.
bool AutoHorizontalScroll::takeAnswer(const core::Value& answer) {
    const core::Value* data = answer.get("Data");
    if (!data || !data->asArray() || data->asArray()->empty())
        return false;
    std::vector<std::string> names;
    std::vector<int64_t> coverIds, bookIds;
    for (const CoverRecommendEntry& e : *data->asArray()) {
        const int64_t bookId = e["BookId"].asInt().value_or(0);
        names.push_back(e["BookName"].asString().value_or(""));
        coverIds.push_back(e["ImageStatus"].asInt().value_or(0) != 0 ? bookId : 0);
        bookIds.push_back(bookId);
    }
    m_arrRZBookId = coverIds;
    m_bookIds = bookIds;
    setButtonNames(names);
    if (m_showPicture)
        setButtonImageUrls(m_arrRZBookId);
    return true;
}

// In picture mode the title is cleared and a placeholder shows until the cover arrives. Otherwise
// the name is shown over the text background. i must be valid in both m_arrButtons and
// m_arrBookNames.
void AutoHorizontalScroll::dressButton(size_t i) {
    auto& button = *m_arrButtons[i];
    button.setTitle(m_showPicture ? std::string() : m_arrBookNames[i]);
    button.setBackgroundImage(ui::BundleImage::named(m_showPicture ? "nopicsite_v2.png" : "nopicsite_topscroll.png"));
}

void AutoHorizontalScroll::removeButtons() {
    for (auto& b : m_arrButtons)
        b->removeFromSuperview();
    for (auto& m : m_masks)
        m->removeFromSuperview();
    m_arrButtons.clear();
    m_masks.clear();
}

// An empty list keeps the previous buttons. The content width is kPitch times the entry count.
void AutoHorizontalScroll::setButtonNames(const std::vector<std::string>& names) {
    if (names.empty())
        return;
    m_arrBookNames = names;
    const double height = m_scroll->bounds().size.height;
    m_scroll->setContentSize({kPitch * static_cast<double>(names.size()), height});
    // A list of another length gets buttons of its own, so every button has
    // an entry and every entry a button.
    if (m_arrButtons.size() != names.size())
        removeButtons();
    if (m_arrButtons.empty()) {
        // y centres a band 92 high and lifts it by 8, so a height of 120 gives y = 6. Each mask
        // sits 8 left and 6 above its button and covers 91 × 102 around it.
        const double y = (height - 92) / 2 - 8;
        std::weak_ptr<AutoHorizontalScroll> weak = std::static_pointer_cast<AutoHorizontalScroll>(sharedFromThis());
        for (size_t i = 0; i < names.size(); ++i) {
            const double x = 8 + kPitch * static_cast<double>(i);
            auto mask = ui::View::create<ui::ImageView>(ui::BundleImage::named("bookstore_recommend_bookmask.png"));
            mask->setFrame({x - 8, y - 6, 91, 102});
            mask->setAutoresizingMask(ui::FlexibleRightMargin);
            m_scroll->addSubview(mask);
            m_masks.push_back(mask);
            auto button = genButtonWithFrame({{x, y}, kept_places::kStoreCarouselCover}, m_showPicture ? std::string() : names[i], *m_scroll);
            button->setAutoresizingMask(ui::FlexibleRightMargin);
            // The tag is the index that btnClick uses to look up the book id.
            button->setTag(static_cast<int>(i));
            button->addTarget(
                [weak](ui::Control& sender) {
                    if (auto self = weak.lock())
                        self->btnClick(static_cast<ui::Button&>(sender));
                },
                ui::ControlEventTouchUpInside);
            m_arrButtons.push_back(button);
        }
    }
    // Reused buttons get the new names and backgrounds here.
    for (size_t i = 0; i < m_arrButtons.size(); ++i)
        dressButton(i);
}

std::shared_ptr<ui::Button> AutoHorizontalScroll::genButtonWithFrame(const gfx::Rect& frame,
                                                                     const std::optional<std::string>& title,
                                                                     ui::View& container) {
    auto button = ui::Button::create();
    button->setFrame(frame);
    container.addSubview(button);
    // An empty string still gets the white 11-point styling; only nullopt skips it.
    if (title) {
        button->setTitle(*title);
        button->setTitleColor(gfx::Color::white());
        button->titleLabel().setFont(gfx::Font::systemFont(11));
    }
    return button;
}

// One request is made per entry, cover id 0 included, with the index as tag so each notice can be
// mapped back to its button.
void AutoHorizontalScroll::setButtonImageUrls(const std::vector<int64_t>& coverIds) {
    if (!m_showPicture)
        return;
    for (size_t i = 0; i < coverIds.size(); ++i)
        StoreBookCoverDownloader::beginBookCoverDownloading(coverIds[i], coverIds[i], static_cast<int>(i), kCoverTag2);
}

// Failures, other tag2 values and text mode are ignored. The index is checked because a notice may
// arrive after the list was rebuilt with fewer buttons.
void AutoHorizontalScroll::bookCoverDown(const core::Value& note) {
    if (note["success"].asBool() != true || note["tag2"].asInt() != kCoverTag2 || !m_showPicture)
        return;
    const int64_t index = note["tag"].asInt().value_or(-1);
    if (index < 0 || static_cast<size_t>(index) >= m_arrButtons.size())
        return;
    // Loaded off the main thread; the placeholder stays until then.
    m_arrButtons[static_cast<size_t>(index)]->setBackgroundOwnPicture(note["cover"].asString().value_or(""));
}

// Only existing buttons are restyled; no covers are asked for here.
void AutoHorizontalScroll::enterNoImageMode(bool showPicture) {
    m_showPicture = showPicture;
    for (size_t i = 0; i < m_arrButtons.size() && i < m_arrBookNames.size(); ++i)
        dressButton(i);
}

// Stopping first keeps only one timer running and returns the offset to the start.
void AutoHorizontalScroll::startAutoScroll() {
    stopAutoScroll();
    // The timer holds the carousel until it is invalidated: whoever owns the
    // carousel stops it (stopAutoScroll) when the carousel goes.
    auto self = std::static_pointer_cast<AutoHorizontalScroll>(sharedFromThis());
    m_timer = core::RunLoop::current().scheduleTimer(kInterval, true, [self](core::Timer&) { self->autoScroll(); });
}

// The offset is reset without animation, so a restarted carousel begins at its first cover.
void AutoHorizontalScroll::stopAutoScroll() {
    if (m_timer && m_timer->isValid())
        m_timer->invalidate();
    if (m_scroll)
        m_scroll->setContentOffset({0, 0}, false);
}

// Nothing moves while a drag or an animated step is under way, or when the content fits the width.
// Each step goes forward by kStep, clamped at the limit, and from the limit it wraps to 0. For
// example, with content 600 and width 300 the limit is 300, so if kStep were 50 the offset would
// go 280 → 300 and then 0. m_isScrolling stays set until scrollViewDidEndScrollingAnimation clears
// it.
void AutoHorizontalScroll::autoScroll() {
    if (m_isScrolling || !m_scroll)
        return;
    const double width = m_scroll->bounds().size.width;
    const double content = m_scroll->contentSize().width;
    if (width >= content)
        return;
    const double limit = content - width;
    const gfx::Point now = m_scroll->contentOffset();
    const double next = now.x >= limit ? 0 : std::min(now.x + kStep, limit);
    m_isScrolling = true;
    m_scroll->setContentOffset({next, now.y}, true);
}

// A tag outside m_bookIds is ignored, for example after the list was replaced by a shorter one.
void AutoHorizontalScroll::btnClick(ui::Button& button) {
    const int index = button.tag();
    if (index < 0 || static_cast<size_t>(index) >= m_bookIds.size())
        return;
    if (auto d = m_delegate.lock())
        d->autoHorizontalScrollButtonClick(button, index, static_cast<long>(m_bookIds[static_cast<size_t>(index)]));
}

// Any pending resume is dropped, and steps stay held for as long as the finger is down.
void AutoHorizontalScroll::scrollViewWillBeginDragging(ui::ScrollView&) {
    m_resume.cancel();
    m_isScrolling = true;
}

// When deceleration follows, the resume waits for scrollViewDidEndDecelerating instead.
void AutoHorizontalScroll::scrollViewDidEndDragging(ui::ScrollView&, bool willDecelerate) {
    if (!willDecelerate)
        notScrollAfterDelay();
}

void AutoHorizontalScroll::scrollViewDidEndDecelerating(ui::ScrollView&) {
    notScrollAfterDelay();
}

// The animated step has ended, so the next tick may move again.
void AutoHorizontalScroll::scrollViewDidEndScrollingAnimation(ui::ScrollView&) {
    m_isScrolling = false;
}

void AutoHorizontalScroll::setNotScrollDelay() {
    m_isScrolling = false;
}

void AutoHorizontalScroll::notScrollAfterDelay() {
    // A new drag takes the pending one back (scrollViewWillBeginDragging):
    // run during that drag, it would let the steps move the covers under
    // the finger.
    m_resume.cancel();
    std::weak_ptr<AutoHorizontalScroll> weak = std::static_pointer_cast<AutoHorizontalScroll>(sharedFromThis());
    m_resume = core::RunLoop::current().postAfter(kResumeAfter, [weak] {
        if (auto self = weak.lock())
            self->setNotScrollDelay();
    });
}

} // namespace pw
