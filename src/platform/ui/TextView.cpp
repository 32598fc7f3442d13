/*
 * Holds multi-line text in a scroll view and edits only at its end: insertText appends,
 * deleteBackward removes the last character, and insertNewline inserts "\n". Every committed edit
 * ends in changed(), which relayouts, redraws, scrolls the caret into view, reports the caret to
 * TextInput and calls onChange. Caret and composition positions come from caretAfter, which wraps
 * the text at the view's width less an 8-point inset on each side, the same layout draw and
 * linkAtPoint use. When not editable, taps open links found by findLinks instead of starting
 * editing.
 */
#include "platform/ui/TextView.h"

#include "platform/core/Text.h"
#include "platform/core/TextCut.h"
#include "platform/gfx/TextLayout.h"
#include "platform/ui/Application.h"
#include "platform/ui/TextInput.h"

#include <algorithm>
#include <cmath>

namespace pw::ui {

namespace {
constexpr double kInset = 8;
}

TextView::TextView() {
    setBackgroundColor(gfx::Color::white());
    alwaysBounceVertical = true;
}

TextView::TextView(const gfx::Rect& frame) : TextView() {
    setFrame(frame);
}

void TextView::setText(std::string t) {
    m_text = std::move(t);
    setNeedsLayout();
    setNeedsDisplay();
}

void TextView::setFont(const gfx::Font& f) {
    m_font = f;
    setNeedsLayout();
    setNeedsDisplay();
}

void TextView::setTextColor(gfx::Color c) {
    m_textColor = c;
    setNeedsDisplay();
}

// Only the shouldBeginEditing callback, when set, can refuse; ending editing has no matching
// check.
bool TextView::becomeFirstResponder() {
    if (shouldBeginEditing && !shouldBeginEditing(*this))
        return false;
    return Responder::becomeFirstResponder();
}

// m_editing is set first because scrollCaretIntoView returns at once when not editing.
void TextView::didBecomeFirstResponder() {
    m_editing = true;
    setNeedsDisplay();
    scrollCaretIntoView();
}

void TextView::didResignFirstResponder() {
    m_editing = false;
    m_marked.clear();
    setNeedsDisplay();
}

// Ordered so the content size and offset are settled before TextInput reads the caret and before
// onChange runs.
void TextView::changed() {
    setNeedsLayout();
    setNeedsDisplay();
    scrollCaretIntoView();
    TextInput::shared().caretMoved(*this);
    if (onChange)
        onChange(*this);
}

void TextView::setMarkedText(const std::string& utf8, int cursor) {
    // Compositions are ignored unless editing and editable; they do not go through changed(), so
    // onChange fires only on commits and deletions.
    if (!m_editing || !editable)
        return;
    m_marked = utf8;
    m_markedCursor = cursor;
    setNeedsDisplay();
    scrollCaretIntoView();
    TextInput::shared().caretMoved(*this);
}

void TextView::unmarkText() {
    if (m_marked.empty())
        return;
    m_marked.clear();
    m_markedCursor = 0;
    setNeedsDisplay();
    TextInput::shared().caretMoved(*this);
}

bool TextView::insertText(const std::string& utf8) {
    if (!m_editing || !editable)
        return false;
    m_marked.clear(); // the input method's commit replaces its composition
    std::string add = utf8;
    // maxLength counts UTF-16 units of the committed text: with limit 10 and 8 units present, at
    // most two units of the insertion are kept.
    if (maxLength > 0) {
        const size_t have = core::text::toUtf16Lenient(m_text).size();
        const size_t room = have < maxLength ? maxLength - have : 0;
        add = core::text::toUtf8Lenient(core::text::cutToLength(core::text::toUtf16Lenient(utf8), room));
        // Nothing fits: the composition was already cleared, so redraw, but report no change and
        // skip onChange.
        if (add.empty()) {
            setNeedsDisplay();
            return false;
        }
    }
    m_text += add;
    changed();
    return true;
}

bool TextView::insertNewline() {
    // A return is an ordinary insertion, so it obeys editable and maxLength like any other text.
    return insertText("\n");
}

bool TextView::deleteBackward() {
    if (!m_editing || !editable || m_text.empty())
        return false;
    std::u16string t = core::text::toUtf16Lenient(m_text);
    size_t n = 1;
    // A trailing low surrogate (0xDC00–0xDFFF) ends a pair, so both of its units go.
    if (t.size() >= 2 && t.back() >= 0xDC00 && t.back() <= 0xDFFF)
        n = 2;
    t.resize(t.size() - n);
    m_text = core::text::toUtf8Lenient(t);
    changed();
    return true;
}

std::vector<TextView::Link> TextView::findLinks(std::u16string_view text) {
    std::vector<Link> links;
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c - u'A' + u'a') : c; };
    auto startsAt = [&](size_t at, std::u16string_view prefix) {
        if (at + prefix.size() > text.size())
            return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (lower(text[at + i]) != prefix[i])
                return false;
        return true;
    };
    // An address runs over printable ASCII that may stand in a URL; a
    // sentence's closing punctuation after it is not part of it.
    auto inUrl = [](char16_t c) {
        return c > 0x20 && c < 0x7f && c != u'"' && c != u'<' && c != u'>' && c != u'\\' && c != u'^' && c != u'`' &&
               c != u'{' && c != u'|' && c != u'}';
    };
    for (size_t i = 0; i < text.size();) {
        size_t scheme = 0;
        if (startsAt(i, u"http://"))
            scheme = 7;
        else if (startsAt(i, u"https://"))
            scheme = 8;
        if (!scheme || (i > 0 && inUrl(text[i - 1]) && text[i - 1] != u'(' && text[i - 1] != u'[')) {
            ++i;
            continue;
        }
        size_t end = i + scheme;
        while (end < text.size() && inUrl(text[end]))
            ++end;
        while (end > i + scheme && std::u16string_view(u".,;:!?)]'").find(text[end - 1]) != std::u16string_view::npos)
            --end;
        // A bare scheme with nothing after it gives no link, and the scan moves past it.
        if (end > i + scheme) {
            std::string url;
            // Each unit is printable ASCII by inUrl, so narrowing it to char keeps it unchanged.
            for (size_t k = i; k < end; ++k)
                url += static_cast<char>(text[k]);
            links.push_back({{static_cast<int64_t>(i), static_cast<int64_t>(end - i)}, std::move(url)});
        }
        i = end > i ? end : i + 1;
    }
    return links;
}

// Builds the same wrapped layout draw uses and maps the point, shifted by the inset, to a text
// index; no index, or one outside every link's half-open range, gives no link.
std::optional<std::string> TextView::linkAtPoint(gfx::Point p) const {
    if (!detectsLinks || m_text.empty())
        return std::nullopt;
    const double w = std::max(1.0, bounds().width() - 2 * kInset);
    gfx::TextLayout layout(m_text, m_font, w, gfx::LineBreakMode::WordWrap);
    const auto index = layout.indexAtPoint({p.x - kInset, p.y - kInset});
    if (!index)
        return std::nullopt;
    for (const auto& link : findLinks(core::text::toUtf16Lenient(m_text)))
        if (*index >= link.range.location && *index < link.range.end())
            return link.url;
    return std::nullopt;
}

void TextView::touchesEnded(const TouchSet& touches) {
    // A read-only view with link detection consumes every tap: a link under it goes to onLink, or
    // to the application when onLink is unset, and the view never becomes first responder.
    if (!touches.empty() && !editable && detectsLinks) {
        if (auto url = linkAtPoint(touches.front()->locationInView(this))) {
            if (onLink)
                onLink(*url);
            else
                Application::shared().openURL(*url);
        }
        return;
    }
    if (!touches.empty() && editable && bounds().contains(touches.front()->locationInView(this)))
        becomeFirstResponder();
}

void TextView::layoutSubviews() {
    ScrollView::layoutSubviews();
    updateContentSize();
}

void TextView::updateContentSize() {
    const double w = std::max(1.0, bounds().width() - 2 * kInset);
    const std::string shown = m_text + m_marked;
    // Empty text measures a space so the content is at least one line tall.
    const gfx::Size s = gfx::TextLayout::measure(shown.empty() ? " " : shown, m_font, w, gfx::LineBreakMode::WordWrap);
    // A caret on a fresh line after a final return needs that line too.
    const double caretBottom = m_editing ? caretRect().maxY() - kInset : 0;
    // caretBottom drops the top inset because both insets are added back here: text 40 high with a
    // caret ending at 68 gives ceil(max(40, 60) + 16) = 76.
    setContentSize({bounds().width(), std::ceil(std::max(s.height, caretBottom) + 2 * kInset)});
}

void TextView::scrollCaretIntoView() {
    if (!m_editing)
        return;
    // The content size is refreshed first so the limits in the clamp below reflect the current
    // text.
    updateContentSize();
    const gfx::Rect caret = caretRect();
    const double h = bounds().height();
    double y = contentOffset().y;
    // The bottom is checked before the top, so a caret taller than the view keeps its top in
    // sight. A view 200 high at offset 0 with a caret ending at 230 scrolls to 38.
    if (caret.maxY() + kInset > y + h)
        y = caret.maxY() + kInset - h;
    if (caret.y() - kInset < y)
        y = caret.y() - kInset;
    // The upper bound is raised to the lower one when the content is shorter than the view, since
    // std::clamp needs its low bound not above its high one.
    y = std::clamp(y, minimumOffset().y, std::max(minimumOffset().y, maximumOffset().y));
    if (y != contentOffset().y)
        setContentOffset({contentOffset().x, y});
}

gfx::Rect TextView::caretAfter(const std::string& text) const {
    const gfx::Rect b = bounds();
    const double w = std::max(1.0, b.width() - 2 * kInset);
    gfx::TextLayout layout(text, m_font, w, gfx::LineBreakMode::WordWrap);
    double x = kInset, y = kInset, h = m_font.lineHeight();
    if (layout.lineCount() > 0) {
        const auto& last = layout.lines().back();
        // The caret stands 1 point after the last line's width, as tall as that line's ascent plus
        // descent; a trailing newline moves it to the left inset one line lower.
        x = kInset + last.width + 1;
        y = kInset + last.baseline - last.ascent;
        h = last.ascent + last.descent;
        if (!text.empty() && text.back() == '\n') {
            x = kInset;
            y += h;
        }
    }
    // At a line's start the caret stands in the margin, just left of where
    // the first character goes, not over it (or over a hint drawn there).
    if (x <= kInset + 1)
        x = kInset - 3;
    // The caret is kept at least kInset from the right edge.
    return {std::min(x, b.width() - kInset), y, 2, h};
}

gfx::Rect TextView::caretRect() const {
    return caretAfter(m_text + core::text::utf8Prefix(m_marked, static_cast<size_t>(std::max(0, m_markedCursor))));
}

void TextView::draw(gfx::Context& ctx, const gfx::Rect&) {
    const gfx::Rect b = bounds();
    const double w = std::max(1.0, b.width() - 2 * kInset);
    // The composition is laid out together with the committed text so it wraps with it.
    gfx::TextLayout layout(m_text + m_marked, m_font, w, gfx::LineBreakMode::WordWrap);
    layout.draw(ctx, {kInset, kInset}, m_textColor);
    // Link underlines are drawn only out of editing, 1 point high along each range rect's bottom,
    // rounded to whole points.
    if (detectsLinks && !m_editing) {
        // Links are underlined in the link colour.
        ctx.setFillColor(gfx::Color::fromRGB255(36, 96, 210));
        for (const auto& link : findLinks(core::text::toUtf16Lenient(m_text)))
            for (const auto& r : layout.rectsForRange(link.range))
                ctx.fillRect({std::round(kInset + r.x()), std::round(kInset + r.maxY() - 1), std::round(r.width()), 1});
    }
    if (!m_marked.empty()) {
        // Underline the composition: from the end of the committed text to its own end,
        // on the line where it ends (and the rest of the line it starts on).
        const gfx::Rect from = caretAfter(m_text), to = caretAfter(m_text + m_marked);
        const double fromX = std::max(from.x(), kInset); // a line-start caret stands in the margin
        ctx.setFillColor(m_textColor);
        // On one line the underline runs from the committed end to the composition's end;
        // otherwise the first line's rest up to the right margin and the last line from the left
        // inset are underlined.
        if (from.y() == to.y()) {
            ctx.fillRect({fromX, to.maxY(), to.x() - fromX, 1});
        } else {
            ctx.fillRect({fromX, from.maxY(), b.width() - kInset - fromX, 1});
            ctx.fillRect({kInset, to.maxY(), to.x() - kInset, 1});
        }
    }
    if (m_editing) {
        ctx.setFillColor(gfx::Color::fromRGB255(66, 107, 242));
        // The caret is drawn over the text at caretRect, the same rect reported to the input
        // method.
        ctx.fillRect(caretRect());
    }
}

} // namespace pw::ui
