// What decodePicture makes of well-made pictures: every PNG colour type and
// depth, interlaced or not, JPEG and GIF, at their own size, at a size
// shown, and a band at a time, each band the rows the whole would have.

#include "PictureMaking.h"

#include "platform/gfx/Picture.h"

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <png.h>

#include <csetjmp>
#include <cstdlib>
#include <string>

using namespace pw::gfx;
using namespace pw::gfxtest;

namespace {

Decoded decodeBytes(const Bytes& bytes, ShownPicture shown = {}, DecodeLimits limits = {}) {
    SpanSource source(bytes);
    return decodePicture(source, shown, limits);
}

bool closePixel(Pixel a, Pixel b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

// Four quadrants, each its own colour and alpha.
Pixel quadrant(int x, int y, int w, int h) {
    const bool right = x >= w / 2, low = y >= h / 2;
    if (!right && !low)
        return {200, 30, 40, 255};
    if (right && !low)
        return {20, 180, 60, 128};
    if (!right && low)
        return {10, 20, 230, 0};
    return {250, 250, 250, 255};
}

// The same rows, pixel for pixel, of a band and of the whole at the same size.
void expectBandOfWhole(const Image& whole, const Image& band, int fromRow, const std::string& what) {
    ASSERT_EQ(band.pixelWidth(), whole.pixelWidth()) << what;
    int differing = 0;
    for (int y = 0; y < band.pixelHeight(); ++y)
        for (int x = 0; x < band.pixelWidth(); ++x)
            differing += band.pixelAt(x, y) == whole.pixelAt(x, fromRow + y) ? 0 : 1;
    EXPECT_EQ(differing, 0) << what << " from row " << fromRow;
}

// The rows libjpeg itself makes of a JPEG at its own size, as RGB.
struct JpegReference {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
};
struct JpegReferenceStop {
    jpeg_error_mgr mgr;
    jmp_buf jump;
};
[[noreturn]] void jpegReferenceFailed(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegReferenceStop*>(info->err)->jump, 1);
}
bool jpegReferenceOf(const Bytes& bytes, JpegReference& out) {
    jpeg_decompress_struct info;
    JpegReferenceStop stop;
    info.err = jpeg_std_error(&stop.mgr);
    stop.mgr.error_exit = jpegReferenceFailed;
    if (setjmp(stop.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    out.width = static_cast<int>(info.output_width);
    out.height = static_cast<int>(info.output_height);
    out.rgb.assign(static_cast<size_t>(out.width) * out.height * 3, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = out.rgb.data() + static_cast<size_t>(info.output_scanline) * out.width * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

TEST(PictureDecode, EveryPngColourTypeAndDepthAtItsOwnSize) {
    struct Case {
        const char* name;
        PngShape shape;
        bool alpha;     // its alpha survives
        bool colour;    // its colours survive (gray keeps the red channel)
    } cases[] = {
        {"gray 8", {PNG_COLOR_TYPE_GRAY, 8, false}, false, false},
        {"gray 16", {PNG_COLOR_TYPE_GRAY, 16, false}, false, false},
        {"gray and alpha", {PNG_COLOR_TYPE_GRAY_ALPHA, 8, false}, true, false},
        {"RGB", {PNG_COLOR_TYPE_RGB, 8, false}, false, true},
        {"RGBA", {PNG_COLOR_TYPE_RGB_ALPHA, 8, false}, true, true},
        {"RGBA 16", {PNG_COLOR_TYPE_RGB_ALPHA, 16, false}, true, true},
        {"palette with transparency", {PNG_COLOR_TYPE_PALETTE, 8, false}, true, true},
        {"interlaced RGBA", {PNG_COLOR_TYPE_RGB_ALPHA, 8, true}, true, true},
        {"interlaced palette", {PNG_COLOR_TYPE_PALETTE, 8, true}, true, true},
        {"interlaced gray", {PNG_COLOR_TYPE_GRAY, 8, true}, false, false},
    };
    // Odd sizes: Adam7's passes leave columns and rows of their own at the edges.
    const int w = 13, h = 11;
    for (const Case& c : cases) {
        const auto png = pngOf(w, h, [&](int x, int y) { return quadrant(x, y, w, h); }, c.shape);
        const auto decoded = decodeBytes(png);
        ASSERT_TRUE(decoded.image) << c.name << ": " << decoded.why;
        EXPECT_EQ(decoded.image->pixelWidth(), w) << c.name;
        EXPECT_EQ(decoded.image->pixelHeight(), h) << c.name;
        EXPECT_EQ(decoded.image->hasAlpha(), c.alpha) << c.name;
        EXPECT_EQ(decoded.pixelsDecoded, static_cast<uint64_t>(w * h)) << c.name;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                Pixel want = quadrant(x, y, w, h);
                if (!c.colour)
                    want.g = want.b = want.r;
                if (!c.alpha)
                    want.a = 255;
                if (want.a == 0)
                    want = {0, 0, 0, 0};
                // Straight colour read back from premultiplied pixels rounds.
                EXPECT_TRUE(closePixel(decoded.image->pixelAt(x, y), want, want.a == 255 ? 0 : 2))
                    << c.name << " at " << x << "," << y;
            }
    }
}

TEST(PictureDecode, ShownSmallerEachPixelIsTheAverageOfWhatItCoversAndLargerItBlends) {
    // Columns of red and blue, two of each in turn: a quarter of the width
    // averages them into purple; a half keeps whole columns.
    const auto stripes = pngOf(40, 20, [](int x, int) {
        return (x / 2) % 2 ? Pixel{0, 0, 255, 255} : Pixel{255, 0, 0, 255};
    }, {PNG_COLOR_TYPE_RGB, 8, false});
    const auto quarter = decodeBytes(stripes, {10, 5});
    ASSERT_TRUE(quarter.image);
    ASSERT_EQ(quarter.image->pixelWidth(), 10);
    ASSERT_EQ(quarter.image->pixelHeight(), 5);
    for (int x = 0; x < 10; ++x)
        EXPECT_TRUE(closePixel(quarter.image->pixelAt(x, 2), {128, 0, 128, 255}, 1)) << x;
    const auto half = decodeBytes(stripes, {20, 10});
    ASSERT_TRUE(half.image);
    EXPECT_EQ(half.image->pixelAt(0, 5), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(half.image->pixelAt(1, 5), (Pixel{0, 0, 255, 255}));
    // Three times larger: a pixel's own colour at its middle, blended between.
    const auto two = pngOf(2, 1, [](int x, int) { return x ? Pixel{0, 0, 255, 255} : Pixel{255, 0, 0, 255}; },
                           {PNG_COLOR_TYPE_RGB, 8, false});
    const auto triple = decodeBytes(two, {6, 3});
    ASSERT_TRUE(triple.image);
    EXPECT_EQ(triple.image->pixelAt(0, 1), (Pixel{255, 0, 0, 255}));
    EXPECT_EQ(triple.image->pixelAt(5, 1), (Pixel{0, 0, 255, 255}));
    EXPECT_TRUE(closePixel(triple.image->pixelAt(2, 1), {170, 0, 85, 255}, 1));
    // Transparency averages with its colour weighed by its alpha: no dark fringe.
    const auto clearAndRed = pngOf(2, 2, [](int x, int) { return x ? Pixel{255, 0, 0, 255} : Pixel{0, 0, 0, 0}; });
    const auto one = decodeBytes(clearAndRed, {1, 1});
    ASSERT_TRUE(one.image);
    EXPECT_TRUE(closePixel(one.image->pixelAt(0, 0), {255, 0, 0, 128}, 2));
}

// A band is the rows of the whole at the same size, whatever the format and
// however the rows come (in passes or in order, scaled or not).
TEST(PictureDecode, ABandHoldsTheRowsOfTheWholeAtTheSameSize) {
    const int w = 120, h = 300;
    auto pattern = [](int x, int y) {
        return Pixel{static_cast<uint8_t>(x * 2), static_cast<uint8_t>(y % 256), static_cast<uint8_t>((x + y) % 7 * 30),
                     255};
    };
    const auto gifIndex = [](int x, int y) { return static_cast<uint8_t>((x / 3 + y / 5) % 4); };
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"PNG", pngOf(w, h, pattern, {PNG_COLOR_TYPE_RGB, 8, false})},
        {"interlaced PNG", pngOf(w, h, pattern, {PNG_COLOR_TYPE_RGB_ALPHA, 8, true})},
        {"JPEG", jpegOf(w, h, pattern)},
        {"progressive JPEG", jpegOf(w, h, pattern, {true, 3, 90})},
        {"GIF", gifOf(w, h, {{0, 0, w, h, false, -1, gifIndex}})},
        {"interlaced GIF", gifOf(w, h, {{0, 0, w, h, true, -1, gifIndex}})},
    };
    struct Size {
        int width, height;
    } sizes[] = {{w, h}, {50, 125}, {240, 600}, {97, 311}};
    for (const Case& c : cases)
        for (const Size& s : sizes) {
            const std::string what = std::string(c.name) + " at " + std::to_string(s.width) + "x" +
                                     std::to_string(s.height);
            const auto whole = decodeBytes(c.bytes, {s.width, s.height});
            ASSERT_TRUE(whole.image) << what << ": " << whole.why;
            ASSERT_EQ(whole.image->pixelHeight(), s.height) << what;
            for (int from : {0, s.height / 3, s.height - 7}) {
                const int to = std::min(s.height, from + s.height / 4 + 1);
                const auto band = decodeBytes(c.bytes, {s.width, s.height, from, to});
                ASSERT_TRUE(band.image) << what << ": " << band.why;
                ASSERT_EQ(band.image->pixelHeight(), to - from) << what;
                expectBandOfWhole(*whole.image, *band.image, from, what);
            }
        }
}

TEST(PictureDecode, JpegIsDecodedAtTheSmallestOfItsScalingsNotBelowTheShownSize) {
    const auto photo = jpegOf(1600, 1200, [](int x, int y) {
        return Pixel{static_cast<uint8_t>(x / 7), static_cast<uint8_t>(y / 5), 90, 255};
    });
    struct Case {
        int width, height;
        uint64_t decoded; // pixels libjpeg made
    } cases[] = {
        {1600, 1200, 1600ull * 1200}, // its own size
        {200, 150, 200ull * 150},     // an eighth
        {190, 140, 200ull * 150},     // just below an eighth: still an eighth
        {210, 150, 400ull * 300},     // just above: a quarter
        {700, 500, 800ull * 600},     // a half
        {3200, 2400, 1600ull * 1200}, // larger: its own size, then resampled
    };
    for (const auto& c : cases) {
        const auto d = decodeBytes(photo, {c.width, c.height});
        ASSERT_TRUE(d.image) << c.width << ": " << d.why;
        EXPECT_EQ(d.image->pixelWidth(), c.width);
        EXPECT_EQ(d.image->pixelHeight(), c.height);
        EXPECT_EQ(d.pixelsDecoded, c.decoded) << c.width << "x" << c.height;
        EXPECT_EQ(d.naturalWidth, 1600);
        EXPECT_EQ(d.naturalHeight, 1200);
        // The colours survive the scaling.
        const Pixel mid = d.image->pixelAt(c.width / 2, c.height / 2);
        EXPECT_TRUE(closePixel(mid, {114, 120, 90, 255}, 6)) << c.width << ": " << int(mid.r) << "," << int(mid.g);
    }
}

TEST(PictureDecode, WhatIsNoPictureHereIsToldApartWithoutReadingOn) {
    struct Case {
        const char* name;
        Bytes bytes;
        Refusal refusal;
    } cases[] = {
        {"WebP", bytesOf("RIFF\x20\x00\x00\x00WEBPVP8 ") , Refusal::NotAPicture},
        {"BMP", bytesOf("BM6\x00\x00\x00\x00\x00\x00\x00" + std::string(4000, 'x')), Refusal::NotAPicture},
        {"TIFF", bytesOf("II*\x00" + std::string(4000, 'x')), Refusal::NotAPicture},
        {"text", bytesOf(std::string(100000, 'a')), Refusal::NotAPicture},
        {"HTML", bytesOf("<html><body>" + std::string(100000, 'a') + "</body></html>"), Refusal::NotAPicture},
        {"empty", {}, Refusal::NotAPicture},
        {"PNG signature alone", Bytes{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, Refusal::Damaged},
    };
    for (const auto& c : cases) {
        const auto d = decodeBytes(c.bytes, {});
        EXPECT_FALSE(d.image) << c.name;
        EXPECT_EQ(d.refusal, c.refusal) << c.name << ": " << d.why;
        // Formats told by their first bytes are not read on (markup is read
        // whole, as an SVG would be, within its limit).
        if (c.bytes.size() > 0 && c.bytes[0] != '<')
            EXPECT_LE(d.bytesRead, 8u) << c.name;
    }
}

// A JPEG made at its own size (a kept cover, as a shelf reads it) holds
// exactly the pixels libjpeg makes of it, opaque, whole or a band of it,
// colour or grey, baseline or progressive, of any width.
TEST(PictureDecode, AJpegAtItsOwnSizeHoldsExactlyWhatLibjpegMakesOfIt) {
    auto grain = [](int x, int y) {
        const uint32_t v = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u);
        return Pixel{static_cast<uint8_t>(x * 3 + (v >> 28)), static_cast<uint8_t>(y * 2), static_cast<uint8_t>(v >> 24),
                     255};
    };
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"a phone's cover, 74 x 92", jpegOf(74, 92, grain, {false, 3, 50})},
        {"a cover of 148 x 184", jpegOf(148, 184, grain, {false, 3, 50})},
        {"a tablet's cover, 240 x 300", jpegOf(240, 300, grain, {false, 3, 90})},
        {"progressive, 97 x 31", jpegOf(97, 31, grain, {true, 3, 80})},
        {"grey, 33 x 65", jpegOf(33, 65, grain, {false, 1, 90})},
        {"one pixel", jpegOf(1, 1, grain)},
    };
    for (const auto& c : cases) {
        JpegReference ref;
        ASSERT_TRUE(jpegReferenceOf(c.bytes, ref)) << c.name;
        const int h = ref.height;
        for (const auto& [from, to] : {std::pair{0, h}, std::pair{h / 3, h - h / 4}}) {
            if (to <= from)
                continue;
            const auto d = decodeBytes(c.bytes, {0, 0, from, to});
            ASSERT_TRUE(d.image) << c.name << ": " << d.why;
            ASSERT_EQ(d.image->pixelWidth(), ref.width) << c.name;
            ASSERT_EQ(d.image->pixelHeight(), to - from) << c.name;
            EXPECT_EQ(d.pixelsDecoded, static_cast<uint64_t>(ref.width) * static_cast<uint64_t>(to)) << c.name;
            int differing = 0;
            std::string first;
            for (int y = from; y < to; ++y)
                for (int x = 0; x < ref.width; ++x) {
                    const uint8_t* p = &ref.rgb[(static_cast<size_t>(y) * ref.width + x) * 3];
                    const Pixel want{p[0], p[1], p[2], 255};
                    const Pixel got = d.image->pixelAt(x, y - from);
                    if (got == want)
                        continue;
                    if (differing++ == 0)
                        first = std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(got.r) + "," +
                                std::to_string(got.g) + "," + std::to_string(got.b) + "," + std::to_string(got.a) +
                                " for " + std::to_string(want.r) + "," + std::to_string(want.g) + "," +
                                std::to_string(want.b);
                }
            EXPECT_EQ(differing, 0) << c.name << " rows " << from << "-" << to << ", first at " << first;
        }
    }
}
