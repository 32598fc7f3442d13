// The crafted books' drawings (CraftedDrawings.h) through the pictures'
// path a book's pictures take, with the book's limits: style sheets naming
// one gradient many times are drawn, the reader's own look at them costing
// next to nothing; a drawing that runs on is stopped at the book's CPU
// seconds in the worker that draws it, and the reader pays none of it.

#include "platform/gfx/Picture.h"
#include "reading/ReadingLimits.h"
#include "reading/worker/OutsidePictureWorkers.h"
#include "support/CraftedDrawings.h"
#include "support/HeapPeak.h"
#include "support/ReaderCpu.h"

#include <gtest/gtest.h>

using namespace pw;
using pw::test::HeapPeak;

namespace {

// What the reader may spend of its own on a drawing it hands over, CPU s.
constexpr double kReaderCpu = 0.5;

struct Made {
    gfx::Decoded decoded;
    int64_t heap = 0;
    double readerCpu = 0;
    std::string readerCpuSaid;
    worker::OutsideCounts before, after;
};

Made make(const test::CraftedDrawing& d) {
    Made m;
    gfx::SpanSource source({reinterpret_cast<const uint8_t*>(d.svg.data()), d.svg.size()});
    m.before = worker::outsideCounts();
    const test::ReaderCpu cpu;
    HeapPeak peak;
    m.decoded = gfx::decodePicture(source, {d.width, d.height}, limits::bookPictureLimits());
    m.heap = peak.bytes();
    m.readerCpu = cpu.seconds();
    m.readerCpuSaid = cpu.said(m.readerCpu);
    m.after = worker::outsideCounts();
    return m;
}

} // namespace

TEST(CraftedDrawings, StyleSheetsNamingOneGradientManyTimesAreDrawnAndCostTheReaderLittle) {
    const auto drawings = test::gradientNamedManyTimes();
    ASSERT_GE(drawings.size(), 4u);
    EXPECT_GT(drawings.front().svg.size(), 1400000u);
    for (const auto& d : drawings) {
        const Made m = test::madeWithinReaderCpu(kReaderCpu, [&] { return make(d); });
        ASSERT_TRUE(m.decoded.image) << d.name << ": " << m.decoded.why;
        EXPECT_EQ(m.decoded.image->pixelWidth(), d.width) << d.name;
        EXPECT_EQ(m.after.lost, m.before.lost) << d.name;
        // The document read and handed over, the pixels copied back.
        if (HeapPeak::available()) {
            EXPECT_LT(m.heap, static_cast<int64_t>(3 * d.svg.size() + (8 << 20))) << d.name;
        }
        EXPECT_LT(m.readerCpu, kReaderCpu) << d.name << ": the reader's own work: " << m.readerCpuSaid;
    }
}

TEST(CraftedDrawings, ACostlyDrawingStopsAtTheBooksCpuSecondsAndTheReaderPaysNothing) {
    const auto drawings = test::costlyDrawings(2);
    ASSERT_EQ(drawings.size(), 2u);
    // Workers lost in each, at least and at most: turbulence of a million
    // octaves runs until its worker is stopped at its CPU seconds; uses
    // nested ten deep reach librsvg's own count of references at about two
    // CPU seconds, as near the limit as makes either stop them, so their
    // worker answers or is lost.
    const struct {
        uint64_t leastLost, mostLost;
    } expected[] = {{1, 1}, {0, 1}};
    for (size_t i = 0; i < drawings.size(); ++i) {
        const auto& d = drawings[i];
        const Made m = test::madeWithinReaderCpu(kReaderCpu, [&] { return make(d); });
        EXPECT_FALSE(m.decoded.image) << d.name;
        EXPECT_EQ(m.decoded.refusal, gfx::Refusal::DrawingFailed) << d.name << ": " << m.decoded.why;
        EXPECT_GE(m.after.lost, m.before.lost + expected[i].leastLost) << d.name << ": " << m.decoded.why;
        EXPECT_LE(m.after.lost, m.before.lost + expected[i].mostLost) << d.name << ": " << m.decoded.why;
        EXPECT_EQ(m.after.decodes, m.before.decodes + 1) << d.name;
        EXPECT_LT(m.readerCpu, kReaderCpu) << d.name << ": the reader's own work: " << m.readerCpuSaid;
    }
}
