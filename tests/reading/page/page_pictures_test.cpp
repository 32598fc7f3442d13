// Pictures on pages: each a paragraph of one U+FFFC, shown whole in as many
// line slots as its height needs, beside text where it fits, on the next page
// where it does not, a whole-page picture on a page alone, an unreadable one
// as its alt text; and every character read back once, both ways.

#include "FixedAdvanceTypesetter.h"

#include "platform/gfx/BitmapContext.h"
#include "reading/page/ContentManager.h"
#include "reading/page/PageMarks.h"
#include "reading/page/PangoPageTypesetter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <cmath>
#include <optional>

using namespace pw;

namespace {

constexpr gfx::Size kPictureCanvas{320, 480};
constexpr double kPictureScale = 2;
constexpr gfx::Pixel kRed{255, 0, 0, 255}, kBlue{0, 0, 255, 255}, kGreen{0, 160, 0, 255};

std::shared_ptr<RZConfig> picturePhoneConfig() {
    auto cfg = std::make_shared<RZConfig>(DeviceKind::Phone);
    cfg->setCanvasSize(kPictureCanvas);
    return cfg;
}

// A chapter made of paragraphs of text (one line each on the fixed-advance
// breaker: 14 characters and a line break) and pictures, built in order.
class Chapter {
public:
    Chapter& lines(int n, char16_t c = u'文') {
        for (int i = 0; i < n; ++i)
            m_text += std::u16string(14, c) + u'\n';
        return *this;
    }
    Chapter& picture(int w, int h, gfx::Pixel colour, bool wholePage = false) {
        TextPicture p;
        p.index = static_cast<int64_t>(m_text.size());
        p.pixelSize = {static_cast<double>(w), static_cast<double>(h)};
        auto loads = m_loads;
        p.load = [w, h, colour, loads](const PictureRequest&, PictureCost&) -> std::optional<gfx::Image> {
            ++*loads;
            return gfx::Image::filled(w, h, colour);
        };
        p.wholePage = wholePage;
        m_marks->pictures.push_back(std::move(p));
        m_text += u"\uFFFC\n";
        return *this;
    }
    Chapter& unreadable(std::u16string alt) {
        TextPicture p;
        p.index = static_cast<int64_t>(m_text.size());
        p.load = [](const PictureRequest&, PictureCost&) { return std::optional<gfx::Image>(); };
        p.alt = std::move(alt);
        m_marks->pictures.push_back(std::move(p));
        m_text += u"\uFFFC\n";
        return *this;
    }
    const std::u16string& text() const { return m_text; }
    std::shared_ptr<const TextMarks> marks() const { return m_marks; }
    int loads() const { return *m_loads; }

private:
    std::u16string m_text;
    std::shared_ptr<TextMarks> m_marks = std::make_shared<TextMarks>();
    std::shared_ptr<std::atomic<int>> m_loads = std::make_shared<std::atomic<int>>(0);
};

struct Layout {
    std::shared_ptr<RZConfig> cfg = picturePhoneConfig();
    ContentManager cm;
    gfx::BitmapContext ctx;
    // The fixed-advance breaker unless Pango's lines are asked for.
    explicit Layout(bool pango = false, double scale = kPictureScale)
        : cm(pango ? std::unique_ptr<PageTypesetter>(std::make_unique<PangoPageTypesetter>())
                   : std::make_unique<test::FixedAdvanceTypesetter>()),
          ctx(kPictureCanvas, scale, true) {
        cm.setRzConfig(cfg);
        cm.setupConfig();
    }
    double pitch() const { return cm.lineHeight(); }
    // Where a picture h points high stands in `slots` slots from `slot`: in
    // the middle of the band between the descenders of the line above and the
    // tops of the glyphs below, and within its slots.
    double pictureTop(int slot, int slots, double h) const {
        const gfx::Font& font = *cm.attributedStringSetting().font;
        const double slotsTop = top() + slot * pitch();
        const double band = (slots + 1) * pitch() - font.ascent() - font.descent();
        return std::clamp(slotsTop + font.descent() + (band - h) / 2, slotsTop, slotsTop + slots * pitch() - h);
    }
    int lines() const { return cm.totalLines(); }
    double top() const { return cfg->paddings().top; }
    gfx::Rect bounds() const { return cfg->getPageBounds(); }
};

// The bounding box, in points, of the pixels of one colour.
std::optional<gfx::Rect> boxOf(const gfx::Image& img, gfx::Pixel colour) {
    int minX = INT32_MAX, minY = INT32_MAX, maxX = -1, maxY = -1;
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x)
            if (img.pixelAt(x, y) == colour) {
                minX = std::min(minX, x), minY = std::min(minY, y);
                maxX = std::max(maxX, x), maxY = std::max(maxY, y);
            }
    if (maxX < 0)
        return std::nullopt;
    const double s = img.scale();
    return gfx::Rect{minX / s, minY / s, (maxX - minX + 1) / s, (maxY - minY + 1) / s};
}

// Ink of the text colour on line slot k (the band above its baseline).
bool inkOnSlot(const Layout& l, const gfx::Image& img, int k) {
    const gfx::Color ink = *l.cfg->fontColor();
    const gfx::Pixel p{static_cast<uint8_t>(ink.r() * 255 + 0.5), static_cast<uint8_t>(ink.g() * 255 + 0.5),
                       static_cast<uint8_t>(ink.b() * 255 + 0.5), 255};
    const double baseline = l.top() + (k + 1) * l.pitch();
    // The first character's box stands on the baseline, 14 points high.
    return img.pixelAt(static_cast<int>((l.bounds().x() + 5) * kPictureScale), static_cast<int>((baseline - 5) * kPictureScale)) ==
           p;
}

void expectRect(const std::optional<gfx::Rect>& got, const gfx::Rect& want, const char* what) {
    ASSERT_TRUE(got) << what << ": not drawn";
    EXPECT_NEAR(got->x(), want.x(), 0.51) << what;
    EXPECT_NEAR(got->y(), want.y(), 0.51) << what;
    EXPECT_NEAR(got->width(), want.width(), 0.51) << what;
    EXPECT_NEAR(got->height(), want.height(), 0.51) << what;
}

} // namespace

TEST(PagePictures, APictureThatFitsStandsBesideTheTextInTheSlotsItNeeds) {
    Layout l;
    ASSERT_GE(l.lines(), 9);
    // 2.5 pitches high: three slots, after two lines of text; a line follows.
    const double h = std::floor(2.5 * l.pitch());
    Chapter c;
    c.lines(2).picture(120, static_cast<int>(h), kRed).lines(40, u'后');
    PageMarks marks(c.marks());
    auto page = l.cm.getBackwardPageContent(c.text(), -1, l.ctx, &marks);
    ASSERT_TRUE(page);
    // Two lines, the picture, then lines to the page's end.
    EXPECT_EQ(page->start, 0);
    EXPECT_EQ(page->end, 2 * 15 + 2 + 15 * (l.lines() - 5) - 1);
    expectRect(boxOf(page->pageImage, kRed),
               {l.bounds().x() + (l.bounds().width() - 120) / 2, l.pictureTop(2, 3, h), 120, h},
               "centred between the lines around it, in its three slots");
    EXPECT_TRUE(inkOnSlot(l, page->pageImage, 1));
    EXPECT_TRUE(inkOnSlot(l, page->pageImage, 5)) << "the text goes on right below the picture's slots";
    EXPECT_EQ(page->pageText.substr(30, 2), u"\uFFFC\n");
}

TEST(PagePictures, APictureThatDoesNotFitStartsTheNextPage) {
    Layout l;
    // Five slots high, after a page less three lines of text.
    const double h = 4.5 * l.pitch();
    Chapter c;
    c.lines(l.lines() - 3).picture(200, static_cast<int>(h), kBlue).lines(30);
    PageMarks marks(c.marks());
    auto first = l.cm.getBackwardPageContent(c.text(), -1, l.ctx, &marks);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->end, marks.marks().pictures[0].index - 1) << "the page ends before the picture";
    EXPECT_FALSE(boxOf(first->pageImage, kBlue));
    EXPECT_FALSE(inkOnSlot(l, first->pageImage, l.lines() - 1)) << "the rest of the page is left empty";
    auto next = l.cm.getBackwardPageContent(c.text(), first->end, l.ctx, &marks);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->start, marks.marks().pictures[0].index);
    const auto box = boxOf(next->pageImage, kBlue);
    ASSERT_TRUE(box);
    EXPECT_NEAR(box->y(), l.pictureTop(0, 5, std::floor(h)), 0.51) << "at the top of the next page";
    EXPECT_TRUE(inkOnSlot(l, next->pageImage, 5));
    // Backward from the picture the same page ends before it.
    auto before = l.cm.getForwardPageContent(c.text(), next->start, l.ctx, &marks);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->end, next->start - 1);
}

TEST(PagePictures, SizesFollowThePageAndNeverEnlargeAPicture) {
    Layout l;
    const double width = l.bounds().width(), height = l.lines() * l.pitch();
    struct Case {
        const char* name;
        int w, h;
        bool wholePage;
        gfx::Size shown;
    } cases[] = {
        {"small: its own size", 40, 30, false, {40, 30}},
        {"a dot keeps a pixel", 1, 1, false, {1, 1}},
        {"wider than the page: the page's width", 1200, 600, false, {width, width / 2}},
        {"taller than the page: a page's height", 100, 5000, false, {std::round(100 * height / 5000 * kPictureScale) / kPictureScale, height}},
        {"whole page, small: twice its size", 60, 50, true, {120, 100}},
        {"whole page, large: fills the text area", 3000, 1500, true, {width, width / 2}},
    };
    for (const auto& t : cases) {
        Chapter c;
        c.lines(1).picture(t.w, t.h, kGreen, t.wholePage).lines(60);
        PageMarks marks(c.marks());
        // The picture's own page: the first when it fits there, else the next.
        auto page = l.cm.getBackwardPageContent(c.text(), -1, l.ctx, &marks);
        ASSERT_TRUE(page) << t.name;
        if (!boxOf(page->pageImage, kGreen))
            page = l.cm.getBackwardPageContent(c.text(), page->end, l.ctx, &marks);
        ASSERT_TRUE(page) << t.name;
        const auto box = boxOf(page->pageImage, kGreen);
        ASSERT_TRUE(box) << t.name;
        EXPECT_NEAR(box->width(), t.shown.width, 0.51) << t.name;
        EXPECT_NEAR(box->height(), t.shown.height, 0.51) << t.name;
        EXPECT_NEAR(box->midX(), l.bounds().midX(), 0.51) << t.name << ": centred across";
        EXPECT_GE(box->minY(), l.top()) << t.name;
        EXPECT_LE(box->maxY(), l.top() + height + 0.01) << t.name;
    }
}

TEST(PagePictures, AWholePagePictureStandsOnAPageOfItsOwn) {
    Layout l;
    Chapter c;
    c.lines(3).picture(600, 400, kRed, true).lines(3);
    PageMarks marks(c.marks());
    const int64_t at = marks.marks().pictures[0].index;
    auto first = l.cm.getBackwardPageContent(c.text(), -1, l.ctx, &marks);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->end, at - 1);
    auto picture = l.cm.getBackwardPageContent(c.text(), first->end, l.ctx, &marks);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->start, at);
    EXPECT_EQ(picture->end, at + 1) << "nothing else on its page";
    const double height = l.lines() * l.pitch(), w = l.bounds().width(), h = std::round(w * 400 / 600 * kPictureScale) / kPictureScale;
    expectRect(boxOf(picture->pageImage, kRed), {l.bounds().x(), l.top() + (height - h) / 2, w, h},
               "centred in the text area");
    // Backward the same: the page before the text after it is the picture alone.
    auto back = l.cm.getForwardPageContent(c.text(), at + 2, l.ctx, &marks);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->start, at);
    EXPECT_EQ(back->end, at + 1);
}

TEST(PagePictures, AnUnreadablePictureShowsItsAltText) {
    Layout l;
    Chapter c;
    // 17 characters of alt text: two lines of it in italic.
    c.lines(2).unreadable(u"第一幅图：大观园全景，清人所绘之作").lines(20, u'后');
    PageMarks marks(c.marks());
    auto page = l.cm.getBackwardPageContent(c.text(), -1, l.ctx, &marks);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageText.substr(30, 2), u"\uFFFC\n") << "the page text keeps the picture's character";
    // The alt text's two lines on slots 2 and 3, italic (leaning a point right
    // on the fixed breaker), and the text on from slot 4.
    EXPECT_TRUE(inkOnSlot(l, page->pageImage, 2) || inkOnSlot(l, page->pageImage, 3));
    const gfx::Color ink = *l.cfg->fontColor();
    const gfx::Pixel p{static_cast<uint8_t>(ink.r() * 255 + 0.5), static_cast<uint8_t>(ink.g() * 255 + 0.5),
                       static_cast<uint8_t>(ink.b() * 255 + 0.5), 255};
    for (int slot : {2, 3}) {
        const double baseline = l.top() + (slot + 1) * l.pitch();
        const int y = static_cast<int>((baseline - 5) * kPictureScale);
        // An upright box starts a point into its advance, a leaning one two.
        EXPECT_FALSE(page->pageImage.pixelAt(static_cast<int>((l.bounds().x() + 1.25) * kPictureScale), y) == p) << slot;
        EXPECT_EQ(page->pageImage.pixelAt(static_cast<int>((l.bounds().x() + 2.25) * kPictureScale), y), p) << slot;
    }
    EXPECT_TRUE(inkOnSlot(l, page->pageImage, 4));
    // Empty alt text: one blank line in its place.
    Chapter quiet;
    quiet.lines(2).unreadable(u"").lines(20);
    PageMarks quietMarks(quiet.marks());
    auto q = l.cm.getBackwardPageContent(quiet.text(), -1, l.ctx, &quietMarks);
    ASSERT_TRUE(q);
    EXPECT_FALSE(inkOnSlot(l, q->pageImage, 2));
    EXPECT_TRUE(inkOnSlot(l, q->pageImage, 3));
}

namespace {

// A chapter of text, pictures of every kind and size, a whole-page one and an
// unreadable one, in an order that makes pages end early.
Chapter mixedChapter(int rounds) {
    Chapter c;
    for (int r = 0; r < rounds; ++r) {
        c.lines(3 + r % 5)
            .picture(150, 40 + 37 * (r % 9), kRed)
            .lines(r % 3)
            .picture(300, 390, kBlue)
            .picture(30, 20, kGreen)
            .lines(7 + r % 4);
        if (r % 4 == 1)
            c.unreadable(u"一幅读不出的图");
        if (r % 5 == 2)
            c.picture(500, 700, kGreen, true);
        c.lines(2);
    }
    return c;
}

} // namespace

class PictureWalk : public ::testing::TestWithParam<bool> {};

TEST_P(PictureWalk, EveryCharacterIsReadBackOnceForwardAndBackward) {
    Layout l(GetParam(), 1);
    const Chapter c = mixedChapter(12);
    const std::u16string& text = c.text();
    PageMarks marks(c.marks());
    std::u16string forward;
    std::vector<std::shared_ptr<PageContent>> pages;
    int64_t position = -1;
    while (auto page = l.cm.getBackwardPageContent(text, position, l.ctx, &marks)) {
        ASSERT_EQ(page->start, position + 1);
        ASSERT_EQ(page->pageText, text.substr(page->start, page->end - page->start + 1));
        forward += page->pageText;
        pages.push_back(page);
        position = page->end;
        ASSERT_LT(pages.size(), 1000u);
    }
    EXPECT_TRUE(forward == text);

    std::u16string backward;
    auto page = l.cm.getForwardPageContent(text, static_cast<int64_t>(text.size()), l.ctx, &marks);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->end, static_cast<int64_t>(text.size()) - 1);
    for (int guard = 0; page; ++guard) {
        ASSERT_LT(guard, 1000);
        ASSERT_EQ(page->pageText, text.substr(page->start, page->end - page->start + 1));
        backward.insert(0, page->pageText);
        if (page->start == 0)
            break;
        auto before = l.cm.getForwardPageContent(text, page->start, l.ctx, &marks);
        ASSERT_TRUE(before);
        ASSERT_EQ(before->end, page->start - 1) << "no character lost or doubled between pages";
        // Laid out forward from its start, a page found backward holds at least
        // what it held: the two directions break the lines alike.
        auto again = l.cm.getBackwardPageContent(text, before->start - 1, l.ctx, &marks);
        ASSERT_TRUE(again);
        EXPECT_GE(again->end, before->end);
        page = before;
    }
    EXPECT_TRUE(backward == text);
}

INSTANTIATE_TEST_SUITE_P(Typesetters, PictureWalk, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Pango" : "FixedAdvance"; });

TEST(PagePictures, DecodedPicturesAreKeptForAFewPagesOnly) {
    Layout l;
    // Forty pictures, most of a page each.
    Chapter c;
    for (int i = 0; i < 40; ++i)
        c.lines(2).picture(300, 380, i % 2 ? kRed : kBlue).lines(1);
    PageMarks marks(c.marks());
    const PictureFrame frame{l.bounds().width(), l.lines() * l.pitch(), kPictureScale};
    // Three text areas' worth of pixels: the page shown and its neighbours.
    const auto budget = static_cast<size_t>(3 * frame.width * frame.height * kPictureScale * kPictureScale * 4);
    int64_t position = -1;
    int pages = 0;
    size_t most = 0;
    while (auto page = l.cm.getBackwardPageContent(c.text(), position, l.ctx, &marks)) {
        // A page and its neighbour laid out again, as the preload does.
        l.cm.getForwardPageContent(c.text(), page->start, l.ctx, &marks);
        most = std::max(most, marks.keptBytes());
        position = page->end;
        ++pages;
    }
    EXPECT_GE(pages, 40);
    EXPECT_LE(most, budget);
    EXPECT_LE(marks.keptPictures(), 3u);
    // Each picture was decoded about once on the way, not once per layout.
    EXPECT_LE(c.loads(), 40 * 2);
    EXPECT_GE(c.loads(), 40);
}

TEST(PagePictures, TextWithoutPicturesOnThePageIsDrawnAsPlainText) {
    // Pages of a marked text whose pictures are elsewhere, pixel for pixel the
    // pages of the same text without marks.
    Layout l;
    Chapter c;
    c.lines(40, u'前').picture(100, 100, kRed).lines(5);
    PageMarks marks(c.marks());
    int64_t position = -1;
    for (int i = 0; i < 3; ++i) {
        auto plain = l.cm.getBackwardPageContent(c.text(), position, l.ctx);
        const gfx::Image plainImage = plain->pageImage;
        auto marked = l.cm.getBackwardPageContent(c.text(), position, l.ctx, &marks);
        ASSERT_TRUE(plain && marked);
        EXPECT_EQ(marked->start, plain->start);
        EXPECT_EQ(marked->end, plain->end);
        int differing = 0;
        for (int y = 0; y < plainImage.pixelHeight(); ++y)
            for (int x = 0; x < plainImage.pixelWidth(); ++x)
                differing += !(plainImage.pixelAt(x, y) == marked->pageImage.pixelAt(x, y));
        EXPECT_EQ(differing, 0) << i;
        position = plain->end;
    }
    EXPECT_EQ(c.loads(), 0) << "a picture off the page is never decoded";
}

namespace {

// A picture a book might carry: a sky over a hill with a sun, as JPEG bytes.
std::vector<uint8_t> landscapeJpeg(int w, int h) {
    gfx::BitmapContext pic({static_cast<double>(w), static_cast<double>(h)}, 1, true);
    pic.drawLinearGradient({{0, gfx::Color::fromRGB255(120, 170, 230)}, {1, gfx::Color::fromRGB255(230, 240, 250)}},
                           {0, 0}, {0, static_cast<double>(h)});
    pic.setFillColor(gfx::Color::fromRGB255(240, 190, 40));
    pic.fillEllipse({w * 0.65, h * 0.15, w * 0.2, w * 0.2});
    pic.setFillColor(gfx::Color::fromRGB255(60, 130, 60));
    pic.fillEllipse({-w * 0.2, h * 0.6, w * 1.4, h * 0.9});
    return *pic.snapshot().encodeJPEG(0.9);
}

const char* kSvgSeal = R"(<svg xmlns="http://www.w3.org/2000/svg" width="120" height="120" viewBox="0 0 120 120">
<rect x="6" y="6" width="108" height="108" rx="10" fill="#b22222"/>
<rect x="18" y="18" width="84" height="84" rx="6" fill="none" stroke="#fff8e7" stroke-width="6"/>
<circle cx="60" cy="60" r="22" fill="#fff8e7"/></svg>)";

} // namespace

TEST(PagePictures, RealPagesAsAReaderSeesThem) {
    // Pango's lines, real pictures (JPEG, SVG, one unreadable), at both window
    // sizes, day and night; the pages go to <build>/artifacts/pages for a look.
    const auto dir = std::filesystem::current_path().parent_path() / "artifacts" / "pages";
    std::filesystem::create_directories(dir);
    const auto jpeg = std::make_shared<std::vector<uint8_t>>(landscapeJpeg(640, 400));
    const auto svg = std::make_shared<std::vector<uint8_t>>(std::string_view(kSvgSeal).begin(),
                                                            std::string_view(kSvgSeal).end());
    auto marks = std::make_shared<TextMarks>();
    std::u16string text;
    auto para = [&](std::u16string_view p) { text += u"\u3000\u3000" + std::u16string(p) + u"\n"; };
    // Sized from their files' heads as a book's are: the landscape 640 x 400,
    // the seal a drawing of 120 x 120; the one that cannot be read has none.
    auto picture = [&](std::shared_ptr<std::vector<uint8_t>> bytes, std::u16string alt, gfx::Size size = {},
                       bool drawing = false) {
        TextPicture p;
        p.index = static_cast<int64_t>(text.size());
        p.pixelSize = size;
        p.drawing = drawing;
        p.bytes = bytes ? bytes->size() : 0;
        p.load = [bytes, drawing](const PictureRequest& r, PictureCost&) {
            return !bytes ? std::nullopt
                   : drawing ? gfx::Image::fromBytes(*bytes, r.width, r.height)
                             : gfx::Image::fromBytes(*bytes);
        };
        p.alt = std::move(alt);
        marks->pictures.push_back(std::move(p));
        text += u"\uFFFC\n";
    };
    text += u"第一回　甄士隐梦幻识通灵\n";
    marks->styles.push_back({0, 12, kTextStyleBold});
    para(u"此开卷第一回也。作者自云：因曾历过一番梦幻之后，故将真事隐去，而借“通灵”之说，撰此《石头记》一书也。");
    picture(jpeg, u"大荒山", {640, 400});
    const int64_t italicAt = static_cast<int64_t>(text.size()) + 2;
    para(u"列位看官：你道此书从何而来？说起根由虽近荒唐，细按则深有趣味。");
    marks->styles.push_back({italicAt, 8, kTextStyleItalic});
    picture(svg, u"印", {120, 120}, true);
    para(u"原来女娲氏炼石补天之时，于大荒山无稽崖练成高经十二丈、方经二十四丈顽石三万六千五百零一块。");
    picture(nullptr, u"（图：青埂峰下的顽石，此图未能读出）");
    para(u"娲皇氏只用了三万六千五百块，只单单剩了一块未用，便弃在此山青埂峰下。");
    const std::u16string probe = u"\uFFFC";
    for (bool tablet : {false, true})
        for (bool night : {false, true}) {
            auto cfg = std::make_shared<RZConfig>(tablet ? DeviceKind::Tablet : DeviceKind::Phone);
            cfg->setCanvasSize(tablet ? gfx::Size{768, 1024} : kPictureCanvas);
            cfg->setLightOn(!night);
            ContentManager cm;
            cm.setRzConfig(cfg);
            cm.setupConfig();
            PageMarks pageMarks(marks);
            gfx::BitmapContext ctx(cfg->canvasSize(), kPictureScale, true);
            int64_t position = -1;
            int n = 0;
            bool sawLandscape = false;
            while (auto page = cm.getBackwardPageContent(text, position, ctx, &pageMarks)) {
                const std::string name = std::string(tablet ? "tablet" : "phone") + (night ? "-night" : "-day") +
                                         "-pictures-" + std::to_string(++n) + ".png";
                page->pageImage.writePNG((dir / name).string());
                // The sun's yellow is on the page that holds the landscape.
                if (page->pageText.find(u'\uFFFC') != std::u16string::npos &&
                    page->start <= marks->pictures[0].index && marks->pictures[0].index <= page->end) {
                    int sun = 0;
                    const gfx::Image& img = page->pageImage;
                    for (int y = 0; y < img.pixelHeight(); y += 2)
                        for (int x = 0; x < img.pixelWidth(); x += 2) {
                            const gfx::Pixel p = img.pixelAt(x, y);
                            sun += p.r > 220 && p.g > 170 && p.g < 210 && p.b < 80;
                        }
                    sawLandscape = sun > 50;
                }
                position = page->end;
                ASSERT_LT(n, 50);
            }
            EXPECT_TRUE(sawLandscape) << (tablet ? "tablet" : "phone") << (night ? " night" : " day");
        }
}

TEST(PagePictures, TheTraditionalDisplayLeavesPicturesInPlace) {
    Layout l;
    l.cfg->setConvertToBig5(true);
    l.cm.setupConfig();
    Chapter c;
    c.lines(2, u'后').picture(100, 60, kRed).lines(2, u'发');
    PageMarks marks(c.marks());
    auto page = l.cm.getBackwardPageContent(c.text(), -1, l.ctx, &marks);
    ASSERT_TRUE(page);
    EXPECT_EQ(page->pageText, c.text()) << "the page's text is the text's own";
    expectRect(boxOf(page->pageImage, kRed), {l.bounds().x() + (l.bounds().width() - 100) / 2, l.pictureTop(2, 2, 60), 100, 60},
               "the picture");
    EXPECT_TRUE(inkOnSlot(l, page->pageImage, 4));
}
