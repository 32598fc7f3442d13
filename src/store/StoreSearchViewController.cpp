/*
 * Runs the store's search screen: a search bar, a button to the filter form, and below them a
 * stage on which hot words fetched from the site fly in at random spots, a page at a time. The
 * words arrive in requestFinished and are kept in order. showSearchTopsAnimate takes the next page
 * through pageTitles, flies the shown words out through a second set of copy buttons and flies the
 * new page in from the screen's centre. Tapping a word runs a timed chain that flies it to the
 * bar, fills the bar and opens the results, and m_isKeywordFlyingToSch blocks word and filter
 * presses until the chain ends. The in and out points live in two static tables shared by every
 * instance.
 */
#include "store/StoreSearchViewController.h"

#include "foundation/config/DeviceKind.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Animation.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Layer.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/TapGestureRecognizer.h"
#include "platform/ui/Touch.h"
#include "site/Ostra.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"
#include "store/StoreSearchFilterController.h"
#include "store/StoreSearchResultController.h"

#include <algorithm>
#include <cmath>

namespace pw {

StoreSearchViewController::StoreSearchViewController() {
    setTitle("搜索");
    // The engine is owned through a shared pointer inside the function, so every copy of m_random
    // draws from one stream, seeded once per screen; the mask keeps each draw non-negative.
    m_random = [engine = std::make_shared<std::minstd_rand>(std::random_device{}())] {
        return static_cast<int>((*engine)() & 0x7fffffff);
    };
}

std::array<gfx::Point, StoreSearchViewController::kWordsPerPage>& StoreSearchViewController::inPointTable() {
    // Function-local statics, zeroed at first and shared by every instance: computePositionInView
    // fills both, flyIn adjusts them word by word, and flyOut later reads the out points that the
    // previous flyIn left for the words now shown.
    static std::array<gfx::Point, kWordsPerPage> points{};
    return points;
}

std::array<gfx::Point, StoreSearchViewController::kWordsPerPage>& StoreSearchViewController::outPointTable() {
    static std::array<gfx::Point, kWordsPerPage> points{};
    return points;
}

StoreSearchViewController::~StoreSearchViewController() {
    clean();
}

std::pair<std::array<std::string, StoreSearchViewController::kWordsPerPage>, int>
StoreSearchViewController::pageTitles(const std::vector<std::string>& words, int flyCount) {
    // flyCount is the page to show, and a count at or past kPages wraps to the first page. Page p
    // holds the words from p*kWordsPerPage on, cut at the end of the list; slots with no word stay
    // empty strings, and the returned count is the next page, so page 0 gives back 1.
    if (flyCount >= kPages)
        flyCount = 0;
    const size_t start = static_cast<size_t>(flyCount) * kWordsPerPage;
    const size_t end = std::min(start + kWordsPerPage, words.size());
    std::array<std::string, kWordsPerPage> titles;
    for (size_t i = 0; start + i < end; ++i)
        titles[i] = words[start + i];
    return {titles, flyCount + 1};
}

std::array<gfx::Point, StoreSearchViewController::kWordsPerPage>
StoreSearchViewController::inPoints(const gfx::Rect& area, const std::array<int, 10>& draws) {
    // The area is cut into a 10 by 10 grid with whole-point steps, and each draw from 0 to 99
    // picks a corner: column v % 10, row v / 10. With an area of (35, 56, 250, 300) the steps are
    // 25 and 30, so v = 47 gives (210, 176).
    const double stepX = std::trunc(area.size.width / 10);
    const double stepY = std::trunc(area.size.height / 10);
    std::array<gfx::Point, kWordsPerPage> out;
    for (int i = 0; i < kWordsPerPage; ++i) {
        const int v = draws[static_cast<size_t>(i)];
        out[static_cast<size_t>(i)] = {area.x() + (v % 10) * stepX, area.y() + (v / 10) * stepY};
    }
    return out;
}

gfx::Point StoreSearchViewController::outPoint(gfx::Point p, gfx::Point c) {
    // Each axis is pushed away from the centre: a coordinate at or before it goes negative, one
    // past it is doubled. With p = (100, 300) and c = (160, 200) the result is (-260, 600).
    return {p.x <= c.x ? -160 - p.x : 2 * p.x, p.y <= c.y ? -50 - p.y : 2 * p.y};
}

std::array<bool, StoreSearchViewController::kWordsPerPage>
StoreSearchViewController::hiddenByOverlap(const std::array<gfx::Rect, kWordsPerPage>& frames) {
    std::array<bool, kWordsPerPage> hidden{};
    // A word whose corner falls inside another word's frame is hidden; two
    // words covering each other with neither corner inside the other (one
    // reaching in from the left or from below) would still be drawn over
    // each other, so the later of the two is hidden.
    for (size_t i = 0; i < frames.size(); ++i)
        for (size_t j = 0; j < frames.size(); ++j) {
            if (i == j)
                continue;
            // Containment is checked both ways across the loop, so a word whose corner lies inside
            // any other word is hidden whatever their order; frames (0, 0, 100, 20) and (50, 10,
            // 100, 20) hide the second.
            if (frames[i].contains(frames[j].origin))
                hidden[j] = true;
            else if (j > i && frames[i].intersects(frames[j]) && !frames[j].contains(frames[i].origin))
                hidden[j] = true;
        }
    return hidden;
}

void StoreSearchViewController::viewDidLoad() {
    m_scroll = ui::View::create<ui::ScrollView>(view()->bounds());
    m_scroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    view()->addSubview(m_scroll);
    const double w = m_scroll->bounds().size.width;
    m_topView = ui::View::create(gfx::Rect{0, 0, w, 44});
    m_topView->setAutoresizingMask(ui::FlexibleWidth);
    m_scroll->addSubview(m_topView);
    m_searchBar = ui::View::create<ui::SearchBar>();
    m_searchBar->setFrame({0, 0, w - 80, 44});
    m_searchBar->setAutoresizingMask(ui::FlexibleWidth);
    m_searchBar->setBackgroundColor(gfx::Color::clear());
    m_searchBar->setBackgroundImage(ui::BundleImage::named("searchbg.png"));
    m_searchBar->setPlaceholder("请输入要查找的关键字");
    m_searchBar->setShowsCancelButton(false);
    // shared_from_this needs the screen to be owned by a shared pointer already, as create() makes
    // it; the delegate is this same object seen as a SearchBarDelegate.
    m_searchBar->setDelegate(std::static_pointer_cast<ui::SearchBarDelegate>(
        std::static_pointer_cast<StoreSearchViewController>(shared_from_this())));
    m_topView->addSubview(m_searchBar);
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    // Every closure below reaches the screen through this weak lookup, so no control keeps the
    // screen alive and presses after it is gone do nothing.
    auto me = [weak]() -> StoreSearchViewController* {
        auto s = weak.lock();
        return s ? static_cast<StoreSearchViewController*>(s.get()) : nullptr;
    };
    auto filter = ui::Button::create();
    filter->setFrame({m_searchBar->frame().maxX() + 10, (44 - 30) / 2.0, 60, 29});
    filter->setAutoresizingMask(ui::FlexibleLeftMargin);
    filter->setBackgroundImage(ui::BundleImage::named("buy_chapter_button.png").stretchable(8, 10));
    filter->titleLabel().setFont(gfx::Font::systemFont(12));
    filter->setTitleColor(gfx::Color::black());
    filter->setTitle("分类筛选");
    filter->addTarget(
        [me](ui::Control&) {
            if (auto* s = me())
                s->goToFilterView();
        },
        ui::ControlEventTouchUpInside);
    m_topView->addSubview(filter);
    // The stage starts under the 44-point top strip and is 185 points shorter than the scroll
    // view; the failure label fills it and the 更多热词 button sits right under it.
    m_animateView = ui::View::create(gfx::Rect{0, 44, w, m_scroll->bounds().size.height - 185});
    m_animateView->setAutoresizingMask(ui::FlexibleWidth);
    m_scroll->addSubview(m_animateView);
    m_lblLoadFailed = ui::View::create<ui::Label>(m_animateView->bounds());
    m_lblLoadFailed->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_lblLoadFailed->setText(kSiteUnreachable);
    m_lblLoadFailed->setFont(gfx::Font::systemFont(14));
    m_lblLoadFailed->setTextColor(gfx::Color::fromWhite(0.2, 1));
    m_lblLoadFailed->setTextAlignment(gfx::TextAlignment::Center);
    m_lblLoadFailed->setNumberOfLines(0);
    m_lblLoadFailed->setBackgroundColor(gfx::Color::clear());
    m_lblLoadFailed->setHidden(true);
    m_lblLoadFailed->setUserInteractionEnabled(false); // a tap there is a tap on the stage
    m_animateView->addSubview(m_lblLoadFailed);
    auto more = ui::Button::create();
    more->setFrame({20, m_animateView->frame().maxY(), w - 40, 35});
    more->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleWidth | ui::FlexibleRightMargin);
    more->titleLabel().setFont(gfx::Font::systemFont(14));
    more->setTitleColor(gfx::Color::fromWhite(1.0 / 3));
    more->setTitleColor(gfx::Color::black(), ui::ControlStateHighlighted);
    more->setTitle("更多热词...");
    more->addTarget(
        [me](ui::Control&) {
            if (auto* s = me())
                s->showSearchTopsAnimate();
        },
        ui::ControlEventTouchUpInside);
    m_scroll->addSubview(more);
    // The content height is kept so that a rotation can set it again at the new width.
    m_contentHeight = more->frame().maxY();
    m_scroll->setContentSize({w, m_contentHeight});
    auto tap = ui::TapGestureRecognizer::create([me](ui::GestureRecognizer&) {
        if (auto* s = me())
            s->handleViewTap();
    });
    // This is asked for every touch, so it also records where each one lands; keywordClick starts
    // a word's flight from that point.
    tap->shouldReceiveTouch = [me](ui::GestureRecognizer& recognizer, const ui::Touch& touch) {
        auto* s = me();
        return s && s->gestureRecognizer(recognizer, touch);
    };
    view()->addGestureRecognizer(tap);
    StoreBaseViewController::viewDidLoad();
    // Both button sets are made only after the base class has loaded, and paging starts over at
    // the first page on every load.
    m_arrInBtns = genButtonsWithTag(9);
    m_arrOutBtns = genButtonsWithTag(55);
    m_flyCount = 0;
    requestSearchTops();
    Ostra::createOstraReferrer(className(), title(), className(), className(), className(), className());
}

bool StoreSearchViewController::gestureRecognizer(ui::GestureRecognizer&, const ui::Touch& touch) {
    // The point is stored before the check, so touches on word buttons, which the recognizer
    // declines, still leave their location.
    m_currentTouchPoint = touch.locationInView(view().get());
    auto hit = touch.view.lock();
    // Only the screen's own view and the stage: buttons and the bar keep their touches.
    return hit.get() == view().get() || hit == m_animateView;
}

void StoreSearchViewController::viewDidUnload() {
    StoreBaseViewController::viewDidUnload();
    clean();
}

// Drops the words, both button sets and the failure label, which is why other methods check
// m_lblLoadFailed before using it; m_retrySearchTops is not reset here.
void StoreSearchViewController::clean() {
    m_arrSearchTops.clear();
    m_arrInBtns.clear();
    m_arrOutBtns.clear();
    m_lblLoadFailed.reset();
    m_loadFailed = false;
}

void StoreSearchViewController::willAnimateRotationToInterfaceOrientation(device::Orientation o, double d) {
    if (m_scroll)
        m_scroll->setContentSize({m_scroll->bounds().size.width, m_contentHeight});
    StoreBaseViewController::willAnimateRotationToInterfaceOrientation(o, d);
}

std::vector<std::shared_ptr<ui::Button>> StoreSearchViewController::genButtonsWithTag(int tag) {
    std::vector<std::shared_ptr<ui::Button>> buttons;
    std::weak_ptr<StoreBaseViewController> weak = weakSelf();
    for (int i = 0; i < kWordsPerPage; ++i) {
        auto b = ui::Button::create();
        b->setAutoresizingMask(ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleBottomMargin);
        b->setFrame({0, 0, 250, 20});
        b->titleLabel().setShadowOffset({0.5, 0.5});
        b->setHidden(true);
        b->setTag(tag);
        // The target captures a raw pointer to its own button, as capturing b would make the
        // button hold a shared pointer to itself.
        ui::Button* raw = b.get();
        b->addTarget(
            [weak, raw](ui::Control&) {
                if (auto s = weak.lock())
                    static_cast<StoreSearchViewController*>(s.get())->keywordClick(*raw);
            },
            ui::ControlEventTouchUpInside);
        m_scroll->addSubview(b);
        buttons.push_back(b);
    }
    return buttons;
}

void StoreSearchViewController::requestSearchTops() {
    startStoreRequest(searchTopsUrl(), 0, 30, false);
}

void StoreSearchViewController::requestFinished(RQHTTPRequest& request) {
    stopIndicator();
    // Any answer clears the failure state and hides the label, even one that cannot be read or
    // carries no words.
    m_loadFailed = false;
    if (m_lblLoadFailed)
        m_lblLoadFailed->setHidden(true);
    auto answer = SiteAnswer::cleanedJSON(request);
    if (!answer)
        return;
    const core::Value* data = answer->get("Data");
    // A missing, non-array or empty Data leaves the word list as it was and shows nothing; the
    // 更多热词 button then asks once more.
    if (!data || !data->asArray() || data->asArray()->empty())
        return;
    // Entries are appended; the list is only asked for again while it is empty.
    for (const auto& e : *data->asArray())
        m_arrSearchTops.push_back(e);
    showSearchTopsAnimate();
}

std::vector<std::string> StoreSearchViewController::words() const {
    std::vector<std::string> out;
    out.reserve(m_arrSearchTops.size());
    // An entry with no string LabelName becomes an empty title, which keywordClick ignores.
    for (const auto& e : m_arrSearchTops)
        out.push_back(e["LabelName"].asString().value_or(""));
    return out;
}

void StoreSearchViewController::requestFailed(RQHTTPRequest&) {
    stopIndicator();
    // Once words have arrived, a failure changes nothing and the stage keeps its words.
    if (!m_arrSearchTops.empty())
        return;
    // No answer at all: the stage says so rather than stay blank, and the
    // words are asked for again once the site answers.
    m_loadFailed = true;
    if (m_lblLoadFailed)
        m_lblLoadFailed->setHidden(false);
    waitForSite();
}

void StoreSearchViewController::loadAgainAfterFailure() {
    // Asks again only after a failure, while there are still no words, once the view is loaded and
    // with requestsInFlight() at zero, so repeated presses make at most one ask at a time.
    if (m_loadFailed && m_arrSearchTops.empty() && isViewLoaded() && requestsInFlight() == 0)
        requestSearchTops();
}

void StoreSearchViewController::showSearchTopsAnimate() {
    // Nothing moves while a tapped word is on its way to the bar.
    if (m_isKeywordFlyingToSch)
        return;
    if (m_arrSearchTops.empty()) {
        // Words the site gave no answer for are asked for at every press
        // (one ask at a time); an answer without words, once more.
        if (m_loadFailed) {
            loadAgainAfterFailure();
        } else if (!m_retrySearchTops) {
            m_retrySearchTops = true;
            requestSearchTops();
        }
        return;
    }
    // Order matters: flyOut copies the shown words onto the out-buttons and hides the in-buttons
    // before these get the next page's titles and fly in.
    flyOut();
    auto [titles, next] = pageTitles(words(), m_flyCount);
    m_flyCount = next;
    for (size_t i = 0; i < titles.size() && i < m_arrInBtns.size(); ++i)
        m_arrInBtns[i]->setTitle(titles[i]);
    flyIn();
}

gfx::Point StoreSearchViewController::keptOnStage(gfx::Point p, gfx::Size word, const gfx::Rect& stage) {
    // Clamps one axis of a word's centre so the whole word lies on the stage, and centres it when
    // the stage is narrower than the word. With a stage from x 0 to 320, a word 200 wide and x =
    // 300, x becomes 220.
    auto keep = [](double v, double half, double lo, double hi) {
        if (hi - lo < 2 * half)
            return (lo + hi) / 2;
        return std::clamp(v, lo + half, hi - half);
    };
    return {keep(p.x, word.width / 2, stage.x(), stage.maxX()), keep(p.y, word.height / 2, stage.y(), stage.maxY())};
}

void StoreSearchViewController::computePositionInView(ui::View& stage) {
    const bool pad = currentDeviceKind() == DeviceKind::Tablet;
    // Points are drawn inside the stage inset by 70 and 100 points on a tablet, by 35 and 12
    // otherwise.
    const gfx::Rect area = stage.frame().insetBy(pad ? 70 : 35, pad ? 100 : 12);
    std::array<int, 10> draws{};
    for (auto& d : draws)
        d = ((m_random() % 100) + 100) % 100;
    inPointTable() = inPoints(area, draws);
    // These out points come from the stage's centre; flyIn works them out again once each word's
    // point has been moved onto the stage.
    const gfx::Point c = stage.frame().center();
    for (size_t i = 0; i < inPointTable().size(); ++i)
        outPointTable()[i] = outPoint(inPointTable()[i], c);
}

void StoreSearchViewController::flyIn() {
    computePositionInView(*m_animateView);
    std::array<gfx::Rect, kWordsPerPage> frames;
    for (size_t i = 0; i < m_arrInBtns.size(); ++i) {
        auto& b = *m_arrInBtns[i];
        b.setHidden(true);
        b.setTag(9);
        // Each word gets a random size of 12 to 16 points and colour components of 0 to 254, and
        // is sized to fit before its point is clamped, because the clamp needs the word's size.
        b.titleLabel().setFont(gfx::Font::systemFont(12 + m_random() % 5));
        const int red = m_random() % 255, green = m_random() % 255, blue = m_random() % 255;
        b.setTitleColor(gfx::Color::fromRGB255(red, green, blue));
        b.sizeToFit();
        // A word stands centred on its point: a long word drawn near the
        // stage's side would run off the screen, so its point moves in until
        // the whole word stands on the stage.
        inPointTable()[i] = keptOnStage(inPointTable()[i], b.frame().size, m_animateView->frame());
        outPointTable()[i] = outPoint(inPointTable()[i], m_animateView->frame().center());
        b.setFrame({inPointTable()[i].x, inPointTable()[i].y, b.frame().size.width, b.frame().size.height});
        // The overlap check looks at the word where it is shown, centred on
        // its point, not at the frame its corner was first put on.
        const gfx::Size size = b.frame().size;
        frames[i] = {inPointTable()[i].x - size.width / 2, inPointTable()[i].y - size.height / 2, size.width,
                     size.height};
    }
    const auto hidden = hiddenByOverlap(frames);
    // Every button, hidden or not, is put at the screen's centre and flown from there to its
    // point, growing and fading in from a tenth.
    const gfx::Point centre = view()->bounds().center();
    for (size_t i = 0; i < m_arrInBtns.size(); ++i) {
        auto& button = *m_arrInBtns[i];
        button.setTag(hidden[i] ? 99 : 9);
        button.setHidden(hidden[i]);
        button.setCenter(centre);
    }
    for (size_t i = 0; i < m_arrInBtns.size(); ++i)
        flyInFromPoint(centre, inPointTable()[i], *m_arrInBtns[i]);
}

void StoreSearchViewController::flyOut() {
    // Each out-button takes the matching in-button's frame, font, title, colour and visibility, so
    // the leaving word looks like the one shown; words hidden by overlap leave hidden too.
    for (size_t i = 0; i < m_arrInBtns.size() && i < m_arrOutBtns.size(); ++i) {
        auto& in = *m_arrInBtns[i];
        auto& out = *m_arrOutBtns[i];
        out.setCenter(in.center());
        out.setFrame(in.frame());
        out.titleLabel().setFont(in.titleLabel().font());
        out.setTitle(in.currentTitle());
        out.setTitleColor(in.titleLabel().textColor());
        out.setHidden(in.isHidden());
        in.setHidden(true);
    }
    // The copies fly to the out points of the previous flyIn; before the first page they are all
    // hidden.
    for (size_t i = 0; i < m_arrOutBtns.size(); ++i)
        flyOutToPoint(outPointTable()[i], *m_arrOutBtns[i]);
}

namespace {

// One flight: the position along the path with, where given, the scale and
// the opacity going from the first value to the second; added without a key
// and removed at its end, and the view then stays at the path's end.
void fly(ui::View& view, std::vector<gfx::Point> path, std::optional<std::pair<double, double>> scale,
         std::optional<std::pair<double, double>> opacity, double duration) {
    auto group = std::make_shared<ui::AnimationGroup>();
    auto position = std::make_shared<ui::PropertyAnimation>("position");
    position->path = path;
    position->duration = duration;
    group->animations.push_back(position);
    if (scale)
        group->animations.push_back(ui::PropertyAnimation::basic("transform.scale", scale->first, scale->second, duration));
    if (opacity)
        group->animations.push_back(
            ui::PropertyAnimation::basic("opacity", opacity->first, opacity->second, duration));
    group->duration = duration;
    view.layer()->addAnimation(group, "");
    // Setting the centre to the path's end keeps the view where the flight ended once the group is
    // removed.
    view.setCenter(path.back());
}

} // namespace

void StoreSearchViewController::flyInFromPoint(gfx::Point from, gfx::Point to, ui::View& view) {
    fly(view, {from, to}, std::pair{0.1, 1.0}, std::pair{0.1, 1.0}, kFlyInDuration);
}

void StoreSearchViewController::flyOutToPoint(gfx::Point to, ui::View& view) {
    fly(view, {view.center(), to}, std::pair{1.0, 1.5}, std::pair{1.0, 0.1}, kFlyOutDuration);
}

std::vector<gfx::Point> StoreSearchViewController::curvePath(gfx::Point from, gfx::Point to) {
    // A quadratic curve whose control point stands below (or above) the end,
    // level with the start, drawn as a polyline fine enough for the eye.
    const gfx::Point control{to.x, from.y};
    // Sixteen segments give 17 points, the first exactly at the start and the last at the end; at
    // t = 0.5 the point is a quarter of the start, half of the control point and a quarter of the
    // end.
    constexpr int kSegments = 16;
    std::vector<gfx::Point> path;
    for (int i = 0; i <= kSegments; ++i) {
        const double t = static_cast<double>(i) / kSegments, u = 1 - t;
        path.push_back({u * u * from.x + 2 * u * t * control.x + t * t * to.x,
                        u * u * from.y + 2 * u * t * control.y + t * t * to.y});
    }
    return path;
}

void StoreSearchViewController::moveFromPoint(gfx::Point from, gfx::Point to, ui::View& view) {
    fly(view, curvePath(from, to), std::nullopt, std::nullopt, kMoveDuration);
}

void StoreSearchViewController::keywordClick(ui::Button& button) {
    // The keyboard is dismissed on every press, even one that is then ignored; blank slots and
    // presses during a flight do nothing.
    m_searchBar->resignFirstResponder();
    if (m_isKeywordFlyingToSch || button.currentTitle().empty())
        return;
    m_isKeywordFlyingToSch = true;
    // The frame is kept so the word can be put back on the stage after the search has opened.
    m_kwBtnFrame = button.frame();
    // The target centre puts the word's left edge 33 points from the left and 21 points below the
    // bar's top.
    const gfx::Point target{33 + button.frame().size.width / 2, m_searchBar->frame().y() + 21};
    moveFromPoint(m_currentTouchPoint, target, button);
    // A shared pointer to the button goes along each delayed step and keeps it alive until the
    // chain ends.
    auto keep = std::static_pointer_cast<ui::Button>(button.sharedFromThis());
    // The chain: after the move, the word fades over 0.3 seconds while its text goes into the bar;
    // 0.4 seconds later the results open; 0.8 seconds after that the word is restored and presses
    // are allowed again.
    performAfter(kMoveDuration, [this, keep] { afterKeywordMove(*keep); });
}

void StoreSearchViewController::afterKeywordMove(ui::Button& button) {
    auto keep = std::static_pointer_cast<ui::Button>(button.sharedFromThis());
    ui::View::animate(0.3, [keep] { keep->setAlpha(0); });
    m_searchBar->setText(button.currentTitle());
    performAfter(0.4, [this, keep] { afterKeywordMoveThenSearch(*keep); });
}

void StoreSearchViewController::afterKeywordMoveThenSearch(ui::Button& button) {
    openSearch(button.currentTitle());
    auto keep = std::static_pointer_cast<ui::Button>(button.sharedFromThis());
    performAfter(0.8, [this, keep] { afterKeywordMoveAndSearch(*keep); });
}

void StoreSearchViewController::afterKeywordMoveAndSearch(ui::Button& button) {
    // The word gets back its opacity and its saved frame, and only then is the flag cleared.
    button.setAlpha(1);
    button.setFrame(m_kwBtnFrame);
    m_isKeywordFlyingToSch = false;
}

void StoreSearchViewController::searchBarSearchButtonClicked(ui::SearchBar& bar) {
    bar.resignFirstResponder();
    const std::string text = bar.text();
    if (!text.empty())
        openSearch(text);
}

void StoreSearchViewController::openSearch(const std::string& text) {
    auto results = StoreSearchResultController::create();
    results->keyword = text;
    results->isSearchByKeyword = true;
    results->setTitle("搜索：" + text);
    if (auto* nav = navigationController())
        nav->pushViewController(results, true);
}

void StoreSearchViewController::goToFilterView() {
    // The filter form cannot open while a word is on its way to the bar.
    if (m_isKeywordFlyingToSch)
        return;
    m_searchBar->resignFirstResponder();
    if (auto* nav = navigationController())
        nav->pushViewController(StoreSearchFilterController::create(), true);
}

void StoreSearchViewController::handleViewTap() {
    m_searchBar->resignFirstResponder();
}

} // namespace pw
