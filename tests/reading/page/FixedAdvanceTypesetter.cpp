/*
 * A test typesetter: layout records each text and its style runs under a mutex, then builds a
 * FixedLines that breaks the text into line ranges up front using one fixed advance per character.
 * Drawing fills one box per visible character instead of glyphs. A bold box fills its whole
 * advance, other boxes leave a point free on each side, and italic shifts the box a point right.
 * texts() and styles() return copies of what was recorded.
 */
#include "FixedAdvanceTypesetter.h"

#include <algorithm>
#include <cmath>

namespace pw::test {

namespace {

class FixedLines : public TypesetLines {
public:
    FixedLines(std::u16string text, double advance, double size, double width,
               std::span<const gfx::TextStyleSpan> styles)
        : m_text(std::move(text)), m_advance(advance), m_size(size), m_flags(m_text.size(), 0) {
        // Each span is clamped to the text's bounds, so out-of-range parts are ignored. Where
        // spans overlap, the later span overwrites the earlier flags.
        for (const auto& s : styles)
            for (int64_t i = std::max<int64_t>(s.range.location, 0);
                 i < std::min<int64_t>(s.range.end(), static_cast<int64_t>(m_flags.size())); ++i)
                m_flags[static_cast<size_t>(i)] = static_cast<uint8_t>((s.bold ? 1 : 0) | (s.italic ? 2 : 0));
        // For example, width 300 at advance 20 gives 15 characters a line. A width narrower than
        // one advance still gives 1, so every pass of the outer loop consumes text.
        const size_t perLine = std::max<size_t>(1, static_cast<size_t>(std::floor(width / advance)));
        size_t i = 0;
        while (i < m_text.size()) {
            size_t start = i, chars = 0;
            while (i < m_text.size()) {
                // The newline belongs to the line it ends, so the ranges cover the whole text with
                // no gaps.
                if (m_text[i] == u'\n') {
                    ++i;
                    break;
                }
                if (chars == perLine)
                    break;
                // A high surrogate followed by a low one counts as one character. A lone surrogate
                // counts as one on its own.
                const bool pair = m_text[i] >= 0xD800 && m_text[i] <= 0xDBFF && i + 1 < m_text.size() &&
                                  m_text[i + 1] >= 0xDC00 && m_text[i + 1] <= 0xDFFF;
                i += pair ? 2 : 1;
                ++chars;
            }
            m_ranges.push_back({static_cast<int64_t>(start), static_cast<int64_t>(i - start)});
        }
    }
    size_t count() const override { return m_ranges.size(); }
    gfx::TextRange range(size_t line) const override { return m_ranges.at(line); }
    void draw(size_t line, gfx::Context& ctx, gfx::Point baseline, const gfx::Color& colour) const override {
        const auto r = m_ranges.at(line);
        const double h = m_size * FixedAdvanceTypesetter::kBoxHeight;
        // Boxes rise above the baseline on screen in either orientation.
        const double y = ctx.isFlipped() ? baseline.y : baseline.y - h;
        ctx.save();
        ctx.setFillColor(colour);
        double x = baseline.x;
        for (int64_t i = r.location; i < r.end(); ++i) {
            char16_t c = m_text[static_cast<size_t>(i)];
            // Any low surrogate is skipped, so a pair takes a single advance.
            if (c >= 0xDC00 && c <= 0xDFFF)
                continue;
            const uint8_t flags = m_flags[static_cast<size_t>(i)];
            const double lean = flags & 2 ? 1 : 0;
            // Spaces and newlines still move x but leave no box.
            if (c != u' ' && c != u'\n')
                ctx.fillRect(flags & 1 ? gfx::Rect{x + lean, y, m_advance, h} : gfx::Rect{x + 1 + lean, y, m_advance - 2, h});
            x += m_advance;
        }
        ctx.restore();
    }

private:
    std::u16string m_text;
    double m_advance;
    double m_size;
    std::vector<uint8_t> m_flags; // per unit: 1 bold, 2 italic
    std::vector<gfx::TextRange> m_ranges;
};

} // namespace

std::unique_ptr<TypesetLines> FixedAdvanceTypesetter::layout(std::u16string_view text, const gfx::Font& font,
                                                             double width,
                                                             std::span<const gfx::TextStyleSpan> styles) const {
    {
        // The lock lets texts() and styles() copy the records while another layout call appends to
        // them.
        std::lock_guard lock(m_mutex);
        m_texts.emplace_back(text);
        m_styles.emplace_back(styles.begin(), styles.end());
    }
    // An advance of zero or less falls back to the font size.
    const double advance = m_advance > 0 ? m_advance : font.size();
    return std::make_unique<FixedLines>(std::u16string(text), advance, font.size(), width, styles);
}

std::vector<std::vector<gfx::TextStyleSpan>> FixedAdvanceTypesetter::styles() const {
    std::lock_guard lock(m_mutex);
    return m_styles;
}

std::vector<std::u16string> FixedAdvanceTypesetter::texts() const {
    std::lock_guard lock(m_mutex);
    return m_texts;
}

} // namespace pw::test
