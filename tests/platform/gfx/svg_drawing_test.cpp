// SVG is drawn in a process of its own under limits of CPU time and memory,
// after a look at the document has refused what can be seen to cost too
// much. A document that crashes librsvg (a panic aborts whatever process it
// is in), one that runs away with the CPU or the memory: the picture is
// refused, the reader goes on, and the next picture is drawn by a process
// started afresh. Bounds are counted: drawings handed to the processes,
// processes lost and started, bytes read, the reader's heap at its peak.

#include "PictureMaking.h"

#include "platform/gfx/Picture.h"
#include "platform/gfx/PictureProcesses.h"
#include "support/HeapPeak.h"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <thread>
#include <vector>

using namespace pw::gfx;
using namespace pw::gfxtest;
using pw::test::HeapPeak;

namespace {

constexpr uint64_t kSvgMB = 1ull << 20;

// The limits these tests hold SVG to, in figures of their own.
DecodeLimits svgLimits() {
    DecodeLimits l;
    l.maxShownPixels = 16 * kSvgMB;
    l.maxSvgBytes = 4 * kSvgMB;
    l.maxSvgElements = 20000;
    l.maxSvgTextCharacters = 4000;
    l.maxSvgFilterPrimitives = 64;
    l.maxSvgGradientStops = 1000;
    l.maxSvgKernelCells = 49;
    l.maxSvgMorphologyCells = 121;
    l.maxSvgTurbulenceOctaves = 8;
    l.maxSvgEmbeddedPixels = 4 * kSvgMB;
    l.svgCpuSeconds = 2;
    l.svgMemoryBytes = 256 * kSvgMB;
    return l;
}

// The look lets everything through: only the drawing process's limits hold.
DecodeLimits processLimitsOnly() {
    DecodeLimits l = svgLimits();
    l.maxSvgBytes = 64 * kSvgMB;
    l.maxSvgElements = 1ull << 40;
    l.maxSvgTextCharacters = 1ull << 40;
    l.maxSvgFilterPrimitives = 1ull << 40;
    l.maxSvgGradientStops = 1ull << 40;
    l.maxSvgKernelCells = 1u << 30;
    l.maxSvgMorphologyCells = 1u << 30;
    l.maxSvgTurbulenceOctaves = 1u << 30;
    l.maxSvgEmbeddedPixels = 1ull << 40;
    l.svgCpuSeconds = 1;
    return l;
}

const std::string kOpen = R"(<svg xmlns="http://www.w3.org/2000/svg" xmlns:xlink="http://www.w3.org/1999/xlink" )"
                          R"(width="300" height="200">)";

std::string document(const std::string& body) {
    return kOpen + body + "</svg>";
}

std::string repeated(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

std::string filtered(const std::string& primitives, const std::string& filterAttributes = "") {
    return document("<filter id=\"f\"" + filterAttributes + ">" + primitives +
                    "</filter><rect width=\"300\" height=\"200\" fill=\"#c00\" filter=\"url(#f)\"/>");
}

std::string convolution(int order) {
    std::string kernel;
    for (int i = 0; i < order * order; ++i)
        kernel += i ? " 1" : "1";
    return filtered("<feConvolveMatrix order=\"" + std::to_string(order) + "\" kernelMatrix=\"" + kernel + "\"/>");
}

std::string embedded(const std::string& type, const Bytes& picture) {
    return document(R"(<image width="300" height="200" xlink:href="data:)" + type + ";base64," + base64Of(picture) +
                    "\"/>");
}

// Ten elements each using the level below ten times, `depth` levels.
std::string nestedUses(int depth) {
    std::string s = R"(<defs><rect id="l0" width="1" height="1"/>)";
    for (int d = 1; d <= depth; ++d)
        s += "<g id=\"l" + std::to_string(d) + "\">" +
             repeated("<use xlink:href=\"#l" + std::to_string(d - 1) + "\"/>", 10) + "</g>";
    return document(s + "</defs><use xlink:href=\"#l" + std::to_string(depth) + "\"/>");
}

std::string stops(int n) {
    std::string s = "<linearGradient id=\"g\">";
    for (int i = 0; i < n; ++i)
        s += "<stop offset=\"" + std::to_string(double(i) / n) + "\" stop-color=\"#" +
             (i % 2 ? std::string("0000ff") : std::string("ff0000")) + "\"/>";
    return document(s + "</linearGradient><rect width=\"300\" height=\"200\" fill=\"url(#g)\"/>");
}

struct SvgDecoded {
    Decoded decoded;
    int64_t heap = 0;
    DrawingProcessCounts before, after;
};

SvgDecoded draw(const std::string& svg, const DecodeLimits& limits, ShownPicture shown = {}) {
    const Bytes bytes = bytesOf(svg);
    SvgDecoded d;
    d.before = drawingProcessCounts();
    SpanSource source(bytes);
    HeapPeak peak;
    d.decoded = decodePicture(source, shown, limits);
    d.heap = peak.bytes();
    d.after = drawingProcessCounts();
    return d;
}

const std::string kPlain = document(R"(<rect width="150" height="200" fill="#ff0000"/>)"
                                    R"(<rect x="150" width="150" height="200" fill="#0000ff"/>)");

void expectPlainDrawn(const std::string& when) {
    const auto d = draw(kPlain, svgLimits());
    ASSERT_TRUE(d.decoded.image) << when << ": " << d.decoded.why;
    EXPECT_EQ(d.decoded.image->pixelWidth(), 300) << when;
    EXPECT_EQ(d.decoded.image->pixelAt(10, 100), (Pixel{255, 0, 0, 255})) << when;
    EXPECT_EQ(d.decoded.image->pixelAt(290, 100), (Pixel{0, 0, 255, 255})) << when;
}

} // namespace

// A convolution of 30 x 30 cells or more makes librsvg 2.54 panic inside its
// matrix library; the panic cannot unwind into C and aborts whatever process
// draws it. The look refuses it; let past the look, it takes the drawing
// process with it, and only that: the next picture is drawn by a new one.
TEST(SvgDrawing, ADocumentThatCrashesLibrsvgTakesOnlyTheDrawingProcessWithIt) {
    expectPlainDrawn("before");
    for (const int order : {30, 100}) {
        const std::string svg = convolution(order);
        const auto looked = draw(svg, svgLimits());
        EXPECT_FALSE(looked.decoded.image) << order;
        EXPECT_EQ(looked.decoded.refusal, Refusal::SvgTooCostly) << order << ": " << looked.decoded.why;
        EXPECT_EQ(looked.after.drawings, looked.before.drawings) << "refused without drawing";

        const auto crashed = draw(svg, processLimitsOnly());
        EXPECT_FALSE(crashed.decoded.image) << order;
        EXPECT_EQ(crashed.decoded.refusal, Refusal::DrawingFailed) << order << ": " << crashed.decoded.why;
        EXPECT_NE(crashed.decoded.why.find("aborted"), std::string::npos) << crashed.decoded.why;
        EXPECT_EQ(crashed.after.lost, crashed.before.lost + 1) << order;

        const auto started = drawingProcessCounts().started;
        expectPlainDrawn("after a crash");
        EXPECT_EQ(drawingProcessCounts().started, started + 1) << "a process started afresh";
    }
    // A small convolution is drawn.
    const auto small = draw(convolution(3), svgLimits());
    ASSERT_TRUE(small.decoded.image) << small.decoded.why;
    EXPECT_GT(small.decoded.image->pixelAt(150, 100).a, 0);
}

// Work the look cannot see the end of stops at the process's CPU limit (one
// second of CPU time here, whatever the machine's load): turbulence of a
// million octaves, a morphology of a radius of a thousand. The reader goes
// on; the next picture is drawn.
TEST(SvgDrawing, ARunawayDrawingStopsAtTheProcesssCpuLimit) {
    const std::string runaways[] = {
        filtered(R"(<feTurbulence baseFrequency="0.05" numOctaves="1000000"/>)"),
        filtered(R"(<feMorphology operator="dilate" radius="1000"/>)"),
    };
    for (const auto& svg : runaways) {
        const auto looked = draw(svg, svgLimits());
        EXPECT_EQ(looked.decoded.refusal, Refusal::SvgTooCostly) << looked.decoded.why;
        // Drawn large: librsvg bounds a morphology's window by the area it covers.
        const auto d = draw(svg, processLimitsOnly(), {1200, 800});
        EXPECT_FALSE(d.decoded.image);
        EXPECT_EQ(d.decoded.refusal, Refusal::DrawingFailed) << d.decoded.why;
        EXPECT_NE(d.decoded.why.find("CPU limit"), std::string::npos) << d.decoded.why;
        EXPECT_EQ(d.after.lost, d.before.lost + 1);
        expectPlainDrawn("after a runaway");
    }
}

// Memory past the process's limit fails the drawing there: a drawing of
// 4,000 pixels square needs 64 MB for its pixels alone; under 48 MB it is
// refused, under 512 MB drawn, and a band of a quarter of it under 48 MB.
TEST(SvgDrawing, ADrawingPastTheProcesssMemoryLimitIsRefused) {
    const std::string large = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="4000">)"
                              R"(<rect width="4000" height="4000" fill="#00ff00"/></svg>)";
    DecodeLimits limits = svgLimits();
    limits.svgMemoryBytes = 48 * kSvgMB;
    const auto refused = draw(large, limits, {4000, 4000});
    EXPECT_FALSE(refused.decoded.image);
    EXPECT_EQ(refused.decoded.refusal, Refusal::DrawingFailed) << refused.decoded.why;
    const auto band = draw(large, limits, {4000, 4000, 0, 1000});
    ASSERT_TRUE(band.decoded.image) << band.decoded.why;
    EXPECT_EQ(band.decoded.image->pixelAt(3999, 999), (Pixel{0, 255, 0, 255}));
    limits.svgMemoryBytes = 512 * kSvgMB;
    const auto drawn = draw(large, limits, {4000, 4000});
    ASSERT_TRUE(drawn.decoded.image) << drawn.decoded.why;
    EXPECT_EQ(drawn.decoded.image->pixelHeight(), 4000);
    EXPECT_EQ(drawn.decoded.image->pixelAt(3999, 3999), (Pixel{0, 255, 0, 255}));
    // Filters take surfaces of their own, the size of what they cover: blurs
    // over 2,000 pixels square (16 MB each) pass 48 MB, and fit in 512.
    const std::string blurred =
        R"(<svg xmlns="http://www.w3.org/2000/svg" width="2000" height="2000"><filter id="f">)" +
        repeated(R"(<feGaussianBlur stdDeviation="3"/><feOffset dx="1"/>)", 4) +
        R"~(</filter><rect width="2000" height="2000" fill="#00f" filter="url(#f)"/></svg>)~";
    DecodeLimits filters = processLimitsOnly();
    filters.svgCpuSeconds = 30;
    filters.svgMemoryBytes = 48 * kSvgMB;
    const auto tight = draw(blurred, filters, {2000, 2000});
    EXPECT_FALSE(tight.decoded.image);
    EXPECT_EQ(tight.decoded.refusal, Refusal::DrawingFailed) << tight.decoded.why;
    filters.svgMemoryBytes = 512 * kSvgMB;
    const auto roomy = draw(blurred, filters, {2000, 2000});
    ASSERT_TRUE(roomy.decoded.image) << roomy.decoded.why;
    EXPECT_GT(roomy.decoded.image->pixelAt(1000, 1000).b, 200);
    expectPlainDrawn("after");
}

// What the look refuses: each crafted class, its bound counted before a
// drawing is asked for. None reaches a drawing process, and the reader's own
// heap stays near the document's size.
TEST(SvgDrawing, TheLookRefusesWhatCanBeSeenToCostTooMuch) {
    const std::string bigText(1000000, 'a');
    const std::string markerMid = "<marker id=\"m\">" + repeated("<rect width=\"1\" height=\"1\"/>", 20) + "</marker>";
    std::string manyVertices = "M0 0";
    for (int i = 0; i < 5000; ++i)
        manyVertices += " L" + std::to_string(i % 300) + " " + std::to_string(i % 200);
    struct Case {
        const char* name;
        std::string svg;
    } cases[] = {
        {"a convolution of 1000 x 1000", filtered(R"(<feConvolveMatrix order="1000" kernelMatrix="1"/>)")},
        {"a convolution of 8 x 8", convolution(8)},
        {"turbulence of a million octaves", filtered(R"(<feTurbulence numOctaves="1000000"/>)")},
        {"turbulence of 9 octaves", filtered(R"(<feTurbulence numOctaves="9"/>)")},
        {"a morphology radius of 1000", filtered(R"(<feMorphology radius="1000"/>)")},
        {"a morphology radius of 2 user units drawn four times larger",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="1200" height="800" viewBox="0 0 300 200">)"
         R"~(<filter id="f"><feMorphology radius="2"/></filter><rect width="300" height="200" filter="url(#f)"/></svg>)~"},
        {"a morphology radius in the bounding box's units",
         filtered(R"(<feMorphology radius="0.2"/>)", R"( primitiveUnits="objectBoundingBox")")},
        {"a chain of a hundred blurs", filtered(repeated(R"(<feGaussianBlur stdDeviation="1000"/>)", 100))},
        {"a blur applied to a hundred elements",
         document(R"(<filter id="f"><feGaussianBlur stdDeviation="5"/></filter>)" +
                  repeated(R"~(<rect width="300" height="200" filter="url(#f)"/>)~", 100))},
        {"a gradient of 10,000 stops", stops(10000)},
        {"a gradient of 2,000 stops", stops(2000)},
        {"text of a million characters", document("<text x=\"0\" y=\"20\">" + bigText + "</text>")},
        {"text of 5,000 characters in spans", document("<text y=\"20\">" + repeated("<tspan>aaaaa</tspan>", 1000) + "</text>")},
        {"text used a thousand times",
         document("<defs><text id=\"t\">" + std::string(100, 'a') + "</text></defs>" +
                  repeated("<use xlink:href=\"#t\"/>", 1000))},
        {"a PNG of 20000 x 20000 inside it", embedded("image/png", pngOfBlack(20000, 20000))},
        {"a BMP inside it", embedded("image/bmp", bytesOf("BM" + std::string(100, '\x01')))},
        {"an SVG inside it", embedded("image/svg+xml", bytesOf(kPlain))},
        {"a GIF of a hundred frames of a million pixels inside it",
         embedded("image/gif",
                  gifOf(1000, 1000,
                        std::vector<GifPictureFrame>(100, {0, 0, 1000, 1000, false, -1, [](int, int) { return uint8_t(1); }})))},
        {"uses nested ten deep of ten", nestedUses(10)},
        {"uses nested five deep of ten", nestedUses(5)},
        {"uses that loop",
         document(R"(<g id="a"><use xlink:href="#b"/></g><g id="b"><use xlink:href="#a"/></g>)")},
        {"a marker at each of 5,000 vertices", document(markerMid + "<path marker-mid=\"url(#m)\" d=\"" + manyVertices + "\"/>")},
        {"a marker inherited by a group's paths",
         document(markerMid + "<g style=\"marker-mid: url(#m)\">" +
                  repeated(R"(<polyline points="0 0 1 1 2 2 3 3 4 4 5 5 6 6 7 7 8 8 9 9 10 10"/>)", 100) + "</g>")},
        {"a pattern painted by ten thousand shapes",
         document("<pattern id=\"p\" width=\"10\" height=\"10\">" + repeated("<circle r=\"1\"/>", 10) +
                  "</pattern><g fill=\"url(#p)\">" + repeated("<rect width=\"3\" height=\"3\"/>", 10000) + "</g>")},
        {"thirty thousand rectangles", document(repeated("<rect width=\"1\" height=\"1\"/>", 30000))},
        {"an entity that holds markup",
         "<!DOCTYPE svg [<!ENTITY r \"<rect width='1' height='1'/>\">]>" + document(repeated("&r;", 10))},
        {"an entity from a file",
         "<!DOCTYPE svg [<!ENTITY x SYSTEM \"file:///etc/hostname\">]>" + document("<text y=\"9\">&x;</text>")},
        {"an entity's text a thousand times in text",
         "<!DOCTYPE svg [<!ENTITY w \"" + std::string(100, 'w') + "\">]>" +
             document("<text y=\"9\">" + repeated("&w;", 1000) + "</text>")},
    };
    for (const Case& c : cases) {
        const auto d = draw(c.svg, svgLimits());
        EXPECT_FALSE(d.decoded.image) << c.name;
        EXPECT_EQ(d.decoded.refusal, Refusal::SvgTooCostly) << c.name << ": " << d.decoded.why;
        EXPECT_EQ(d.after.drawings, d.before.drawings) << c.name << ": no drawing asked for";
        EXPECT_EQ(d.decoded.bytesRead, c.svg.size()) << c.name;
        if (HeapPeak::available()) {
            EXPECT_LT(d.heap, static_cast<int64_t>(c.svg.size() * 3 + 8 * kSvgMB)) << c.name;
        }
    }
    // A document past the limit of bytes is not read past it.
    const std::string huge = document("<text y=\"9\">" + std::string(5 * kSvgMB, 'a') + "</text>");
    const auto d = draw(huge, svgLimits());
    EXPECT_EQ(d.decoded.refusal, Refusal::TooManyBytes) << d.decoded.why;
    EXPECT_LE(d.decoded.bytesRead, 4 * kSvgMB + 65536);
}

// What the same classes look like in ordinary pictures is drawn.
TEST(SvgDrawing, OrdinaryFiltersGradientsTextUsesAndPicturesAreDrawn) {
    const Bytes red = pngOf(16, 16, [](int, int) { return Pixel{255, 0, 0, 255}; });
    const std::string markerMid = R"(<marker id="m"><circle r="1"/></marker>)";
    struct Case {
        const char* name;
        std::string svg;
        int x, y;
        Pixel colour; // at x, y
    } cases[] = {
        {"a drop shadow",
         filtered(R"(<feGaussianBlur in="SourceAlpha" stdDeviation="3"/><feOffset dx="2" dy="2"/>)"
                  R"(<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>)"),
         150, 100, {204, 0, 0, 255}},
        {"a convolution of 3 x 3", convolution(3), 150, 100, {204, 0, 0, 255}},
        {"turbulence of four octaves", filtered(R"(<feTurbulence baseFrequency="0.05" numOctaves="4"/>)"), -1, -1, {}},
        {"a morphology radius of 2", filtered(R"(<feMorphology radius="2"/>)"), 150, 100, {204, 0, 0, 255}},
        {"a gradient of 50 stops", stops(50), -1, -1, {}},
        {"a line of text", document(R"(<text x="5" y="50" font-size="20">A line of text 一行字</text>)"), -1, -1, {}},
        {"uses nested two deep of ten",
         document(R"(<defs><rect id="a" width="30" height="20" fill="#00f"/><g id="b">)" +
                  repeated(R"(<use xlink:href="#a"/>)", 10) + "</g></defs>" + repeated(R"(<use xlink:href="#b"/>)", 10)),
         10, 10, {0, 0, 255, 255}},
        {"a PNG inside it", embedded("image/png", red), 150, 100, {255, 0, 0, 255}},
        {"namespaces declared as entities",
         "<!DOCTYPE svg [<!ENTITY ns_svg \"http://www.w3.org/2000/svg\">]>"
         "<svg xmlns=\"&ns_svg;\" width=\"300\" height=\"200\"><rect width=\"300\" height=\"200\" fill=\"#0f0\"/></svg>",
         150, 100, {0, 255, 0, 255}},
        {"markers at a few vertices",
         document(markerMid + R"~(<path marker-mid="url(#m)" stroke="#000" d="M0 0 L10 10 L20 0 L30 10"/>)~"), -1, -1, {}},
    };
    for (const Case& c : cases) {
        const auto d = draw(c.svg, svgLimits());
        ASSERT_TRUE(d.decoded.image) << c.name << ": " << d.decoded.why;
        EXPECT_EQ(d.decoded.image->pixelWidth(), 300) << c.name;
        EXPECT_EQ(d.decoded.image->pixelHeight(), 200) << c.name;
        if (c.x >= 0) {
            const Pixel p = d.decoded.image->pixelAt(c.x, c.y);
            EXPECT_TRUE(std::abs(p.r - c.colour.r) <= 3 && std::abs(p.g - c.colour.g) <= 3 &&
                        std::abs(p.b - c.colour.b) <= 3 && std::abs(p.a - c.colour.a) <= 3)
                << c.name << ": " << int(p.r) << "," << int(p.g) << "," << int(p.b) << "," << int(p.a);
        }
    }
}

// The process draws only the band asked for: the rows of the whole (within
// a step of a gradient, which pixman works out over the surface it fills).
TEST(SvgDrawing, ABandIsTheRowsOfTheWholeDrawing) {
    const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="60" height="600">)"
                            R"(<linearGradient id="g" x2="0" y2="1"><stop offset="0" stop-color="#f00"/>)"
                            R"(<stop offset="1" stop-color="#00f"/></linearGradient>)"
                            R"~(<rect width="60" height="600" fill="url(#g)"/><circle cx="30" cy="300" r="25"/></svg>)~";
    const auto whole = draw(svg, svgLimits(), {120, 1200});
    ASSERT_TRUE(whole.decoded.image) << whole.decoded.why;
    for (const int from : {0, 500, 1100}) {
        const auto band = draw(svg, svgLimits(), {120, 1200, from, from + 100});
        ASSERT_TRUE(band.decoded.image) << band.decoded.why;
        ASSERT_EQ(band.decoded.image->pixelHeight(), 100);
        EXPECT_EQ(band.decoded.pixelsDecoded, 120u * 100) << "only the band drawn";
        int differing = 0;
        for (int y = 0; y < 100; ++y)
            for (int x = 0; x < 120; ++x) {
                const Pixel a = band.decoded.image->pixelAt(x, y), b = whole.decoded.image->pixelAt(x, from + y);
                differing += std::abs(a.r - b.r) <= 2 && std::abs(a.g - b.g) <= 2 && std::abs(a.b - b.b) <= 2 &&
                                     std::abs(a.a - b.a) <= 2
                                 ? 0
                                 : 1;
            }
        EXPECT_EQ(differing, 0) << from;
    }
}

// Drawings from several threads at once, each drawn right, none waiting
// past the others' limits.
TEST(SvgDrawing, DrawingsFromManyThreadsAtOnce) {
    const auto before = drawingProcessCounts();
    constexpr int kThreads = 6, kEach = 4;
    std::vector<int> drawnRight(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const std::string svg = document("<rect width=\"300\" height=\"200\" fill=\"#" +
                                                 std::string(t % 2 ? "00ff00" : "0000ff") + "\"/>");
                const Bytes bytes = bytesOf(svg);
                SpanSource source(bytes);
                const auto d = decodePicture(source, {60, 40}, svgLimits());
                const Pixel want = t % 2 ? Pixel{0, 255, 0, 255} : Pixel{0, 0, 255, 255};
                if (d.image && d.image->pixelWidth() == 60 && d.image->pixelAt(30, 20) == want)
                    ++drawnRight[static_cast<size_t>(t)];
            }
        });
    for (auto& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(drawnRight[static_cast<size_t>(t)], kEach) << t;
    EXPECT_EQ(drawingProcessCounts().drawings, before.drawings + kThreads * kEach);
}

// A process started for a thread that then ends (a page's preload) goes on
// drawing for the others.
TEST(SvgDrawing, AProcessOutlivesTheThreadThatStartedIt) {
    // Two crashes leave no process running: each ends the one it was drawn in.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(draw(convolution(30), processLimitsOnly()).decoded.refusal, Refusal::DrawingFailed);
    const auto before = drawingProcessCounts();
    std::thread preload([] { expectPlainDrawn("on a thread of its own"); });
    preload.join();
    EXPECT_EQ(drawingProcessCounts().started, before.started + 1);
    for (int i = 0; i < 3; ++i)
        expectPlainDrawn("after the thread ended");
    const auto after = drawingProcessCounts();
    EXPECT_EQ(after.started, before.started + 1) << "the same process";
    EXPECT_EQ(after.lost, before.lost);
}
