// Pictures as books carry them besides PNG and JPEG: GIF (its first frame) and
// SVG, each recognised by its bytes.

#include "platform/gfx/Image.h"
#include "platform/gfx/Picture.h"
#include "platform/gfx/svg/SvgDrawing.h"

#include <gif_lib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pw::gfx;

namespace {

struct GifFrame {
    int left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    std::vector<uint8_t> indices; // row by row, top to bottom
    int transparent = -1;
};

int appendBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// Written with the library's own encoder; rows of an interlaced frame go out in
// the order of its passes, as the format stores them.
std::vector<uint8_t> makeGif(int width, int height, const std::vector<GifColorType>& palette,
                             const std::vector<GifFrame>& frames) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    EXPECT_TRUE(gif);
    EGifSetGifVersion(gif, true);
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(palette.size()), palette.data());
    EXPECT_EQ(EGifPutScreenDesc(gif, width, height, 8, 0, map), GIF_OK);
    for (const GifFrame& f : frames) {
        if (f.transparent >= 0) {
            const uint8_t control[4] = {1, 0, 0, static_cast<uint8_t>(f.transparent)};
            EXPECT_EQ(EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control), GIF_OK);
        }
        EXPECT_EQ(EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, f.interlace, nullptr), GIF_OK);
        std::vector<int> order;
        if (f.interlace) {
            const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
            for (int pass = 0; pass < 4; ++pass)
                for (int y = offsets[pass]; y < f.height; y += steps[pass])
                    order.push_back(y);
        } else {
            for (int y = 0; y < f.height; ++y)
                order.push_back(y);
        }
        for (int y : order) {
            std::vector<GifPixelType> row(f.indices.begin() + y * f.width, f.indices.begin() + (y + 1) * f.width);
            EXPECT_EQ(EGifPutLine(gif, row.data(), f.width), GIF_OK);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

const std::vector<GifColorType> kGifPalette = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
constexpr Pixel kGifRed{255, 0, 0, 255}, kGifBlue{0, 0, 255, 255}, kGifGreen{0, 255, 0, 255}, kGifClear{0, 0, 0, 0};

// Rows of `colour a` over rows of `colour b`, split at `split`.
GifFrame twoBands(int w, int h, int split, uint8_t a, uint8_t b) {
    GifFrame f;
    f.width = w;
    f.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            f.indices.push_back(y < split ? a : b);
    return f;
}

std::vector<uint8_t> bytesOfText(const std::string& s) {
    return {s.begin(), s.end()};
}

bool nearPixel(Pixel a, Pixel b, int tol = 3) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

} // namespace

// The picture is the first frame, clipped to its screen: a screen larger
// than the frame adds nothing no pixel of the file fills.
TEST(GifPicture, FirstFrameOnItsScreenWithTransparencyAndInterlace) {
    struct Case {
        const char* name;
        GifFrame first;
        int screenW, screenH;
        // Pixels expected at points of the picture.
        std::vector<std::tuple<int, int, Pixel>> expect;
        int pictureW = 0, pictureH = 0; // 0: the screen's
    };
    GifFrame interlaced = twoBands(6, 20, 13, 0, 1);
    interlaced.interlace = true;
    GifFrame transparent = twoBands(8, 8, 4, 3, 2);
    transparent.transparent = 3;
    GifFrame inset = twoBands(4, 4, 4, 1, 1);
    inset.left = 5;
    inset.top = 2;
    const Case cases[] = {
        {"plain", twoBands(10, 6, 3, 0, 1), 10, 6, {{0, 0, kGifRed}, {9, 2, kGifRed}, {0, 3, kGifBlue}, {9, 5, kGifBlue}}},
        {"interlaced rows in place", interlaced, 6, 20, {{0, 0, kGifRed}, {3, 12, kGifRed}, {3, 13, kGifBlue}, {5, 19, kGifBlue}}},
        {"transparent colour", transparent, 8, 8, {{1, 1, kGifClear}, {7, 3, kGifClear}, {1, 4, kGifGreen}}},
        {"frame inset on a larger screen: the frame alone", inset, 12, 9, {{0, 0, kGifBlue}, {3, 3, kGifBlue}}, 4, 4},
        {"frame past its screen's edge: the part on it", inset, 7, 5, {{0, 0, kGifBlue}, {1, 2, kGifBlue}}, 2, 3},
    };
    for (const Case& c : cases) {
        GifFrame second = twoBands(c.screenW, c.screenH, 0, 2, 2); // all green: must not show
        auto bytes = makeGif(c.screenW, c.screenH, kGifPalette, {c.first, second});
        auto img = Image::fromBytes(bytes);
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(img->pixelWidth(), c.pictureW ? c.pictureW : c.screenW) << c.name;
        EXPECT_EQ(img->pixelHeight(), c.pictureH ? c.pictureH : c.screenH) << c.name;
        for (const auto& [x, y, p] : c.expect)
            EXPECT_EQ(img->pixelAt(x, y), p) << c.name << " at " << x << "," << y;
    }
}

TEST(GifPicture, DamagedFilesGiveNoPicture) {
    const auto good = makeGif(16, 16, kGifPalette, {twoBands(16, 16, 8, 0, 1)});
    ASSERT_TRUE(Image::fromBytes(good));
    std::vector<std::vector<uint8_t>> bad = {
        bytesOfText("GIF89a"),
        std::vector<uint8_t>(good.begin(), good.begin() + 13), // the screen, no frame
        std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size()) - 20), // cut in the frame
    };
    // A screen and a frame each claiming 65535 x 65535 pixels: refused before
    // any pixel memory is taken.
    auto huge = good;
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    const size_t desc = 13 + 3 * 4; // header, screen, a four-colour table
    ASSERT_EQ(huge[desc], ',');
    huge[desc + 5] = huge[desc + 6] = huge[desc + 7] = huge[desc + 8] = 0xFF;
    bad.push_back(huge);
    for (size_t i = 0; i < bad.size(); ++i)
        EXPECT_FALSE(Image::fromBytes(bad[i])) << i;
}

// The platform draws no SVG itself: a process that draws its own installs
// the drawer, as a confined worker does; these cases draw in this process.
class SvgPicture : public testing::Test {
protected:
    void SetUp() override { drawSvgInThisProcess(); }
    void TearDown() override { setSvgDrawer(nullptr); }
};

TEST_F(SvgPicture, DrawnAtItsIntrinsicSizeOrTheSizeAsked) {
    const std::string halves = R"(<rect width="50%" height="100%" fill="#ff0000"/>)"
                               R"(<rect x="50%" width="50%" height="100%" fill="#0000ff"/>)";
    struct Case {
        const char* name;
        std::string document;
        int width, height;
    } cases[] = {
        {"width and height", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)" + halves + "</svg>",
         40, 20},
        {"declaration, comment, doctype and a byte-order mark",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- drawn by hand -->\n"
         "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n"
         R"(<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="60px" height="30px">)" +
             halves + "</svg>",
         60, 30},
        {"view box alone", R"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 80 16">)" + halves + "</svg>", 80,
         16},
        // An editor's notes of 160 KB before the drawing.
        {"its root past a long comment",
         "<?xml version=\"1.0\"?>\n<!--" + std::string(160 * 1024, 'n') + " -->\n" +
             R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)" + halves + "</svg>",
         40, 20},
        {"a doctype's internal subset, a bracket in a comment in it",
         "<!DOCTYPE svg [\n  <!-- drawn [by hand] -->\n] >\n"
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="12">)" + halves + "</svg>",
         24, 12},
        {"sizes in percent take the view box",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="100%" height="100%" viewBox="0 0 30 10">)" + halves +
             "</svg>",
         30, 10},
    };
    for (const Case& c : cases) {
        auto img = Image::fromBytes(bytesOfText(c.document));
        ASSERT_TRUE(img) << c.name;
        EXPECT_EQ(img->pixelWidth(), c.width) << c.name;
        EXPECT_EQ(img->pixelHeight(), c.height) << c.name;
        EXPECT_TRUE(nearPixel(img->pixelAt(1, c.height / 2), {255, 0, 0, 255})) << c.name;
        EXPECT_TRUE(nearPixel(img->pixelAt(c.width - 2, c.height / 2), {0, 0, 255, 255})) << c.name;
    }
    // Asked for eight times the size, the edge between the halves stays one
    // pixel sharp: drawn afresh, not resampled.
    auto big = Image::fromBytes(bytesOfText(cases[0].document), 320, 160, 2);
    ASSERT_TRUE(big);
    EXPECT_EQ(big->pixelWidth(), 320);
    EXPECT_EQ(big->size(), (Size{160, 80}));
    EXPECT_TRUE(nearPixel(big->pixelAt(159, 80), {255, 0, 0, 255}));
    EXPECT_TRUE(nearPixel(big->pixelAt(160, 80), {0, 0, 255, 255}));
    // A bitmap asked for a size is resampled to it.
    auto png = Image::filled(4, 2, {0, 255, 0, 255}).encodePNG();
    auto resampled = Image::fromBytes(*png, 12, 6);
    ASSERT_TRUE(resampled);
    EXPECT_EQ(resampled->pixelWidth(), 12);
    EXPECT_EQ(resampled->pixelAt(6, 3), (Pixel{0, 255, 0, 255}));
}

// Drawn whole, a drawing keeps what it puts past its width and height (here
// bars past its right and top edges, and a line of text far longer than the
// drawing is wide), where drawn at its size it is cut there. Something placed
// absurdly far out still gives a picture within the size limits.
TEST_F(SvgPicture, DrawnWholeItKeepsWhatRunsPastItsEdges) {
    const std::string open = R"(<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20">)"
                             R"(<rect width="40" height="20" fill="#ff0000"/>)";
    const std::string bars = open + R"(<rect x="30" y="5" width="30" height="10" fill="#0000ff"/>)"
                                    R"(<rect x="2" y="-8" width="6" height="10" fill="#00ff00"/></svg>)";
    auto cut = Image::fromBytes(bytesOfText(bars));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->size(), (Size{40, 20}));
    auto whole = Image::wholeDrawingFromBytes(bytesOfText(bars));
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->size(), (Size{60, 28}));
    EXPECT_TRUE(nearPixel(whole->pixelAt(58, 18), {0, 0, 255, 255})) << "the bar past the right edge";
    EXPECT_TRUE(nearPixel(whole->pixelAt(5, 1), {0, 255, 0, 255})) << "the bar past the top";
    EXPECT_TRUE(nearPixel(whole->pixelAt(1, 27), {255, 0, 0, 255})) << "the drawing's own corner";
    EXPECT_EQ(whole->pixelAt(45, 2).a, 0) << "nothing drawn there";

    const std::string line = open + R"(<text x="2" y="15" font-size="12">A line of text far wider than its drawing</text></svg>)";
    auto lined = Image::wholeDrawingFromBytes(bytesOfText(line));
    ASSERT_TRUE(lined);
    EXPECT_GT(lined->pixelWidth(), 150);
    EXPECT_EQ(lined->pixelHeight(), 20);
    int inkAtRight = 0;
    for (int x = lined->pixelWidth() - 40; x < lined->pixelWidth(); ++x)
        for (int y = 0; y < 20; ++y)
            inkAtRight += lined->pixelAt(x, y).a > 128 ? 1 : 0;
    EXPECT_GT(inkAtRight, 10) << "the line's last letters";

    const std::string far = open + R"(<rect x="1000000" y="1000000" width="10" height="10"/></svg>)";
    auto shrunk = Image::wholeDrawingFromBytes(bytesOfText(far));
    ASSERT_TRUE(shrunk);
    EXPECT_LE(shrunk->pixelWidth(), 16384);
    EXPECT_LE(static_cast<uint64_t>(shrunk->pixelWidth()) * static_cast<uint64_t>(shrunk->pixelHeight()),
              64ull * 1024 * 1024);
    // Any other picture is as fromBytes gives it.
    auto png = Image::filled(4, 2, {0, 255, 0, 255}).encodePNG();
    auto same = Image::wholeDrawingFromBytes(*png);
    ASSERT_TRUE(same);
    EXPECT_EQ(same->size(), (Size{4, 2}));
}

// Within a box a drawing is drawn at its own size or fitted within the box,
// its aspect kept (drawn into another shape it would stand centred between
// margins): a size it states past the box is never drawn at.
TEST_F(SvgPicture, AskedWithinABoxItIsFittedWithinItItsAspectKept) {
    auto halvesOf = [](int w, int h) {
        const std::string ws = std::to_string(w), hs = std::to_string(h);
        return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + ws + R"(" height=")" + hs + R"(">)" +
               R"(<rect width="50%" height="100%" fill="#ff0000"/>)"
               R"(<rect x="50%" width="50%" height="100%" fill="#0000ff"/></svg>)";
    };
    struct Case {
        const char* name;
        std::string document;
        bool whole;
        int wantW, wantH;
    } cases[] = {
        {"stated far past the box", halvesOf(60000, 30000), false, 100, 50},
        {"stated past the box, drawn whole", halvesOf(4000, 2000), true, 100, 50},
        {"smaller than the box", halvesOf(40, 20), false, 40, 20},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = bytesOfText(c.document);
        SpanSource source(bytes);
        ShownPicture shown;
        shown.boxWidth = 100;
        shown.boxHeight = 100;
        shown.wholeDrawing = c.whole;
        const Decoded d = decodePicture(source, shown, DecodeLimits{});
        ASSERT_TRUE(d.image) << c.name << ": " << d.why;
        EXPECT_EQ(d.image->pixelWidth(), c.wantW) << c.name;
        EXPECT_EQ(d.image->pixelHeight(), c.wantH) << c.name;
        EXPECT_TRUE(nearPixel(d.image->pixelAt(1, c.wantH / 2), {255, 0, 0, 255})) << c.name;
        EXPECT_TRUE(nearPixel(d.image->pixelAt(c.wantW - 2, c.wantH / 2), {0, 0, 255, 255})) << c.name;
    }
}

TEST_F(SvgPicture, OtherDocumentsAndBrokenOnesGiveNoPicture) {
    const char* documents[] = {
        "<html><body><svg width=\"10\" height=\"10\"></svg></body></html>", // not an SVG document
        "<svgfoo width=\"10\" height=\"10\"/>",
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect)", // cut short
        R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>)", // no size at all
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="200000" height="10"></svg>)", // past any sane size
        "<!-- never closed <svg width=\"10\" height=\"10\"></svg>",
        "<!DOCTYPE svg [ <!ENTITY a \"b\"> <svg width=\"10\" height=\"10\"></svg>", // a subset never closed
    };
    for (const char* d : documents) {
        EXPECT_FALSE(Image::fromBytes(bytesOfText(d))) << d;
        EXPECT_FALSE(Image::wholeDrawingFromBytes(bytesOfText(d))) << d;
    }
}
