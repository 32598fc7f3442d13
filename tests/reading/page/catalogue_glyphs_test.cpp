// Every character the stand-in site's books hold draws as itself, not as a
// box: the classics carry hundreds of rare characters outside the Basic
// Multilingual Plane (most in the complete Tang poems), which the default
// face lacks. Each is laid out in the reader's font and in the fonts of the
// lists and the store, and no glyph may be left unknown.
#include "Catalogue.h"

#include "foundation/config/RZConfig.h"
#include "platform/gfx/Font.h"
#include "platform/gfx/TextLayout.h"
#include "support/Fixtures.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <iomanip>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace pw {
namespace {

void collect(const std::string& utf8, std::set<char32_t>& out) {
    for (const char* p = utf8.c_str(); *p; p = g_utf8_next_char(p)) {
        const gunichar c = g_utf8_get_char_validated(p, -1);
        // Line breaks and spaces draw nothing; the rest must draw.
        if (c != static_cast<gunichar>(-1) && c != static_cast<gunichar>(-2) && !g_unichar_isspace(c))
            out.insert(static_cast<char32_t>(c));
    }
}

std::string toUtf8(char32_t c) {
    char buf[8];
    const int n = g_unichar_to_utf8(static_cast<gunichar>(c), buf);
    return std::string(buf, static_cast<size_t>(n));
}

// The characters that leave an unknown glyph in the font, one layout each
// (counted by the layout, not by looking at pixels).
std::vector<char32_t> undrawable(const std::set<char32_t>& chars, const gfx::Font& font) {
    std::vector<char32_t> missing;
    // One layout over everything first: the common case costs one pass.
    std::string all;
    for (char32_t c : chars)
        all += toUtf8(c) + "\n";
    if (gfx::TextLayout(all, font, 0).unknownGlyphCount() == 0)
        return missing;
    for (char32_t c : chars)
        if (gfx::TextLayout(toUtf8(c), font, 0).unknownGlyphCount() > 0)
            missing.push_back(c);
    return missing;
}

std::string describe(const std::vector<char32_t>& chars) {
    std::ostringstream s;
    s << chars.size() << " characters:";
    for (size_t i = 0; i < chars.size() && i < 40; ++i)
        s << " U+" << std::hex << std::uppercase << static_cast<uint32_t>(chars[i]) << std::dec << " "
          << toUtf8(chars[i]);
    return s.str();
}

TEST(CatalogueGlyphs, EveryCharacterOfTheStandinBooksDrawsInTheReaderListAndStoreFonts) {
    standin::Catalogue catalogue(standin::Catalogue::defaultPoetryFolder());
    if (!catalogue.available())
        PW_FIXTURE_MISSING("the chinese-poetry package is not installed (scripts/setup.sh)");
    std::set<char32_t> chars;
    for (int64_t id : catalogue.bookIds()) {
        const standin::Book* book = catalogue.book(id);
        ASSERT_NE(book, nullptr) << id;
        collect(book->name, chars);
        collect(book->author, chars);
        for (const auto& v : book->volumes)
            collect(v.name, chars);
        for (const auto& c : book->chapters) {
            collect(c.name, chars);
            collect(c.text, chars);
        }
    }
    // The books do hold the rare characters this is about, and the two the
    // readers met first.
    size_t astral = 0;
    for (char32_t c : chars)
        astral += c >= 0x10000;
    EXPECT_GE(astral, 300u);
    EXPECT_TRUE(chars.count(0x278F4)); // 笙歌𧣴, the Song lyrics
    EXPECT_TRUE(chars.count(0x2263D)); // 送獨孤𢘽還京, the Tang poems

    const struct {
        const char* where;
        gfx::Font font;
    } fonts[] = {
        {"reader", RZConfig(DeviceKind::Tablet).getReadingFont()},
        {"lists and store", gfx::Font::systemFont(15)},
        {"headers and titles", gfx::Font::boldSystemFont(17)},
    };
    for (const auto& f : fonts)
        EXPECT_TRUE(undrawable(chars, f.font).empty())
            << f.where << " (" << f.font.family() << "): " << describe(undrawable(chars, f.font));
}

} // namespace
} // namespace pw
