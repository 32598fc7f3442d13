// The typographic quotes and apostrophes in the reading font: the default
// family draws them an em wide, as Chinese sets them. Within Latin text
// ("HOLLAND’S", "I’m") they take the Latin face's widths; among Chinese they
// keep the em. Measured where the page layout gets its widths: the boxes the
// laid-out line gives each character.
#include "platform/gfx/Font.h"
#include "platform/gfx/TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pw::gfx;

namespace {

constexpr double kSize = 20;

// The width each character of `text` takes in its laid-out line, by UTF-16 index.
double widthAt(const TextLayout& layout, int64_t index) {
    const std::vector<Rect> boxes = layout.rectsForRange({index, 1});
    return boxes.size() == 1 ? boxes[0].width() : -1;
}

// The advance of one quote in the Latin face, alone.
double latinAdvance(const std::u16string& quote, FontWeight weight) {
    const auto latin = Font::named(Font::kLatinFamily, kSize);
    EXPECT_TRUE(latin) << "scripts/setup.sh installs fonts-noto-core";
    if (weight == FontWeight::Bold) {
        const TextStyleSpan bold{{0, static_cast<int64_t>(quote.size())}, true, false};
        return TextLayout(quote, *latin, 0, LineBreakMode::WordWrap, TextAlignment::Left, std::span(&bold, 1))
            .size()
            .width;
    }
    return TextLayout(quote, *latin, 0).size().width;
}

} // namespace

TEST(LatinQuotes, WithinLatinTextTheyTakeTheLatinFacesWidthsAndAmongChineseTheEm) {
    const Font reading = *Font::named("STHeitiK-Light", kSize);
    ASSERT_TRUE(reading.setsQuotesFullWidth());
    // Each case marks the quotes it checks: 'n' for the Latin face's width,
    // 'e' for the em, in a string as long as the text, by UTF-16 index.
    const struct {
        const char* name;
        std::u16string text;
        std::string expected;
    } cases[] = {
        {"apostrophe in a word", u"HOLLAND’S", "       n "},
        {"contraction", u"I’m here.", " n       "},
        {"single quotes around a phrase", u"‘Hello,’ she said.", "n      n          "},
        {"double quotes after a space", u"He said “yes” twice", "        n   n      "},
        {"before digits", u"the ’90s", "    n   "},
        {"around digits within words", u"Orwell’s “1984” is", "      n  n    n   "},
        {"Cyrillic", u"Он сказал: “Да”", "           n  n"},
        {"Chinese dialogue", u"他说：“你好。”", "   e   e"},
        {"Chinese around Latin", u"他说“Hello”然后", "  e     e  "},
        {"Latin around Chinese", u"the word “中文” here", "         e  e     "},
        {"Latin word, Chinese after the space", u"“Hello” 他说", "n     e   "},
        {"no letter either side", u"“1984”", "e    e"},
        {"the paragraph ends the search", u"他\n’s", "  n "},
        // A page indents each paragraph with two ideographic spaces: an
        // English paragraph that opens with a quote is decided by its words.
        {"an opening quote after the indent", u"\u3000\u3000“Hello,” she said.", "  n      n          "},
        {"a Chinese paragraph after the indent", u"\u3000\u3000“你好。”他说", "  e   e  "},
        {"an English paragraph after a Chinese one", u"他说：\n\u3000\u3000“Yes.”", "      n    n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.expected.size(), c.text.size());
        const TextLayout layout(c.text, reading, 0);
        EXPECT_EQ(layout.unknownGlyphCount(), 0);
        for (size_t i = 0; i < c.text.size(); ++i) {
            if (c.expected[i] == ' ')
                continue;
            const double width = widthAt(layout, static_cast<int64_t>(i));
            if (c.expected[i] == 'e')
                EXPECT_NEAR(width, kSize, 0.01) << "quote at " << i;
            else
                EXPECT_NEAR(width, latinAdvance(c.text.substr(i, 1), FontWeight::Regular), 0.01) << "quote at " << i;
        }
    }
}

TEST(LatinQuotes, BoldLatinTextTakesTheLatinFacesBoldWidthsAndTheLettersStayTheirOwn) {
    const Font reading = *Font::named("STHeitiK-Light", kSize);
    const std::u16string text = u"DON’T";
    const TextStyleSpan bold{{0, 5}, true, false};
    const TextLayout layout(text, reading, 0, LineBreakMode::WordWrap, TextAlignment::Left, std::span(&bold, 1));
    EXPECT_NEAR(widthAt(layout, 3), latinAdvance(u"’", FontWeight::Bold), 0.01);
    // The letters around it are the reading family's own, as before.
    const TextLayout letters(u"DON", reading, 0, LineBreakMode::WordWrap, TextAlignment::Left, std::span(&bold, 1));
    EXPECT_NEAR(widthAt(layout, 0) + widthAt(layout, 1) + widthAt(layout, 2), letters.size().width, 0.01);
}

TEST(LatinQuotes, FontsOfLatinFamiliesKeepTheirOwnQuotes) {
    // An interface face of a Latin family draws its quotes narrow itself:
    // they are not taken from another face.
    const Font latin = *Font::named("HelveticaNeue", kSize);
    EXPECT_FALSE(latin.setsQuotesFullWidth());
    const TextLayout alone(u"’", latin, 0);
    const TextLayout layout(u"I’m", latin, 0);
    EXPECT_NEAR(widthAt(layout, 1), alone.size().width, 0.01);
    EXPECT_LT(alone.size().width, kSize / 2);
}
