// Names inside the book: relative URLs, percent-encoding and fragments, and
// every way of naming something outside it.

#include "reading/epub/EpubPaths.h"
#include "reading/epub/EpubPictureSize.h"
#include "support/CraftedEpubs.h"
#include "support/EpubBooks.h"

#include <gtest/gtest.h>

namespace pw::epub {
namespace {

// Each case joins an href to the entry that names it and expects either the entry and fragment it
// resolves to or a refusal.
TEST(EpubPathsTest, HrefsResolveInsideTheBookOnly) {
    struct Case {
        const char* base;
        const char* href;
        const char* entry; // nullptr: refused
        // The fragment after '#', percent-decoded like the entry ("x%20y" gives "x y"); empty when
        // the href has none, and unread when the case is refused.
        const char* fragment;
    };
    // Accepted hrefs drop a query, collapse "." and ".." against the base's directory, start from
    // the root when the base is empty, and lose surrounding whitespace. Refused ones climb above
    // the root (even with encoded slashes), are absolute, use backslashes or a scheme, carry an
    // encoded NUL, are empty, or name a directory.
    const Case cases[] = {
        {"OEBPS/content.opf", "text/ch1.xhtml", "OEBPS/text/ch1.xhtml", ""},
        {"OEBPS/text/a.xhtml", "../images/%E6%8F%92%E5%9B%BE%202.jpg#x%20y", "OEBPS/images/插图 2.jpg", "x y"},
        {"OEBPS/text/a.xhtml", "#note-3", "OEBPS/text/a.xhtml", "note-3"},
        {"OEBPS/text/a.xhtml", "b.xhtml?x=1#k", "OEBPS/text/b.xhtml", "k"},
        {"OEBPS/content.opf", "./b/./c/../d.xhtml", "OEBPS/b/d.xhtml", ""},
        {"", "OEBPS/content.opf", "OEBPS/content.opf", ""},
        {"content.opf", " ch1.xhtml\n", "ch1.xhtml", ""},
        // Outside the book.
        {"OEBPS/content.opf", "../../etc/passwd", nullptr, nullptr},
        {"content.opf", "../x.xhtml", nullptr, nullptr},
        {"OEBPS/content.opf", "..%2F..%2Fetc%2Fpasswd", nullptr, nullptr},
        {"OEBPS/content.opf", "/etc/passwd", nullptr, nullptr},
        {"OEBPS/content.opf", "%2Fetc%2Fpasswd", nullptr, nullptr},
        {"OEBPS/content.opf", "\\etc\\passwd", nullptr, nullptr},
        {"OEBPS/content.opf", "file:///etc/passwd", nullptr, nullptr},
        {"OEBPS/content.opf", "http://127.0.0.1/a.png", nullptr, nullptr},
        {"OEBPS/content.opf", "data:image/png;base64,AAAA", nullptr, nullptr},
        {"OEBPS/content.opf", "a%00b.xhtml", nullptr, nullptr},
        {"OEBPS/content.opf", "", nullptr, nullptr},
        {"OEBPS/content.opf", "text/..", nullptr, nullptr},
        {"OEBPS/content.opf", "text/", nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.base) + " + " + c.href);
        // The href is taken relative to the base's directory: "OEBPS/text/a.xhtml" with
        // "../images/x.jpg" gives "OEBPS/images/x.jpg".
        const auto resolved = resolveHref(c.base, c.href);
        if (!c.entry) {
            // The streamed entry is only evaluated when the expectation fails, that is, when
            // resolved holds a value.
            EXPECT_FALSE(resolved) << resolved->entry;
            continue;
        }
        // Stops this case before resolved is dereferenced when resolution failed.
        ASSERT_TRUE(resolved);
        EXPECT_EQ(resolved->entry, c.entry);
        EXPECT_EQ(resolved->fragment, c.fragment);
    }
}

// pictureSize reads a picture's dimensions from its leading bytes; truncated or malformed heads
// give no size.
TEST(EpubPathsTest, PictureSizesComeFromTheirHeads) {
    using pw::test::gifPicture;
    using pw::test::jpegPicture;
    using pw::test::pngPicture;
    struct Case {
        const char* name;
        std::string bytes;
        // No value when no size can be read; an SVG root that states no size gives 0 x 0 instead.
        std::optional<gfx::Size> size;
    };
    // Width and height differ in each picture, so a reading that swapped them would fail.
    const std::string png = pngPicture(7, 9), jpeg = jpegPicture(33, 11), gif = gifPicture(5, 300);
    // Only a root svg element counts: the same svg inside an HTML page gives nothing. A doctype
    // with entities or a long comment before the root, or a JPEG frame header past 64 KB, still
    // gives the size.
    const Case cases[] = {
        {"PNG", png, gfx::Size{7, 9}},
        {"JPEG", jpeg, gfx::Size{33, 11}},
        {"GIF", gif, gfx::Size{5, 300}},
        {"SVG in pixels", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"40\" height=\"30px\"/>", gfx::Size{40, 30}},
        {"SVG by its viewBox", "<?xml version=\"1.0\"?><!-- c --><svg width=\"100%\" viewBox=\"0 0 12.5 8\"/>",
         gfx::Size{12.5, 8}},
        {"SVG without a size", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", gfx::Size{0, 0}},
        {"PNG cut before its size", png.substr(0, 20), std::nullopt},
        {"JPEG cut before its frame", jpeg.substr(0, 12), std::nullopt},
        {"GIF cut", gif.substr(0, 8), std::nullopt},
        {"a JPEG whose segment claims no length", std::string("\xFF\xD8\xFF\xE0\x00\x00", 6) + std::string(20, 'x'),
         std::nullopt},
        {"a PNG of no size", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\0\0\0\0\0", 24), std::nullopt},
        {"text", "just words", std::nullopt},
        {"nothing", "", std::nullopt},
        {"a JPEG whose frame header lies past 64 KB", test::jpegPictureFarIn(33, 11, 80 * 1024), gfx::Size{33, 11}},
        {"an SVG whose size lies past 64 KB", test::svgPicture(60, 80, 1024, 80 * 1024), gfx::Size{60, 80}},
        {"an SVG after a doctype that declares entities",
         "<!DOCTYPE svg [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]>"
         "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"5\"><text>&b;</text></svg>",
         gfx::Size{7, 5}},
        {"an HTML page", "<html><body><svg width=\"7\" height=\"5\"/></body></html>", std::nullopt},
        {"an SVG whose root lies past a comment of 160 KB",
         "<?xml version=\"1.0\"?>\n<!--" + std::string(160 * 1024, 'n') +
             "-->\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"7\" height=\"5\"/>",
         gfx::Size{7, 5}},
        {"an HTML page past a comment of 160 KB",
         "<!--" + std::string(160 * 1024, 'n') + "--><html><body><svg width=\"7\" height=\"5\"/></body></html>",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto size = pictureSize(c.bytes);
        // Comparing presence first keeps *size and *c.size from being read when either is empty.
        ASSERT_EQ(size.has_value(), c.size.has_value());
        if (size) {
            EXPECT_EQ(*size, *c.size);
        }
        // The same bytes as they inflate, in pieces of any size, tell the same.
        for (const size_t piece : {size_t(1), size_t(7), size_t(4096)}) {
            SCOPED_TRACE(piece);
            // A fresh reader for each piece size, so no state carries over between runs.
            PictureSizeReader reader;
            // Feeds pieces until the bytes run out or add returns false; with pieces of 7, a
            // 20-byte head goes in as 7, 7 and 6 bytes. The 160 KB comment cases take 41 pieces of
            // 4096, so the result must not depend on where the pieces break.
            for (size_t at = 0; at < c.bytes.size() && reader.add(std::string_view(c.bytes).substr(at, piece));)
                at += piece;
            // finish is called either way and must agree with pictureSize on the whole string.
            const auto pieced = reader.finish();
            ASSERT_EQ(pieced.has_value(), c.size.has_value());
            if (pieced) {
                EXPECT_EQ(*pieced, *c.size);
            }
        }
    }
}

// The bitmap a drawing only wraps, and none where the drawing draws anything
// besides it (its picture would then be one part of it).
TEST(EpubPathsTest, ADrawingWrapsAPictureOnlyWhenItDrawsNothingElse) {
    // The xlink namespace is declared so that the image's xlink:href attribute is recognised.
    const std::string open = "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
                             "viewBox=\"0 0 60 80\">";
    const std::string image = "<image width=\"60\" height=\"80\" xlink:href=\"a.jpg\"/>";
    struct Case {
        const char* name;
        std::string svg;
        bool wraps;
    };
    // title, desc, metadata (even holding a rect), defs and a plain group draw nothing, so the
    // picture inside them still counts as wrapped. Any shape, text, second image, missing
    // reference or non-SVG root does not.
    const Case cases[] = {
        {"the picture alone", open + image + "</svg>", true},
        {"with what is never drawn", open + "<title>封面</title><desc>说明</desc><metadata><rect/></metadata>"
                                                "<defs><linearGradient id=\"g\"/></defs><g>" + image + "</g></svg>",
         true},
        {"with a shape", open + "<rect width=\"60\" height=\"10\"/>" + image + "</svg>", false},
        {"with a text", open + image + "<text>书名</text></svg>", false},
        {"two pictures", open + image + image + "</svg>", false},
        {"no picture", open + "<rect width=\"60\" height=\"10\"/></svg>", false},
        {"a picture without a reference", open + "<image width=\"60\" height=\"80\"/></svg>", false},
        {"not a drawing", "<html><body>" + image + "</body></html>", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Gives the image's href and its width and height as written in the drawing, not yet in
        // pixels.
        const auto wrapped = wrappedPicture(c.svg);
        ASSERT_EQ(wrapped.has_value(), c.wraps);
        if (wrapped) {
            EXPECT_EQ(wrapped->href, "a.jpg");
            // A 300 x 400 bitmap fitted into the 60 x 80 box keeps its 3:4 shape and fills it
            // exactly. Below, 300 x 300 in 600 x 800 scales by the smaller ratio, 600/300 = 2,
            // giving 600 x 600.
            EXPECT_EQ(placedPictureSize({300, 400}, wrapped->width, wrapped->height), (gfx::Size{60, 80}));
        }
    }
    // Fitted into its box, its shape kept; the box itself when its own size
    // is unknown; nothing for a box not in pixels.
    EXPECT_EQ(placedPictureSize({300, 300}, "600", "800px"), (gfx::Size{600, 600}));
    // A bitmap of unknown size, 0 x 0, takes the box's own 600 x 800.
    EXPECT_EQ(placedPictureSize({0, 0}, "600", "800"), (gfx::Size{600, 800}));
    EXPECT_FALSE(placedPictureSize({300, 400}, "100%", "100%"));
}

} // namespace
} // namespace pw::epub
