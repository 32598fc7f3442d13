/*
 * Shows the user agreement, read from the bundled RZXieyi.txt, in a scroll view, with buttons
 * chosen by isFirstLoad when the view loads, so that flag must be set before then. On a turn, the
 * buttons are placed again from the new width, and the scroll's content height follows
 * m_allHeight. Agreeing dismisses the screen, stores the setting rzxy as "1" and tells the
 * delegate if it is still there. Refusing ends the process through the replaceable terminator, and
 * ok only dismisses.
 */
#include "shelf/XieYiViewController.h"

#include "foundation/db/SettingTB.h"
#include "foundation/frame/PagewellAppDelegate.h"

#include "platform/core/FileManager.h"
#include "platform/core/Paths.h"
#include "platform/ui/BundleImage.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"

#include <cstdlib>

namespace pw {

namespace {

XieYiViewController::Terminator& terminator() {
    // Kept for the life of the process; std::exit is the default until setTerminator replaces it.
    static XieYiViewController::Terminator t = [](int status) { std::exit(status); };
    return t;
}

std::string agreementText() {
    auto bytes = core::FileManager::readFile(core::Paths::resource("RZXieyi.txt"));
    // A missing or unreadable file leaves the text view empty.
    if (!bytes)
        return {};
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

void XieYiViewController::setTerminator(Terminator t) {
    // An empty function brings back the default exit rather than leaving nothing to call.
    terminator() = t ? std::move(t) : [](int status) { std::exit(status); };
}

void XieYiViewController::viewDidLoad() {
    setTitle("用户协议");
    auto& v = *view();
    // These are the sizes at load time; later width changes reach the buttons only through
    // placeButtons.
    const double W = v.bounds().width(), H = v.bounds().height();
    v.setBackgroundColor(gfx::Color::fromRGB255(226, 222, 214));
    if (auto bg = ui::BundleImage::named("iPhone_table_bg.png"); !bg.isNull())
        v.setBackgroundColor(gfx::Color::patternImage(bg));

    m_scroll = ui::View::create<ui::ScrollView>(v.bounds());
    m_scroll->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    v.addSubview(m_scroll);

    auto title = ui::View::create<ui::Label>(gfx::Rect(7, 10, W - 14, 22));
    title->setAutoresizingMask(ui::FlexibleWidth);
    title->setBackgroundColor(gfx::Color::clear());
    title->setTextColor(gfx::Color::gray());
    title->setShadowColor(gfx::Color::black());
    title->setShadowOffset({0, 1});
    title->setText("用户协议");
    m_scroll->addSubview(title);

    // H - 100 leaves room under the text for the 10-point gap, the 35-point button and a 5-point
    // margin, so the content ends at H - 10.
    m_textView = ui::View::create<ui::TextView>(gfx::Rect(5, 40, W - 10, H - 100));
    // The text takes the height the screen has and scrolls within it, with
    // the buttons under it: a text as tall as an upright screen put them
    // below a sideways one, where only a drag on the margin beside the
    // text could bring them up.
    m_textView->setAutoresizingMask(ui::FlexibleWidth | ui::FlexibleHeight);
    m_textView->setFont(gfx::Font::systemFont(12));
    m_textView->setTextColor(gfx::Color::darkGray());
    m_textView->editable = false;
    m_textView->layer()->setCornerRadius(5);
    m_textView->layer()->setBorderWidth(1);
    m_textView->layer()->setBorderColor(gfx::Color::lightGray());
    m_textView->setText(agreementText());
    m_scroll->addSubview(m_textView);

    const double y = m_textView->frame().maxY() + 10;
    auto makeButton = [&](const std::string& text, const gfx::Rect& frame, unsigned mask,
                          void (XieYiViewController::*action)()) {
        auto b = ui::Button::create(ui::ButtonType::Custom);
        b->setFrame(frame);
        b->setAutoresizingMask(mask);
        auto img = ui::BundleImage::named("buy_chapter_button.png");
        if (!img.isNull())
            b->setBackgroundImage(img.stretchable(8, 10));
        else
            b->setBackgroundColor(gfx::Color::fromRGB255(240, 240, 240));
        b->titleLabel().setFont(gfx::Font::systemFont(12));
        b->setTitleColor(gfx::Color::black());
        b->setTitle(text);
        // The button's action holds the controller weakly, so the button does not keep it alive,
        // and a press after it is gone does nothing.
        std::weak_ptr<ViewController> weak = weak_from_this();
        b->addTarget(
            [weak, action](ui::Control&) {
                if (auto self = std::static_pointer_cast<XieYiViewController>(weak.lock()))
                    ((*self).*action)();
            },
            ui::ControlEventTouchUpInside);
        m_scroll->addSubview(b);
        m_buttons.push_back(b);
    };
    if (isFirstLoad) {
        // Two equal buttons with 30-point side margins and a 10-point gap: on a width of 320, each
        // is 125 wide, at x 30 and x 165.
        const double bw = (W - 60 - 10) / 2;
        makeButton("我同意", gfx::Rect(30, y, bw, 35), ui::FlexibleWidth | ui::FlexibleRightMargin,
                   &XieYiViewController::agree);
        makeButton("我不同意", gfx::Rect(30 + bw + 10, y, bw, 35), ui::FlexibleLeftMargin | ui::FlexibleWidth,
                   &XieYiViewController::refuse);
    } else {
        // One button 200 wide, centred: on a width of 320 it starts at x 60.
        makeButton("知道了", gfx::Rect((W - 200) / 2, y, 200, 35),
                   ui::FlexibleLeftMargin | ui::FlexibleRightMargin | ui::FlexibleWidth, &XieYiViewController::ok);
    }
    // Each branch makes at least one button, so back() has an element to return.
    m_allHeight = m_buttons.back()->frame().maxY() + 5;
    m_scroll->setContentSize({W, m_allHeight});
}

void XieYiViewController::placeButtons() {
    // Where they are built, from the width and the text's bottom: stretched
    // by their resizing flags instead, they would stand apart from the same
    // screen opened turned (a wider 知道了, a wider gap between the two).
    const double W = view()->bounds().width();
    const double y = m_textView->frame().maxY() + 10;
    // The counts match what viewDidLoad makes for each value of isFirstLoad.
    if (m_buttons.size() == 2) {
        const double bw = (W - 60 - 10) / 2;
        m_buttons[0]->setFrame({30, y, bw, 35});
        m_buttons[1]->setFrame({30 + bw + 10, y, bw, 35});
    } else if (m_buttons.size() == 1) {
        m_buttons[0]->setFrame({(W - 200) / 2, y, 200, 35});
    }
    if (!m_buttons.empty())
        m_allHeight = m_buttons.back()->frame().maxY() + 5;
}

bool XieYiViewController::shouldAutorotateToInterfaceOrientation(device::Orientation o) const {
    return PagewellAppDelegate::allowsOrientation(o);
}

void XieYiViewController::willAnimateRotationToInterfaceOrientation(device::Orientation o, double duration) {
    // Before the view has loaded, there is no text view to place the buttons under.
    if (m_textView)
        placeButtons();
    if (m_scroll)
        m_scroll->setContentSize({view()->bounds().width(), m_allHeight});
    ViewController::willAnimateRotationToInterfaceOrientation(o, duration);
}

void XieYiViewController::agree() {
    dismissModalViewControllerAnimated(true);
    // The rzxy setting is written only on agreeing; ok leaves the settings as they are.
    SettingTB::saveSettingWithKey("rzxy", "1");
    if (auto d = delegate.lock())
        d->agreed();
}

void XieYiViewController::refuse() {
    terminator()(0);
}

void XieYiViewController::ok() {
    dismissModalViewControllerAnimated(true);
}

} // namespace pw
