/*
 * Builds a button from an image view and a title label added as subviews, and keeps per-state maps
 * of titles, title colours, shadow colours, images and backgrounds that lookup resolves against
 * the current control state. Setting a per-state value stores it in its map and calls refresh,
 * which pushes the resolved values into the label and image view, refits the width when
 * width-following is on, and asks for layout and display. layoutSubviews centres the image and
 * title inside the content insets. draw paints the background image if one resolves, else the look
 * of the button's type. A background may also come from an asynchronous load that writes into the
 * map when it finishes.
 */
#include "platform/ui/Button.h"

#include <algorithm>
#include <cmath>

namespace pw::ui {

Button::Button(ButtonType type) : m_type(type) {
    // The rounded rect's corners and the area around the drawn circles are left unpainted, so
    // whatever lies beneath must show through.
    setOpaque(false);
}

// The image view is added before the label, so the title draws over the picture.
void Button::didCreate() {
    m_imageView = View::create<ImageView>();
    m_imageView->setContentMode(ContentMode::Center);
    addSubview(m_imageView);
    m_titleLabel = View::create<Label>();
    m_titleLabel->setFont(gfx::Font::boldSystemFont(15));
    m_titleLabel->setTextAlignment(gfx::TextAlignment::Center);
    m_titleLabel->setLineBreakMode(gfx::LineBreakMode::TruncateMiddle);
    addSubview(m_titleLabel);
    if (m_type == ButtonType::RoundedRect) {
        // The highlighted and selected titles are white so they read on the blue gradient that
        // draw paints in those states.
        m_titleColors[ControlStateNormal] = gfx::Color::fromRGB255(50, 79, 133);
        m_titleColors[ControlStateHighlighted] = gfx::Color::white();
        m_titleColors[ControlStateSelected] = gfx::Color::white();
    } else {
        m_titleColors[ControlStateNormal] = gfx::Color::white();
    }
    m_titleColors[ControlStateDisabled] = gfx::Color::fromWhite(0.5, 0.8);
    // Only the small glyph types get a fixed 29x31 frame; Custom and RoundedRect keep the frame
    // the caller sets.
    if (m_type != ButtonType::Custom && m_type != ButtonType::RoundedRect)
        setFrame({0, 0, 29, 31});
    refresh();
}

template <typename T>
std::optional<T> Button::lookup(const std::map<unsigned, T>& m, unsigned state) const {
    // An exact entry for the whole state bitmask always wins.
    if (auto it = m.find(state); it != m.end())
        return it->second;
    // A combined state falls back to its strongest single part, then to normal.
    for (unsigned s :
         {unsigned(ControlStateDisabled), unsigned(ControlStateHighlighted), unsigned(ControlStateSelected)})
        if (state & s)
            if (auto it = m.find(s); it != m.end())
                return it->second;
    // Example: state Highlighted|Selected with entries only for Selected and Normal gives
    // Selected; with neither part present it gives Normal, and nullopt when even Normal is
    // missing.
    if (auto it = m.find(ControlStateNormal); it != m.end())
        return it->second;
    return std::nullopt;
}

void Button::setTitle(std::string title, unsigned state) {
    m_titles[state] = std::move(title);
    refresh();
}

std::optional<std::string> Button::titleForState(unsigned state) const {
    return lookup(m_titles, state);
}

void Button::setTitleColor(gfx::Color c, unsigned state) {
    m_titleColors[state] = c;
    refresh();
}

gfx::Color Button::titleColorForState(unsigned state) const {
    // White when no entry resolves.
    return lookup(m_titleColors, state).value_or(gfx::Color::white());
}

void Button::setTitleShadowColor(gfx::Color c, unsigned state) {
    m_shadowColors[state] = c;
    refresh();
}

void Button::setImage(gfx::Image image, unsigned state) {
    m_images[state] = std::move(image);
    refresh();
}

gfx::Image Button::imageForState(unsigned state) const {
    return lookup(m_images, state).value_or(gfx::Image{});
}

void Button::setBackgroundImage(gfx::Image image, unsigned state) {
    // Only a load aimed at this same state is cancelled, so it cannot overwrite this explicit
    // image later.
    if (state == m_backgroundLoadState)
        m_backgroundLoad.cancel();
    m_backgrounds[state] = std::move(image);
    refresh();
}

void Button::setBackgroundOwnPicture(const std::string& path, unsigned state) {
    // One load is tracked at a time, so any pending load is dropped whatever state it targeted.
    m_backgroundLoad.cancel();
    if (auto kept = gfx::OwnPictureLoads::cached(path)) {
        m_backgrounds[state] = std::move(*kept);
        refresh();
        return;
    }
    m_backgroundLoadState = state;
    // The callback holds only a weak reference, so a pending load does not keep the button alive,
    // and it does nothing once the button is gone.
    std::weak_ptr<View> weak = weak_from_this();
    m_backgroundLoad = gfx::OwnPictureLoads::load(path, [weak, state](std::optional<gfx::Image> image) {
        auto self = std::static_pointer_cast<Button>(weak.lock());
        // When the file yields no picture, the background set before stays.
        if (!self || !image)
            return;
        self->m_backgrounds[state] = std::move(*image);
        self->refresh();
    });
}

gfx::Image Button::backgroundImageForState(unsigned state) const {
    return lookup(m_backgrounds, state).value_or(gfx::Image{});
}

std::string Button::currentTitle() const {
    // A button with no title at all shows an empty string.
    return titleForState(state()).value_or("");
}
gfx::Image Button::currentImage() const {
    return imageForState(state());
}
gfx::Image Button::currentBackgroundImage() const {
    return backgroundImageForState(state());
}

void Button::setContentEdgeInsets(gfx::EdgeInsets e) {
    m_contentInsets = e;
    setNeedsLayout();
}
void Button::setTitleEdgeInsets(gfx::EdgeInsets e) {
    m_titleInsets = e;
    setNeedsLayout();
}
void Button::setImageEdgeInsets(gfx::EdgeInsets e) {
    m_imageInsets = e;
    setNeedsLayout();
}

void Button::stateDidChange() {
    refresh();
    Control::stateDidChange();
}

void Button::refresh() {
    // Setters called before didCreate land here without subviews; didCreate's own refresh applies
    // them afterwards.
    if (!m_titleLabel)
        return;
    const unsigned s = state();
    m_titleLabel->setText(currentTitle());
    m_titleLabel->setTextColor(titleColorForState(s));
    if (auto sc = lookup(m_shadowColors, s))
        m_titleLabel->setShadowColor(*sc);
    else
        m_titleLabel->setShadowColor(std::nullopt);
    // Only an entry for exactly this state counts as the state's own image; a fallback image, such
    // as the normal one while highlighted, is darkened or dimmed instead.
    const bool ownImage = m_images.count(s) > 0;
    m_imageView->setImage(currentImage());
    m_imageView->setDarkened(isHighlighted() && adjustsImageWhenHighlighted && !ownImage);
    m_imageView->setAlpha(!isEnabled() && adjustsImageWhenDisabled && !ownImage ? 0.5 : 1);
    // Fitting runs after the label gets its new text, so it measures the current title.
    fitWidthToTitle();
    setNeedsLayout();
    setNeedsDisplay();
}

void Button::setWidthFollowsTitle(double minWidth, double maxWidth) {
    m_fitMinWidth = minWidth;
    // A maxWidth below minWidth is raised to it, keeping the range that std::clamp needs valid.
    m_fitMaxWidth = std::max(minWidth, maxWidth);
    if (maxWidth > 0)
        fitWidthToTitle();
}

void Button::fitWidthToTitle() {
    if (m_fitMaxWidth <= 0)
        return;
    const gfx::Image img = currentImage();
    const double imgWidth = img.isNull() ? 0 : img.size().width;
    const double text = m_titleLabel->text().empty() ? 0 : m_titleLabel->sizeThatFits({}).width;
    // Example: no image, text 47.3 wide, content insets 10 and 10 give ceil(67.3) = 68.
    const double needed = std::ceil(imgWidth + text + m_titleInsets.left + m_titleInsets.right +
                                    m_contentInsets.left + m_contentInsets.right);
    // An even width keeps a whole-point centre whole, so the centre does not
    // drift with rounding over many titles.
    const double width = 2 * std::ceil(std::clamp(needed, m_fitMinWidth, m_fitMaxWidth) / 2);
    const gfx::Rect f = frame();
    if (width == f.width())
        return;
    // The frame moves by half the width change to keep its centre: x 100 at width 80 becomes x 105
    // at width 70.
    setFrame(gfx::Rect(f.x() + (f.width() - width) / 2, f.y(), width, f.height()));
}

gfx::Size Button::sizeThatFits(gfx::Size) const {
    // Image and title sit side by side; the background image's size acts as a lower bound, and
    // title insets are not counted.
    gfx::Size img = currentImage().isNull() ? gfx::Size{} : currentImage().size();
    gfx::Size text = m_titleLabel->text().empty() ? gfx::Size{} : m_titleLabel->sizeThatFits({});
    gfx::Size bg = currentBackgroundImage().isNull() ? gfx::Size{} : currentBackgroundImage().size();
    double w = img.width + text.width + m_contentInsets.left + m_contentInsets.right;
    double h = std::max(img.height, text.height) + m_contentInsets.top + m_contentInsets.bottom;
    return {std::max(w, bg.width), std::max(h, bg.height)};
}

void Button::layoutSubviews() {
    const gfx::Rect content = bounds().inset(m_contentInsets);
    const gfx::Image img = currentImage();
    const gfx::Size imgSize = img.isNull() ? gfx::Size{} : img.size();
    gfx::Size text = m_titleLabel->text().empty() ? gfx::Size{} : m_titleLabel->sizeThatFits({});
    const gfx::EdgeInsets& t = m_titleInsets;
    // The title is narrowed to the room left after the image and title insets, never below zero.
    text.width = std::min(text.width, std::max(0.0, content.width() - imgSize.width - t.left - t.right));
    const double total = imgSize.width + text.width;
    // Example: content width 100 holding a 20-wide image and a 50-wide title starts the block 15
    // points in.
    double x = content.x() + std::round((content.width() - total) / 2);
    gfx::Rect imgRect(x, content.y() + std::round((content.height() - imgSize.height) / 2), imgSize.width,
                      imgSize.height);
    // The title's insets move it by half their difference and narrow the room
    // it may take; a title that fits in that room keeps its whole width.
    gfx::Rect titleRect(x + imgSize.width + (t.left - t.right) / 2,
                        content.y() + std::round((content.height() - text.height) / 2) + (t.top - t.bottom) / 2,
                        text.width, text.height);
    // Image insets shrink the image view inside the slot computed for it.
    m_imageView->setFrame(imgRect.inset(m_imageInsets));
    m_titleLabel->setFrame(titleRect);
}

void Button::draw(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect b = bounds();
    const gfx::Image bg = currentBackgroundImage();
    // A resolved background image replaces the type's own look entirely; the return skips it.
    if (!bg.isNull()) {
        ctx.drawImage(bg, b);
        // The dark veil is added only when no background was set for the highlighted state itself.
        if (isHighlighted() && adjustsImageWhenHighlighted && !m_backgrounds.count(ControlStateHighlighted)) {
            ctx.setFillColor(gfx::Color(0, 0, 0, 0.3));
            ctx.fillRect(b);
        }
        return;
    }
    switch (m_type) {
    case ButtonType::RoundedRect: {
        // The half-point inset keeps the one-point border inside the bounds.
        const gfx::Rect r = b.insetBy(0.5, 0.5);
        ctx.beginPath();
        ctx.addRoundedRect(r, 9);
        if (isHighlighted() || isSelected()) {
            // The clip is saved and restored so it does not limit the border stroke that follows.
            ctx.save();
            ctx.clip();
            ctx.drawLinearGradient({{0, gfx::Color::fromRGB255(5, 140, 245)}, {1, gfx::Color::fromRGB255(1, 93, 230)}},
                                   {0, b.y()}, {0, b.maxY()});
            ctx.restore();
        } else {
            ctx.setFillColor(gfx::Color::white());
            ctx.fillPath();
        }
        // The outline is added again and stroked in every state, over the fill or gradient.
        ctx.beginPath();
        ctx.addRoundedRect(r, 9);
        ctx.setStrokeColor(gfx::Color::fromWhite(0.55));
        ctx.setLineWidth(1);
        ctx.strokePath();
        break;
    }
    case ButtonType::DetailDisclosure:
    case ButtonType::InfoLight:
    case ButtonType::InfoDark:
    case ButtonType::ContactAdd: {
        // The circle is 6 less than the shorter side: 23 for the default 29x31 frame.
        const double d = std::min(b.width(), b.height()) - 6;
        const gfx::Rect c(b.midX() - d / 2, b.midY() - d / 2, d, d);
        const gfx::Color fill = m_type == ButtonType::InfoLight  ? gfx::Color::white()
                                : m_type == ButtonType::InfoDark ? gfx::Color::darkGray()
                                                                 : gfx::Color::fromRGB255(36, 112, 216);
        // Highlighting lowers the fill's alpha to 0.6 rather than changing its colour.
        ctx.setFillColor(isHighlighted() ? fill.withAlpha(0.6) : fill);
        ctx.fillEllipse(c);
        ctx.setStrokeColor(m_type == ButtonType::InfoLight ? gfx::Color::darkGray() : gfx::Color::white());
        ctx.setLineWidth(2.5);
        ctx.beginPath();
        // ContactAdd strokes a plus, DetailDisclosure a chevron, and the info types a stem with a
        // short dot above it.
        if (m_type == ButtonType::ContactAdd) {
            ctx.moveTo({c.midX(), c.y() + 5});
            ctx.lineTo({c.midX(), c.maxY() - 5});
            ctx.moveTo({c.x() + 5, c.midY()});
            ctx.lineTo({c.maxX() - 5, c.midY()});
        } else if (m_type == ButtonType::DetailDisclosure) {
            ctx.moveTo({c.midX() - 2, c.y() + 6});
            ctx.lineTo({c.midX() + 3, c.midY()});
            ctx.lineTo({c.midX() - 2, c.maxY() - 6});
        } else {
            ctx.moveTo({c.midX(), c.midY() - 2});
            ctx.lineTo({c.midX(), c.maxY() - 5});
            ctx.moveTo({c.midX(), c.y() + 5});
            ctx.lineTo({c.midX(), c.y() + 6});
        }
        ctx.strokePath();
        break;
    }
    case ButtonType::Custom:
        // Custom buttons draw nothing of their own except this optional glow, sized to half the
        // shorter side and clipped to the bounds.
        if (showsTouchWhenHighlighted && isHighlighted()) {
            const double d = std::min(b.width(), b.height());
            std::vector<gfx::GradientStop> stops{{0, gfx::Color(1, 1, 1, 0.8)}, {1, gfx::Color(1, 1, 1, 0)}};
            ctx.save();
            ctx.clipToRect(b);
            ctx.drawRadialGradient(stops, b.center(), 0, b.center(), d / 2, 0);
            ctx.restore();
        }
        break;
    }
}

} // namespace pw::ui
