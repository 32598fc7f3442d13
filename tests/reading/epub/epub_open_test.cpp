// Opening a book: its metadata, spine and weights, its cover, and reading it
// from several threads at once.

#include "EpubExpect.h"
#include "reading/epub/EpubBook.h"
#include "support/TempDir.h"
#include "support/ZipWriter.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <thread>

namespace pw {
namespace {

using namespace pw::test;

class EpubOpenTest : public ::testing::Test {
protected:
    MadeEpub make(const EpubOptions& options, const std::string& name = "book.epub") {
        std::string problem;
        auto made = makeEpub(m_dir / name, options, &problem);
        EXPECT_TRUE(made) << problem;
        return made ? *made : MadeEpub{};
    }
    std::shared_ptr<EpubBook> open(const MadeEpub& made) {
        std::string error;
        auto book = EpubBook::openHere(made.path, &error);
        EXPECT_TRUE(book) << error;
        return book;
    }

    // A book of the given documents in spine order, as entries under OEBPS/
    // (pictures by their names there, outside the spine).
    struct Document {
        std::string name, bytes;
    };
    bool writeBook(const std::string& file, const std::vector<Document>& spine,
                   const std::vector<Document>& others = {}) {
        auto typeOf = [](const std::string& name) -> std::string {
            if (name.ends_with(".svg"))
                return "image/svg+xml";
            if (name.ends_with(".jpg"))
                return "image/jpeg";
            if (name.ends_with(".png"))
                return "image/png";
            return "application/xhtml+xml";
        };
        ZipWriter zip;
        zip.add("mimetype", "application/epub+zip", true);
        zip.add("META-INF/container.xml",
                "<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
                "</rootfiles></container>");
        std::string manifest, itemrefs;
        int id = 0;
        for (const auto* list : {&spine, &others})
            for (const Document& d : *list) {
                const std::string name = "i" + std::to_string(++id);
                manifest += "<item id=\"" + name + "\" href=\"" + d.name + "\" media-type=\"" + typeOf(d.name) + "\"/>";
                if (list == &spine)
                    itemrefs += "<itemref idref=\"" + name + "\"/>";
                zip.add("OEBPS/" + d.name, d.bytes);
            }
        zip.add("OEBPS/content.opf",
                "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>画页</dc:title></metadata><manifest>" +
                    manifest + "</manifest><spine>" + itemrefs + "</spine></package>");
        std::string problem;
        const bool written = zip.write(m_dir / file, &problem);
        EXPECT_TRUE(written) << problem;
        return written;
    }

    TempDir m_dir{"pw-epub-open"};
};

std::string xhtmlPage(const std::string& body) {
    return "<?xml version=\"1.0\"?>\n<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>页</title></head>"
           "<body>" + body + "</body></html>";
}

// Uncompressed sizes as the zip's central directory states them.
std::vector<int64_t> statedSizes(const MadeEpub& made) {
    std::vector<int64_t> out;
    zip_t* zip = zip_open(made.path.c_str(), ZIP_RDONLY, nullptr);
    if (!zip)
        return out;
    for (const auto& item : made.items) {
        zip_stat_t st;
        out.push_back(zip_stat(zip, item.entry.c_str(), 0, &st) == 0 ? static_cast<int64_t>(st.size) : -1);
    }
    zip_discard(zip);
    return out;
}

TEST_F(EpubOpenTest, EitherVersionGivesItsMetadataSpineAndWeights) {
    struct Case {
        EpubVersion version;
        EpubContentsKind contents;
    };
    for (const Case& c : {Case{EpubVersion::Three, EpubContentsKind::Nav}, Case{EpubVersion::Two, EpubContentsKind::Ncx}}) {
        SCOPED_TRACE(c.version == EpubVersion::Three ? "EPUB 3" : "EPUB 2");
        EpubOptions options;
        options.version = c.version;
        options.contents = c.contents;
        options.title = "论语 & 孟子";
        options.author = "孔子<弟子>";
        const MadeEpub made = make(options);
        auto book = open(made);
        ASSERT_TRUE(book);
        EXPECT_EQ(book->title(), "论语 & 孟子");
        EXPECT_EQ(book->author(), "孔子<弟子>");
        ASSERT_EQ(book->spineCount(), made.items.size());
        EXPECT_EQ(book->spineCount(), 34u);

        const auto sizes = statedSizes(made);
        ASSERT_EQ(sizes.size(), book->spineCount());
        int64_t total = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            EXPECT_EQ(book->spineWeight(i), sizes[i]) << i;
            total += sizes[i];
        }
        EXPECT_EQ(book->totalWeight(), total);
        EXPECT_EQ(book->spineWeight(book->spineCount()), 0);
        EXPECT_FALSE(book->coverSize());

        for (size_t i = 0; i < book->spineCount(); ++i) {
            auto chapter = book->chapter(i);
            ASSERT_TRUE(chapter) << i;
            EXPECT_EQ(chapter->title, made.items[i].heading);
        }
        std::string error;
        EXPECT_FALSE(book->chapter(book->spineCount(), &error));
        EXPECT_FALSE(error.empty());
    }
}

TEST_F(EpubOpenTest, FindsTheCoverHoweverThePackageNamesIt) {
    struct Case {
        const char* name;
        EpubVersion version;
        EpubCoverKind cover;
    };
    const Case cases[] = {
        {"EPUB 3 cover-image property", EpubVersion::Three, EpubCoverKind::Declared},
        {"EPUB 2 meta name=cover", EpubVersion::Two, EpubCoverKind::Declared},
        {"an image item named cover", EpubVersion::Three, EpubCoverKind::NamedOnly},
        {"none", EpubVersion::Three, EpubCoverKind::None},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EpubOptions options;
        options.version = c.version;
        options.contents = c.version == EpubVersion::Two ? EpubContentsKind::Ncx : EpubContentsKind::Nav;
        options.cover = c.cover;
        options.chapters = 3;
        const MadeEpub made = make(options, std::string(c.name) + ".epub");
        auto book = open(made);
        ASSERT_TRUE(book);
        const auto size = book->coverSize();
        if (c.cover == EpubCoverKind::None) {
            EXPECT_FALSE(size);
            EXPECT_FALSE(book->cover({10, 10}));
        } else {
            // The picture the book holds, decoded apart from the book.
            const auto own = gfx::Image::fromBytes(made.coverBytes);
            ASSERT_TRUE(own);
            ASSERT_TRUE(size);
            EXPECT_EQ(*size, (gfx::Size{static_cast<double>(own->pixelWidth()), static_cast<double>(own->pixelHeight())}));
            const auto pixels = book->cover(*size);
            ASSERT_TRUE(pixels);
            ASSERT_EQ(pixels->pixelWidth(), own->pixelWidth());
            ASSERT_EQ(pixels->pixelHeight(), own->pixelHeight());
            const int x = own->pixelWidth() / 2, y = own->pixelHeight() / 2;
            EXPECT_EQ(pixels->pixelAt(x, y), own->pixelAt(x, y));
        }
    }
}

TEST_F(EpubOpenTest, APictureOnlyCoverPageIsOnePictureOnAPageOfItsOwn) {
    // EPUB 2 wraps the picture in SVG and marks the page linear="no"; it
    // still stands first, where the spine puts it.
    for (EpubVersion version : {EpubVersion::Three, EpubVersion::Two}) {
        SCOPED_TRACE(version == EpubVersion::Three ? "img" : "svg image");
        EpubOptions options;
        options.version = version;
        options.contents = version == EpubVersion::Two ? EpubContentsKind::Ncx : EpubContentsKind::Nav;
        options.cover = EpubCoverKind::Declared;
        options.coverPage = true;
        options.chapters = 2;
        const MadeEpub made = make(options, version == EpubVersion::Two ? "two.epub" : "three.epub");
        auto book = open(made);
        ASSERT_TRUE(book);
        ASSERT_EQ(book->spineCount(), 3u);
        auto cover = book->chapter(0);
        ASSERT_TRUE(cover);
        EXPECT_EQ(cover->text, u"\uFFFC\n");
        ASSERT_EQ(cover->marks.pictures.size(), 1u);
        const TextPicture& picture = cover->marks.pictures[0];
        EXPECT_EQ(picture.index, 0);
        EXPECT_TRUE(picture.wholePage);
        EXPECT_EQ(picture.pixelSize, (gfx::Size{300, 400}));
        const auto image = loadAt(picture, atStatedSize(picture));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 300);
        EXPECT_EQ(image->pixelHeight(), 400);
        EXPECT_EQ(book->chapter(1)->title, made.items[1].heading);
    }
}

TEST_F(EpubOpenTest, ThreadsShareOneBook) {
    EpubOptions options;
    options.pictures = true;
    const MadeEpub made = make(options);
    auto book = open(made);
    ASSERT_TRUE(book);
    std::vector<std::u16string> alone;
    for (size_t i = 0; i < book->spineCount(); ++i)
        alone.push_back(book->chapter(i)->text);

    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round) {
                for (size_t k = 0; k < book->spineCount(); ++k) {
                    const size_t i = (k * 7 + static_cast<size_t>(t) * 5) % book->spineCount();
                    auto chapter = book->chapter(i);
                    if (!chapter || chapter->text != alone[i])
                        ++mismatches[static_cast<size_t>(t)];
                    for (const auto& p : chapter ? chapter->marks.pictures : std::vector<TextPicture>())
                        if (p.pixelSize.width > 0 && p.load)
                            loadAt(p, atStatedSize(p));
                }
                book->contents();
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(mismatches, std::vector<int>(4, 0));
}

TEST_F(EpubOpenTest, APictureOutlivesItsBook) {
    EpubOptions options;
    options.pictures = true;
    options.chapters = 2;
    const MadeEpub made = make(options);
    std::function<std::optional<gfx::Image>(const PictureRequest&, PictureCost&)> load;
    PictureRequest request;
    {
        auto book = open(made);
        ASSERT_TRUE(book);
        auto chapter = book->chapter(0);
        ASSERT_TRUE(chapter);
        ASSERT_EQ(chapter->marks.pictures.size(), 1u);
        load = chapter->marks.pictures[0].load;
        request = atStatedSize(chapter->marks.pictures[0]);
    }
    PictureCost cost;
    const auto image = load(request, cost);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->pixelWidth(), 120);
}

// A page that is an SVG drawing alone (a spine item of type SVG, or a
// document wrapping one) is drawn whole: what runs past the drawing's width
// (here a blue bar, as a line of text set in a wider font than its author's
// would; the platform's own test draws such a line) stays in the picture,
// shrunk to fit the room its stated size gives it. The same drawing among
// text is drawn at its size, as any picture.
TEST_F(EpubOpenTest, AnSvgPageIsDrawnWholeWithWhatRunsPastItsEdges) {
    const std::string drawing =
        "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"40\">"
        "<rect width=\"60\" height=\"40\" fill=\"#ff0000\"/><rect x=\"20\" y=\"10\" width=\"70\" height=\"20\" "
        "fill=\"#0000ff\"/></svg>";
    const std::string among = xhtmlPage("<p>前文</p><p><img src=\"page.svg\"/></p><p>后文</p>");
    ASSERT_TRUE(writeBook("drawn.epub", {{"page.svg", drawing},
                                         {"wrap.xhtml", xhtmlPage("<div><img src=\"page.svg\" alt=\"\"/></div>")},
                                         {"among.xhtml", among}}));
    auto book = EpubBook::openHere((m_dir / "drawn.epub").string());
    ASSERT_TRUE(book);
    ASSERT_EQ(book->spineCount(), 3u);
    struct Case {
        const char* name;
        bool wholePage;
    };
    const Case cases[] = {{"the spine's own SVG", true}, {"a page wrapping it", true}, {"among text", false}};
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto chapter = book->chapter(i);
        ASSERT_TRUE(chapter);
        ASSERT_EQ(chapter->marks.pictures.size(), 1u);
        const TextPicture& picture = chapter->marks.pictures[0];
        EXPECT_EQ(picture.wholePage, cases[i].wholePage);
        // Its room is what it states, 60 x 40; asked for at twice that.
        EXPECT_EQ(picture.pixelSize, (gfx::Size{60, 40}));
        const auto image = loadAt(picture, {120, 80, 0, 80});
        ASSERT_TRUE(image);
        EXPECT_EQ(image->pixelWidth(), 120);
        EXPECT_EQ(image->pixelHeight(), 80);
        const gfx::Pixel past = image->pixelAt(118, 40);
        EXPECT_GT(past.b, 200) << "the bar reaches the picture's right edge";
        EXPECT_LT(past.r, 50);
        if (cases[i].wholePage) {
            // Drawn whole, 90 x 40, shrunk to fit the room: the red square
            // ends two thirds across, where the bar alone runs on.
            EXPECT_LT(image->pixelAt(100, 20).a, 50) << "past the square, above the bar";
            EXPECT_GT(image->pixelAt(40, 20).r, 200) << "the square";
        } else {
            EXPECT_GT(image->pixelAt(100, 10).r, 200) << "the square to the edge, cut there";
        }
    }
}

// A page that only wraps a bitmap in SVG, as a cover page does (an SVG
// document in the spine, or an XHTML page whose body is one inline drawing),
// shows the bitmap the drawing names, from the book, at the size the drawing
// gives it: a drawing reads no file besides itself, so drawn it would show
// nothing. Here the drawing places a bitmap of 300 x 400 in 600 x 800.
TEST_F(EpubOpenTest, AnSvgPageWrappingABitmapShowsTheBitmapAtItsPlacedSize) {
    // The drawing's title is no text of the page: a drawing never shows it.
    auto wrapper = [](const std::string& href, const std::string& link, const std::string& inside = "") {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
               "version=\"1.1\" width=\"100%\" height=\"100%\" viewBox=\"0 0 600 800\" "
               "preserveAspectRatio=\"xMidYMid meet\">\n  " + inside + "<image width=\"600\" height=\"800\" " +
               link + "=\"" + href + "\"/>\n</svg>";
    };
    ASSERT_TRUE(writeBook(
        "wrapped.epub",
        {{"cover.svg", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" +
                           wrapper("images/cover.jpg", "xlink:href", "<title>封面</title><desc>书的封面</desc>\n  ")},
         {"text/cover.xhtml", xhtmlPage(wrapper("../images/cover.jpg", "xlink:href"))},
         {"text/cover3.xhtml", xhtmlPage("\n" + wrapper("../images/cover.jpg", "href") + "\n")}},
        {{"images/cover.jpg", jpegPicture(300, 400)}}));
    auto book = EpubBook::openHere((m_dir / "wrapped.epub").string());
    ASSERT_TRUE(book);
    ASSERT_EQ(book->spineCount(), 3u);
    const char* const names[] = {"an SVG document in the spine", "an XHTML body of one drawing (xlink:href)",
                                 "an XHTML body of one drawing (href)"};
    for (size_t i = 0; i < std::size(names); ++i) {
        SCOPED_TRACE(names[i]);
        const auto chapter = book->chapter(i);
        ASSERT_TRUE(chapter);
        EXPECT_EQ(chapter->text, u"\uFFFC\n");
        ASSERT_EQ(chapter->marks.pictures.size(), 1u);
        const TextPicture& picture = chapter->marks.pictures[0];
        EXPECT_TRUE(picture.wholePage);
        EXPECT_EQ(picture.pixelSize, (gfx::Size{600, 800}));
        const auto image = loadAt(picture, atStatedSize(picture));
        ASSERT_TRUE(image);
        ASSERT_GT(image->pixelWidth(), 8);
        ASSERT_GT(image->pixelHeight(), 8);
        EXPECT_EQ(image->pixelWidth() * 4, image->pixelHeight() * 3);
        // The bitmap's own colours: blue above its diagonal, red below.
        const gfx::Pixel top = image->pixelAt(image->pixelWidth() / 8, image->pixelHeight() / 8);
        const gfx::Pixel bottom = image->pixelAt(image->pixelWidth() * 7 / 8, image->pixelHeight() * 7 / 8);
        EXPECT_GT(top.b, 150);
        EXPECT_LT(top.r, 100);
        EXPECT_GT(bottom.r, 150);
        EXPECT_LT(bottom.b, 100);
        EXPECT_EQ(top.a, 255);
    }
}

} // namespace
} // namespace pw
