/*
 * Shows the last navigation item as the top screen, with its title, an optional prompt above it,
 * and a left or back button and a right button. setItems stores the stack and calls refresh, which
 * swaps the button and title subviews, then asks for layout. layoutSubviews places them in the
 * band under the prompt, and draw paints the bar's gradient. Items are held as raw pointers; the
 * back button's title and action come from the item below the top one.
 */
#include "platform/ui/NavigationBar.h"

#include <algorithm>
#include <cmath>

namespace pw::ui {

NavigationBar::NavigationBar() {
    setAutoresizingMask(FlexibleWidth | FlexibleBottomMargin);
}

void NavigationBar::didCreate() {
    m_title = View::create<Label>();
    m_title->setFont(gfx::Font::boldSystemFont(20));
    m_title->setTextColor(gfx::Color::white());
    m_title->setShadowColor(gfx::Color(0, 0, 0, 0.5));
    m_title->setTextAlignment(gfx::TextAlignment::Center);
    // A title longer than the room between the bar's buttons shrinks a little
    // before it is cut.
    m_title->setAdjustsFontSizeToFitWidth(true);
    m_title->setMinimumFontSize(kTitleMinimumFontSize);
    addSubview(m_title);
    m_prompt = View::create<Label>();
    m_prompt->setFont(gfx::Font::systemFont(13));
    m_prompt->setTextColor(gfx::Color::white());
    m_prompt->setShadowColor(gfx::Color(0, 0, 0, 0.5));
    m_prompt->setTextAlignment(gfx::TextAlignment::Center);
    m_prompt->setHidden(true);
    addSubview(m_prompt);
}

gfx::Size NavigationBar::sizeThatFits(gfx::Size size) const {
    // A width of zero or less means the bar keeps its current width; the prompt adds its own
    // height only when it shows.
    const double width = size.width > 0 ? size.width : bounds().width();
    return {width, kHeight + (m_prompt->isHidden() ? 0 : kPromptHeight)};
}

void NavigationBar::setTintColor(const gfx::Color& c) {
    m_tint = c;
    setNeedsDisplay();
}

void NavigationBar::setBarStyle(BarStyle s) {
    m_style = s;
    setNeedsDisplay();
}

void NavigationBar::setItems(std::vector<NavigationItem*> items) {
    m_items = std::move(items);
    refresh();
}

std::shared_ptr<Button> NavigationBar::makeItemButton(const BarButtonItem& item) {
    auto b = Button::create(ButtonType::Custom);
    b->setTitle(item.title);
    if (!item.image.isNull())
        b->setImage(item.image);
    b->titleLabel().setFont(gfx::Font::boldSystemFont(12));
    b->setContentEdgeInsets({0, 10, 0, 10});
    b->setEnabled(item.enabled);
    b->setTag(item.tag);
    b->layer()->setCornerRadius(5);
    b->layer()->setBorderWidth(1);
    b->layer()->setBorderColor(gfx::Color(0, 0, 0, 0.35));
    // Done items get a solid blue; any other style gets a faint white wash over the bar.
    b->setBackgroundColor(item.style == BarButtonItemStyle::Done ? gfx::Color::fromRGB255(40, 100, 220)
                                                                 : gfx::Color(1, 1, 1, 0.12));
    // Copying the action into the target means the button keeps working on its own copy even if
    // the item is changed or freed afterwards.
    auto action = item.action;
    b->addTarget(
        [action](Control&) {
            if (action)
                action();
        },
        ControlEventTouchUpInside);
    b->sizeToFit();
    gfx::Rect f = b->frame();
    // An item's own width wins when positive; otherwise the fitted width, but never under 50, and
    // every button is 30 high.
    f.size.width = item.width > 0 ? item.width : std::max(50.0, f.width());
    f.size.height = 30;
    b->setFrame(f);
    return b;
}

void NavigationBar::refresh() {
    for (auto* v : {&m_left, &m_right, &m_titleView})
        if (*v) {
            (*v)->removeFromSuperview();
            v->reset();
        }
    // The last item is the top screen, and the one before it supplies the back button.
    NavigationItem* top = m_items.empty() ? nullptr : m_items.back();
    NavigationItem* below = m_items.size() > 1 ? m_items[m_items.size() - 2] : nullptr;
    // A screen refreshes the bar when its own buttons change (a list that has
    // loaded adds one), often while a finger is on the back button: a back
    // button that would come out the same stays, so that tap still counts.
    const bool wantsBack = top && !top->leftBarButtonItem && below && !top->hidesBackButton;
    const BarButtonItem* backItem = wantsBack ? below->backBarButtonItem.get() : nullptr;
    const std::string backTitle = !wantsBack ? std::string()
                                  : backItem  ? backItem->title
                                  : below->title.empty() ? std::string("返回")
                                                         : below->title;
    // The back button is reused only when it is for the same item below, with the same back item
    // and title; a back item with an image is always rebuilt, since its look cannot be compared by
    // title.
    const bool keepBack = m_back && wantsBack && m_backFor == below && m_backItem == backItem &&
                          m_back->currentTitle() == backTitle && (!backItem || backItem->image.isNull());
    if (m_back && !keepBack) {
        m_back->removeFromSuperview();
        m_back.reset();
    }
    m_title->setText(top ? top->title : "");
    m_prompt->setText(top ? top->prompt : "");
    m_prompt->setHidden(!top || top->prompt.empty());
    // A custom title view replaces the label, and the label is hidden while it shows.
    m_title->setHidden(top && top->titleView);
    if (top && top->titleView) {
        m_titleView = top->titleView;
        addSubview(m_titleView);
    }
    if (top && top->leftBarButtonItem) {
        m_left = top->leftBarButtonItem->customView ? top->leftBarButtonItem->customView
                                                    : makeItemButton(*top->leftBarButtonItem);
        addSubview(m_left);
    } else if (keepBack) {
        // Stays where it is, under the finger that may be on it.
    } else if (wantsBack) {
        BarButtonItem back;
        if (below->backBarButtonItem)
            back = *below->backBarButtonItem;
        else
            // The system's own back text, in the app's one localisation.
            back.title = below->title.empty() ? "返回" : below->title;
        std::weak_ptr<View> weak = weak_from_this();
        // The weak reference is checked before this is used, so a tap that arrives after the bar
        // is gone does nothing.
        back.action = [weak, this] {
            if (!weak.expired() && this->onBack)
                this->onBack();
        };
        m_back = makeItemButton(back);
        m_backFor = below;
        m_backItem = backItem;
        addSubview(m_back);
    }
    if (top && top->rightBarButtonItem) {
        m_right = top->rightBarButtonItem->customView ? top->rightBarButtonItem->customView
                                                      : makeItemButton(*top->rightBarButtonItem);
        addSubview(m_right);
    }
    setNeedsLayout();
}

void NavigationBar::layoutSubviews() {
    // A prompt takes the top band; the title and buttons share what is below it.
    const double promptHeight = m_prompt->isHidden() ? 0 : std::min(kPromptHeight, bounds().height());
    m_prompt->setFrame({5, 0, std::max(0.0, bounds().width() - 10), promptHeight});
    const gfx::Rect full = bounds();
    const gfx::Rect b(full.x(), full.y() + promptHeight, full.width(), full.height() - promptHeight);
    double left = 5, right = b.width() - 5;
    View* l = m_left ? m_left.get() : m_back.get();
    if (l) {
        gfx::Rect f = l->frame();
        // Each side button gets at most a third of the bar's width, which leaves the middle third
        // or more for the title.
        f.size.width = std::min(f.width(), b.width() / 3);
        f.origin = {left, b.y() + std::round((b.height() - f.height()) / 2)};
        l->setFrame(f);
        left = f.maxX() + 5;
    }
    if (m_right) {
        gfx::Rect f = m_right->frame();
        f.size.width = std::min(f.width(), b.width() / 3);
        f.origin = {right - f.width(), b.y() + std::round((b.height() - f.height()) / 2)};
        m_right->setFrame(f);
        right = f.x() - 5;
    }
    // The title is centred on the bar when it fits there; a longer one moves
    // off centre just as far as it must to show whole between the items, and
    // only one wider than all the room between them is cut.
    const double room = std::max(0.0, std::min(b.width() / 2 - left, right - b.width() / 2) * 2);
    const double between = std::max(0.0, right - left);
    const double wanted = m_title->sizeThatFits({}).width;
    gfx::Rect title(b.width() / 2 - room / 2, b.y(), room, b.height());
    if (wanted > room) {
        const double w = std::min(wanted, between);
        title = {std::clamp(std::round(b.width() / 2 - w / 2), left, right - w), b.y(), w, b.height()};
    }
    m_title->setFrame(title);
    if (m_titleView) {
        // The title view keeps its own size and is centred in the band under the prompt, whatever
        // the side buttons take.
        m_titleView->setCenter({b.midX(), b.midY()});
    }
}

void NavigationBar::draw(gfx::Context& ctx, const gfx::Rect&) {
    drawBarBackground(ctx, bounds(), m_tint, m_style);
}

void NavigationBar::drawBarBackground(gfx::Context& ctx, const gfx::Rect& b, gfx::Color tint, BarStyle style) {
    gfx::Color base = tint;
    // Styles other than Default ignore the tint: a dark grey, at alpha 0.7 for BlackTranslucent
    // and opaque for the others.
    if (style != BarStyle::Default)
        base = gfx::Color::fromWhite(0.1, style == BarStyle::BlackTranslucent ? 0.7 : 1);
    // Moves each channel toward white by f and keeps the alpha: with f 0.35, a red of 0.2 becomes
    // 0.48.
    auto lighter = [](const gfx::Color& c, double f) {
        return gfx::Color(c.r() + (1 - c.r()) * f, c.g() + (1 - c.g()) * f, c.b() + (1 - c.b()) * f, c.alpha());
    };
    ctx.save();
    ctx.clipToRect(b);
    // The top half fades from 35% lighter to 10% lighter; two stops at 0.5 make a hard step to the
    // plain base colour for the bottom half.
    ctx.drawLinearGradient({{0, lighter(base, 0.35)}, {0.5, lighter(base, 0.1)}, {0.5, base}, {1, base}}, {0, 0},
                           {0, b.height()});
    // A 1-point line in 40% black closes off the bar's bottom edge.
    ctx.setFillColor(gfx::Color(0, 0, 0, 0.4));
    ctx.fillRect({0, b.height() - 1, b.width(), 1});
    ctx.restore();
}

} // namespace pw::ui
