/*
 * Tests that pictures survive being packed and read back: PNG in both of its packings and JPEG at
 * two qualities. They also check that empty, damaged or cut-short bytes and missing files give no
 * picture, and that a picture's scale comes from an `@2x` file name or from the caller. Last, they
 * check that a stretchable picture keeps its caps unscaled when drawn wider. Most cases draw their
 * own small pictures through `BitmapContext` and compare pixels read back with `pixelAt`.
 */
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Image.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <utility>

using namespace pw::gfx;

namespace {

Image quadrants() {
    // 8x8 pixels: red, green / blue, white quadrants.
    BitmapContext ctx({8, 8}, 1, false);
    ctx.setFillColor(Color::red());
    ctx.fillRect({0, 0, 4, 4});
    ctx.setFillColor(Color::green());
    ctx.fillRect({4, 0, 4, 4});
    ctx.setFillColor(Color::blue());
    ctx.fillRect({0, 4, 4, 4});
    // The half-transparent quarter shows that alpha survives a round trip: 0.5 reads back as 128
    // of 255, within the tolerance of 1 used below.
    ctx.setFillColor(Color::white().withAlpha(0.5));
    ctx.fillRect({4, 4, 4, 4});
    return ctx.snapshot();
}

// A match within `tol` of each channel, for pixels that lossy packing or resampling may move by a
// step or a few.
bool near(Pixel a, Pixel b, int tol) {
    return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol &&
           std::abs(a.a - b.a) <= tol;
}

} // namespace

// Both packings keep every pixel: the fast one (pictures of the screen) as
// the small one does, alpha and the colours under it, and an opaque
// picture's colours; it may be a little larger, never many times.
TEST(Image, PngRoundTripKeepsPixelsAndAlpha) {
    // An opaque page with one dark rectangle covering x 10 to 26 and y 5 to 15, so (26,15) is its
    // last pixel and (27,16) the first outside it.
    BitmapContext opaque({40, 30}, 1, true);
    opaque.setFillColor(Color::fromRGB255(251, 240, 218));
    opaque.fillRect({0, 0, 40, 30});
    opaque.setFillColor(Color::fromRGB255(50, 55, 59));
    opaque.fillRect({10, 5, 17, 11});
    const Image page = opaque.snapshot();
    ASSERT_FALSE(page.hasAlpha());
    for (const auto packing : {Image::PngPacking::Small, Image::PngPacking::Fast}) {
        SCOPED_TRACE(packing == Image::PngPacking::Fast ? "fast" : "small");
        Image img = quadrants();
        auto png = img.encodePNG(packing);
        ASSERT_TRUE(png);
        auto back = Image::fromBytes(*png);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->pixelWidth(), 8);
        EXPECT_EQ(back->pixelAt(1, 1), (Pixel{255, 0, 0, 255}));
        EXPECT_EQ(back->pixelAt(6, 1), (Pixel{0, 255, 0, 255}));
        EXPECT_EQ(back->pixelAt(1, 6), (Pixel{0, 0, 255, 255}));
        EXPECT_TRUE(near(back->pixelAt(6, 6), {255, 255, 255, 128}, 1));
        EXPECT_EQ(back->pixelAt(8, 0), Pixel{}); // outside

        const auto pagePng = page.encodePNG(packing);
        ASSERT_TRUE(pagePng);
        const auto pageBack = Image::fromBytes(*pagePng);
        ASSERT_TRUE(pageBack);
        EXPECT_FALSE(pageBack->hasAlpha());
        for (const auto [x, y] : {std::pair{0, 0}, {10, 5}, {26, 15}, {27, 16}, {39, 29}})
            EXPECT_EQ(pageBack->pixelAt(x, y), page.pixelAt(x, y)) << x << "," << y;
        // The packing under test must stay below twice the size of the default packing's file.
        EXPECT_LT(pagePng->size(), 2 * page.encodePNG()->size());
    }
}

TEST(Image, JpegRoundTripIsCloseAndQualityMatters) {
    BitmapContext ctx({32, 32}, 1, true);
    ctx.setFillColor(Color::fromRGB255(251, 240, 218));
    ctx.fillRect({0, 0, 32, 32});
    ctx.setFillColor(Color::fromRGB255(50, 55, 59));
    ctx.fillRect({16, 0, 16, 32});
    Image img = ctx.snapshot();
    auto high = img.encodeJPEG(0.95);
    auto low = img.encodeJPEG(0.1);
    ASSERT_TRUE(high && low);
    // At 0.1 the same picture must pack smaller than at 0.95.
    EXPECT_LT(low->size(), high->size());
    auto back = Image::fromBytes(*high);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->hasAlpha());
    // Points are sampled far from the edge at x = 16, where JPEG blurs colour, and a tolerance of
    // 6 per channel allows for loss.
    EXPECT_TRUE(near(back->pixelAt(4, 16), {251, 240, 218, 255}, 6));
    EXPECT_TRUE(near(back->pixelAt(28, 16), {50, 55, 59, 255}, 6));
}

TEST(Image, NonImagesAreRejected) {
    const std::vector<std::vector<uint8_t>> inputs = {
        {},
        {'h', 'e', 'l', 'l', 'o'},
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A},              // signature only
        {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13}, // cut inside the header
        {0xFF, 0xD8, 0xFF},                                         // JPEG start only
        {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0},
    };
    for (const auto& bytes : inputs)
        EXPECT_FALSE(Image::fromBytes(bytes)) << bytes.size();
    auto png = quadrants().encodePNG();
    // A valid PNG cut in half must also be refused.
    png->resize(png->size() / 2);
    EXPECT_FALSE(Image::fromBytes(*png));
    EXPECT_FALSE(Image::fromFile("/nonexistent/picture.png"));
}

TEST(Image, ScaleAndPointSize) {
    pw::test::TempDir dir{"pw-gfx-img"};
    Image img = quadrants();
    ASSERT_TRUE(img.writePNG((dir / "icon@2x.png").string()));
    auto loaded = Image::fromFile((dir / "icon@2x.png").string());
    ASSERT_TRUE(loaded);
    // The `@2x` in the name alone sets scale 2, so 8 pixels load as 4 points.
    EXPECT_EQ(loaded->scale(), 2);
    EXPECT_EQ(loaded->size(), (Size{4, 4}));
    // A scale passed in overrides the name's: 8x8 pixels at scale 1 give 8x8 points.
    EXPECT_EQ(Image::fromFile((dir / "icon@2x.png").string(), 1)->size(), (Size{8, 8}));

    Image bigger = img.withScale(0.4);
    // The size in points is pixels over scale: 8 / 0.4 = 20.
    EXPECT_EQ(bigger.size(), (Size{20, 20}));
    EXPECT_EQ(bigger.pixelAt(1, 1), img.pixelAt(1, 1));

    // Halving to 4x4 pixels blends each 2x2 block, and the corners stay within 2 of their
    // quarter's colour.
    Image half = img.scaledTo({4, 4});
    EXPECT_EQ(half.pixelWidth(), 4);
    EXPECT_TRUE(near(half.pixelAt(0, 0), {255, 0, 0, 255}, 2));
    EXPECT_TRUE(near(half.pixelAt(3, 0), {0, 255, 0, 255}, 2));
}

TEST(Image, StretchableCapsStayUnscaled) {
    // 5x1 pixels: black cap, two grey, red stretch column, black cap.
    BitmapContext src({5, 1}, 1, true);
    src.setFillColor(Color::black());
    src.fillRect({0, 0, 5, 1});
    src.setFillColor(Color::gray());
    src.fillRect({1, 0, 1, 1});
    src.setFillColor(Color::red());
    src.fillRect({2, 0, 1, 1});
    // The left cap is two columns (black, grey) and the stretch column is x 2. That leaves the two
    // black columns after it as the right cap.
    Image capped = src.snapshot().stretchable(2, 0);

    BitmapContext dst({25, 2}, 1, true);
    dst.drawImage(capped, Rect{0, 0, 25, 2});
    EXPECT_EQ(dst.pixelAt(0, 0), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(dst.pixelAt(1, 0), (Pixel{128, 128, 128, 255}));
    // Across 25 pixels the red column fills x 2 to 22. Only x 3 to 21 are checked, away from the
    // blend at the caps, on the second row to show the one-pixel-high source also stretches down.
    for (int x = 3; x < 22; ++x)
        EXPECT_EQ(dst.pixelAt(x, 1), (Pixel{255, 0, 0, 255})) << x;
    EXPECT_EQ(dst.pixelAt(24, 0), (Pixel{0, 0, 0, 255}));
}
