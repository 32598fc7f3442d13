// Opens arbitrary bytes as an EPUB book and reads everything in it: every
// open and read must end in a book, a chapter or a word, never a crash, a
// hang or a bad memory access.
//
// The first input byte picks what the rest is:
//   0: the book file itself;
//   1: damage done to a well-formed book (each 5 bytes a position and a byte
//      put there, a position past the end cuts the book);
//   2: a chapter's document in that book (stored, so the markup is fuzzed);
//   3: its navigation document, or with an odd second byte its package.

#include "platform/gfx/Image.h"
#include "reading/epub/EpubBook.h"
#include "support/ZipWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// Includes the process id, so fuzzing processes running at the same time each write to their own
// file.
std::string bookPath() {
    return "/tmp/pw-fuzz-epub-" + std::to_string(getpid()) + ".epub";
}

// Points the reader at OEBPS/content.opf, which is where book() stores the package.
const char* const kContainer =
    "<?xml version=\"1.0\"?><container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">"
    "<rootfiles><rootfile full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/>"
    "</rootfiles></container>";

// Manifest hrefs are relative to OEBPS. The entry for b is percent-encoded while book() names it
// "b c.xhtml" with a space. The spine also has a linear="no" item and an image item, and the cover
// is named both by a meta element and by the cover-image property.
const char* const kPackage =
    "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
    "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>书</dc:title><dc:creator>人</dc:creator>"
    "<meta name=\"cover\" content=\"pic\"/></metadata><manifest>"
    "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
    "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>"
    "<item id=\"a\" href=\"text/a.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"b\" href=\"text/b%20c.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"f\" href=\"text/fuzz.xhtml\" media-type=\"application/xhtml+xml\"/>"
    "<item id=\"pic\" href=\"images/p.png\" media-type=\"image/png\" properties=\"cover-image\"/>"
    "</manifest><spine toc=\"ncx\"><itemref idref=\"a\"/><itemref idref=\"b\" linear=\"no\"/>"
    "<itemref idref=\"f\"/><itemref idref=\"pic\"/></spine></package>";

// Nested table of contents with fragment links into chapter a, plus a group heading that is a span
// with no link.
const char* const kNav =
    "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">"
    "<body><nav epub:type=\"toc\"><ol><li><a href=\"text/a.xhtml#h\">一</a><ol><li><a href=\"text/a.xhtml#p2\">二"
    "</a></li></ol></li><li><span>组</span><ol><li><a href=\"text/b%20c.xhtml\">三</a></li></ol></li></ol></nav>"
    "</body></html>";

// The nested navPoint targets #q, which kChapterB declares as an unquoted id.
const char* const kNcx =
    "<?xml version=\"1.0\"?><ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\"><navMap><navPoint id=\"n1\">"
    "<navLabel><text>一</text></navLabel><content src=\"text/a.xhtml\"/><navPoint id=\"n2\"><navLabel><text>二"
    "</text></navLabel><content src=\"text/b%20c.xhtml#q\"/></navPoint></navPoint></navMap></ncx>";

// The ids h and p2 are the fragment targets in kNav, and the img reaches the stored PNG through
// "../images/p.png".
const char* const kChapterA =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\"><head>"
    "<title>甲</title><style>p{}</style></head><body><h1 id=\"h\">第一章 <b>甲</b></h1><p>子曰：<i>学而</i>时习之，\n"
    "不亦说乎？</p><p id=\"p2\">有朋&nbsp;自远方来<br/>不亦乐乎</p><ul><li>一</li><li>二<ol><li>三</li></ol></li></ul>"
    "<table><tr><th>名</th><td>字</td></tr></table><p><ruby>論<rt>lùn</rt></ruby></p>"
    "<p><img src=\"../images/p.png\" alt=\"图\"/></p><blockquote><p>引</p></blockquote><pre>a  b\n c</pre>"
    "</body></html>";

// Never closes its elements, declares a gbk charset, and points an SVG image at the PNG through
// xlink:href.
const char* const kChapterB =
    "<html><head><meta charset=\"gbk\"></head><body><h2>二<p>unclosed<p id=q>&mdash;<svg "
    "xmlns:xlink=\"http://www.w3.org/1999/xlink\"><image xlink:href=\"../images/p.png\"/></svg>";

// The chapter stored at text/fuzz.xhtml whenever the input supplies some other part of the book.
const char* const kChapterFuzz = "<html><body><p>空</p></body></html>";

std::string pngBytes() {
    const auto png = pw::gfx::Image::filled(8, 6, {10, 20, 30, 255}).encodePNG();
    // An empty string if encoding fails, so the book still builds, just with an empty picture
    // entry.
    return png ? std::string(png->begin(), png->end()) : std::string();
}

std::string book(const std::string& chapter, const std::string& nav, const std::string& package) {
    pw::test::ZipWriter zip;
    zip.add("mimetype", "application/epub+zip", true);
    zip.add("META-INF/container.xml", kContainer);
    zip.add("OEBPS/content.opf", package, true);
    zip.add("OEBPS/nav.xhtml", nav, true);
    zip.add("OEBPS/toc.ncx", kNcx);
    zip.add("OEBPS/text/a.xhtml", kChapterA);
    zip.add("OEBPS/text/b c.xhtml", kChapterB, true);
    zip.add("OEBPS/text/fuzz.xhtml", chapter, true);
    zip.add("OEBPS/images/p.png", pngBytes(), true);
    // The ".seed" suffix keeps this file apart from the path that LLVMFuzzerTestOneInput writes
    // for the same process.
    const std::string path = bookPath() + ".seed";
    std::string bytes;
    // If the zip cannot be written, bytes stays empty and the caller gets an empty book.
    if (zip.write(path)) {
        std::ifstream in(path, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::remove(path.c_str());
    return bytes;
}

const std::string& wellFormedBook() {
    // Built on the first call only; every mode-1 input damages its own copy.
    static const std::string bytes = book(kChapterFuzz, kNav, kPackage);
    return bytes;
}

// Each 5-byte group holds a little-endian position in bytes 0 to 3 and a value in byte 4, and a
// trailing partial group is ignored. For example, 05 00 00 00 41 sets byte 5 to 0x41. A position
// past the end cuts the book only when it is a multiple of 7: with a 1000-byte book, 7007 cuts it
// to 7007 % 1000 = 7 bytes. Once the book is empty, no group changes it again.
std::string damaged(const uint8_t* data, size_t size) {
    std::string bytes = wellFormedBook();
    for (size_t i = 0; i + 5 <= size; i += 5) {
        // Byte 3 is widened to uint32_t before shifting, so values of 0x80 and above do not shift
        // into an int's sign bit.
        const uint32_t at =
            data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) | (static_cast<uint32_t>(data[i + 3]) << 24);
        if (at < bytes.size())
            bytes[at] = static_cast<char>(data[i + 4]);
        else if (at % 7 == 0 && !bytes.empty())
            bytes.resize(at % bytes.size());
    }
    return bytes;
}

void readEverything(const std::string& path) {
    std::string error;
    // A book that does not open simply ends the run, with no further reads.
    auto book = pw::EpubBook::openHere(path, &error);
    if (!book)
        return;
    (void)book->title();
    (void)book->author();
    if (const auto size = book->coverSize())
        (void)book->cover({std::min(size->width, 64.0), std::min(size->height, 64.0)});
    (void)book->totalWeight();
    for (const auto& entry : book->contents())
        (void)entry;
    int pictures = 0;
    // At most 64 spine items are read, which bounds the work done for each input.
    for (size_t i = 0; i < book->spineCount() && i < 64; ++i) {
        (void)book->spineWeight(i);
        auto chapter = book->chapter(i, &error);
        if (!chapter)
            continue;
        // The counter runs across all chapters and only advances for pictures that have a loader,
        // so at most 8 are decoded per book.
        for (const auto& picture : chapter->marks.pictures)
            if (picture.load && ++pictures <= 8) {
                // The first band at its stated size, or a small one when the
                // size is unknown: what a page asks for.
                pw::PictureRequest request;
                // A stated size of zero or less gives 64, and a larger one is clamped to 512. For
                // example, 1000 by 300 becomes a request of 512 by 300 covering rows 0 to 300.
                request.width = picture.pixelSize.width > 0 ? static_cast<int>(std::min(picture.pixelSize.width, 512.0)) : 64;
                request.height = picture.pixelSize.height > 0 ? static_cast<int>(std::min(picture.pixelSize.height, 512.0)) : 64;
                request.fromRow = 0;
                request.toRow = request.height;
                pw::PictureCost cost;
                (void)picture.load(request, cost);
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    std::string bytes;
    // The first byte chooses the mode, and the remaining bytes are its payload.
    switch (data[0] % 4) {
    case 0:
        bytes = rest;
        break;
    case 1:
        bytes = damaged(data + 1, size - 1);
        break;
    case 2:
        bytes = book(rest, kNav, kPackage);
        break;
    default:
        // With an odd second byte, that byte is dropped and the rest becomes the package.
        // Otherwise all of rest, including the second byte, becomes the navigation document.
        bytes = size > 1 && data[1] % 2 ? book(kChapterFuzz, kNav, rest.substr(1)) : book(kChapterFuzz, rest, kPackage);
        break;
    }
    const std::string path = bookPath();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out)
            return 0;
    }
    readEverything(path);
    // Removed after each input, so runs do not leave files behind.
    std::remove(path.c_str());
    return 0;
}
