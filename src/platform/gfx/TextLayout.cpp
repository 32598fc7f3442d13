/*
 * Text, given as UTF-16 or UTF-8, is turned into UTF-8 for Pango together with a map from each
 * byte to the UTF-16 index of its character, with one closing entry that holds the text's length.
 * build lays that text out on the thread's Pango context, adds the style and quote attributes,
 * then walks the lines once to keep each line's metrics, alignment offset, cut flag and UTF-16
 * range. The queries convert in both directions through the same map: byte to unit by indexing it,
 * and unit to byte by a lower_bound over it. The map never decreases, which lower_bound needs.
 * truncate binary-searches cursor positions, measuring each candidate with a fresh layout.
 */
#include "platform/gfx/TextLayout.h"

#include "platform/core/Text.h"
#include "platform/gfx/Context.h"
#include "platform/gfx/LatinQuotes.h"
#include "platform/gfx/LegacyPrivateUse.h"
#include "platform/gfx/PangoShared.h"

#include <pango/pangocairo.h>

#include <algorithm>

namespace pw::gfx {

namespace {

// Every code point becomes UTF-8 that Pango accepts; a lone surrogate or a NUL
// becomes U+FFFD, which is one UTF-16 unit like what it replaces, so indices hold.
// byteToUnit[b] is the UTF-16 index of the character that byte b belongs to, so
// a legacy private-use character laid out as the character it stands for keeps
// its own index, whatever the length of what is drawn.
void fromUtf16(std::u16string_view in, std::string& out, std::vector<int64_t>& byteToUnit) {
    out.clear();
    out.reserve(in.size() * 3);
    byteToUnit.clear();
    byteToUnit.reserve(in.size() * 3 + 1);
    for (size_t i = 0; i < in.size();) {
        char32_t c = in[i];
        size_t units = 1;
        // A high surrogate followed by a low one is one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = 0x1F600, counted as two units.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            units = 2;
        } else if ((c >= 0xD800 && c <= 0xDFFF) || c == 0) {
            c = 0xFFFD;
        }
        size_t before = out.size();
        core::text::appendUtf8(out, drawnCharacter(c));
        // Every byte written for the character gets the character's own index: "aé" gives bytes a,
        // C3, A9 and the map 0, 1, 1.
        byteToUnit.insert(byteToUnit.end(), out.size() - before, static_cast<int64_t>(i));
        i += units;
    }
    // The closing entry, the UTF-16 length, lets a unit just past the text map to utf8.size();
    // build reads it as the length.
    byteToUnit.push_back(static_cast<int64_t>(in.size()));
}

// `forDrawing` lays legacy private-use characters out as what they stand for;
// otherwise the text keeps its own characters.
void fromUtf8(std::string_view in, std::string& out, std::vector<int64_t>& byteToUnit, bool forDrawing = true) {
    gchar* valid = g_utf8_make_valid(in.data(), static_cast<gssize>(in.size()));
    std::string clean(valid);
    g_free(valid);
    out.clear();
    byteToUnit.clear();
    int64_t unit = 0;
    for (const char* p = clean.c_str(); *p;) {
        gunichar c = g_utf8_get_char(p);
        const char* next = g_utf8_next_char(p);
        size_t before = out.size();
        core::text::appendUtf8(out, c == 0 ? 0xFFFD : forDrawing ? drawnCharacter(c) : c);
        byteToUnit.insert(byteToUnit.end(), out.size() - before, unit);
        // Code points from U+10000 take two UTF-16 units, so indices agree with those the UTF-16
        // constructor makes.
        unit += c >= 0x10000 ? 2 : 1;
        p = next;
    }
    byteToUnit.push_back(unit);
}

// What of a glyph's ink past the line's edges is the glyph's own, in Pango units.
constexpr int kOverhang = PANGO_SCALE;

double fromPango(int v) {
    return static_cast<double>(v) / PANGO_SCALE;
}

// The caller owns the returned layout and must unref it. A width of 0 or less leaves Pango's width
// unset, so lines break only at paragraph breaks.
PangoLayout* newLayout(const std::string& text, const Font& font, double width, LineBreakMode mode,
                       TextAlignment alignment) {
    PangoLayout* layout = pango_layout_new(detail::threadPangoContext());
    pango_layout_set_font_description(layout, font.description());
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    if (width > 0)
        pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    switch (mode) {
    case LineBreakMode::WordWrap:
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        break;
    case LineBreakMode::CharWrap:
        pango_layout_set_wrap(layout, PANGO_WRAP_CHAR);
        break;
    case LineBreakMode::Clip:
        // Clip undoes any width set above, so a clipped layout never wraps.
        pango_layout_set_width(layout, -1);
        break;
    case LineBreakMode::TruncateHead:
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_START);
        break;
    case LineBreakMode::TruncateTail:
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
        break;
    case LineBreakMode::TruncateMiddle:
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_MIDDLE);
        break;
    }
    switch (alignment) {
    case TextAlignment::Left:
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        break;
    case TextAlignment::Center:
        pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
        break;
    case TextAlignment::Right:
        pango_layout_set_alignment(layout, PANGO_ALIGN_RIGHT);
        break;
    // Justified text is left-aligned with justification added, so a paragraph's last line stays on
    // the left.
    case TextAlignment::Justified:
        pango_layout_set_alignment(layout, PANGO_ALIGN_LEFT);
        pango_layout_set_justify(layout, TRUE);
        break;
    }
    return layout;
}

// True when the text ends in a line feed, a carriage return or U+2029; build uses it to drop the
// empty line Pango adds after such an ending.
bool isParagraphEnd(const std::string& s) {
    if (s.empty())
        return false;
    char last = s.back();
    if (last == '\n' || last == '\r')
        return true;
    // U+2029 paragraph separator
    return s.size() >= 3 && s.compare(s.size() - 3, 3, "\xE2\x80\xA9") == 0;
}

} // namespace

TextLayout::TextLayout(std::u16string_view text, const Font& font, double width, LineBreakMode mode,
                       TextAlignment alignment, std::span<const TextStyleSpan> styles) {
    std::string utf8;
    std::vector<int64_t> map;
    fromUtf16(text, utf8, map);
    build(std::move(utf8), std::move(map), font, width, mode, alignment, styles);
}

TextLayout::TextLayout(std::string_view text, const Font& font, double width, LineBreakMode mode,
                       TextAlignment alignment) {
    std::string utf8;
    std::vector<int64_t> map;
    fromUtf8(text, utf8, map);
    build(std::move(utf8), std::move(map), font, width, mode, alignment);
}

TextLayout::~TextLayout() {
    if (m_layout)
        g_object_unref(m_layout);
}

// Quote spans come as byte offsets into utf8 and are used as they are; style runs are in UTF-16
// units and go through byteOf.
void TextLayout::applyAttributes(const std::string& utf8, const Font& font,
                                 std::span<const TextStyleSpan> styles) {
    std::vector<detail::ByteSpan> quotes;
    if (font.setsQuotesFullWidth())
        quotes = detail::latinQuotes(utf8);
    if (styles.empty() && quotes.empty())
        return; // a text without either lays out exactly as it always has
    // The first byte of a unit's character; byteToUnit never decreases.
    auto byteOf = [&](int64_t unit) {
        // Returns the first byte whose unit is at least `unit`. With the map 0, 1, 1, 2 for "aé",
        // unit 1 gives byte 1 and unit 2 gives byte 3, the end of the text.
        auto it = std::lower_bound(m_byteToUnit.begin(), m_byteToUnit.end(), unit);
        return static_cast<guint>(it - m_byteToUnit.begin());
    };
    PangoAttrList* list = pango_attr_list_new();
    for (const detail::ByteSpan& q : quotes) {
        PangoAttribute* a = pango_attr_family_new(Font::kLatinFamilies);
        a->start_index = static_cast<guint>(q.from);
        a->end_index = static_cast<guint>(q.to);
        pango_attr_list_insert(list, a);
    }
    for (const TextStyleSpan& s : styles) {
        // Runs are clipped to the text, so a run partly outside it keeps its inside part; a run
        // empty after clipping, or with neither bold nor italic, adds nothing.
        const int64_t from = std::clamp<int64_t>(s.range.location, 0, m_length16);
        const int64_t to = std::clamp<int64_t>(s.range.end(), 0, m_length16);
        if (from >= to || (!s.bold && !s.italic))
            continue;
        auto add = [&](PangoAttribute* a) {
            a->start_index = byteOf(from);
            a->end_index = byteOf(to);
            pango_attr_list_insert(list, a);
        };
        if (s.bold)
            add(pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        if (s.italic)
            add(pango_attr_style_new(PANGO_STYLE_ITALIC));
    }
    // The layout keeps its own reference to the list, so the one made here is released at once.
    pango_layout_set_attributes(m_layout, list);
    pango_attr_list_unref(list);
}

void TextLayout::build(std::string utf8, std::vector<int64_t> byteToUnit, const Font& font, double width,
                       LineBreakMode mode, TextAlignment alignment, std::span<const TextStyleSpan> styles) {
    // The map's closing entry is the text's UTF-16 length.
    m_length16 = byteToUnit.back();
    // With no width, or in Clip mode, m_width stays 0 and the test below marks no line as cut.
    m_width = width > 0 && mode != LineBreakMode::Clip ? width : 0;
    m_layout = newLayout(utf8, font, width, mode, alignment);
    // The map has to be in place before applyAttributes, whose byteOf searches m_byteToUnit.
    m_byteToUnit = std::move(byteToUnit);
    applyAttributes(utf8, font, styles);

    PangoRectangle logical;
    pango_layout_get_extents(m_layout, nullptr, &logical);
    m_size = {fromPango(logical.width), fromPango(logical.height)};

    std::vector<int> starts;
    PangoLayoutIter* it = pango_layout_get_iter(m_layout);
    // A Pango layout has at least one line, even for empty text, so the do-while body runs at
    // least once.
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle ink, ext;
        pango_layout_iter_get_line_extents(it, &ink, &ext);
        // A glyph's ink may pass its advance a little (anti-aliasing, a
        // slanted letter): up to a point of it is the glyph's own.
        const int limit = static_cast<int>(m_width * PANGO_SCALE);
        // With a width of 100 the limit is 102400 units; ink reaching 103500 passes 102400 + 1024,
        // so the line is drawn clipped.
        m_lineCut.push_back(m_width > 0 && ink.width > 0 &&
                            (ink.x < -kOverhang || ink.x + ink.width > limit + kOverhang));
        int baseline = pango_layout_iter_get_baseline(it);
        LineInfo info;
        info.baseline = fromPango(baseline);
        // Ascent and descent come from the logical extents around the baseline, so ascent plus
        // descent is the line's full pitch.
        info.ascent = fromPango(baseline - ext.y);
        info.descent = fromPango(ext.y + ext.height - baseline);
        info.width = fromPango(ext.width);
        starts.push_back(line->start_index);
        m_lines.push_back(info);
        m_lineX.push_back(fromPango(ext.x));
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);

    // A text ending in a line break gets no extra empty line after it: the break
    // belongs to the line it ends, and that line ends the text.
    if (m_lines.size() > 1 && static_cast<size_t>(starts.back()) == utf8.size() && isParagraphEnd(utf8)) {
        m_lines.pop_back();
        m_lineX.pop_back();
        m_lineCut.pop_back();
        starts.pop_back();
    }
    // Each line runs up to the next line's start, and the last one up to the text's length. For
    // "ab\ncd" the starts 0 and 3 give {0, 3} and {3, 2}.
    for (size_t i = 0; i < m_lines.size(); ++i) {
        int64_t from = m_byteToUnit[static_cast<size_t>(starts[i])];
        int64_t to = i + 1 < m_lines.size() ? m_byteToUnit[static_cast<size_t>(starts[i + 1])] : m_length16;
        m_lines[i].range = {from, to - from};
    }
    // Empty text keeps no lines, so draw draws nothing and indexAtPoint returns nullopt.
    if (utf8.empty())
        m_lines.clear();
}

std::vector<Rect> TextLayout::rectsForRange(TextRange range) const {
    std::vector<Rect> out;
    if (!m_layout || range.length <= 0)
        return out;
    // The first byte of a unit's character; byteToUnit never decreases.
    auto byteOf = [&](int64_t unit) {
        auto it = std::lower_bound(m_byteToUnit.begin(), m_byteToUnit.end(), unit);
        return static_cast<int>(it - m_byteToUnit.begin());
    };
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const TextRange line = m_lines[i].range;
        // The range is cut to each line it overlaps; lines it misses add no box.
        const int64_t from = std::max(range.location, line.location);
        const int64_t to = std::min(range.end(), line.end());
        if (from >= to)
            continue;
        PangoRectangle first, last;
        pango_layout_index_to_pos(m_layout, byteOf(from), &first);
        // The box runs from the first unit's character to the last unit's. min and max over x and
        // x + width keep the edges in order even when a position's width is negative.
        pango_layout_index_to_pos(m_layout, byteOf(to - 1), &last);
        const double left = fromPango(std::min(first.x, first.x + first.width));
        const double right = fromPango(std::max(last.x, last.x + last.width));
        const LineInfo& info = m_lines[i];
        out.push_back({left, info.baseline - info.ascent, std::max(0.0, right - left), info.ascent + info.descent});
    }
    return out;
}

int TextLayout::unknownGlyphCount() const {
    return m_layout ? pango_layout_get_unknown_glyphs_count(m_layout) : 0;
}

std::optional<int64_t> TextLayout::indexAtPoint(Point p) const {
    // Points outside the layout's logical size are refused before Pango is asked.
    if (!m_layout || m_lines.empty() || p.x < 0 || p.y < 0 || p.y >= m_size.height || p.x >= m_size.width)
        return std::nullopt;
    int index = 0, trailing = 0;
    if (!pango_layout_xy_to_index(m_layout, static_cast<int>(p.x * PANGO_SCALE), static_cast<int>(p.y * PANGO_SCALE),
                                  &index, &trailing))
        return std::nullopt;
    // The byte index Pango returns becomes a UTF-16 index through the map; an index outside the
    // map gives nullopt.
    if (index < 0 || static_cast<size_t>(index) >= m_byteToUnit.size())
        return std::nullopt;
    return m_byteToUnit[static_cast<size_t>(index)];
}

void TextLayout::drawLine(Context& ctx, size_t index, Point baseline, const Color& colour) const {
    if (index >= m_lines.size())
        return;
    PangoLayoutLine* line = pango_layout_get_line_readonly(m_layout, static_cast<int>(index));
    if (!line)
        return;
    cairo_t* cr = ctx.cairo();
    ctx.save();
    ctx.applySource(colour);
    cairo_new_path(cr);
    // The clip is set before the translate and the flip, so it lies in the context's own
    // coordinates: from baseline.x across m_width.
    if (m_lineCut[index]) {
        // From the layout's left edge to its width, however high the line.
        constexpr double kHigh = 1e6;
        cairo_rectangle(cr, baseline.x, baseline.y - kHigh, m_width, 2 * kHigh);
        cairo_clip(cr);
    }
    cairo_translate(cr, baseline.x, baseline.y);
    // Glyphs stand upright whichever way the context's y axis points.
    if (ctx.isFlipped())
        cairo_scale(cr, 1, -1);
    // Pango draws the line with its baseline on the current point, so y is 0 here; x adds the
    // line's alignment offset.
    cairo_move_to(cr, m_lineX[index], 0);
    pango_cairo_show_layout_line(cr, line);
    ctx.restore();
}

void TextLayout::draw(Context& ctx, Point topLeft, const Color& colour) const {
    for (size_t i = 0; i < m_lines.size(); ++i)
        drawLine(ctx, i, {topLeft.x, topLeft.y + m_lines[i].baseline}, colour);
}

// Clip with width 0: one line per paragraph, with no wrapping.
Size TextLayout::measure(std::string_view utf8, const Font& font) {
    TextLayout layout(utf8, font, 0, LineBreakMode::Clip);
    return layout.size();
}

Size TextLayout::measure(std::string_view utf8, const Font& font, double width, LineBreakMode mode) {
    TextLayout layout(utf8, font, width, mode);
    return layout.size();
}

std::string TextLayout::truncate(std::string_view utf8, const Font& font, double width, LineBreakMode mode) {
    std::string text;
    std::vector<int64_t> unused;
    // The text is made valid but keeps its legacy private-use characters, so truncate returns them
    // as they were given; measure still lays them out as drawn.
    fromUtf8(utf8, text, unused, false);
    if (measure(text, font).width <= width)
        return text;
    // Cut only between characters a cursor can stand between (keeps clusters whole).
    std::vector<size_t> cuts;
    {
        PangoLayout* layout = newLayout(text, font, 0, LineBreakMode::Clip, TextAlignment::Left);
        // The attributes have one entry per character plus one for the end, which the loop reaches
        // at the terminating NUL, so the end of the text can be a cut.
        const PangoLogAttr* attrs = pango_layout_get_log_attrs_readonly(layout, nullptr);
        size_t ci = 0;
        for (const char* p = text.c_str();; p = g_utf8_next_char(p), ++ci) {
            if (attrs[ci].is_cursor_position)
                cuts.push_back(static_cast<size_t>(p - text.c_str()));
            if (!*p)
                break;
        }
        g_object_unref(layout);
    }
    const std::string ellipsis = "\xE2\x80\xA6";
    const bool withEllipsis = mode == LineBreakMode::TruncateHead || mode == LineBreakMode::TruncateTail ||
                              mode == LineBreakMode::TruncateMiddle;
    // For TruncateTail with keep 3 the result is the text up to cuts[3] plus "…"; for
    // TruncateMiddle with keep 5 it is three steps from the front, "…", and two from the back.
    auto candidate = [&](size_t keep) -> std::string {
        // keep = number of cut steps kept in total
        size_t n = cuts.size() - 1;
        keep = std::min(keep, n);
        if (mode == LineBreakMode::TruncateHead)
            return ellipsis + text.substr(cuts[n - keep]);
        if (mode == LineBreakMode::TruncateMiddle) {
            size_t head = (keep + 1) / 2, tail = keep / 2;
            return text.substr(0, cuts[head]) + ellipsis + text.substr(cuts[n - tail]);
        }
        return text.substr(0, cuts[keep]) + (withEllipsis ? ellipsis : "");
    };
    // Assumes a candidate's width grows with keep. lo starts at 0 and is returned even when that
    // candidate does not fit; hi starts at the full text, which is known not to fit.
    size_t lo = 0, hi = cuts.size() - 1; // largest keep that fits, searched in [lo, hi)
    while (lo + 1 < hi) {
        size_t mid = (lo + hi) / 2;
        if (measure(candidate(mid), font).width <= width)
            lo = mid;
        else
            hi = mid;
    }
    return candidate(lo);
}

} // namespace pw::gfx
