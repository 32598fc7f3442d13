/*
 * Adapts the platform's text layout to the page typesetter interface. layout builds a PangoLines,
 * which lays the text out once in its constructor, word-wrapped and left-aligned at the given
 * width with the given style spans. That one layout then answers the line count, each line's text
 * range, and the drawing of single lines.
 */
#include "reading/page/PangoPageTypesetter.h"

namespace pw {

namespace {

class PangoLines : public TypesetLines {
public:
    PangoLines(std::u16string_view text, const gfx::Font& font, double width,
               std::span<const gfx::TextStyleSpan> styles)
        : m_layout(text, font, width, gfx::LineBreakMode::WordWrap, gfx::TextAlignment::Left, styles) {}
    size_t count() const override { return m_layout.lineCount(); }
    gfx::TextRange range(size_t line) const override { return m_layout.lines().at(line).range; }
    // The baseline point and colour go to drawLine unchanged, so the caller decides where each
    // line sits on the page.
    void draw(size_t line, gfx::Context& ctx, gfx::Point baseline, const gfx::Color& colour) const override {
        m_layout.drawLine(ctx, line, baseline, colour);
    }

private:
    gfx::TextLayout m_layout;
};

} // namespace

std::unique_ptr<TypesetLines> PangoPageTypesetter::layout(std::u16string_view text, const gfx::Font& font,
                                                          double width,
                                                          std::span<const gfx::TextStyleSpan> styles) const {
    return std::make_unique<PangoLines>(text, font, width, styles);
}

} // namespace pw
