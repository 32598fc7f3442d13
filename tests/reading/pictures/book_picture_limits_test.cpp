// Every limit a book's pictures are held to (limits::bookPictureLimits), each
// met by a picture just past it, decoded with the book's own limits: the
// picture is refused, or its drawing stopped, for that limit. Set any of
// them to unlimited and its case fails, within seconds (a drawing past the
// CPU limit costs some ten CPU seconds whole, a picture past a size or a
// memory limit a second or two), never by hanging.

#include "PictureMaking.h"

#include "platform/gfx/Picture.h"
#include "reading/ReadingLimits.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace pw;
using namespace pw::gfx;
using namespace pw::gfxtest;

namespace {

std::string svgOf(int width, int height, const std::string& body) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + std::to_string(width) + "\" height=\"" +
           std::to_string(height) + "\">" + body + "</svg>";
}

// A style sheet of `rules` rules over 2,000 elements: librsvg matches every
// element against every rule, some ten CPU seconds for 150,000 rules.
std::string slowStyleSheet(int rules) {
    std::string sheet, elements;
    for (int i = 0; i < rules; ++i)
        sheet += ".s" + std::to_string(i) + "{fill:#" + (i % 2 ? "36c" : "c63") + "}";
    for (int i = 0; i < 2000; ++i)
        elements += "<rect class=\"s" + std::to_string(i) + "\" x=\"" + std::to_string(i % 40 * 5) + "\" y=\"" +
                    std::to_string(i / 40 * 4) + "\" width=\"4\" height=\"3\"/>";
    return svgOf(200, 200, "<style>" + sheet + "</style>" + elements);
}

// Sixty floods over 2,000 pixels square, each kept for a merge: sixty
// surfaces of 16 MB, 960 MB, past the memory of the worker that draws it.
std::string manySurfaces() {
    std::string filter = "<filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\">";
    std::string merge = "<feMerge>";
    for (int i = 0; i < 60; ++i) {
        filter += "<feFlood flood-color=\"#0" + std::to_string(i % 10) + "0\" flood-opacity=\"0.5\" result=\"b" +
                  std::to_string(i) + "\"/>";
        merge += "<feMergeNode in=\"b" + std::to_string(i) + "\"/>";
    }
    return svgOf(2000, 2000, filter + merge + "</feMerge></filter>" +
                                 R"~(<rect width="2000" height="2000" fill="#0a0" filter="url(#f)"/>)~");
}

// A progressive JPEG whose last scan comes `extra` more times.
Bytes jpegOfScans(int extra) {
    const auto flat = jpegOf(64, 64, [](int x, int y) { return Pixel{uint8_t(x * 4), uint8_t(y * 4), 90, 255}; },
                             {true, 3, 75});
    const auto starts = jpegScanStarts(flat);
    const size_t end = jpegEnd(flat);
    Bytes out(flat.begin(), flat.begin() + static_cast<long>(end));
    const Bytes scan(flat.begin() + static_cast<long>(starts.back()), flat.begin() + static_cast<long>(end));
    for (int i = 0; i < extra; ++i)
        out.insert(out.end(), scan.begin(), scan.end());
    out.push_back(0xFF);
    out.push_back(0xD9);
    return out;
}

// A GIF of a 64-pixel screen whose first frame states its own size as
// width x height (its pixels are those of a 64-pixel frame).
Bytes gifFrameStating(int width, int height) {
    Bytes gif = gifOf(64, 64, {{0, 0, 64, 64, false, -1, [](int x, int y) { return uint8_t((x + y) % 4); }}});
    const size_t frame = 13 + 3 * 4; // the header, the screen, a palette of four
    gif[frame + 5] = uint8_t(width & 0xFF);
    gif[frame + 6] = uint8_t(width >> 8);
    gif[frame + 7] = uint8_t(height & 0xFF);
    gif[frame + 8] = uint8_t(height >> 8);
    return gif;
}

// A PNG of a pixel with a private chunk of `bytes` before its pixels.
Bytes pngWithChunk(uint64_t bytes) {
    const auto parts = pngParts(pngOf(1, 1, [](int, int) { return Pixel{1, 2, 3, 255}; }));
    Bytes out = parts.head;
    const Bytes chunk = pngChunk("prVt", Bytes(static_cast<size_t>(bytes), 7));
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), parts.imageData.begin(), parts.imageData.end());
    out.insert(out.end(), parts.tail.begin(), parts.tail.end());
    return out;
}

} // namespace

TEST(BookPictureLimits, APicturePastEachLimitIsRefusedForIt) {
    const DecodeLimits book = limits::bookPictureLimits();
    auto noise = [](int x, int y) {
        const uint32_t v = (static_cast<uint32_t>(x) * 2654435761u) ^ (static_cast<uint32_t>(y) * 40503u + 12345u);
        return Pixel{uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), 255};
    };
    struct Case {
        const char* limit;
        std::function<Bytes()> make;
        ShownPicture shown;
        Refusal refusal;
        const char* why; // a word the refusal says, or nothing
        uint32_t cpuSeconds = 0; // the drawing's CPU seconds instead of the book's
    } cases[] = {
        {"maxSide: a strip of 20,000 x 1", [] { return pngOfBlack(20000, 1); }, {200, 1}, Refusal::TooLarge, ""},
        {"maxPixels: 5,000 x 5,000", [] { return pngOfBlack(5000, 5000); }, {100, 100}, Refusal::TooLarge, ""},
        {"maxSide: a GIF's first frame stating 20,000 x 1 on a screen of 64", [] { return gifFrameStating(20000, 1); },
         {64, 64}, Refusal::TooLarge, ""},
        {"maxShownPixels: a drawing made 3,000 x 3,000 at once",
         [] { return bytesOf(svgOf(30, 30, R"(<rect width="30" height="30"/>)")); }, {3000, 3000},
         Refusal::TooLarge, ""},
        {"maxSourceBytes: a drawing of 17 MB",
         [] { return bytesOf(svgOf(30, 30, "<desc>" + std::string(17 << 20, 'd') + "</desc><rect width=\"9\" height=\"9\"/>")); },
         {30, 30}, Refusal::TooManyBytes, ""},
        {"maxMetadataBytes: 5 MB before the pixels", [] { return pngWithChunk(5 << 20); }, {}, Refusal::TooMuchWork, ""},
        {"maxWorkBytes: an interlaced picture's band of 2,100 x 2,100 gathered at once",
         [&noise] { return pngOf(100, 100, noise, {2, 8, true}); }, {2100, 2100}, Refusal::TooMuchWork, ""},
        {"maxJpegScans: 40 scans", [] { return jpegOfScans(40); }, {}, Refusal::TooMuchWork, ""},
#ifndef PW_PROCESS_SANITIZED
        // The sanitizers' builds stretch a drawing's CPU seconds fourfold,
        // within which this sheet is drawn; the optimised build holds it.
        {"svgCpuSeconds: a style sheet of 150,000 rules over 2,000 elements",
         [] { return bytesOf(slowStyleSheet(150000)); }, {200, 200}, Refusal::DrawingFailed, "lost"},
        // Its CPU seconds raised for this one alone: the surfaces cost seconds to fill.
        // The sanitizers' builds hold no worker to a memory limit.
        {"the worker's memory: sixty floods of 2,000 pixels square kept at once",
         [] { return bytesOf(manySurfaces()); }, {2000, 2000}, Refusal::DrawingFailed, "", 30},
#endif
    };
    for (const Case& c : cases) {
        const Bytes bytes = c.make();
        SpanSource source(bytes);
        DecodeLimits limits = book;
        if (c.cpuSeconds)
            limits.svgCpuSeconds = c.cpuSeconds;
        const Decoded d = decodePicture(source, c.shown, limits);
        EXPECT_FALSE(d.image) << c.limit << ": made, the limit not held";
        EXPECT_EQ(d.refusal, c.refusal) << c.limit << ": " << refusalName(d.refusal) << ", " << d.why;
        EXPECT_NE(d.why.find(c.why), std::string::npos) << c.limit << ": " << d.why;
        // Refused where it was decoded, its worker kept, but for a drawing
        // stopped at its CPU seconds (or its memory, which may end it).
        if (std::string(c.why) != "lost" && c.cpuSeconds == 0) {
            EXPECT_EQ(d.why.find("lost"), std::string::npos) << c.limit << ": " << d.why;
        }
    }
}

// What the limits let through: a page's drawing with ten drop shadows at a
// tablet's page size, and a photograph for a page.
TEST(BookPictureLimits, WhatABookPageHoldsIsMade) {
    const DecodeLimits book = limits::bookPictureLimits();
    std::string shapes;
    for (int i = 0; i < 10; ++i)
        shapes += "<circle cx=\"" + std::to_string(i * 37 % 768) + "\" cy=\"" + std::to_string(i * 53 % 1024) +
                  "\" r=\"20\" fill=\"#" + (i % 2 ? "36c" : "c63") + "\" filter=\"url(#s)\"/>";
    const Bytes page = bytesOf(svgOf(768, 1024,
                                     R"(<filter id="s"><feGaussianBlur in="SourceAlpha" stdDeviation="3"/>)"
                                     R"(<feOffset dx="2" dy="2"/><feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/>)"
                                     R"(</feMerge></filter>)" + shapes));
    SpanSource source(page);
    const Decoded d = decodePicture(source, {768, 1024}, book);
    ASSERT_TRUE(d.image) << d.why;
    EXPECT_EQ(d.image->pixelWidth(), 768);
    const Bytes photo = jpegOf(3000, 2000, [](int x, int y) { return Pixel{uint8_t(x), uint8_t(y), 80, 255}; });
    SpanSource photoSource(photo);
    const Decoded p = decodePicture(photoSource, {768, 512}, book);
    ASSERT_TRUE(p.image) << p.why;
}
