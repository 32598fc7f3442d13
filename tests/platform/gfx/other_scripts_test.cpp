// Books come in scripts the default family and the rare characters' face
// lack. Each such script draws, with no box for a missing glyph, from the
// Noto family made for it, which the set-up installs and every font names
// after its own fallbacks; Chinese around it still draws from the default
// family.
#include "FaceRuns.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/TextLayout.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace pw::gfx;

namespace {

bool onlySpaces(const std::string& s) {
    return s.find_first_not_of(" \u00A0") == std::string::npos;
}

} // namespace

TEST(OtherScripts, EachDrawsFromItsNotoFamilyWithNoMissingGlyph) {
    for (const char* family : Font::otherScriptFamilies())
        ASSERT_TRUE(Font::isFamilyInstalled(family)) << family << ": scripts/setup.sh installs fonts-noto-core";
    const struct {
        const char* script;
        std::string text;
        const char* family;
    } cases[] = {
        {"Devanagari", "नमस्ते दुनिया", "Noto Sans Devanagari"},
        {"Arabic", "مرحبا بالعالم", "Noto Sans Arabic"},
        {"Hebrew", "שלום עולם", "Noto Sans Hebrew"},
        {"Bengali", "হ্যালো বিশ্ব", "Noto Sans Bengali"},
        {"Tamil", "வணக்கம் உலகம்", "Noto Sans Tamil"},
        {"Thai", "สวัสดีชาวโลก", "Noto Sans Thai"},
        {"Khmer", "សួស្តីពិភពលោក", "Noto Sans Khmer"},
        {"Sinhala", "ආයුබෝවන්", "Noto Sans Sinhala"},
        {"Georgian", "გამარჯობა", "Noto Sans Georgian"},
        {"Armenian", "Բարեւ աշխարհ", "Noto Sans Armenian"},
        {"Ethiopic", "ሰላም ዓለም", "Noto Sans Ethiopic"},
        {"Tibetan", "བཀྲ་ཤིས་བདེ་ལེགས", "Noto Serif Tibetan"},
        {"Lao", "ພາສາລາວ", "Noto Sans Lao"},
        {"Gujarati", "ગુજરાતી", "Noto Sans Gujarati"},
        {"Kannada", "ಕನ್ನಡ", "Noto Sans Kannada"},
        {"Canadian syllabics", "ᓀᐦᐃᔭᐍᐏᐣ", "Noto Sans Canadian Aboriginal"},
        // Scripts Pango knows no language for.
        {"Tifinagh", "ⵜⴰⵎⴰⵣⵉⵖⵜ", "Noto Sans Tifinagh"},
        {"Javanese", "ꦗꦮ", "Noto Sans Javanese"},
    };
    const struct {
        const char* where;
        Font font;
    } fonts[] = {
        {"reading", *Font::named("STHeitiK-Light", 20)},
        {"bold", Font::boldSystemFont(17)},
    };
    for (const auto& f : fonts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(f.where) + ", " + c.script);
            const TextLayout layout("他说：" + c.text, f.font, 0);
            EXPECT_EQ(layout.unknownGlyphCount(), 0);
            const auto drawn = test::faceRuns(layout.pangoLayout());
            ASSERT_FALSE(drawn.empty());
            EXPECT_EQ(drawn.front().first, Font::kDefaultFamily) << drawn.front().second;
            for (size_t i = 1; i < drawn.size(); ++i) {
                if (!onlySpaces(drawn[i].second)) {
                    EXPECT_EQ(drawn[i].first, c.family) << drawn[i].second;
                }
            }
        }
    }
}

TEST(OtherScripts, LatinLettersTheDefaultFamilyLacksDrawWithNoMissingGlyph) {
    // Vietnamese stacks its marks on letters of the Latin Extended Additional
    // block; what the default family lacks of them comes from Noto Sans.
    const TextLayout layout(std::string("Tiếng Việt có dấu: Nguyễn Trãi, Phạm Ngũ Lão"), Font::systemFont(20), 0);
    EXPECT_EQ(layout.unknownGlyphCount(), 0);
    for (const auto& [family, text] : test::faceRuns(layout.pangoLayout()))
        EXPECT_TRUE(family == Font::kDefaultFamily || family == std::string("Noto Sans")) << family << ": " << text;
}
