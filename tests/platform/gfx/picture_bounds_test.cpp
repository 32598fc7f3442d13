// Crafted PNG, JPEG and GIF pictures, of every class a hostile file can
// take, each decoded or refused within bounds counted, never timed: bytes
// read from the source, pixels decoded, and the heap the decoding took at its
// peak (where the heap can be counted: not under the sanitizers).

#include "PictureMaking.h"

#include "platform/gfx/Picture.h"
#include "support/HeapPeak.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>

using namespace pw::gfx;
using namespace pw::gfxtest;
using pw::test::HeapPeak;

namespace {

constexpr uint64_t kMB = 1ull << 20;

// The limits these tests hold the decoders to, in figures of their own.
DecodeLimits boundsLimits() {
    DecodeLimits l;
    l.maxSide = 16384;
    l.maxPixels = 64 * kMB;
    l.maxShownPixels = 16 * kMB;
    l.maxSourceBytes = 64 * kMB;
    l.maxMetadataBytes = 4 * kMB;
    l.maxWorkBytes = 48 * kMB;
    l.maxJpegScans = 32;
    return l;
}

struct Measured {
    Decoded decoded;
    int64_t heap = 0; // the heap's peak while decoding; 0 where it is not counted
};

Measured measure(ByteSource& source, ShownPicture shown = {}, const DecodeLimits& limits = boundsLimits()) {
    HeapPeak peak;
    Measured m;
    m.decoded = decodePicture(source, shown, limits);
    m.heap = peak.bytes();
    return m;
}

Measured measureBytes(const Bytes& bytes, ShownPicture shown = {}, const DecodeLimits& limits = boundsLimits()) {
    SpanSource source(bytes);
    return measure(source, shown, limits);
}

Pixel stripes(int x, int y) {
    return Pixel{static_cast<uint8_t>(x * 3), static_cast<uint8_t>(y / 64 * 16), static_cast<uint8_t>(y % 256), 255};
}

Bytes joined(std::initializer_list<const Bytes*> parts) {
    Bytes out;
    for (const Bytes* p : parts)
        out.insert(out.end(), p->begin(), p->end());
    return out;
}

void put32(Bytes& b, size_t at, uint32_t v) {
    b[at] = static_cast<uint8_t>(v >> 24);
    b[at + 1] = static_cast<uint8_t>(v >> 16);
    b[at + 2] = static_cast<uint8_t>(v >> 8);
    b[at + 3] = static_cast<uint8_t>(v);
}

Bytes chunkHead(uint64_t length, const std::string& type) {
    Bytes head(4);
    put32(head, 0, static_cast<uint32_t>(length));
    head.insert(head.end(), type.begin(), type.end());
    return head;
}

Bytes crcOf(uint32_t crc) {
    Bytes b(4);
    put32(b, 0, crc);
    return b;
}

} // namespace

// Chunks besides the picture's own, before its image data, are passed over
// within the limit of metadata (4 MB here): a zip entry of a 64 MB chunk of
// zeros, or a gigabyte, costs what the limit lets be read, never its size.
// After the image data nothing is read at all.
TEST(PictureBounds, PngChunksBesidesThePicturesOwnCostAtMostTheMetadataLimit) {
    const auto small = pngOf(32, 24, stripes, {PNG_COLOR_TYPE_RGB, 8, false});
    const auto parts = pngParts(small);
    struct Case {
        const char* name;
        std::string type;
        uint64_t length;
        bool before;
    } cases[] = {
        {"64 MB of zeros before the image", "zeRo", 64 * kMB, true},
        {"64 MB of text before the image", "tEXt", 64 * kMB, true},
        {"a gigabyte of zeros before the image", "zeRo", 1024 * kMB, true},
        {"an animation control of 5 MB before the image", "acTL", 5 * kMB, true},
        {"64 MB of zeros after the image", "zeRo", 64 * kMB, false},
        {"a gigabyte after the image", "tEXt", 1024 * kMB, false},
    };
    for (const Case& c : cases) {
        PiecesSource source;
        source.bytes(parts.head);
        if (!c.before)
            source.bytes(parts.imageData);
        source.bytes(chunkHead(c.length, c.type)).run(0, c.length).bytes(crcOf(pngRunCrc(c.type, 0, c.length)));
        if (c.before)
            source.bytes(parts.imageData);
        source.bytes(parts.tail);
        const auto m = measure(source);
        if (c.before) {
            EXPECT_FALSE(m.decoded.image) << c.name;
            EXPECT_EQ(m.decoded.refusal, Refusal::TooMuchWork) << c.name << ": " << m.decoded.why;
            EXPECT_LE(m.decoded.bytesRead, 4 * kMB + 64 * 1024) << c.name;
        } else {
            ASSERT_TRUE(m.decoded.image) << c.name << ": " << m.decoded.why;
            EXPECT_EQ(m.decoded.image->pixelAt(5, 5), stripes(5, 5)) << c.name;
            EXPECT_LE(m.decoded.bytesRead, small.size() + 64) << c.name;
        }
        if (HeapPeak::available())
            EXPECT_LT(m.heap, static_cast<int64_t>(2 * kMB)) << c.name;
    }
    // A hundred thousand small chunks come to the same limit.
    PiecesSource many;
    many.bytes(parts.head);
    const Bytes text = pngChunk("tEXt", Bytes(100, 'a'));
    for (int i = 0; i < 100000; ++i)
        many.bytes(text);
    many.bytes(parts.imageData).bytes(parts.tail);
    const auto m = measure(many);
    EXPECT_EQ(m.decoded.refusal, Refusal::TooMuchWork) << m.decoded.why;
    EXPECT_LE(m.decoded.bytesRead, 4 * kMB + 64 * 1024);
}

// An animated PNG of ten thousand frames is its first picture: the frames
// after the image data are never read.
TEST(PictureBounds, AnAnimatedPngIsReadNoFurtherThanItsFirstPicture) {
    const auto first = pngOf(64, 48, stripes, {PNG_COLOR_TYPE_RGB_ALPHA, 8, false});
    const auto parts = pngParts(first);
    const auto frame = pngOf(64, 48, [](int, int) { return Pixel{0, 255, 0, 255}; });
    const auto frameData = pngParts(frame).imageData;
    Bytes control(8, 0);
    put32(control, 0, 10000);
    const Bytes head = joined({&parts.head});
    Bytes animated(head.begin(), head.end() - 0);
    const Bytes actl = pngChunk("acTL", control);
    // The animation control goes before the image data, as the format has it.
    animated.insert(animated.end(), actl.begin(), actl.end());
    animated.insert(animated.end(), parts.imageData.begin(), parts.imageData.end());
    const size_t firstPicture = animated.size();
    for (int i = 0; i < 10000; ++i) {
        const Bytes fctl = pngChunk("fcTL", Bytes(26, 0));
        Bytes fdat(frameData.begin() + 8, frameData.end() - 4); // the IDAT's data as a frame's
        fdat.insert(fdat.begin(), 4, 0);
        const Bytes fdatChunk = pngChunk("fdAT", fdat);
        animated.insert(animated.end(), fctl.begin(), fctl.end());
        animated.insert(animated.end(), fdatChunk.begin(), fdatChunk.end());
    }
    animated.insert(animated.end(), parts.tail.begin(), parts.tail.end());
    const auto m = measureBytes(animated);
    ASSERT_TRUE(m.decoded.image) << m.decoded.why;
    EXPECT_EQ(m.decoded.image->pixelAt(10, 10), stripes(10, 10));
    EXPECT_LE(m.decoded.bytesRead, firstPicture + 64);
    EXPECT_GT(animated.size(), 10 * firstPicture);
}

// The size a PNG states is checked before anything is taken for it; a
// picture stated large and made of little is decoded at the size shown, its
// rows passing through, never held.
TEST(PictureBounds, APngStatingAHugeSizeIsRefusedOrDecodedAtTheShownSize) {
    for (const auto& [w, h] : {std::pair{100000, 100000}, {16385, 8}, {8, 16385}, {16384, 16384}, {12000, 6000}}) {
        const auto png = pngOfBlack(8, 8);
        Bytes stated = png;
        put32(stated, 16, static_cast<uint32_t>(w));
        put32(stated, 20, static_cast<uint32_t>(h));
        put32(stated, 29, pngCrcOf(Bytes(stated.begin() + 12, stated.begin() + 29)));
        const auto m = measureBytes(stated, {320, 240});
        EXPECT_FALSE(m.decoded.image) << w << "x" << h;
        EXPECT_EQ(m.decoded.refusal, Refusal::TooLarge) << w << "x" << h << ": " << m.decoded.why;
        EXPECT_LE(m.decoded.bytesRead, 64u);
        if (HeapPeak::available())
            EXPECT_LT(m.heap, static_cast<int64_t>(kMB));
    }
    // 32 million pixels of black in a few kilobytes, shown at 400 x 200: the
    // rows are all decoded (PNG has no shortcut) but none kept.
    const auto black = pngOfBlack(8192, 4096);
    const auto m = measureBytes(black, {400, 200});
    ASSERT_TRUE(m.decoded.image) << m.decoded.why;
    EXPECT_EQ(m.decoded.image->pixelWidth(), 400);
    EXPECT_EQ(m.decoded.image->pixelAt(200, 100), (Pixel{0, 0, 0, 255}));
    EXPECT_EQ(m.decoded.pixelsDecoded, 8192ull * 4096);
    EXPECT_LE(m.decoded.bytesRead, black.size());
    if (HeapPeak::available())
        EXPECT_LT(m.heap, static_cast<int64_t>(2 * kMB)) << "the whole would take 128 MB";
}

// An interlaced picture's rows come in seven passes: the band's sums are
// kept until the last, within the memory for a decoder's work (48 MB here).
TEST(PictureBounds, AnInterlacedPictureGathersItsBandWithinTheWorkMemory) {
    const auto png = pngOf(2000, 1500, stripes, {PNG_COLOR_TYPE_RGB, 8, true});
    // Its own size: written in place.
    const auto own = measureBytes(png);
    ASSERT_TRUE(own.decoded.image) << own.decoded.why;
    EXPECT_EQ(own.decoded.image->pixelAt(1999, 1499), stripes(1999, 1499));
    // Shown at 1900 x 1425 whole, the sums would take 43 MB: within.
    const auto within = measureBytes(png, {1900, 1425});
    ASSERT_TRUE(within.decoded.image) << within.decoded.why;
    // Shown at 3000 x 2250 whole: 108 MB of sums. Refused; a band of it is not.
    const auto past = measureBytes(png, {3000, 2250});
    EXPECT_FALSE(past.decoded.image);
    EXPECT_EQ(past.decoded.refusal, Refusal::TooMuchWork) << past.decoded.why;
    const auto band = measureBytes(png, {3000, 2250, 1000, 1500});
    ASSERT_TRUE(band.decoded.image) << band.decoded.why;
    EXPECT_EQ(band.decoded.image->pixelHeight(), 500);
    if (HeapPeak::available()) {
        EXPECT_LT(within.heap, static_cast<int64_t>(64 * kMB));
        EXPECT_LT(past.heap, static_cast<int64_t>(4 * kMB)) << "refused before its sums are taken";
        EXPECT_LT(band.heap, static_cast<int64_t>(40 * kMB));
    }
}

// A progressive JPEG's scans each go over the whole picture again: 460 or
// 4,600 of them (each only a few bytes: an end-of-band run over every block)
// are refused at the 33rd, before any row is made, having read no further.
TEST(PictureBounds, AJpegOfThousandsOfScansIsRefusedAtTheLimitOfScans) {
    const auto flat = jpegOf(2048, 2048, [](int, int) { return Pixel{128, 128, 128, 255}; }, {true, 1, 75});
    const auto starts = jpegScanStarts(flat);
    ASSERT_GE(starts.size(), 4u);
    const size_t lastScan = starts.back(), end = jpegEnd(flat);
    const Bytes scan(flat.begin() + static_cast<long>(lastScan), flat.begin() + static_cast<long>(end));
    ASSERT_LT(scan.size(), 64u) << "an end-of-band run over every block";
    for (const int copies : {460, 4600}) {
        Bytes crafted(flat.begin(), flat.begin() + static_cast<long>(end));
        for (int i = 0; i < copies; ++i)
            crafted.insert(crafted.end(), scan.begin(), scan.end());
        crafted.push_back(0xFF);
        crafted.push_back(0xD9);
        const auto m = measureBytes(crafted, {512, 512});
        EXPECT_FALSE(m.decoded.image) << copies;
        EXPECT_EQ(m.decoded.refusal, Refusal::TooMuchWork) << copies << ": " << m.decoded.why;
        EXPECT_EQ(m.decoded.pixelsDecoded, 0u) << copies;
        // What 33 scans hold, and libjpeg's one buffer beyond.
        EXPECT_LE(m.decoded.bytesRead, lastScan + 33 * scan.size() + 16384) << copies;
    }
    // The picture as made, its scans within the limit, decodes.
    const auto plain = measureBytes(flat, {512, 512});
    ASSERT_TRUE(plain.decoded.image) << plain.decoded.why;
    EXPECT_EQ(plain.decoded.image->pixelAt(100, 100).r, 128);
}

// libjpeg is held to the memory for a decoder's work: a progressive JPEG
// keeps every coefficient of the whole picture (here 128 MB), and is refused;
// a baseline one of the same size is decoded at an eighth, a few rows at a
// time. Its stated size is checked before any of that.
TEST(PictureBounds, AJpegIsHeldToTheWorkMemoryAndItsStatedSize) {
    const auto gray = [](int x, int y) { return Pixel{static_cast<uint8_t>((x ^ y) & 0x40), 0, 0, 255}; };
    const auto progressive = jpegOf(8192, 8192, gray, {true, 1, 50});
    const auto p = measureBytes(progressive, {1024, 1024});
    EXPECT_FALSE(p.decoded.image);
    EXPECT_EQ(p.decoded.refusal, Refusal::TooMuchWork) << p.decoded.why;
    const auto baseline = jpegOf(8192, 8192, gray, {false, 1, 50});
    const auto b = measureBytes(baseline, {1024, 1024});
    ASSERT_TRUE(b.decoded.image) << b.decoded.why;
    EXPECT_EQ(b.decoded.pixelsDecoded, 1024ull * 1024);
    if (HeapPeak::available()) {
        EXPECT_LT(p.heap, static_cast<int64_t>(56 * kMB));
        EXPECT_LT(b.heap, static_cast<int64_t>(12 * kMB)) << "the picture made, 4 MB, and libjpeg's rows";
    }
    // Stated 65,500 pixels square in its frame header.
    auto stated = jpegOf(16, 16, gray, {false, 1, 50});
    for (size_t i = 2; i + 9 < stated.size(); ++i)
        if (stated[i] == 0xFF && stated[i + 1] == 0xC0) {
            stated[i + 5] = stated[i + 7] = 0xFF;
            stated[i + 6] = stated[i + 8] = 0xDC;
            break;
        }
    const auto s = measureBytes(stated, {100, 100});
    EXPECT_EQ(s.decoded.refusal, Refusal::TooLarge) << s.decoded.why;
    EXPECT_EQ(s.decoded.pixelsDecoded, 0u);
    if (HeapPeak::available())
        EXPECT_LT(s.heap, static_cast<int64_t>(kMB));
    // Application segments before the frame are metadata: 100 of 64 KB pass
    // the 4 MB limit.
    auto withSegments = jpegOf(16, 16, gray, {false, 1, 50});
    Bytes segments;
    for (int i = 0; i < 100; ++i) {
        segments.insert(segments.end(), {0xFF, 0xE5, 0xFF, 0xFF});
        segments.insert(segments.end(), 65533, 0);
    }
    withSegments.insert(withSegments.begin() + 2, segments.begin(), segments.end());
    const auto a = measureBytes(withSegments, {16, 16});
    EXPECT_EQ(a.decoded.refusal, Refusal::TooMuchWork) << a.decoded.why;
    EXPECT_LE(a.decoded.bytesRead, 4 * kMB + 2 * 65536);
}

// A GIF stating a screen of 65,535 pixels square, with thousands of frames:
// the first frame is read, on its own extent, and nothing after it. A first
// frame that states that size is refused before anything is taken for it,
// on such a screen or an ordinary one.
TEST(PictureBounds, AGifIsItsFirstFrameReadNoFurtherThanIt) {
    auto index = [](int x, int y) { return static_cast<uint8_t>((x + y) % 4); };
    const auto one = gifOf(65535, 65535, {{0, 0, 40, 30, false, -1, index}});
    // Two thousand frames of a million pixels each after it (the same frame's
    // bytes again and again).
    const auto big = gifOf(1000, 1000, {{0, 0, 1000, 1000, false, -1, index}});
    const size_t frameStart = 13 + 3 * 4;
    ASSERT_EQ(big[frameStart], ',');
    Bytes many(one.begin(), one.end() - 1);
    for (int i = 0; i < 2000; ++i)
        many.insert(many.end(), big.begin() + static_cast<long>(frameStart), big.end() - 1);
    many.push_back(';');
    ASSERT_GT(many.size(), 1000 * one.size());
    const auto m = measureBytes(many);
    ASSERT_TRUE(m.decoded.image) << m.decoded.why;
    EXPECT_EQ(m.decoded.image->pixelWidth(), 40);
    EXPECT_EQ(m.decoded.image->pixelHeight(), 30);
    EXPECT_EQ(m.decoded.image->pixelAt(1, 0), (Pixel{0, 0, 255, 255}));
    EXPECT_LE(m.decoded.bytesRead, one.size());
    EXPECT_EQ(m.decoded.pixelsDecoded, 40u * 30);
    if (HeapPeak::available())
        EXPECT_LT(m.heap, static_cast<int64_t>(kMB));

    auto huge = gifOf(64, 64, {{0, 0, 64, 64, false, -1, index}});
    huge[6] = huge[7] = huge[8] = huge[9] = 0xFF;
    const size_t desc = 13 + 3 * 4;
    ASSERT_EQ(huge[desc], ',');
    huge[desc + 5] = huge[desc + 6] = huge[desc + 7] = huge[desc + 8] = 0xFF;
    const auto h = measureBytes(huge);
    EXPECT_EQ(h.decoded.refusal, Refusal::TooLarge) << h.decoded.why;
    EXPECT_LE(h.decoded.bytesRead, desc + 16);
    if (HeapPeak::available())
        EXPECT_LT(h.heap, static_cast<int64_t>(kMB));

    // An ordinary screen with a frame stating 65,535 pixels square: the
    // frame's own size is refused, not read row by row onto the screen.
    auto hugeFrame = gifOf(64, 64, {{0, 0, 64, 64, false, -1, index}});
    hugeFrame[desc + 5] = hugeFrame[desc + 6] = hugeFrame[desc + 7] = hugeFrame[desc + 8] = 0xFF;
    const auto f = measureBytes(hugeFrame, {64, 64});
    EXPECT_EQ(f.decoded.refusal, Refusal::TooLarge) << f.decoded.why;
    EXPECT_EQ(f.decoded.pixelsDecoded, 0u);
    EXPECT_LE(f.decoded.bytesRead, desc + 16);

    // Comments before the frame are metadata: 10 MB of them pass the limit.
    auto commented = gifOf(8, 8, {{0, 0, 8, 8, false, -1, index}});
    Bytes comment{0x21, 0xFE};
    for (int i = 0; i < 40000; ++i) {
        comment.push_back(255);
        comment.insert(comment.end(), 255, 'c');
    }
    comment.push_back(0);
    commented.insert(commented.begin() + static_cast<long>(desc), comment.begin(), comment.end());
    const auto c = measureBytes(commented);
    EXPECT_EQ(c.decoded.refusal, Refusal::TooMuchWork) << c.decoded.why;
    EXPECT_LE(c.decoded.bytesRead, 4 * kMB + 1024);
}

// Asked within a box, a picture is made at the size of what it holds, a
// side past the box made the box's: never at a size its file states and no
// pixel fills, never larger than it holds. A GIF stating a screen of 65,535
// pixels square (or one within every limit) around a frame of one pixel is
// that one pixel, not a box of nothing with the pixel drawn up to fill it.
TEST(PictureBounds, APictureAskedWithinABoxIsNoLargerThanWhatItHolds) {
    auto index = [](int x, int y) { return static_cast<uint8_t>((x + y) % 4 == 1 ? 1 : 0); };
    auto blue = [](int, int) { return static_cast<uint8_t>(1); };
    struct Case {
        const char* name;
        Bytes bytes;
        int boxW, boxH;
        int wantW, wantH;
        uint64_t mostPixelsDecoded;
    } cases[] = {
        {"a GIF's screen of 65,535 square around one pixel", gifOf(65535, 65535, {{0, 0, 1, 1, false, -1, blue}}),
         2048, 2048, 1, 1, 1},
        {"a GIF's screen within the limits around one pixel", gifOf(4000, 4000, {{3000, 2000, 1, 1, false, -1, blue}}),
         2048, 2048, 1, 1, 1},
        {"a GIF's frame larger than the box", gifOf(300, 400, {{0, 0, 300, 400, false, -1, index}}), 96, 119, 96, 119,
         300 * 400},
        {"a GIF smaller than the box", gifOf(40, 30, {{0, 0, 40, 30, false, -1, index}}), 96, 119, 40, 30, 40 * 30},
        {"a PNG larger than the box in one side", pngOf(300, 60, stripes), 96, 119, 96, 60, 300 * 60},
        {"a PNG smaller than the box", pngOf(40, 30, stripes), 96, 119, 40, 30, 40 * 30},
        {"a JPEG larger than the box", jpegOf(640, 800, stripes), 96, 119, 96, 119, 640 * 800},
    };
    for (const Case& c : cases) {
        ShownPicture shown;
        shown.boxWidth = c.boxW;
        shown.boxHeight = c.boxH;
        const auto m = measureBytes(c.bytes, shown);
        ASSERT_TRUE(m.decoded.image) << c.name << ": " << m.decoded.why;
        EXPECT_EQ(m.decoded.image->pixelWidth(), c.wantW) << c.name;
        EXPECT_EQ(m.decoded.image->pixelHeight(), c.wantH) << c.name;
        EXPECT_LE(m.decoded.pixelsDecoded, c.mostPixelsDecoded) << c.name;
        if (HeapPeak::available())
            EXPECT_LT(m.heap, static_cast<int64_t>(2 * kMB)) << c.name;
    }
    const auto one = measureBytes(gifOf(65535, 65535, {{0, 0, 1, 1, false, -1, blue}}));
    ASSERT_TRUE(one.decoded.image) << one.decoded.why;
    EXPECT_EQ(one.decoded.naturalWidth, 1);
    EXPECT_EQ(one.decoded.image->pixelAt(0, 0), (Pixel{0, 0, 255, 255}));
    // A frame that lies wholly off its screen fills none of it: refused.
    auto offScreen = gifOf(64, 64, {{0, 0, 8, 8, false, -1, blue}});
    const size_t desc = 13 + 3 * 4; // header, screen, a four-colour table
    ASSERT_EQ(offScreen[desc], ',');
    offScreen[desc + 1] = 100; // the frame's left edge
    const auto off = measureBytes(offScreen);
    EXPECT_FALSE(off.decoded.image);
    EXPECT_EQ(off.decoded.refusal, Refusal::Damaged) << off.decoded.why;
}

// A strip much taller than the page, shown at the page's width a band at a
// time: each band holds about itself, decodes no row below it, and reads no
// further than its rows need.
TEST(PictureBounds, ATallStripIsDecodedBandByBand) {
    const int w = 768, h = 16000, bandRows = 1024;
    auto index = [](int x, int y) { return static_cast<uint8_t>((x / 16 + y / 64) % 4); };
    struct Case {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"PNG", pngOf(w, h, stripes, {PNG_COLOR_TYPE_RGB, 8, false})},
        {"JPEG", jpegOf(w, h, stripes)},
        {"GIF", gifOf(w, h, {{0, 0, w, h, false, -1, index}})},
    };
    for (const Case& c : cases) {
        for (int from = 0; from < h; from += 5 * bandRows) {
            const int to = std::min(h, from + bandRows);
            const auto m = measureBytes(c.bytes, {w, h, from, to});
            ASSERT_TRUE(m.decoded.image) << c.name << " " << from << ": " << m.decoded.why;
            EXPECT_EQ(m.decoded.image->pixelHeight(), to - from);
            // libjpeg works in rows of 16.
            EXPECT_LE(m.decoded.pixelsDecoded, static_cast<uint64_t>(to + 16) * w) << c.name << " " << from;
            if (from == 0)
                EXPECT_LT(m.decoded.bytesRead, c.bytes.size() / 8) << c.name;
            if (HeapPeak::available())
                EXPECT_LT(m.heap, static_cast<int64_t>(8 * kMB)) << c.name << ": the whole would take 47 MB";
        }
        // At half the width, bands of half the rows.
        const auto half = measureBytes(c.bytes, {w / 2, h / 2, 4000, 4512});
        ASSERT_TRUE(half.decoded.image) << c.name << ": " << half.decoded.why;
        EXPECT_LE(half.decoded.pixelsDecoded, static_cast<uint64_t>(9024 + 32) * w) << c.name;
        if (HeapPeak::available())
            EXPECT_LT(half.heap, static_cast<int64_t>(3 * kMB)) << c.name;
    }
}

// Whatever the source holds, no more than the limit of bytes is read.
TEST(PictureBounds, NoMoreThanTheLimitOfBytesIsRead) {
    DecodeLimits limits = boundsLimits();
    limits.maxSourceBytes = 100000;
    // Noise: it does not compress.
    auto noise = [](int x, int y) {
        const uint32_t v = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u + 12345u);
        return Pixel{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), 255};
    };
    const auto png = pngOf(600, 400, noise, {PNG_COLOR_TYPE_RGB, 8, false});
    ASSERT_GT(png.size(), 200000u);
    const auto jpeg = jpegOf(1200, 900, noise, {false, 3, 100});
    ASSERT_GT(jpeg.size(), 200000u);
    for (const Bytes* bytes : {&png, &jpeg}) {
        const auto m = measureBytes(*bytes, {}, limits);
        EXPECT_FALSE(m.decoded.image);
        EXPECT_EQ(m.decoded.refusal, Refusal::TooManyBytes) << m.decoded.why;
        EXPECT_LE(m.decoded.bytesRead, 100000u);
    }
}
