// Chinese pages stay where they were: every page of a real Chinese book (the
// Analects and the Mencius of the poetry package the set-up installs, their
// first 40,000 characters), paged
// forward and back on the phone and forward on the tablet at the default
// reading settings, against digests kept beside this file. A change that
// moves one page's first or last character fails here whatever the machine.
// The pages' pixels depend on the font file and the renderer too: they are
// compared where those are the ones the digests were made with (the set-up's
// Debian packages), and only the characters' places elsewhere, saying so.
//
// After a change meant to move pages, the digests are written afresh with
//   PW_WRITE_PAGE_DIGESTS=1 pw_reading_page_tests --gtest_filter='ChinesePages.*'

#include "foundation/config/RZConfig.h"
#include "platform/core/Text.h"
#include "platform/gfx/BitmapContext.h"
#include "reading/page/ContentManager.h"
#include "support/PoetryBooks.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pango.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace pw {
namespace {

const char* const kDigestsFile = PW_SOURCE_DIR "/tests/reading/page/chinese_page_digests.txt";

struct Fnv {
    uint64_t hash = 0xcbf29ce484222325ull; // FNV-1a
    void add(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i)
            hash = (hash ^ p[i]) * 0x100000001b3ull;
    }
    std::string hex() const {
        char out[17];
        std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
        return out;
    }
};

struct PagesDigest {
    size_t pages = 0;
    Fnv places; // each page's first and last character
    Fnv pixels; // each page's picture: each row's CRC-32 in turn
};

PagesDigest pagesOf(const std::u16string& text, DeviceKind kind, gfx::Size canvas, bool backward) {
    ContentManager cm;
    auto config = std::make_shared<RZConfig>(kind);
    config->setCanvasSize(canvas);
    cm.setRzConfig(config);
    cm.setupConfig();
    PagesDigest d;
    int64_t position = backward ? static_cast<int64_t>(text.size()) : -1;
    while (d.pages <= text.size()) { // a page holds a character at least
        gfx::BitmapContext ctx(canvas, 2, true);
        auto page = backward ? cm.getForwardPageContent(text, position, ctx) : cm.getBackwardPageContent(text, position, ctx);
        if (!page)
            break;
        ++d.pages;
        d.places.add(&page->start, sizeof page->start);
        d.places.add(&page->end, sizeof page->end);
        cairo_surface_t* s = page->pageImage.surface();
        cairo_surface_flush(s);
        const int stride = cairo_image_surface_get_stride(s);
        const unsigned char* data = cairo_image_surface_get_data(s);
        const size_t row = static_cast<size_t>(page->pageImage.pixelWidth()) * 4;
        // Each row summed by zlib's CRC-32, whose pixels it reads many times
        // faster than a byte at a time here (gigabytes of them in all), the
        // rows' sums then in turn into the page's digest.
        for (int y = 0; y < page->pageImage.pixelHeight(); ++y) {
            const uint32_t sum = static_cast<uint32_t>(
                crc32(0, data + static_cast<size_t>(y) * static_cast<size_t>(stride), static_cast<uInt>(row)));
            d.pixels.add(&sum, sizeof sum);
        }
        if (backward) {
            if (page->start <= 0)
                break;
            position = page->start;
        } else {
            position = page->end;
        }
    }
    return d;
}

// The font file the Chinese text is drawn from and the renderer's versions:
// the pixels are those of these.
std::string rendererOf() {
    std::string file = "none";
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("WenQuanYi Micro Hei"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
        FcChar8* path = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch && path) {
            std::ifstream in(reinterpret_cast<const char*>(path), std::ios::binary);
            Fnv bytes;
            char buffer[65536];
            while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
                bytes.add(buffer, static_cast<size_t>(in.gcount()));
            file = bytes.hex();
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return "font " + file + " pango " + pango_version_string() + " cairo " + cairo_version_string();
}

TEST(ChinesePages, EveryPageStandsWhereItsDigestSays) {
    std::string problem;
    const auto chapters = test::poetryChapters(&problem);
    ASSERT_TRUE(chapters) << problem;
    // The Analects and the start of the Mencius: some 250 pages at each size.
    const std::u16string text = core::text::toUtf16Lenient(test::poetryBookText(*chapters)).substr(0, 40000);
    ASSERT_EQ(text.size(), 40000u);
    const struct {
        const char* name;
        DeviceKind kind;
        gfx::Size canvas;
        bool backward;
    } runs[] = {
        {"phone-forward", DeviceKind::Phone, {320, 480}, false},
        {"phone-backward", DeviceKind::Phone, {320, 480}, true},
        {"tablet-forward", DeviceKind::Tablet, {768, 1024}, false},
    };
    std::map<std::string, std::string> made;
    const std::string renderer = rendererOf();
    made["renderer"] = renderer;
    for (const auto& r : runs) {
        const PagesDigest d = pagesOf(text, r.kind, r.canvas, r.backward);
        made[std::string(r.name) + ".pages"] = std::to_string(d.pages);
        made[std::string(r.name) + ".places"] = d.places.hex();
        made[std::string(r.name) + ".pixels"] = d.pixels.hex();
    }

    if (const char* write = std::getenv("PW_WRITE_PAGE_DIGESTS"); write && *write == '1') {
        std::ofstream out(kDigestsFile);
        out << "# Written by ChinesePages.EveryPageStandsWhereItsDigestSays; see the test.\n";
        for (const auto& [key, value] : made)
            out << key << " = " << value << "\n";
        ASSERT_TRUE(out.good()) << "cannot write " << kDigestsFile;
        GTEST_SKIP() << "digests written to " << kDigestsFile;
    }

    std::ifstream in(kDigestsFile);
    ASSERT_TRUE(in) << "no digests at " << kDigestsFile;
    std::map<std::string, std::string> kept;
    for (std::string line; std::getline(in, line);) {
        const auto eq = line.find(" = ");
        if (line.empty() || line[0] == '#' || eq == std::string::npos)
            continue;
        kept[line.substr(0, eq)] = line.substr(eq + 3);
    }
    const bool samePixels = kept["renderer"] == renderer;
    if (!samePixels)
        std::fprintf(stderr, "The pixels are not compared: the digests were made with %s, this machine has %s\n",
                     kept["renderer"].c_str(), renderer.c_str());
    for (const auto& r : runs) {
        SCOPED_TRACE(r.name);
        const std::string name = r.name;
        ASSERT_TRUE(kept.count(name + ".pages")) << "no digest kept for " << name;
        EXPECT_EQ(made[name + ".pages"], kept[name + ".pages"]);
        EXPECT_EQ(made[name + ".places"], kept[name + ".places"]) << "a page's first or last character moved";
        if (samePixels)
            EXPECT_EQ(made[name + ".pixels"], kept[name + ".pixels"]) << "a page's pixels changed";
    }
}

} // namespace
} // namespace pw
