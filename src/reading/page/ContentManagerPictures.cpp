// The pages of a text with pictures. Each picture stands in the text as one
// U+FFFC in a paragraph of its own; on the page that paragraph takes as many
// line slots (lines of the fixed pitch) as the picture's height needs, and the
// picture is drawn whole and centred in them. Lines of text around it stand on
// the same baselines as on any page. A picture much taller than wide stands
// as several such paragraphs, its parts: where it is more than twice a page's
// height at the page's width, each page shows a run of its parts at that width
// from the page's top, else its parts show together as one picture.

#include "reading/page/ContentManager.h"

#include "platform/gfx/BitmapContext.h"

#include <algorithm>
#include <cmath>

namespace pw {

namespace {

// How strongly the room of a picture whose pixels are still to come is
// tinted with the ink: enough to see that something stands there.
constexpr double kPendingPictureAlpha = 0.06;

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\u3000' || c == u'\u00A0' ||
           c == u'\u2028' || c == u'\u2029';
}

// The picture a line holds with nothing but blanks around it, and which of
// its parts; null for a line of text (a picture that shares its line with
// text is not laid out as one).
const TextPicture* pictureOfLine(const PageMarks& marks, const std::u16string& window, int64_t windowStart,
                                 gfx::TextRange line, int& part) {
    const TextPicture* found = nullptr;
    for (int64_t i = line.location; i < line.end() && i < static_cast<int64_t>(window.size()); ++i) {
        const char16_t c = window[static_cast<size_t>(i)];
        if (isBlank(c))
            continue;
        if (c != u'\uFFFC' || found)
            return nullptr;
        found = marks.pictureAt(windowStart + i, &part);
        if (!found)
            return nullptr;
    }
    return found;
}

} // namespace

PictureFrame ContentManager::pictureFrame(const gfx::BitmapContext& ctx) const {
    return pictureFrame(ctx.scale());
}

PictureFrame ContentManager::pictureFrame(double scale) const {
    return {m_rzConfig->getPageBounds().width(), std::max(m_totalLines, 0) * m_lineHeight, scale};
}

ContentManager::PageItem ContentManager::itemOf(const TypesetLines& lines, size_t line, bool down,
                                                const std::u16string& window, int64_t windowStart,
                                                const PageMarks& marks, const PictureFrame& frame, bool& cut) const {
    PageItem item;
    item.line = item.lastLine = line;
    cut = false;
    int part = 0;
    item.picture = pictureOfLine(marks, window, windowStart, lines.range(line), part);
    if (!item.picture)
        return item;
    if (item.picture->parts <= 1) {
        item.room = marks.room(*item.picture, frame);
        measure(item);
        return item;
    }
    // A run of parts: the page's band of a sliced picture, else the whole.
    const TextPicture& picture = *item.picture;
    const PageMarks::Strip strip = marks.strip(picture, frame);
    const int from = strip.sliced ? part / strip.perPage * strip.perPage : 0;
    const int to = strip.sliced ? std::min(from + strip.perPage, picture.parts) - 1 : picture.parts - 1;
    auto partOf = [&](size_t l) {
        int p = -1;
        return pictureOfLine(marks, window, windowStart, lines.range(l), p) == &picture ? p : -1;
    };
    int first = part, last = part;
    if (down) {
        while (last < to && item.lastLine + 1 < lines.count() && partOf(item.lastLine + 1) == last + 1)
            ++last, ++item.lastLine;
        cut = last < to && item.lastLine + 1 == lines.count();
    } else {
        while (first > from && item.line > 0 && partOf(item.line - 1) == first - 1)
            --first, --item.line;
        cut = first > from && item.line == 0;
    }
    item.firstPart = first;
    item.lastPart = last;
    item.sliced = strip.sliced;
    item.room = marks.partsRoom(picture, frame, first, last);
    measure(item);
    return item;
}

std::shared_ptr<TypesetLines> ContentManager::altLines(const std::u16string& text) const {
    // The alt text, set apart in italic, in the page's font and width.
    const std::u16string alt = displayText(text);
    const gfx::TextStyleSpan italic{{0, static_cast<int64_t>(alt.size())}, false, true};
    return m_typesetter->layout(alt, *m_attributedStringSetting.font, m_rzConfig->getPageBounds().width(),
                                std::span(&italic, 1));
}

void ContentManager::measure(PageItem& item) const {
    const int total = std::max(m_totalLines, 1);
    if (!item.room.readable)
        item.alt = altLines(item.picture->alt);
    if (item.picture->wholePage && !item.sliced)
        item.slots = total;
    else if (item.room.readable)
        item.slots = static_cast<int>(std::ceil(item.room.size.height / m_lineHeight - 1e-6));
    else
        item.slots = static_cast<int>(item.alt->count());
    item.slots = std::clamp(item.slots, 1, total);
}

void ContentManager::fetchPixels(std::vector<PageItem>& items, const PageMarks& marks, const PictureFrame& frame,
                                 PageDecodes& decodes) const {
    // Top to bottom, whichever way the page was found, so the budget goes to
    // the same pictures.
    for (PageItem& item : items) {
        if (!item.picture || !item.room.readable)
            continue;
        const PageMarks::Pixels px = marks.pixels(*item.picture, frame, item.firstPart, item.lastPart, decodes);
        item.image = px.image;
        item.pending = px.pending;
        if (item.image.isNull() && !item.pending)
            item.alt = altLines(item.picture->alt);
    }
}

ContentManager::PageItems ContentManager::itemsFromTop(const TypesetLines& lines, const std::u16string& window,
                                                       int64_t windowStart, const PageMarks& marks,
                                                       const PictureFrame& frame) const {
    PageItems page;
    const int total = std::max(m_totalLines, 0);
    int used = 0;
    for (size_t i = 0; i < lines.count() && used < total; ++i) {
        // A run of parts cut by the window's end ends on its last line: the
        // caller lays a wider window out.
        bool cut = false;
        PageItem item = itemOf(lines, i, true, window, windowStart, marks, frame, cut);
        // A picture that does not fit in what is left starts the next page (a
        // whole-page picture takes every slot, so it always starts one, as
        // does a page's band of a sliced one).
        if (used > 0 && used + item.slots > total)
            break;
        used += item.slots;
        const bool alone = item.picture && item.picture->wholePage && !item.sliced;
        i = item.lastLine;
        page.items.push_back(std::move(item));
        if (alone)
            break;
    }
    return page;
}

ContentManager::PageItems ContentManager::itemsFromBottom(const TypesetLines& lines, const std::u16string& window,
                                                          int64_t windowStart, const PageMarks& marks,
                                                          const PictureFrame& frame) const {
    PageItems page;
    const int total = std::max(m_totalLines, 0);
    int used = 0;
    bool stopped = false;
    for (size_t i = lines.count(); i-- > 0 && !stopped;) {
        bool cut = false;
        PageItem item = itemOf(lines, i, false, window, windowStart, marks, frame, cut);
        // A run of parts cut by the window's start: the page is not known
        // yet (the caller lays a wider window out).
        if (cut)
            break;
        // Seen from below the same way: a picture that does not fit above what
        // is taken ends the page before this one, and a page's band of a
        // sliced picture begins its page.
        if (used + item.slots > total) {
            stopped = true;
            break;
        }
        used += item.slots;
        stopped = (item.picture && item.picture->wholePage) || item.sliced || used == total;
        i = item.line;
        page.items.push_back(std::move(item));
    }
    std::reverse(page.items.begin(), page.items.end());
    page.ranOut = !stopped;
    return page;
}

void ContentManager::drawPictureItems(const TypesetLines& lines, std::vector<PageItem>& items,
                                      const PageMarks& marks, gfx::BitmapContext& ctx, PageContent& page) const {
    PageDecodes decodes(m_decodesPictures, m_decodeWhileWanted);
    fetchPixels(items, marks, pictureFrame(ctx), decodes);
    drawItems(lines, items, ctx, ctx.scale());
    page.picturesWanted = std::move(decodes.wanted());
}

void ContentManager::drawItems(const TypesetLines& lines, const std::vector<PageItem>& items, gfx::Context& ctx,
                               double scale) const {
    const RZConfig& cfg = *m_rzConfig;
    const gfx::Rect bounds = cfg.getPageBounds();
    const double top = cfg.paddings().top;
    const double canvasHeight = cfg.canvasSize().height;
    const gfx::Color& ink = m_attributedStringSetting.foregroundColor;
    // Baselines at the fixed pitch, as on every page; the context is flipped.
    auto baseline = [&](int slot) { return canvasHeight - top - (slot + 1) * m_lineHeight; };
    auto snap = [&](double v) { return std::round(v * scale) / scale; };
    int slot = 0;
    for (const PageItem& item : items) {
        if (!item.picture) {
            drawLineInTextArea(lines, item.line, ctx, {bounds.x(), baseline(slot)});
        } else if (item.room.readable && (!item.image.isNull() || item.pending)) {
            // Upright and centred, on whole device pixels. Text stands at the
            // bottom of its slot, so the free band runs from the descenders of
            // the line above to the tops of the glyphs below: centred in that
            // band the picture has as much room above as below, and it never
            // leaves its own slots.
            const gfx::Size size = item.room.size;
            const gfx::Font& font = *m_attributedStringSetting.font;
            const double slotsTop = top + slot * m_lineHeight;
            const double bandTop = slotsTop + font.descent();
            const double bandHeight = (item.slots + 1) * m_lineHeight - font.ascent() - font.descent();
            // A whole-page picture is centred in the text area itself; a
            // band of a sliced picture stands at its slots' top, so the bands
            // of turned pages follow on.
            const double y =
                snap(item.sliced ? slotsTop
                     : item.picture->wholePage
                         ? slotsTop + (item.slots * m_lineHeight - size.height) / 2
                         : std::clamp(bandTop + (bandHeight - size.height) / 2, slotsTop,
                                      slotsTop + item.slots * m_lineHeight - size.height));
            const double x = snap(bounds.x() + (bounds.width() - size.width) / 2);
            const gfx::Rect place{x, y, size.width, size.height};
            ctx.save();
            if (ctx.isFlipped()) {
                ctx.translate(0, canvasHeight);
                ctx.scale(1, -1);
            }
            if (!item.image.isNull()) {
                ctx.drawImage(item.image, place);
            } else {
                // Its pixels are on their way: the room, lightly marked.
                ctx.setFillColor(ink.withAlpha(kPendingPictureAlpha));
                ctx.fillRect(place);
            }
            ctx.restore();
        } else if (item.alt) {
            // The alt text's lines, centred among the picture's slots.
            const int shown = std::min(static_cast<int>(item.alt->count()), item.slots);
            const int offset = (item.slots - shown) / 2;
            for (int k = 0; k < shown; ++k)
                drawLineInTextArea(*item.alt, static_cast<size_t>(k), ctx, {bounds.x(), baseline(slot + offset + k)});
        }
        slot += item.slots;
    }
}

} // namespace pw
