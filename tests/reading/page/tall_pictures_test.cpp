// Pictures much taller than the page (a vertically scrolled strip, a long
// infographic): a picture of parts, each part a paragraph of one U+FFFC. Where
// it is more than twice the page's height at the page's width it shows at that
// width, a run of whole parts a page from the page's top, over as many pages as
// it needs: the bands of the pages, one after another, are the whole picture at
// the page's width, nothing left out or shown twice, and turning either way or
// jumping into it shows the same bands. A picture of parts that a page can show
// whole stays as any picture.

#include "FixedAdvanceTypesetter.h"

#include "platform/gfx/BitmapContext.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <memory>

using namespace pw;

namespace {

constexpr double kStripScale = 2;

// The canvases a reader shows pages at.
struct Canvas {
    const char* name;
    DeviceKind kind;
    gfx::Size size;
};
const Canvas kCanvases[] = {
    {"phone", DeviceKind::Phone, {320, 480}},
    {"phone turned", DeviceKind::Phone, {480, 320}},
    {"tablet", DeviceKind::Tablet, {768, 1024}},
};

struct StripPager {
    std::shared_ptr<RZConfig> cfg;
    ContentManager cm{std::make_unique<test::FixedAdvanceTypesetter>()};
    gfx::BitmapContext ctx;
    explicit StripPager(const Canvas& c) : cfg(std::make_shared<RZConfig>(c.kind)), ctx(c.size, kStripScale, true) {
        cfg->setCanvasSize(c.size);
        cm.setRzConfig(cfg);
        cm.setupConfig();
    }
    PictureFrame frame() const { return {cfg->getPageBounds().width(), cm.totalLines() * cm.lineHeight(), kStripScale}; }
    double pageHeight() const { return cm.totalLines() * cm.lineHeight(); }
};

// Stripes of 24 pixels in colours that never repeat within the picture, so a
// band of it shows which rows it is.
gfx::Image stripes(int w, int h) {
    gfx::BitmapContext pic({static_cast<double>(w), static_cast<double>(h)}, 1, true);
    for (int y = 0, k = 0; y < h; y += 24, ++k)
        pic.setFillColor(gfx::Color::fromRGB255(40 + k * 37 % 200, 30 + k * 71 % 200, 250 - k * 53 % 200)),
            pic.fillRect({0, static_cast<double>(y), static_cast<double>(w), 24});
    return pic.snapshot().withScale(1);
}

// A chapter: `before` lines of text, the picture in its parts, `after` lines.
struct StripChapter {
    std::u16string text;
    std::shared_ptr<TextMarks> marks = std::make_shared<TextMarks>();
    std::shared_ptr<std::atomic<int>> loads = std::make_shared<std::atomic<int>>(0);
    // What each load was asked (the tests here lay pages out on one thread).
    std::shared_ptr<std::vector<PictureRequest>> asked = std::make_shared<std::vector<PictureRequest>>();
    gfx::Image picture;

    // `sized`: its file states its size (else the picture is refused up front).
    StripChapter(int before, gfx::Image image, int after, bool readable = true, bool sized = true)
        : picture(std::move(image)) {
        for (int i = 0; i < before; ++i)
            text += std::u16string(14, u'前') + u'\n';
        TextPicture p;
        p.index = static_cast<int64_t>(text.size());
        p.pixelSize = sized ? picture.size() : gfx::Size{};
        p.parts = picturePartsFor(p.pixelSize);
        p.alt = u"长图";
        p.load = [img = picture, loads = loads, asked = asked, readable](const PictureRequest& r, PictureCost&) -> std::optional<gfx::Image> {
            ++*loads;
            asked->push_back(r);
            return readable ? std::optional<gfx::Image>(img) : std::nullopt;
        };
        text += pictureCharacters(p.parts) + u'\n';
        marks->pictures.push_back(std::move(p));
        for (int i = 0; i < after; ++i)
            text += std::u16string(14, u'后') + u'\n';
    }
    const TextPicture& strip() const { return marks->pictures[0]; }
    int64_t indexOfPart(int k) const { return strip().index + 2 * k; }
    // The part a page's character is, or -1.
    int partAt(int64_t index) const {
        const int64_t offset = index - strip().index;
        return offset >= 0 && offset % 2 == 0 && offset / 2 < strip().parts ? static_cast<int>(offset / 2) : -1;
    }
};

// The first and last part on a page, or {-1, -1}.
std::pair<int, int> partsOn(const StripChapter& c, const PageContent& page) {
    int first = -1, last = -1;
    for (int64_t i = page.start; i <= page.end; ++i)
        if (const int k = c.partAt(i); k >= 0) {
            if (first < 0)
                first = k;
            last = k;
        }
    return {first, last};
}

int rowOfPart(int k, int parts, int rows) {
    return static_cast<int>(std::lround(static_cast<double>(k) * rows / parts));
}

// Whether the page shows, from the top of its text area and centred across,
// the rows [from, to) of `whole` (the picture as shown, at the screen's pixels).
::testing::AssertionResult showsRows(const StripPager& p, const PageContent& page, const gfx::Image& whole, int from,
                                     int to) {
    const gfx::Rect bounds = p.cfg->getPageBounds();
    const int x0 = static_cast<int>(std::lround((bounds.x() + (bounds.width() - whole.pixelWidth() / kStripScale) / 2) * kStripScale));
    const int y0 = static_cast<int>(std::lround(p.cfg->paddings().top * kStripScale));
    for (int y = from; y < to; ++y)
        for (int x = 0; x < whole.pixelWidth(); x += 7) {
            const gfx::Pixel a = page.pageImage.pixelAt(x0 + x, y0 + y - from), b = whole.pixelAt(x, y);
            // (Rows where two stripes blend may come out a shade apart.)
            if (std::abs(a.r - b.r) > 8 || std::abs(a.g - b.g) > 8 || std::abs(a.b - b.b) > 8)
                return ::testing::AssertionFailure()
                       << "row " << y << " of the picture differs at x " << x << ": " << int(a.r) << "," << int(a.g)
                       << "," << int(a.b) << " for " << int(b.r) << "," << int(b.g) << "," << int(b.b);
        }
    // Nothing of the picture past the band.
    if (const int below = y0 + (to - from); below + 1 < page.pageImage.pixelHeight()) {
        const gfx::Pixel under = page.pageImage.pixelAt(x0 + whole.pixelWidth() / 2, below + 1);
        const gfx::Pixel next = whole.pixelAt(whole.pixelWidth() / 2, std::min(to + 1, whole.pixelHeight() - 1));
        if (to < whole.pixelHeight() && under == next)
            return ::testing::AssertionFailure() << "the rows after " << to << " show too";
    }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(TallPictures, APictureFiveTimesThePagesHeightShowsAtThePagesWidthOverPagesBothWays) {
    for (const Canvas& canvas : kCanvases) {
        SCOPED_TRACE(canvas.name);
        StripPager p(canvas);
        const PictureFrame frame = p.frame();
        // Wider than the page, and five pages high at the page's width.
        const int w = static_cast<int>(frame.width * 1.5);
        const int h = static_cast<int>(5 * p.pageHeight() * w / frame.width);
        StripChapter c(3, stripes(w, h), 30);
        const int parts = c.strip().parts;
        ASSERT_GT(parts, 1);
        PageMarks marks(c.marks);
        const PageMarks::Strip strip = marks.strip(c.strip(), frame);
        ASSERT_TRUE(strip.sliced);
        EXPECT_NEAR(strip.size.width, frame.width, 0.5 / kStripScale) << "the page's width";
        const gfx::Image whole = c.picture.scaledTo({std::round(strip.size.width * kStripScale), std::round(strip.size.height * kStripScale)});

        // Forward from the first page: the text, then the picture's bands from
        // the top of each page, in order, whole parts only, then the text.
        std::vector<std::shared_ptr<PageContent>> pages;
        std::map<int, int> bands; // first part -> last, as paged forward
        int64_t position = -1;
        int nextPart = 0, picturePages = 0;
        while (auto page = p.cm.getBackwardPageContent(c.text, position, p.ctx, &marks)) {
            ASSERT_EQ(page->start, position + 1);
            const auto [first, last] = partsOn(c, *page);
            if (first >= 0) {
                ++picturePages;
                EXPECT_EQ(first, nextPart) << "no band left out or shown twice";
                EXPECT_EQ(page->start, c.indexOfPart(first)) << "a band starts its page";
                EXPECT_TRUE(showsRows(p, *page, whole, rowOfPart(first, parts, whole.pixelHeight()),
                                      rowOfPart(last + 1, parts, whole.pixelHeight())))
                    << "parts " << first << " to " << last;
                // Every page but the picture's last is a full band, which
                // fills the page but for less than a part.
                if (last + 1 < parts) {
                    EXPECT_EQ(last - first + 1, strip.perPage);
                    EXPECT_GE((last - first + 2) * strip.size.height / parts, p.pageHeight());
                }
                bands[first] = last;
                nextPart = last + 1;
            }
            pages.push_back(page);
            position = page->end;
            ASSERT_LT(pages.size(), 200u);
        }
        EXPECT_EQ(nextPart, parts);
        EXPECT_GE(picturePages, 4);
        EXPECT_EQ(position, static_cast<int64_t>(c.text.size()) - 1);

        // Turned back from every page, the page before is the one turned from,
        // pixel for pixel.
        for (size_t i = 1; i < pages.size(); ++i) {
            auto before = p.cm.getForwardPageContent(c.text, pages[i]->start, p.ctx, &marks);
            ASSERT_TRUE(before);
            EXPECT_EQ(before->start, pages[i - 1]->start) << "the page before page " << i;
            EXPECT_EQ(before->end, pages[i - 1]->end) << "the page before page " << i;
        }
        // From the end (a jump to the last page) back to the start, the text
        // after the picture pages from the end, but the picture shows the
        // same bands.
        auto page = p.cm.getForwardPageContent(c.text, static_cast<int64_t>(c.text.size()), p.ctx, &marks);
        int bandsBack = 0;
        for (int guard = 0; page; ++guard) {
            ASSERT_LT(guard, 200);
            if (const auto [first, last] = partsOn(c, *page); first >= 0) {
                ++bandsBack;
                ASSERT_TRUE(bands.count(first)) << "a band from part " << first;
                EXPECT_EQ(last, bands[first]) << "the band from part " << first;
            }
            if (page->start == 0)
                break;
            page = p.cm.getForwardPageContent(c.text, page->start, p.ctx, &marks);
        }
        EXPECT_EQ(bandsBack, picturePages);
    }
}

TEST(TallPictures, AJumpIntoThePictureShowsFromThatPartAndTurnsOntoTheSameBands) {
    StripPager p(kCanvases[0]);
    const PictureFrame frame = p.frame();
    const int w = static_cast<int>(frame.width);
    StripChapter c(2, stripes(w, static_cast<int>(6 * p.pageHeight())), 10);
    const int parts = c.strip().parts;
    PageMarks marks(c.marks);
    const PageMarks::Strip strip = marks.strip(c.strip(), frame);
    ASSERT_TRUE(strip.sliced);
    const gfx::Image whole = c.picture.scaledTo({std::round(strip.size.width * kStripScale), std::round(strip.size.height * kStripScale)});
    // A place in the middle of a band (a jump to a percent lands on a paragraph).
    const int at = strip.perPage * 2 + strip.perPage / 2;
    auto page = p.cm.getBackwardPageContent(c.text, c.indexOfPart(at) - 1, p.ctx, &marks);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->start, c.indexOfPart(at));
    auto [first, last] = partsOn(c, *page);
    EXPECT_EQ(first, at);
    EXPECT_EQ(last, strip.perPage * 3 - 1) << "to the end of its band";
    EXPECT_TRUE(showsRows(p, *page, whole, rowOfPart(at, parts, whole.pixelHeight()),
                          rowOfPart(last + 1, parts, whole.pixelHeight())));
    // The page kept as the place reads back as the same page.
    auto again = p.cm.getBackwardPageContent(c.text, page->start - 1, p.ctx, &marks);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->end, page->end);
    // On: the next band whole. Back: the rest of the band the jump landed in.
    auto next = p.cm.getBackwardPageContent(c.text, page->end, p.ctx, &marks);
    ASSERT_TRUE(next);
    EXPECT_EQ(partsOn(c, *next), std::make_pair(strip.perPage * 3, strip.perPage * 4 - 1));
    auto before = p.cm.getForwardPageContent(c.text, page->start, p.ctx, &marks);
    ASSERT_TRUE(before);
    EXPECT_EQ(partsOn(c, *before), std::make_pair(strip.perPage * 2, at - 1));
    EXPECT_TRUE(showsRows(p, *before, whole, rowOfPart(strip.perPage * 2, parts, whole.pixelHeight()),
                          rowOfPart(at, parts, whole.pixelHeight())));
    auto earlier = p.cm.getForwardPageContent(c.text, before->start, p.ctx, &marks);
    ASSERT_TRUE(earlier);
    EXPECT_EQ(partsOn(c, *earlier), std::make_pair(strip.perPage, strip.perPage * 2 - 1));
}

TEST(TallPictures, TextAroundTheBandsKeepsItsPlaces) {
    // The picture starts a page of its own after the text before it; the text
    // after it follows its last band on that page where there is room.
    StripPager p(kCanvases[0]);
    const PictureFrame frame = p.frame();
    const int w = static_cast<int>(frame.width);
    // Four pages and a quarter high: the last band leaves most of a page.
    StripChapter c(4, stripes(w, static_cast<int>(4.25 * p.pageHeight())), 40);
    PageMarks marks(c.marks);
    auto first = p.cm.getBackwardPageContent(c.text, -1, p.ctx, &marks);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->end, c.strip().index - 1) << "the text before it alone";
    int64_t position = first->end;
    std::shared_ptr<PageContent> page;
    while ((page = p.cm.getBackwardPageContent(c.text, position, p.ctx, &marks)) && partsOn(c, *page).second + 1 < c.strip().parts)
        position = page->end;
    ASSERT_TRUE(page);
    EXPECT_GT(page->end, c.indexOfPart(c.strip().parts - 1) + 1) << "text follows the last band";
    const auto back = p.cm.getForwardPageContent(c.text, page->end + 1, p.ctx, &marks);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, page->start);
}

TEST(TallPictures, PicturesOfPartsThatAPageShowsWholeStayAsTheyAre) {
    // Twice as tall as wide and no less than the 480 pixels a strip starts
    // at, yet within twice a page's height at the page's width: shown whole,
    // shrunk to the page as any picture, its parts on one page. (The turned
    // phone's low page leaves room only for such a picture a little over 480
    // pixels high.)
    for (const Canvas& canvas : kCanvases) {
        SCOPED_TRACE(canvas.name);
        StripPager p(canvas);
        const PictureFrame frame = p.frame();
        const double h = std::max(480.0, std::floor(std::min(1.8 * p.pageHeight(), 2 * frame.width * 1.2)));
        const int w = static_cast<int>(std::ceil(h / 2.2));
        StripChapter c(1, gfx::Image::filled(w, static_cast<int>(h), {0, 160, 0, 255}), 20);
        ASSERT_GT(c.strip().parts, 1) << "a picture of parts";
        PageMarks marks(c.marks);
        EXPECT_FALSE(marks.strip(c.strip(), frame).sliced);
        const gfx::Size fitted = fittedPictureSize({static_cast<double>(w), h}, frame, false);
        std::shared_ptr<PageContent> page;
        int64_t position = -1;
        while ((page = p.cm.getBackwardPageContent(c.text, position, p.ctx, &marks)) && partsOn(c, *page).first < 0)
            position = page->end;
        ASSERT_TRUE(page);
        EXPECT_EQ(partsOn(c, *page), std::make_pair(0, c.strip().parts - 1)) << "all its parts on one page";
        int top = -1, bottom = -1, left = INT32_MAX, right = -1;
        for (int y = 0; y < page->pageImage.pixelHeight(); ++y)
            for (int x = 0; x < page->pageImage.pixelWidth(); ++x)
                if (page->pageImage.pixelAt(x, y) == gfx::Pixel{0, 160, 0, 255}) {
                    top = top < 0 ? y : top, bottom = y;
                    left = std::min(left, x), right = std::max(right, x);
                }
        EXPECT_NEAR((bottom - top + 1) / kStripScale, fitted.height, 0.51);
        EXPECT_NEAR((right - left + 1) / kStripScale, fitted.width, 0.51);
    }
}

TEST(TallPictures, EachBandIsMadeOnceAndOnlyAFewPagesOfThemAreKept) {
    StripPager p(kCanvases[2]);
    const PictureFrame frame = p.frame();
    const int w = static_cast<int>(frame.width);
    StripChapter c(0, stripes(w, static_cast<int>(std::min(12 * p.pageHeight(), 16000.0))), 0);
    PageMarks marks(c.marks);
    int pages = 0;
    int64_t position = -1;
    size_t most = 0;
    while (auto page = p.cm.getBackwardPageContent(c.text, position, p.ctx, &marks)) {
        // The page before laid out again, as a preload does.
        if (page->start > 0)
            p.cm.getForwardPageContent(c.text, page->start, p.ctx, &marks);
        most = std::max(most, marks.keptBytes());
        position = page->end;
        ++pages;
    }
    EXPECT_GE(pages, 12);
    // Three text areas' worth: the page shown and its neighbours.
    EXPECT_LE(most, static_cast<size_t>(3 * frame.width * frame.height * kStripScale * kStripScale * 4));
    // A page's band is decoded for it once (and the picture once for its
    // size), not again for its neighbour's layouts.
    EXPECT_LE(c.loads->load(), pages + 1);
}

TEST(TallPictures, EachPageAsksForItsBandsRowsOnly) {
    for (const Canvas& canvas : kCanvases) {
        SCOPED_TRACE(canvas.name);
        StripPager p(canvas);
        const PictureFrame frame = p.frame();
        const int w = static_cast<int>(frame.width * 1.5);
        StripChapter c(2, stripes(w, static_cast<int>(6 * p.pageHeight() * w / frame.width)), 5);
        const int parts = c.strip().parts;
        PageMarks marks(c.marks);
        const PageMarks::Strip strip = marks.strip(c.strip(), frame);
        ASSERT_TRUE(strip.sliced);
        // The whole picture as shown, in pixels: never asked for whole.
        const int width = static_cast<int>(std::lround(strip.size.width * kStripScale));
        const int height = static_cast<int>(std::lround(strip.size.height * kStripScale));
        int64_t position = -1;
        int rowsAsked = 0, bandPages = 0;
        for (size_t before = 0;; before = c.asked->size()) {
            auto page = p.cm.getBackwardPageContent(c.text, position, p.ctx, &marks);
            if (!page)
                break;
            position = page->end;
            const auto [first, last] = partsOn(c, *page);
            if (first < 0) {
                EXPECT_EQ(c.asked->size(), before) << "a page of text asks for nothing";
                continue;
            }
            ++bandPages;
            EXPECT_EQ(c.asked->size(), before + 1) << "parts " << first << " to " << last << ": one band asked";
            // Laid out once more, as its neighbour's preload does: nothing
            // more is asked.
            p.cm.getForwardPageContent(c.text, page->end + 1, p.ctx, &marks);
            EXPECT_EQ(c.asked->size(), before + 1) << "parts " << first << " to " << last << ", again";
            ASSERT_LT(bandPages, 100);
        }
        // Every band asked for once, as a band: its rows of the whole at the
        // width shown, together the whole picture and no row twice.
        ASSERT_EQ(static_cast<int>(c.asked->size()), bandPages);
        int nextRow = 0;
        for (const PictureRequest& r : *c.asked) {
            EXPECT_EQ(r.width, width);
            EXPECT_EQ(r.height, height);
            EXPECT_EQ(r.fromRow, nextRow);
            EXPECT_LT(r.toRow - r.fromRow, height / 2) << "a band, not the picture";
            EXPECT_LE((r.toRow - r.fromRow) / kStripScale, p.pageHeight());
            rowsAsked += r.toRow - r.fromRow;
            nextRow = r.toRow;
        }
        EXPECT_EQ(rowsAsked, height);
        EXPECT_GE(bandPages, 5);
        EXPECT_GT(parts, bandPages);
    }
}

TEST(TallPictures, ATallPictureOfNoKnownSizeShowsItsAltTextOnce) {
    StripPager p(kCanvases[0]);
    StripChapter c(2, stripes(300, 3000), 5, true, false);
    PageMarks marks(c.marks);
    std::u16string read;
    int64_t position = -1;
    int pages = 0;
    while (auto page = p.cm.getBackwardPageContent(c.text, position, p.ctx, &marks)) {
        read += page->pageText;
        position = page->end;
        ASSERT_LT(++pages, 20);
    }
    EXPECT_TRUE(read == c.text) << "every character read once";
    EXPECT_LE(pages, 2) << "it takes the alt text's line, not pages";
    EXPECT_EQ(c.loads->load(), 0) << "never decoded";
}

TEST(TallPictures, ATallPictureThatWillNotDecodeKeepsItsPagesWithItsAltText) {
    // Its file states its size, so its room over pages stands before any
    // pixel is read; the pixels fail, and the alt text shows in the room.
    StripPager p(kCanvases[0]);
    StripChapter c(2, stripes(300, 3000), 5, false);
    PageMarks marks(c.marks);
    ASSERT_TRUE(marks.strip(c.strip(), p.frame()).sliced);
    std::u16string read;
    int64_t position = -1;
    int pages = 0, bandPages = 0;
    while (auto page = p.cm.getBackwardPageContent(c.text, position, p.ctx, &marks)) {
        read += page->pageText;
        position = page->end;
        ASSERT_LT(++pages, 40);
        const auto [first, last] = partsOn(c, *page);
        if (first < 0)
            continue;
        ++bandPages;
        // The alt text's ink in the band's room, and none of the stripes.
        const gfx::Color ink = *p.cfg->fontColor();
        int inked = 0, striped = 0;
        const gfx::Image& img = page->pageImage;
        for (int y = 0; y < img.pixelHeight(); y += 2)
            for (int x = 0; x < img.pixelWidth(); x += 2) {
                const gfx::Pixel px = img.pixelAt(x, y);
                inked += std::abs(px.r - ink.r() * 255) < 3 && std::abs(px.g - ink.g() * 255) < 3 &&
                         std::abs(px.b - ink.b() * 255) < 3;
                striped += px == c.picture.pixelAt(0, 0);
            }
        EXPECT_GT(inked, 0) << "parts " << first << " to " << last;
        EXPECT_EQ(striped, 0);
    }
    EXPECT_TRUE(read == c.text) << "every character read once";
    EXPECT_GE(bandPages, 4) << "the picture's room over its pages";
    EXPECT_EQ(c.loads->load(), 1) << "tried once, not again for every band";
}

TEST(TallPictures, PartsFollowThePicturesShape) {
    const struct {
        gfx::Size pixels;
        int parts;
    } cases[] = {
        {{600, 900}, 1},    // an illustration
        {{100, 400}, 1},    // tall, but short enough for any page
        {{200, 480}, 39},   // the least strip: 16 parts a width
        {{600, 3000}, 80},  //
        {{20, 16000}, 1024}, // never more parts than that
        {{0, 5000}, 1},     // no size known
    };
    for (const auto& c : cases)
        EXPECT_EQ(picturePartsFor(c.pixels), c.parts) << c.pixels.width << "x" << c.pixels.height;
    EXPECT_EQ(pictureCharacters(3), u"\uFFFC\n\uFFFC\n\uFFFC");
    // Every part is found with its number; the characters between are none.
    TextMarks marks;
    TextPicture p;
    p.index = 5;
    p.parts = 3;
    marks.pictures.push_back(p);
    PageMarks pageMarks(std::make_shared<TextMarks>(marks));
    for (int64_t i = 0; i < 12; ++i) {
        int part = -1;
        const TextPicture* found = pageMarks.pictureAt(i, &part);
        EXPECT_EQ(found != nullptr, i == 5 || i == 7 || i == 9) << i;
        if (found) {
            EXPECT_EQ(part, (i - 5) / 2);
        }
    }
    EXPECT_TRUE(pageMarks.hasPicturesIn(7, 7));
    EXPECT_TRUE(pageMarks.hasPicturesIn(9, 20));
    EXPECT_FALSE(pageMarks.hasPicturesIn(10, 20));
    EXPECT_FALSE(pageMarks.hasPicturesIn(0, 4));
}
