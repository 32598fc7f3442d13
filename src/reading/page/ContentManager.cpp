#include "reading/page/ContentManager.h"

#include "foundation/util/Utils.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/page/PageWindow.h"
#include "reading/page/PangoPageTypesetter.h"
#include "reading/ReadingLimits.h"

#include <algorithm>
#include <cmath>

namespace pw {

namespace {

bool isHighSurrogate(char16_t c) {
    return c >= 0xD800 && c <= 0xDBFF;
}
bool isLowSurrogate(char16_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

// Undoes a flip (or any transform) made for one page when the call returns, so a
// caller that reuses its context is not left with a turned one.
class SavedState {
public:
    explicit SavedState(gfx::Context& ctx) : m_ctx(ctx) { m_ctx.save(); }
    ~SavedState() { m_ctx.restore(); }
    SavedState(const SavedState&) = delete;
    SavedState& operator=(const SavedState&) = delete;

private:
    gfx::Context& m_ctx;
};

} // namespace

ContentManager::ContentManager() : ContentManager(std::make_unique<PangoPageTypesetter>()) {}

ContentManager::ContentManager(std::unique_ptr<PageTypesetter> typesetter) : m_typesetter(std::move(typesetter)) {
    m_toTraditional = [](std::u16string_view t) { return simplifiedToTraditional(t); };
}

ContentManager::~ContentManager() = default;

void ContentManager::setupConfig() {
    if (!m_rzConfig)
        return;
    const RZConfig& cfg = *m_rzConfig;
    m_attributedStringSetting.font = cfg.getReadingFont().withSize(cfg.fontSize());
    m_attributedStringSetting.foregroundColor = cfg.getPageFontColor();
    // Never below one point: a font without metrics must not divide the page by zero.
    m_lineHeight = std::max(1.0, getLineHeightForFont(*m_attributedStringSetting.font, cfg.lineSpace()));
    const double height = cfg.getPageBounds().height();
    m_totalLines = height > 0 ? static_cast<int>(std::floor(height / m_lineHeight)) : 0;
}

void ContentManager::setupContext(gfx::Context& ctx, const gfx::Rect& rect, bool flip) {
    ctx.clearRect(rect);
    ctx.setFillColor(m_rzConfig ? m_rzConfig->getPageBackgroundColor() : gfx::Color::white());
    ctx.fillRect(rect);
    if (flip) {
        ctx.translate(0, rect.height());
        ctx.scale(1, -1);
    }
}

int ContentManager::estimate() const {
    return estimatedMaxLengthOfTextWithSize(static_cast<int>(m_rzConfig->fontSize()), m_rzConfig->deviceKind());
}

std::u16string ContentManager::windowText(std::u16string_view window) {
    std::u16string out(window);
    std::replace(out.begin(), out.end(), u'\r', u' ');
    return out;
}

std::u16string ContentManager::displayText(const std::u16string& window) const {
    std::u16string out = window;
    if (m_rzConfig->convertToBig5() && m_toTraditional) {
        std::u16string converted = m_toTraditional(out);
        // The conversion maps unit for unit; anything else would break the indices.
        if (converted.size() == out.size())
            out = std::move(converted);
    }
    return out;
}

std::unique_ptr<TypesetLines> ContentManager::typeset(const std::u16string& display, const PageWindow& window,
                                                      const PageMarks* marks) const {
    const double width = m_rzConfig->getPageBounds().width();
    if (!marks || !marks->hasStyles())
        return m_typesetter->layout(display, *m_attributedStringSetting.font, width, {});
    const auto styles = marks->stylesIn(window.start, window.end);
    return m_typesetter->layout(display, *m_attributedStringSetting.font, width, styles);
}

void ContentManager::drawLines(const TypesetLines& lines, size_t first, size_t count, gfx::Context& ctx) const {
    const RZConfig& cfg = *m_rzConfig;
    const double x = cfg.getPageBounds().x();
    const double top = cfg.paddings().top;
    const double canvasHeight = cfg.canvasSize().height;
    // Baselines at a fixed pitch from the top margin; the breaker's own line
    // positions are not used, only its breaks. The context is flipped (y up).
    for (size_t k = 0; k < count; ++k) {
        const double y = canvasHeight - top - static_cast<double>(k + 1) * m_lineHeight;
        drawLineInTextArea(lines, first + k, ctx, {x, y});
    }
}

void ContentManager::drawLineInTextArea(const TypesetLines& lines, size_t line, gfx::Context& ctx,
                                        gfx::Point baseline) const {
    const RZConfig& cfg = *m_rzConfig;
    const gfx::Rect area = cfg.getPageBounds();
    // From the area's top to its foot; the context is flipped (y up), so
    // the foot is the bottom margin's height up from the canvas's edge.
    // Across, the line's own cut at its width holds a cluster wider than
    // the line, leaving a glyph the point of ink it may pass its edge by.
    const gfx::Size canvas = cfg.canvasSize();
    ctx.save();
    ctx.clipToRect({0, canvas.height - area.maxY(), canvas.width, area.height()});
    lines.draw(line, ctx, baseline, m_attributedStringSetting.foregroundColor);
    ctx.restore();
}

int64_t ContentManager::PageFit::end() const {
    const gfx::TextRange last = typeset->range(lines - 1);
    return window.start + last.location + last.length - 1;
}

ContentManager::PageFit ContentManager::fitFrom(std::u16string_view text, int64_t position, const PageMarks* marks,
                                                const PictureFrame& frame) const {
    PageFit fit;
    const int64_t length = static_cast<int64_t>(text.size());
    const int e = estimate();
    if (length == 0 || e < 0 || position < -1 || position >= length - 1)
        return fit; // no character after the position
    const size_t total = static_cast<size_t>(std::max(m_totalLines, 0));
    for (int64_t span = e;;) {
        PageWindow& w = fit.window;
        w = {position + 1, position + 1};
        computePageStartAndEnd(length - 1, position, span, 2, false, w);
        // Never split a surrogate pair at the window's end.
        if (w.end + 1 < length && isHighSurrogate(text[w.end]) && isLowSurrogate(text[w.end + 1]))
            ++w.end;
        fit.text = windowText(cutStringByRange(text, w.start, w.end));
        fit.typeset = typeset(displayText(fit.text), w, marks);
        const TypesetLines& lines = *fit.typeset;
        fit.lines = std::min(lines.count(), total);
        fit.items.reset();
        if (marks && fit.lines > 0 && marks->hasPicturesIn(w.start, w.end)) {
            fit.items = itemsFromTop(lines, fit.text, w.start, *marks, frame);
            fit.lines = fit.items->items.empty() ? 0 : fit.items->items.back().lastLine + 1;
        }
        // The page stands when a line of the window follows its last one (that
        // line was broken with the text after it in view) or the window holds
        // the rest of the text. Otherwise the window held less than the page
        // (narrow letters), or cut the page's last line short: a wider one.
        if (fit.lines == 0 || fit.lines < lines.count() || w.end >= length - 1)
            return fit;
        // A run that breaks nowhere (a word of millions of letters, marks
        // on one letter) fills no page however wide the window: the page
        // is what the widest window holds.
        const int64_t wider = std::min({widenedEstimate(span, w.end - w.start + 1, lines.count(), m_totalLines),
                                        length, limits::kMaxPageWindowUnits});
        if (wider <= span)
            return fit;
        span = wider;
    }
}

std::shared_ptr<PageContent> ContentManager::getBackwardPageContent(std::u16string_view text, int64_t position,
                                                                    gfx::BitmapContext& ctx, bool flip,
                                                                    const PageMarks* marks) {
    if (!m_rzConfig || !m_attributedStringSetting.font)
        return nullptr;
    const RZConfig& cfg = *m_rzConfig;
    SavedState saved(ctx);
    setupContext(ctx, {0, 0, cfg.canvasSize().width, cfg.canvasSize().height}, flip);

    PageFit fit = fitFrom(text, position, marks, pictureFrame(ctx));
    if (fit.lines == 0)
        return nullptr;
    auto page = std::make_shared<PageContent>();
    if (fit.items)
        drawPictureItems(*fit.typeset, fit.items->items, *marks, ctx, *page);
    else
        drawLines(*fit.typeset, 0, fit.lines, ctx);

    page->start = position + 1;
    page->end = fit.end();
    // Cut from the window text before the traditional form: converting back
    // would not give every character the text has.
    page->pageText = cutStringByRange(fit.text, 0, page->end - page->start);
    page->pageImage = ctx.snapshot();
    return page;
}

std::vector<int64_t> ContentManager::pageStarts(std::u16string_view text, const PageMarks* marks, double scale,
                                                const std::function<bool()>& stopped) const {
    std::vector<int64_t> starts;
    if (!m_rzConfig || !m_attributedStringSetting.font)
        return starts;
    const PictureFrame frame = pictureFrame(scale);
    const auto length = static_cast<int64_t>(text.size());
    // As turns go: the page after a page begins right after it ends, and
    // the last is the one that ends at the text's end (or after which no
    // line follows).
    for (int64_t position = -1; position < length - 1;) {
        if ((stopped && stopped()) || starts.size() >= limits::kMaxPagedPages)
            return {};
        const PageFit fit = fitFrom(text, position, marks, frame);
        if (fit.lines == 0)
            break;
        starts.push_back(position + 1);
        const int64_t end = fit.end();
        if (end <= position)
            break;
        position = end;
    }
    return starts;
}

std::shared_ptr<PageContent> ContentManager::getForwardPageContent(std::u16string_view text, int64_t position,
                                                                   gfx::BitmapContext& ctx, const PageMarks* marks) {
    if (!m_rzConfig || !m_attributedStringSetting.font)
        return nullptr;
    const RZConfig& cfg = *m_rzConfig;
    SavedState saved(ctx);
    setupContext(ctx, {0, 0, cfg.canvasSize().width, cfg.canvasSize().height}, true);

    const int64_t length = static_cast<int64_t>(text.size());
    const int e = estimate();
    if (e < 0)
        return nullptr;
    const size_t total = static_cast<size_t>(std::max(m_totalLines, 0));
    PageWindow w;
    std::u16string window;
    std::unique_ptr<TypesetLines> lines;
    std::optional<PageItems> items;
    for (int64_t span = e;;) {
        w = {-1, -1};
        computePageStartAndEnd(length - 1, position, span, 1, false, w);
        if (w.start < 0 || w.start >= length)
            return nullptr;
        const bool fromTextStart = w.start == 0;
        // Start the window at the beginning of its line, so the lines break as
        // they do when the text is paged forward; in a paragraph longer than
        // any window, as far back as the widest window reaches.
        const int64_t farthest = std::max<int64_t>(0, w.end + 1 - limits::kMaxPageWindowUnits);
        int64_t start = farthest;
        for (int64_t i = w.start; i >= farthest; --i) {
            if (text[i] == u'\n') {
                start = i + 1;
                break;
            }
        }
        w.start = start;
        if (w.start > w.end) // the window was a line break alone
            return getBackwardPageContent(text, -1, ctx, false, marks);
        if (total == 0)
            return nullptr;
        window = windowText(cutStringByRange(text, w.start, w.end));
        lines = typeset(displayText(window), w, marks);
        items.reset();
        bool full = lines->count() >= total;
        if (marks && marks->hasPicturesIn(w.start, w.end)) {
            items = itemsFromBottom(*lines, window, w.start, *marks, pictureFrame(ctx));
            full = !items->ranOut && !items->items.empty();
        }
        if (full)
            break;
        // Less than a page before the position: the first page instead (the
        // context is already flipped). Less than a page in the window, with
        // text before it (narrow letters hold more to a line than the
        // estimate counts on): a wider window.
        if (fromTextStart || w.start == 0)
            return getBackwardPageContent(text, -1, ctx, false, marks);
        const int64_t wider = std::min({widenedEstimate(span, w.end - w.start + 1, lines->count(), m_totalLines),
                                        length, limits::kMaxPageWindowUnits});
        if (wider <= span || w.end - w.start + 1 >= limits::kMaxPageWindowUnits) {
            // The widest window holds less than a page (a run that breaks
            // nowhere): the page is what it holds.
            if (items && items->items.empty())
                return getBackwardPageContent(text, -1, ctx, false, marks);
            break;
        }
        span = wider;
    }

    size_t first = 0;
    auto page = std::make_shared<PageContent>();
    if (items) {
        drawPictureItems(*lines, items->items, *marks, ctx, *page);
        first = items->items.front().line;
    } else {
        const size_t shown = std::min(total, lines->count());
        first = lines->count() - shown;
        drawLines(*lines, first, shown, ctx);
    }

    const int64_t loc = lines->range(first).location;
    page->end = w.end;
    page->start = w.start + loc;
    page->pageText = cutStringByRange(window, loc, static_cast<int64_t>(window.size()) - 1);
    page->pageImage = ctx.snapshot();
    return page;
}

} // namespace pw
