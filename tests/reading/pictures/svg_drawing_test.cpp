// An SVG document the reader's own process is handed is drawn by a confined
// reading worker (the decoder the app installs, as this program does),
// under the drawing's CPU seconds and the worker's memory limit; only a
// convolution known to abort librsvg is refused before. A document that
// crashes librsvg (a panic aborts whatever process it is in), one that runs
// away with the CPU or the memory: the picture is refused, the reader goes
// on, and the next picture is drawn by another worker. Whatever librsvg
// draws within the limits is drawn, however it looks. Bounds are counted:
// drawings handed to the workers, workers lost and started, bytes read, the
// reader's heap at its peak and its CPU time.

#include "PictureMaking.h"

#include "platform/gfx/Picture.h"
#include "platform/gfx/svg/SvgDrawing.h"
#include "reading/worker/BookWorker.h"
#include "reading/worker/OutsidePictureWorkers.h"
#include "support/HeapPeak.h"
#include "support/Patience.h"
#include "support/ReaderCpu.h"

#include <gtest/gtest.h>
#include <png.h>

#include <csignal>
#include <ctime>
#include <sys/wait.h>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

using namespace pw::gfx;
using namespace pw::gfxtest;
using pw::test::HeapPeak;
namespace worker = pw::worker;

namespace {

constexpr uint64_t kSvgMB = 1ull << 20;

// The limits these tests hold SVG to, in figures of their own.
DecodeLimits svgLimits() {
    DecodeLimits l;
    l.maxShownPixels = 16 * kSvgMB;
    l.svgCpuSeconds = 2;
    return l;
}

// What the reader's workers have done: drawings handed to them, workers
// lost in one, processes started.
struct DrawingCounts {
    uint64_t drawings = 0, lost = 0, started = 0;
};
DrawingCounts drawingCounts() {
    const auto outside = worker::outsideCounts();
    return {outside.decodes, outside.lost, worker::workerCounts().started};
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
    double readerCpu = 0; // seconds
    std::string readerCpuSaid;
    DrawingCounts before, after;
};

SvgDecoded draw(const std::string& svg, const DecodeLimits& limits, ShownPicture shown = {}) {
    const Bytes bytes = bytesOf(svg);
    SvgDecoded d;
    d.before = drawingCounts();
    SpanSource source(bytes);
    const pw::test::ReaderCpu cpu;
    HeapPeak peak;
    d.decoded = decodePicture(source, shown, limits);
    d.heap = peak.bytes();
    d.readerCpu = cpu.seconds();
    d.readerCpuSaid = cpu.said(d.readerCpu);
    d.after = drawingCounts();
    return d;
}

// Drawn by librsvg as it stands, with no look before, in a child of this
// process: whether the drawing aborts it.
bool abortsDrawnUnlooked(const std::string& svg) {
    const Bytes bytes = bytesOf(svg);
    const pid_t child = fork();
    if (child == 0) {
        // As in a worker: nothing above the drawing catches what unwinds.
        [&]() noexcept {
            Decoded out;
            drawSvgHere(bytes, {}, svgLimits(), out);
        }();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child)
        return false;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT;
}

// This process draws its own SVG while it stands.
struct DrawingHere {
    DrawingHere() { drawSvgInThisProcess(); }
    ~DrawingHere() { setSvgDrawer(nullptr); }
};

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

std::string convolutionOf(const std::string& order, int numbers, const std::string& prolog = "") {
    std::string kernel;
    for (int i = 0; i < numbers; ++i)
        kernel += i ? " 1" : "1";
    return prolog + filtered("<feConvolveMatrix order=\"" + order + "\" kernelMatrix=\"" + kernel + "\"/>");
}

// librsvg 2.54 reads 400 numbers of a kernel at most and makes a matrix of
// the order's cells of them: one of 400 numbers or more whose order is not
// 400 cells makes it panic (it reads orders loosely: "+30", "0" and three
// numbers abort it too), which cannot unwind into C and aborts whatever
// process draws it. The look refuses those, and no drawing process is lost
// for them; handed to a process unlooked, each takes that process
// with it, and only that (should librsvg stop aborting on them, this says
// so, and the look can go). Every other convolution is drawn.
TEST(SvgDrawing, OnlyAConvolutionThatAbortsLibrsvgIsRefusedBeforeItsDrawing) {
    expectPlainDrawn("before");
    struct Case {
        const char* name;
        std::string svg;
        bool aborts;
    } cases[] = {
        {"30 x 30 of 900", convolution(30), true},
        {"21 x 21 of 441", convolution(21), true},
        {"10 x 10 of 400", convolutionOf("10", 400), true},
        {"1 x 401 of 401", convolutionOf("1 401", 401), true},
        {"an order given by an entity", convolutionOf("&o;", 900, "<!DOCTYPE svg [<!ENTITY o \"30\">]>"), true},
        {"an order among spaces", convolutionOf(" 30 ", 900), true},
        {"an order with its sign", convolutionOf("+30", 900), true},
        {"an order of 0", convolutionOf("0", 900), true},
        {"an order of three numbers", convolutionOf("30 30 30", 900), true},
        {"20 x 20 of 400", convolution(20), false},
        {"20 x 20 of 401", convolutionOf("20", 401), false},
        {"21 x 21 of 1", convolutionOf("21", 1), false},
        {"10 x 10 of 399", convolutionOf("10", 399), false},

    };
    for (const Case& c : cases) {
        const auto looked = draw(c.svg, svgLimits());
        EXPECT_EQ(looked.after.lost, looked.before.lost) << c.name << ": no worker lost";
        if (c.aborts) {
            EXPECT_FALSE(looked.decoded.image) << c.name;
            EXPECT_EQ(looked.decoded.refusal, Refusal::SvgAbortsDrawing) << c.name << ": " << looked.decoded.why;
            // The look is the worker's: refused there, the worker kept.
            EXPECT_EQ(looked.after.drawings, looked.before.drawings + 1) << c.name;
            EXPECT_TRUE(abortsDrawnUnlooked(c.svg)) << c.name << ": librsvg no longer aborts on it";
            expectPlainDrawn("after a refusal");
        } else {
            ASSERT_TRUE(looked.decoded.image) << c.name << ": " << looked.decoded.why;
        }
    }
}

// Work without end stops at the process's CPU limit (one second of CPU
// time here, whatever the machine's load): turbulence of a million
// octaves, a morphology of a radius of a thousand, uses nested ten deep of
// ten (ten billion squares), a style sheet of 100,000 rules over 2,000
// elements. The reader pays nothing of it; it goes on, and the next
// picture is drawn.
TEST(SvgDrawing, ARunawayDrawingStopsAtTheProcesssCpuLimit) {
    std::string rules, ruled;
    for (int i = 0; i < 100000; ++i)
        rules += ".s" + std::to_string(i) + "{fill:url(#g)}";
    for (int i = 0; i < 2000; ++i)
        ruled += "<rect class=\"s" + std::to_string(i) + "\" x=\"" + std::to_string(i % 30 * 10) + "\" y=\"" +
                 std::to_string(i / 30 * 3) + "\" width=\"9\" height=\"2\"/>";
    const std::string runaways[] = {
        filtered(R"(<feTurbulence baseFrequency="0.05" numOctaves="1000000"/>)"),
        filtered(R"(<feMorphology operator="dilate" radius="1000"/>)"),
        nestedUses(10),
        document("<style>" + rules + R"(</style><linearGradient id="g"><stop offset="0" stop-color="#f00"/>)"
                 R"(<stop offset="1" stop-color="#00f"/></linearGradient>)" + ruled),
    };
    DecodeLimits limits = svgLimits();
    limits.svgCpuSeconds = 1;
    for (size_t i = 0; i < std::size(runaways); ++i) {
        SCOPED_TRACE(i);
        // Drawn large: librsvg bounds a morphology's window by the area it
        // covers. Over 1,200 x 800 a radius of a thousand ended within the
        // four seconds the sanitizers' builds stretch the second to, and was
        // drawn there; over four times that area it is past them too.
        const auto d = pw::test::madeWithinReaderCpu(0.5, [&] { return draw(runaways[i], limits, {2400, 1600}); });
        EXPECT_FALSE(d.decoded.image);
        EXPECT_EQ(d.decoded.refusal, Refusal::DrawingFailed) << d.decoded.why;
        const bool stopped = d.decoded.why.find("lost") != std::string::npos;
        // The nested uses reach librsvg's own count of references at about
        // two CPU seconds, as near the limit as makes either stop them
        // first; the others run until the worker is stopped at its second.
        if (i != 2)
            EXPECT_TRUE(stopped) << d.decoded.why;
        EXPECT_EQ(d.after.lost, d.before.lost + (stopped ? 1 : 0)) << d.decoded.why;
        EXPECT_LT(d.readerCpu, 0.5) << "the reader's own work for a drawing it never made: " << d.readerCpuSaid;
        expectPlainDrawn("after a runaway");
    }
}

// `count` floods over `side` pixels square, each kept for a merge: that many
// surfaces of side x side x 4 bytes at once.
std::string keptFloods(int count, int side) {
    std::string filter = "<filter id=\"f\" x=\"0\" y=\"0\" width=\"1\" height=\"1\">";
    std::string merge = "<feMerge>";
    for (int i = 0; i < count; ++i) {
        filter += "<feFlood flood-color=\"#0" + std::to_string(i % 10) + "0\" flood-opacity=\"0.5\" result=\"b" +
                  std::to_string(i) + "\"/>";
        merge += "<feMergeNode in=\"b" + std::to_string(i) + "\"/>";
    }
    const std::string s = std::to_string(side);
    return R"(<svg xmlns="http://www.w3.org/2000/svg" width=")" + s + "\" height=\"" + s + "\">" + filter + merge +
           "</feMerge></filter><rect width=\"" + s + "\" height=\"" + s + "\" fill=\"#0a0\" filter=\"url(#f)\"/></svg>";
}

// Memory past a drawing's share of its worker (128 MB) fails the drawing
// there: eight floods of 2,000 pixels square kept at once need their 128 MB
// and the drawing's own surfaces (a share twice as large draws them); four
// of them, and a drawing of 4,000 pixels square (64 MB of pixels), are
// drawn.
TEST(SvgDrawing, ADrawingPastTheWorkersMemoryLimitIsRefused) {
    DecodeLimits limits = svgLimits();
    // The surfaces cost seconds to fill on a busy machine.
    limits.svgCpuSeconds = 30;
    const std::string large = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4000" height="4000">)"
                              R"(<rect width="4000" height="4000" fill="#00ff00"/></svg>)";
    const auto drawn = draw(large, limits, {4000, 4000});
    ASSERT_TRUE(drawn.decoded.image) << drawn.decoded.why;
    EXPECT_EQ(drawn.decoded.image->pixelHeight(), 4000);
    EXPECT_EQ(drawn.decoded.image->pixelAt(3999, 3999), (Pixel{0, 255, 0, 255}));
    const auto band = draw(large, limits, {4000, 4000, 0, 1000});
    ASSERT_TRUE(band.decoded.image) << band.decoded.why;
    EXPECT_EQ(band.decoded.image->pixelAt(3999, 999), (Pixel{0, 255, 0, 255}));
    const auto roomy = draw(keptFloods(4, 2000), limits, {2000, 2000});
    ASSERT_TRUE(roomy.decoded.image) << roomy.decoded.why;
#ifndef PW_PROCESS_SANITIZED
    // The sanitizers' builds hold no worker to a memory limit.
    auto workerNow = [] {
        pid_t pid = -1;
        worker::withOutsideWorkerForTests([&](worker::BookWorker& w) {
            w.ask({});
            pid = w.pid();
        });
        return pid;
    };
    const pid_t drew = workerNow();
    const auto tight = draw(keptFloods(8, 2000), limits, {2000, 2000});
    EXPECT_FALSE(tight.decoded.image);
    EXPECT_EQ(tight.decoded.refusal, Refusal::DrawingFailed) << tight.decoded.why;
    // The worker a drawing failed in (its libraries out of memory, perhaps
    // half set up) is not asked again: one had lost the drawings after it.
    EXPECT_NE(workerNow(), drew) << "the worker the drawing failed in was kept";
#endif
    expectPlainDrawn("after");
    // Text set after a drawing that ran out of memory.
    const std::string spans = document("<text y=\"20\">" + repeated("<tspan>aaaaa</tspan>", 1000) + "</text>");
    const auto text = draw(spans, svgLimits());
    EXPECT_TRUE(text.decoded.image) << text.decoded.why;
    EXPECT_EQ(text.after.lost, text.before.lost) << text.decoded.why;
}

// What an earlier look at the markup refused as costly, though librsvg
// draws each in a fraction of the CPU limit: each is drawn now. The look
// itself stays cheap whatever the document holds (a style sheet naming one
// gradient 200,000 times before 2,000 elements made it take gigabytes):
// the reader's heap stays near the document's size and its CPU time small.
TEST(SvgDrawing, WhatLibrsvgDrawsWithinTheLimitsIsDrawnHoweverItLooks) {
    const std::string markerMid = "<marker id=\"m\">" + repeated("<rect width=\"1\" height=\"1\"/>", 20) + "</marker>";
    std::string manyVertices = "M0 0";
    for (int i = 0; i < 5000; ++i)
        manyVertices += " L" + std::to_string(i % 300) + " " + std::to_string(i % 200);
    std::string rects;
    for (int i = 0; i < 2000; ++i)
        rects += "<rect x=\"" + std::to_string(i % 30 * 10) + "\" y=\"" + std::to_string(i / 30 * 3) +
                 "\" width=\"9\" height=\"2\" fill=\"url(#g)\"/>";
    const std::string gradient =
        R"(<linearGradient id="g"><stop offset="0" stop-color="#f00"/><stop offset="1" stop-color="#00f"/></linearGradient>)";
    struct Case {
        const char* name;
        std::string svg;
    } cases[] = {
        {"a style sheet naming one gradient 200,000 times before 2,000 elements",
         document("<style>" + repeated("url(#g)", 200000) + "</style>" + gradient + rects)},
        {"a style sheet naming a gradient before it", document("<style>.a{fill:url(#g)}</style>" + gradient +
                                                               R"(<rect class="a" width="300" height="200"/>)")},
        {"a convolution of 8 x 8", convolution(8)},
        {"turbulence of 9 octaves", filtered(R"(<feTurbulence baseFrequency="0.05" numOctaves="9"/>)")},
        {"a morphology radius of 3 user units drawn twice as large",
         R"(<svg xmlns="http://www.w3.org/2000/svg" width="600" height="400" viewBox="0 0 300 200">)"
         R"~(<filter id="f"><feMorphology radius="3"/></filter><rect width="300" height="200" filter="url(#f)"/></svg>)~"},
        {"a gradient of 10,000 stops", stops(10000)},
        {"text of 5,000 characters in spans", document("<text y=\"20\">" + repeated("<tspan>aaaaa</tspan>", 1000) + "</text>")},
        {"uses nested five deep of ten", nestedUses(5)},
        {"a marker at each of 5,000 vertices", document(markerMid + "<path marker-mid=\"url(#m)\" d=\"" + manyVertices + "\"/>")},
        {"a pattern painted by ten thousand shapes",
         document("<pattern id=\"p\" width=\"10\" height=\"10\">" + repeated("<circle r=\"1\"/>", 10) +
                  "</pattern><g fill=\"url(#p)\">" + repeated("<rect width=\"3\" height=\"3\"/>", 10000) + "</g>")},
        {"an entity that holds markup",
         "<!DOCTYPE svg [<!ENTITY r \"<rect width='1' height='1'/>\">]>" + document(repeated("&r;", 10))},
        {"an SVG inside it", embedded("image/svg+xml", bytesOf(kPlain))},
        {"fifteen drop shadows",
         document(repeated(R"(<filter id="f"><feGaussianBlur in="SourceAlpha" stdDeviation="2"/><feOffset dx="2" dy="2"/>)"
                           R"(<feFlood flood-opacity="0.4"/><feComposite operator="in" in2="SourceAlpha"/>)"
                           R"(<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge></filter>)", 1) +
                  repeated(R"~(<circle cx="20" cy="20" r="10" fill="#c00" filter="url(#f)"/>)~", 15))},
    };
    // Held to what a book's drawing is allowed. The costliest here take a
    // ninth of it on an idle machine (the pattern of ten thousand shapes 0.44
    // CPU s; 1.7 under the sanitizers, whose allowances are four times as
    // large), and the kernel counts the same work several times over on a
    // busy one: at half of it, that pattern was stopped at its CPU time.
    DecodeLimits limits = svgLimits();
    limits.svgCpuSeconds = 4;
    for (const Case& c : cases) {
        const auto d = pw::test::madeWithinReaderCpu(0.5, [&] { return draw(c.svg, limits); });
        ASSERT_TRUE(d.decoded.image) << c.name << ": " << d.decoded.why;
        EXPECT_EQ(d.after.lost, d.before.lost) << c.name;
        EXPECT_EQ(d.decoded.bytesRead, c.svg.size()) << c.name;
        if (HeapPeak::available()) {
            // The document read, and the pixels copied back.
            EXPECT_LT(d.heap, static_cast<int64_t>(c.svg.size() * 3 + 8 * kSvgMB)) << c.name;
        }
        EXPECT_LT(d.readerCpu, 0.5) << c.name << ": the reader's own work: " << d.readerCpuSaid;
    }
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
    const auto before = drawingCounts();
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
    EXPECT_EQ(drawingCounts().drawings, before.drawings + kThreads * kEach);
    EXPECT_EQ(drawingCounts().lost, before.lost);
}

// A worker taken for a thread that then ends (a page's preload) goes on
// drawing for the others.
TEST(SvgDrawing, AWorkerOutlivesTheThreadThatTookIt) {
    std::thread preload([] { expectPlainDrawn("on a thread of its own"); });
    preload.join();
    // The process it took from those kept ready (three) is replaced
    // meanwhile, a moment after the take: waited for, so that its start is
    // not counted below.
    ASSERT_TRUE(pw::test::waitUntilDue([] { return worker::sparesReady() >= 3; }));
    const auto before = drawingCounts();
    for (int i = 0; i < 3; ++i)
        expectPlainDrawn("after the thread ended");
    const auto after = drawingCounts();
    EXPECT_EQ(after.drawings, before.drawings + 3);
    EXPECT_EQ(after.lost, before.lost);
    // Kept: none of the three started a process, nor took one kept ready.
    EXPECT_EQ(after.started, before.started) << "the same workers";
}

// A process that draws its own (a book's worker) makes the same pixels, the
// same sizes and the same refusals as the worker handed a drawing, and asks
// none.
TEST(SvgDrawing, DrawnInThisProcessTheSameAsByAWorker) {
    ASSERT_TRUE(warmSvgDrawing());
    struct Case {
        const char* name;
        std::string svg;
        ShownPicture shown;
    } cases[] = {
        {"at its own size", kPlain, {}},
        {"at a size asked for", kPlain, {90, 60}},
        {"a band", stops(50), {300, 200, 50, 120}},
        {"drawn whole", document(R"(<circle cx="0" cy="0" r="40" fill="#0a0"/>)"), {0, 0, 0, 0, true}},
        {"a drop shadow and text",
         filtered(R"(<feGaussianBlur in="SourceAlpha" stdDeviation="3"/><feOffset dx="2" dy="2"/>)"
                  R"(<feMerge><feMergeNode/><feMergeNode in="SourceGraphic"/></feMerge>)") ,
         {150, 100}},
        {"no size of its own", R"(<svg xmlns="http://www.w3.org/2000/svg"><rect width="5" height="5"/></svg>)", {}},
        {"not a document librsvg reads", "<svg xmlns=\"http://www.w3.org/2000/svg\"><rect", {}},
        {"past the size limits", R"(<svg xmlns="http://www.w3.org/2000/svg" width="40000" height="10"/>)", {}},
    };
    for (const Case& c : cases) {
        const auto there = draw(c.svg, svgLimits(), c.shown);
        SvgDecoded here;
        {
            const DrawingHere drawingHere;
            here = draw(c.svg, svgLimits(), c.shown);
        }
        EXPECT_EQ(here.after.drawings, here.before.drawings) << c.name << ": no worker asked";
        EXPECT_EQ(here.decoded.refusal, there.decoded.refusal) << c.name << ": " << here.decoded.why;
        EXPECT_EQ(here.decoded.naturalWidth, there.decoded.naturalWidth) << c.name;
        EXPECT_EQ(here.decoded.naturalHeight, there.decoded.naturalHeight) << c.name;
        EXPECT_EQ(here.decoded.pixelsDecoded, there.decoded.pixelsDecoded) << c.name;
        ASSERT_EQ(here.decoded.image.has_value(), there.decoded.image.has_value()) << c.name;
        if (!here.decoded.image)
            continue;
        ASSERT_EQ(here.decoded.image->pixelWidth(), there.decoded.image->pixelWidth()) << c.name;
        ASSERT_EQ(here.decoded.image->pixelHeight(), there.decoded.image->pixelHeight()) << c.name;
        int differing = 0;
        for (int y = 0; y < here.decoded.image->pixelHeight(); ++y)
            for (int x = 0; x < here.decoded.image->pixelWidth(); ++x)
                differing += here.decoded.image->pixelAt(x, y) == there.decoded.image->pixelAt(x, y) ? 0 : 1;
        EXPECT_EQ(differing, 0) << c.name;
    }
    // What aborts librsvg is refused before it reaches this process's drawer.
    const DrawingHere drawingHere;
    EXPECT_EQ(draw(convolution(30), svgLimits()).decoded.refusal, Refusal::SvgAbortsDrawing);
}

// The workers are taken from those kept ready, and kept drawing after
// drawing while they hold little: three hundred drawings start no process
// but the two workers' and the spares that replace them.
TEST(SvgDrawing, WorkersKeptReadyAreKeptWhileTheyHoldLittle) {
    worker::prepareWorker();
    ASSERT_TRUE(pw::test::waitUntilDue([] { return worker::sparesReady() >= 3; }))
        << "processes kept ready";
    const auto before = drawingCounts();
    for (int i = 0; i < 300; ++i) {
        const std::string svg = document("<circle cx=\"150\" cy=\"100\" r=\"" + std::to_string(10 + i % 80) +
                                         "\" fill=\"#36c\"/><text x=\"5\" y=\"20\">" + std::to_string(i) + "</text>");
        const Bytes bytes = bytesOf(svg);
        SpanSource source(bytes);
        const auto d = decodePicture(source, {150, 100}, svgLimits());
        ASSERT_TRUE(d.image) << i << ": " << d.why;
    }
    const auto after = drawingCounts();
    EXPECT_EQ(after.drawings, before.drawings + 300);
    EXPECT_EQ(after.lost, before.lost);
    EXPECT_LE(after.started, before.started + 4) << "the workers kept, not started afresh";
}
