// The rare characters' face is named after every font's own family and the
// default one, so that a character outside the Basic Multilingual Plane draws
// from it whatever else a machine has installed and prefers. This program
// runs under a font configuration of its own, written before anything asks
// for a font: it knows the system's fonts, and its own order puts another
// face that holds some of those characters (HanaMinA) after every family
// asked for. Left to that order, they would draw from that face; named, they
// draw from the rare characters' face, and the common characters still from
// the default family.
#include "FaceRuns.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/TextLayout.h"

#include <gtest/gtest.h>

#include <pango/pangocairo.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

using namespace pw::gfx;

namespace {

// The family each character of `text` is drawn from, by the characters of the runs.
std::string familyOf(const std::vector<std::pair<std::string, std::string>>& runs, const std::string& character) {
    for (const auto& [family, text] : runs)
        if (text.find(character) != std::string::npos)
            return family;
    return "(not drawn)";
}

// 笙歌𧣴 (U+278F4, in the rare characters' face alone), 送獨孤𢘽還京 (U+2263D),
// and the first character of the planes' CJK, which HanaMinA holds too.
const std::string kRareText = "明月 笙歌\U000278F4 送獨孤\U0002263D還京 \U00020000";
const std::vector<std::string> kRare = {"\U000278F4", "\U0002263D", "\U00020000"};

} // namespace

TEST(FontFallback, RareCharactersDrawFromTheNamedFaceWhateverTheConfigurationPrefers) {
    const auto dir = std::filesystem::temp_directory_path() / ("pw-fonts-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(dir);
    {
        std::ofstream conf(dir / "fonts.conf");
        conf << R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <dir>/usr/share/fonts</dir>
  <cachedir>)"
             << (dir / "cache").string() << R"(</cachedir>
  <cachedir>/var/cache/fontconfig</cachedir>
  <match target="pattern">
    <edit name="family" mode="append_last"><string>HanaMinA</string></edit>
  </match>
</fontconfig>
)";
    }
    ASSERT_EQ(::setenv("FONTCONFIG_FILE", (dir / "fonts.conf").c_str(), 1), 0);
    ASSERT_TRUE(Font::isFamilyInstalled(Font::kRareCharacterFamily)) << "scripts/setup.sh installs fonts-hanazono";
    ASSERT_TRUE(Font::isFamilyInstalled("HanaMinA")) << "scripts/setup.sh installs fonts-hanazono";

    // The configuration's own order: the default family asked for alone
    // reaches the other face first for a character both hold.
    {
        PangoFontMap* map = pango_cairo_font_map_new();
        PangoContext* context = pango_font_map_create_context(map);
        PangoLayout* layout = pango_layout_new(context);
        PangoFontDescription* d = pango_font_description_from_string(Font::kDefaultFamily);
        pango_font_description_set_absolute_size(d, 20 * PANGO_SCALE);
        pango_layout_set_font_description(layout, d);
        pango_layout_set_text(layout, kRareText.c_str(), -1);
        EXPECT_EQ(familyOf(test::faceRuns(layout), "\U00020000"), "HanaMinA");
        pango_font_description_free(d);
        g_object_unref(layout);
        g_object_unref(context);
        g_object_unref(map);
    }

    const struct {
        const char* where;
        Font font;
    } fonts[] = {
        {"reading", *Font::named("STHeitiK-Light", 20)},
        {"system", Font::systemFont(15)},
        {"bold", Font::boldSystemFont(17)},
        {"latin face", *Font::named("HelveticaNeue-Bold", 22)},
    };
    for (const auto& f : fonts) {
        SCOPED_TRACE(f.where);
        const TextLayout layout(kRareText, f.font, 0);
        EXPECT_EQ(layout.unknownGlyphCount(), 0);
        const auto drawn = test::faceRuns(layout.pangoLayout());
        for (const std::string& c : kRare)
            EXPECT_EQ(familyOf(drawn, c), Font::kRareCharacterFamily) << c;
        // 明 is also in the rare characters' face; it still draws from the
        // family every other common character comes from.
        EXPECT_EQ(familyOf(drawn, "明"), Font::kDefaultFamily);
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
