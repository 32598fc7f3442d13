// What a page's pictures may spend in CPU time: sixty costly drawings on
// one page cost the page a few seconds, not sixty drawings' worth; past the
// page's budget the rest show their alt text; each decode is allowed what
// the page has left; and laying the page out again pays for none of them
// again.

#include "reading/page/PageMarks.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace pw;

namespace {

// Sixty drawings, each of a file of its own, each costing `seconds` of CPU
// time as the worker that draws them would say.
struct CostlyPage {
    std::shared_ptr<TextMarks> marks = std::make_shared<TextMarks>();
    std::mutex mutex;
    int loads = 0;
    std::vector<double> allowed;

    explicit CostlyPage(double seconds, int count = 60) {
        for (int k = 0; k < count; ++k) {
            TextPicture p;
            p.index = 2 * k;
            p.pixelSize = {20, 8};
            p.bytes = 1000;
            p.drawing = true;
            p.fileId = static_cast<uint64_t>(k) + 1;
            p.alt = u"图";
            p.load = [this, seconds](const PictureRequest& r, PictureCost& cost) -> std::optional<gfx::Image> {
                std::lock_guard lock(mutex);
                ++loads;
                allowed.push_back(cost.cpuSeconds);
                // A drawing that needs more than it is allowed is ended at
                // that, and has taken all it was allowed.
                cost.spent = std::min(seconds, cost.cpuSeconds);
                if (seconds > cost.cpuSeconds)
                    return std::nullopt;
                return gfx::Image::filled(r.width, r.toRow - r.fromRow, {200, 0, 0, 255});
            };
            marks->pictures.push_back(std::move(p));
        }
    }
};

const PictureFrame kFrame{300, 400, 2};

} // namespace

TEST(PictureCpuBudget, APageOfSixtyCostlyDrawingsSpendsAFewSecondsAndShowsTheRestAsAltText) {
    struct Case {
        double each;   // CPU seconds a drawing takes
        int mostShown; // of the sixty
    };
    // Half a second each: sixteen fit in eight seconds, and the page shows
    // at most twenty; two seconds each: four; ten seconds each (each ended
    // at its own bound): none.
    for (const Case& c : {Case{0.5, 20}, Case{2.0, 4}, Case{10.0, 0}}) {
        SCOPED_TRACE(c.each);
        CostlyPage page(c.each);
        PageMarks marks(page.marks);
        PageDecodes decodes(true);
        int shown = 0;
        for (const TextPicture& picture : page.marks->pictures)
            shown += !marks.pixels(picture, kFrame, 0, 0, decodes).image.isNull();
        EXPECT_LE(shown, c.mostShown);
        EXPECT_LE(decodes.spend().cpuSpent(), 10.0) << "a page's pictures cost a few seconds";
        for (const double a : page.allowed)
            EXPECT_LE(a, 5.0) << "no drawing is allowed more than a few seconds";
        // Laid out again (turned back to): nothing is drawn again.
        const int loads = page.loads;
        PageDecodes again(true);
        int shownAgain = 0;
        for (const TextPicture& picture : page.marks->pictures)
            shownAgain += !marks.pixels(picture, kFrame, 0, 0, again).image.isNull();
        EXPECT_EQ(page.loads, loads) << "turning back pays for the drawings again";
        EXPECT_EQ(shownAgain, shown);
    }
}

TEST(PictureCpuBudget, ThePicturesAWorkerDecodesForAPageShareItsBudget) {
    CostlyPage page(1.0);
    PageMarks marks(page.marks);
    PageDecodes layout(false); // the main thread's: it names what it lacks
    for (const TextPicture& picture : page.marks->pictures)
        marks.pixels(picture, kFrame, 0, 0, layout);
    ASSERT_FALSE(layout.wanted().empty());
    PictureSpend spend;
    int decoded = 0;
    for (const PictureWant& want : layout.wanted())
        decoded += marks.decodeWanted(want, 1, &spend);
    EXPECT_LE(decoded, 10);
    EXPECT_LE(spend.cpuSpent(), 10.0);
}

// A page waits for its pictures a minute or two at most, however they
// stall: a decode that waits without working is given up with the rest.
TEST(PictureCpuBudget, APageWaitsForItsPicturesAMinuteOrTwoAtMost) {
    const PictureSpend spend;
    EXPECT_GT(spend.secondsLeft(), 1.0);
    EXPECT_LE(spend.secondsLeft(), 120.0);
    EXPECT_GT(spend.cpuLeft(), 1.0);
    EXPECT_LE(spend.cpuLeft(), 10.0) << "CPU seconds for a page's pictures";
}
