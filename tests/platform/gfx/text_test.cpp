#include "FaceRuns.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/TextLayout.h"

#include <gtest/gtest.h>

#include <pango/pango.h>

#include <string>
#include <vector>

using namespace pw::gfx;

namespace {

// Rows of the bitmap that hold any pixel darker than mid grey.
std::pair<int, int> inkRows(const BitmapContext& ctx) {
    int top = -1, bottom = -1;
    for (int y = 0; y < ctx.pixelHeight(); ++y)
        for (int x = 0; x < ctx.pixelWidth(); ++x)
            if (ctx.pixelAt(x, y).r < 128) {
                if (top < 0)
                    top = y;
                bottom = y;
                break;
            }
    return {top, bottom};
}

// The family of the face each run of a laid-out line is drawn from, in order.
std::vector<std::string> runFamilies(const TextLayout& layout) {
    std::vector<std::string> out;
    for (const auto& run : test::faceRuns(layout.pangoLayout()))
        out.push_back(run.first);
    return out;
}

} // namespace

// Classical texts hold characters far outside the Basic Multilingual Plane;
// whatever font a text asks for, each draws from a face that has it, and the
// common characters keep coming from the default CJK family.
TEST(Font, RareCharactersFallBackToAFaceThatHasThem) {
    ASSERT_TRUE(Font::isFamilyInstalled(Font::kRareCharacterFamily)) << "scripts/setup.sh installs it";
    const struct {
        const char* where;
        Font font;
    } fonts[] = {
        {"reading", *Font::named("STHeitiK-Light", 20)},
        {"system", Font::systemFont(15)},
        {"bold", Font::boldSystemFont(17)},
        {"latin face", *Font::named("HelveticaNeue-Bold", 22)},
    };
    // 笙歌𧣴 (U+278F4), 送獨孤𢘽還京 (U+2263D), and the far end of the planes' CJK.
    const std::string text = "少年才把笙歌\U000278F4 送獨孤\U0002263D還京 \U00020000\U0002EBE0";
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.where);
        const TextLayout layout(text, f.font, 0);
        EXPECT_EQ(layout.unknownGlyphCount(), 0);
        EXPECT_GT(layout.size().width, 0);
        // 明 is also in the rare-character face; it still draws from the
        // family every other common character comes from.
        const std::vector<std::string> families = runFamilies(TextLayout("明月", f.font, 0));
        ASSERT_FALSE(families.empty());
        for (const std::string& family : families)
            EXPECT_EQ(family, Font::kDefaultFamily);
    }
    // A code point no face has is counted as unknown.
    EXPECT_EQ(TextLayout("\U0010FFFD", Font::systemFont(15), 0).unknownGlyphCount(), 1);
}

// Texts converted through an older Chinese encoding carry radicals in the
// private use area; each draws as the character it stands for, one outside
// the Basic Multilingual Plane too, and the text's indices stay its own.
TEST(TextLayout, LegacyPrivateUseCharactersDrawAsTheirStandardCharacters) {
    const Font font = Font::systemFont(20);
    // U+E815 stands for U+2E81, U+E817 for U+20089, U+E864 for U+9FBB.
    const std::u16string text = u"厂\uE815二\uE817三\uE864四";
    const TextLayout layout(text, font, 0);
    EXPECT_EQ(layout.unknownGlyphCount(), 0);
    ASSERT_EQ(layout.lineCount(), 1u);
    EXPECT_EQ(layout.lines()[0].range, (TextRange{0, 7}));
    EXPECT_EQ(layout.textLength(), 7);
    // Each character keeps its own place: the one after a replaced character
    // is found at its own index.
    const std::vector<Rect> fourth = layout.rectsForRange({6, 1});
    ASSERT_EQ(fourth.size(), 1u);
    EXPECT_EQ(layout.indexAtPoint({fourth[0].midX(), fourth[0].midY()}), 6);
    const TextLayout standard(u"厂\u2E81二\U00020089三\u9FBB四", font, 0);
    EXPECT_DOUBLE_EQ(layout.size().width, standard.size().width);
    // Truncation gives the text back in its own characters.
    EXPECT_EQ(TextLayout::truncate("\uE815\uE817", font, 1000), "\uE815\uE817");
}

TEST(Font, NamesMapThroughTheTable) {
    auto reading = Font::named("STHeitiK-Light", 20);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading->family(), Font::kDefaultFamily);
    EXPECT_EQ(reading->name(), "STHeitiK-Light");
    EXPECT_EQ(reading->size(), 20);
    EXPECT_GT(reading->ascent(), 10);
    EXPECT_GT(reading->descent(), 1);
    EXPECT_GE(reading->leading(), 0);
    EXPECT_LT(reading->ascent() + reading->descent(), 40);
    EXPECT_NEAR(reading->withSize(40).ascent(), 2 * reading->ascent(), 0.5);

    auto bold = Font::named("HelveticaNeue-Bold", 22);
    ASSERT_TRUE(bold);
    EXPECT_EQ(bold->weight(), FontWeight::Bold);
    EXPECT_TRUE(Font::named(Font::kDefaultFamily, 12)); // installed family names work directly
    EXPECT_FALSE(Font::named("NoSuchFace-Regular", 12));
    EXPECT_FALSE(Font::familyForName("NoSuchFace-Regular"));
    EXPECT_EQ(Font::systemFont(17).family(), Font::kDefaultFamily);
    EXPECT_TRUE(Font::named("STHeitiK-Light", 20) == *reading);
}

TEST(TextLayout, LineRangesCoverTheTextInUtf16Units) {
    const Font font = Font::systemFont(20);
    struct Case {
        const char* name;
        std::u16string text;
        size_t minLines;
    } cases[] = {
        {"cjk", u"满纸荒唐言，一把辛酸泪！都云作者痴，谁解其中味？满纸荒唐言，一把辛酸泪！", 3},
        {"crlf", u"第一回\r\n甄士隐梦幻识通灵\r\n", 2},
        {"blank lines", u"一\n\n\n二", 4},
        {"surrogates", u"𠀀𠀁𠀂𠀃𠀄𠀅𠀆𠀇𠀈𠀉𠀊𠀋𠀌𠀍𠀎𠀏", 2},
        {"latin words", u"The quick brown fox jumps over the lazy dog again and again", 2},
        {"lone surrogate", std::u16string(u"ab") + char16_t(0xD800) + u"cd", 1},
    };
    for (const auto& c : cases) {
        TextLayout layout(c.text, font, 160);
        const auto& lines = layout.lines();
        ASSERT_GE(lines.size(), c.minLines) << c.name;
        int64_t at = 0;
        for (const auto& l : lines) {
            EXPECT_EQ(l.range.location, at) << c.name;
            EXPECT_GT(l.range.length, 0) << c.name;
            EXPECT_LE(l.width, 160.5) << c.name;
            // A surrogate pair is never split between lines.
            if (l.range.location > 0) {
                EXPECT_FALSE(c.text[l.range.location] >= 0xDC00 && c.text[l.range.location] <= 0xDFFF) << c.name;
            }
            at = l.range.end();
        }
        EXPECT_EQ(at, static_cast<int64_t>(c.text.size())) << c.name;
        for (size_t i = 1; i < lines.size(); ++i)
            EXPECT_GT(lines[i].baseline, lines[i - 1].baseline) << c.name;
    }
    // The trailing break belongs to the last line; no empty line follows it.
    TextLayout crlf(u"第一回\r\n甄士隐\r\n", font, 300);
    ASSERT_EQ(crlf.lineCount(), 2u);
    EXPECT_EQ(crlf.lines()[0].range, (TextRange{0, 5}));
    EXPECT_EQ(crlf.lines()[1].range, (TextRange{5, 5}));
    EXPECT_EQ(TextLayout(u"", font, 100).lineCount(), 0u);
}

TEST(TextLayout, MeasuresAndTruncates) {
    const Font font = Font::systemFont(20);
    Size one = TextLayout::measure("测试", font);
    EXPECT_NEAR(one.width, 40, 2); // CJK glyphs advance one em
    Size wrapped = TextLayout::measure("测试测试测试测试", font, 50);
    EXPECT_LE(wrapped.width, 50);
    EXPECT_GE(wrapped.height, 3.5 * one.height);

    const std::string title = "红楼梦第一回甄士隐梦幻识通灵贾雨村风尘怀闺秀";
    struct Case {
        LineBreakMode mode;
        bool startsWithEllipsis, endsWithEllipsis;
    } cases[] = {{LineBreakMode::TruncateTail, false, true},
                 {LineBreakMode::TruncateHead, true, false},
                 {LineBreakMode::TruncateMiddle, false, false},
                 {LineBreakMode::Clip, false, false}};
    const std::string ellipsis = "…";
    for (const auto& c : cases) {
        std::string cut = TextLayout::truncate(title, font, 120, c.mode);
        EXPECT_LE(TextLayout::measure(cut, font).width, 120);
        EXPECT_GE(TextLayout::measure(cut, font).width, 100);
        EXPECT_EQ(cut.rfind(ellipsis, 0) == 0, c.startsWithEllipsis);
        EXPECT_EQ(cut.size() >= 3 && cut.compare(cut.size() - 3, 3, ellipsis) == 0, c.endsWithEllipsis);
        if (c.mode == LineBreakMode::TruncateMiddle) {
            EXPECT_NE(cut.find(ellipsis), std::string::npos);
            EXPECT_EQ(cut.rfind("红", 0), 0u);
        }
    }
    EXPECT_EQ(TextLayout::truncate("短", font, 120), "短");
}

TEST(TextLayout, DrawsLinesUprightAtTheirBaselines) {
    const Font font = Font::systemFont(20);
    TextLayout layout(u"国国国", font, 0);

    BitmapContext down({80, 40}, 1, true);
    down.setFillColor(Color::white());
    down.fillRect({0, 0, 80, 40});
    layout.drawLine(down, 0, {5, 30}, Color::black());
    auto [top, bottom] = inkRows(down);
    ASSERT_GE(top, 0);
    EXPECT_LE(bottom, 31);   // glyphs stand on the baseline
    EXPECT_GE(top, 30 - 20); // and rise no more than the em

    // Flipped to y-up: baseline 10 above the bottom is row 30 from the top again.
    BitmapContext up({80, 40}, 1, true);
    up.setFillColor(Color::white());
    up.fillRect({0, 0, 80, 40});
    up.translate(0, 40);
    up.scale(1, -1);
    layout.drawLine(up, 0, {5, 10}, Color::black());
    auto [top2, bottom2] = inkRows(up);
    EXPECT_EQ(top2, top);
    EXPECT_EQ(bottom2, bottom);
    // Same image both ways: the glyphs are not mirrored.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 80; ++x)
            ASSERT_EQ(up.pixelAt(x, y), down.pixelAt(x, y)) << x << "," << y;
}

// A cluster no break can split, wider than the width or drawn before the
// line's start (combining marks with no letter before them), is cut at the
// layout's edges, wherever the layout is drawn: a page, a label, a list row.
TEST(TextLayout, AClusterNoBreakSplitsIsCutAtTheWidth) {
    const Font font = Font::systemFont(20);
    std::u16string marks;
    while (marks.size() < 4000)
        marks += u"\u0300\u0301\u0302";
    for (const std::u16string& text : {marks, u"a" + marks, u"国" + marks + u"国国国国国国"}) {
        TextLayout layout(text, font, 60);
        BitmapContext ctx({200, 60}, 1, true);
        ctx.setFillColor(Color::white());
        ctx.fillRect({0, 0, 200, 60});
        for (size_t line = 0; line < layout.lineCount() && line < 2; ++line)
            layout.drawLine(ctx, line, {50, 25.0 + 25.0 * static_cast<double>(line)}, Color::black());
        int left = -1, right = -1;
        for (int x = 0; x < ctx.pixelWidth(); ++x)
            for (int y = 0; y < ctx.pixelHeight(); ++y)
                if (ctx.pixelAt(x, y).r < 250) {
                    if (left < 0)
                        left = x;
                    right = x;
                    break;
                }
        ASSERT_GE(left, 0) << text.size();
        // A point of a glyph's own ink past each edge at most.
        EXPECT_GE(left, 49) << text.size();
        EXPECT_LE(right, 111) << text.size();
    }
}
