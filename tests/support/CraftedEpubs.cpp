#include "support/CraftedEpubs.h"

#include "support/CraftedDrawings.h"

#include "support/EpubBooks.h"
#include "support/ZipWriter.h"
#include "platform/gfx/PictureMaking.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

namespace pw::test {

const char16_t* const kCraftedPlainFirst = u"第一章\n\n　　天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。\n";
const char16_t* const kCraftedPlainLast = u"第三章\n\n　　寒来暑往，秋收冬藏。闰余成岁，律吕调阳。\n";

namespace {

const char* const kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
const char* const kHtml = "<html xmlns=\"http://www.w3.org/1999/xhtml\"><head><title>章</title></head>\n<body>";
const char* const kEnd = "</body></html>\n";

std::string plain(const char* heading, const char* text) {
    return std::string(kHead) + kHtml + "<h2>" + heading + "</h2>\n<p>" + text + "</p>\n" + kEnd;
}

std::string repeated(const std::string& s, size_t times) {
    std::string out;
    out.reserve(s.size() * times);
    for (size_t i = 0; i < times; ++i)
        out += s;
    return out;
}

// Bytes of a number, most significant first (PNG, JPEG) or least (GIF).
std::string bigEndian(uint64_t value, int bytes) {
    std::string out;
    for (int k = bytes - 1; k >= 0; --k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
    return out;
}
std::string littleEndian(uint64_t value, int bytes) {
    std::string out;
    for (int k = 0; k < bytes; ++k)
        out += static_cast<char>((value >> (8 * k)) & 0xFF);
    return out;
}

// A PNG chunk, its CRC over its type and data.
std::string pngChunk(const std::string& type, const std::string& data) {
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
    return bigEndian(data.size(), 4) + type + data + bigEndian(crc, 4);
}

const char* const kPngSignature = "\x89PNG\r\n\x1a\n";

std::string pngHeader(uint32_t width, uint32_t height) {
    return std::string(kPngSignature, 8) +
           pngChunk("IHDR", bigEndian(width, 4) + bigEndian(height, 4) + std::string("\x08\x06\x00\x00\x00", 5));
}

// A 1 x 1 PNG whose private chunk of `padding` zeros before its pixels the
// zip holds in a few kilobytes, produced as the zip is written.
void addPaddedPng(ZipWriter& zip, const std::string& entry, uint64_t padding, uint8_t shade) {
    const std::string pixels = pngPicture(1, 1);
    // The chunk's CRC over its type and the zeros, a megabyte at a time.
    const std::string type = "zeRo";
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), static_cast<uInt>(type.size()));
    const std::string zeros(1 << 20, '\0');
    for (uint64_t done = 0; done < padding; done += zeros.size())
        crc = crc32(crc, reinterpret_cast<const Bytef*>(zeros.data()),
                    static_cast<uInt>(std::min<uint64_t>(zeros.size(), padding - done)));
    // Its IHDR, then the padding, then the rest of a real 1 x 1 PNG (its
    // IDAT and IEND), each picture of another shade so no two are alike.
    std::string head = pixels.substr(0, 8 + 25) + bigEndian(padding, 4) + type;
    std::string tail = bigEndian(crc, 4) + pngChunk("tEXt", std::string("shade\0", 6) + std::to_string(shade)) +
                       pixels.substr(8 + 25);
    const uint64_t size = head.size() + padding + tail.size();
    zip.addFilled(entry, std::move(head), size, '\0', std::move(tail));
}

// A GIF stating a logical screen of width x height that holds `frames`
// frames of one pixel each.
std::string gifClaiming(int width, int height, int frames) {
    std::string out = "GIF89a" + littleEndian(width, 2) + littleEndian(height, 2) + std::string("\x00\x00\x00", 3);
    for (int k = 0; k < frames; ++k) {
        out += "\x2C" + littleEndian(k % 100, 2) + littleEndian(k / 100, 2) + littleEndian(1, 2) + littleEndian(1, 2);
        // A local table of two colours, then one pixel of LZW: clear, 0, end.
        out += std::string("\x80\xC8\x28\x28\x28\x4B\xC8\x02\x02\x44\x01\x00", 12);
    }
    return out + "\x3B";
}

// A PNG stating width x height with an IDAT of a few bytes.
std::string pngClaiming(uint32_t width, uint32_t height) {
    return pngHeader(width, height) + pngChunk("IDAT", std::string("\x78\x9C\x63\x00\x00\x00\x01\x00\x01", 9)) +
           pngChunk("IEND", "");
}

// A JPEG stating width x height in its frame header, and nothing else.
std::string jpegClaiming(uint32_t width, uint32_t height) {
    return std::string("\xFF\xD8\xFF\xC0", 4) + bigEndian(17, 2) + "\x08" + bigEndian(height, 2) + bigEndian(width, 2) +
           std::string("\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01", 10) + std::string("\xFF\xD9", 2);
}

// An SVG of 100 x 100 whose <use> elements nest ten deep, ten at each
// level: a few kilobytes that draw ten billion squares.
std::string svgOfNestedUses() {
    std::string out = "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" height=\"100\">"
                      "<defs><rect id=\"u0\" width=\"1\" height=\"1\" fill=\"#c42\"/>";
    for (int level = 1; level <= 10; ++level) {
        out += "<g id=\"u" + std::to_string(level) + "\">";
        for (int k = 0; k < 10; ++k)
            out += "<use xlink:href=\"#u" + std::to_string(level - 1) + "\" x=\"" + std::to_string(k) + "\"/>";
        out += "</g>";
    }
    return out + "</defs><use xlink:href=\"#u10\"/></svg>\n";
}

// The pictures whose drawing or decoding costs past any page's worth, each
// stated at a size a page shows: SVG filters (a convolution of 30 x 30 cells,
// which makes the drawing library abort its process; turbulence of a million
// octaves; a morphology of a radius of 1,000; a chain of blurs of huge
// deviations over 4,000 x 4,000), a gradient of 10,000 stops, a text of a
// million characters, a PNG stating 20,000 x 20,000 inside an SVG, and a
// progressive JPEG of 4,600 scans.
std::vector<std::pair<std::string, std::string>> costlyPictures() {
    auto svg = [](const std::string& inside, int side = 300) {
        const std::string s = std::to_string(side);
        return "<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" + s + "\" height=\"" + s + "\">" + inside +
               "</svg>\n";
    };
    auto filtered = [&svg](const std::string& primitives, int side = 300) {
        const std::string s = std::to_string(side);
        return svg("<filter id=\"f\">" + primitives + "</filter><rect width=\"" + s + "\" height=\"" + s +
                       "\" fill=\"#c00\" filter=\"url(#f)\"/>",
                   side);
    };
    std::string kernel;
    for (int i = 0; i < 30 * 30; ++i)
        kernel += i ? " 1" : "1";
    std::string stops;
    for (int i = 0; i < 10000; ++i)
        stops += "<stop offset=\"" + std::to_string(i / 10000.0) + "\" stop-color=\"#" + (i % 2 ? "c00" : "00c") + "\"/>";
    const auto black = gfxtest::pngOfBlack(20000, 20000);
    const std::string base64 = gfxtest::base64Of(black);
    // 4,600 copies of a scan that only ends its bands, after a flat gray
    // progressive picture's own scans.
    const auto flat =
        gfxtest::jpegOf(2048, 2048, [](int, int) { return gfx::Pixel{128, 128, 128, 255}; }, {true, 1, 75});
    const auto starts = gfxtest::jpegScanStarts(flat);
    const size_t end = gfxtest::jpegEnd(flat);
    std::string scans(flat.begin(), flat.begin() + static_cast<long>(end));
    if (!starts.empty()) {
        const std::string scan(flat.begin() + static_cast<long>(starts.back()), flat.begin() + static_cast<long>(end));
        for (int i = 0; i < 4600; ++i)
            scans += scan;
    }
    scans += "\xFF\xD9";
    return {
        {"convolution.svg",
         filtered("<feConvolveMatrix order=\"30\" kernelMatrix=\"" + kernel + "\"/>")},
        {"turbulence.svg", filtered("<feTurbulence baseFrequency=\"0.05\" numOctaves=\"1000000\"/>")},
        {"morphology.svg", filtered("<feMorphology operator=\"dilate\" radius=\"1000\"/>")},
        {"blurs.svg", filtered(repeated("<feGaussianBlur stdDeviation=\"5000\"/>", 20), 4000)},
        {"stops.svg", svg("<linearGradient id=\"g\">" + stops +
                          "</linearGradient><rect width=\"300\" height=\"300\" fill=\"url(#g)\"/>")},
        {"text.svg", svg("<text x=\"0\" y=\"20\">" + repeated("字", 1000000) + "</text>")},
        {"inside.svg", svg("<image width=\"300\" height=\"300\" xlink:href=\"data:image/png;base64," + base64 + "\"/>")},
        {"scans.jpg", scans},
    };
}

std::string paragraphs(const char* text, int count) {
    return repeated(std::string("<p>") + text + "</p>\n", static_cast<size_t>(count));
}

} // namespace

std::string svgPicture(int width, int height, size_t bytes, size_t before) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"";
    if (before > 0)
        out += " data-note=\"" + std::string(before, 'n') + "\"";
    out += " width=\"" + std::to_string(width) + "\" height=\"" + std::to_string(height) + "\">\n";
    // A few hundred squares, then a description as long as the rest: large
    // to read, quick to draw.
    for (int k = 0; k < 200; ++k) {
        const int x = (k * 37) % width, y = (k * 53) % height;
        out += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) +
               "\" width=\"20\" height=\"20\" fill=\"#" + (k % 2 ? "3a6" : "c42") + "\"/>\n";
    }
    out += "<desc>";
    while (out.size() < before + bytes)
        out += "A grid of squares in two colours, drawn for a book. ";
    return out + "</desc>\n</svg>\n";
}

std::string jpegPictureFarIn(int width, int height, size_t before) {
    std::string jpeg = jpegPicture(width, height);
    std::string comments;
    while (comments.size() < before) {
        const size_t length = 60000; // a segment's length counts its own two bytes
        comments += "\xFF\xFE";
        comments += static_cast<char>(length >> 8);
        comments += static_cast<char>(length & 0xFF);
        comments += std::string(length - 2, 'c');
    }
    jpeg.insert(2, comments);
    return jpeg;
}

std::optional<CraftedBook> makeCraftedEpub(const std::filesystem::path& path, CraftedEpub kind,
                                           std::string* problem) {
    CraftedBook book;
    book.path = path.string();
    book.craftedEntry = "OEBPS/text/doc2.xhtml";
    std::vector<std::string> documents = {plain("第一章", "天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。"), "",
                                          plain("第三章", "寒来暑往，秋收冬藏。闰余成岁，律吕调阳。")};
    book.firstBytes = documents[0].size();
    book.lastBytes = documents[2].size();
    std::map<std::string, std::string> others;
    std::map<std::string, uint64_t> stated;
    std::string& crafted = documents[1];
    auto pictures = [&](const std::string& name, std::string bytes, int width, int height) {
        book.pictureEntry = "OEBPS/images/" + name;
        book.pictureWidth = width;
        book.pictureHeight = height;
        book.uses = 5000;
        others[book.pictureEntry] = std::move(bytes);
        crafted = std::string(kHead) + kHtml +
                  repeated("<p><img src=\"../images/" + name + "\" alt=\"图\"/></p>\n", book.uses) + kEnd;
    };
    switch (kind) {
    case CraftedEpub::EntityUsedManyTimes: {
        book.uses = 100000;
        crafted = std::string(kHead) + "<!DOCTYPE html [<!ENTITY e \"" + repeated("哈", 341) + "\">]>\n" + kHtml +
                  "<p>" + repeated("&e;", book.uses) + "</p>" + kEnd;
        break;
    }
    case CraftedEpub::NestedEntities: {
        std::string declarations = "<!ENTITY a \"哈哈哈哈哈哈哈哈哈哈\">";
        for (char c = 'b'; c <= 'k'; ++c)
            declarations += std::string("<!ENTITY ") + c + " \"" + repeated(std::string("&") + char(c - 1) + ";", 10) + "\">";
        book.uses = 1000;
        crafted = std::string(kHead) + "<!DOCTYPE html [" + declarations + "]>\n" + kHtml + "<p>笑" +
                  repeated("&k;", book.uses) + "止</p>" + kEnd;
        break;
    }
    case CraftedEpub::DefaultedAltText:
        book.uses = 2000;
        crafted = std::string(kHead) + "<!DOCTYPE html [<!ATTLIST img alt CDATA \"" + repeated("哈", 21845) + "\">]>\n" +
                  kHtml + repeated("<p><img src=\"../images/none.png\"/></p>\n", book.uses) + kEnd;
        break;
    case CraftedEpub::ManyPictures:
        pictures("big.svg", svgPicture(24, 24, 600 * 1024), 24, 24);
        break;
    case CraftedEpub::SvgSizeFarIn:
        pictures("far.svg", svgPicture(600, 800, 100 * 1024, 80 * 1024), 600, 800);
        break;
    case CraftedEpub::JpegSizeFarIn:
        pictures("far.jpg", jpegPictureFarIn(640, 480, 80 * 1024), 640, 480);
        break;
    case CraftedEpub::StatedNear2To62:
    case CraftedEpub::Bomb:
        crafted = plain("第二章", "此章所言之大，非书所能容。");
        stated[book.craftedEntry] = kind == CraftedEpub::Bomb ? 4ull << 30 : (1ull << 62) - 1;
        break;
    default:
        break; // the pictures' books, below
    }
    std::function<void(ZipWriter&)> addMore;
    switch (kind) {
    case CraftedEpub::PaddedPictures: {
        // Twenty pictures, a paragraph of text between each two.
        crafted = std::string(kHead) + kHtml;
        for (int k = 0; k < 20; ++k) {
            const std::string name = "pad" + std::to_string(k) + ".png";
            book.pictureEntries.push_back("OEBPS/images/" + name);
            crafted += "<p>第" + std::to_string(k + 1) + "幅。</p>\n<p><img src=\"../images/" + name + "\" alt=\"图\"/></p>\n";
        }
        crafted += kEnd;
        book.pictureEntry = book.pictureEntries.front();
        book.pictureWidth = book.pictureHeight = 1;
        book.uses = 20;
        addMore = [entries = book.pictureEntries](ZipWriter& zip) {
            for (size_t k = 0; k < entries.size(); ++k)
                addPaddedPng(zip, entries[k], 60ull << 20, static_cast<uint8_t>(k));
        };
        break;
    }
    case CraftedEpub::LargeDrawing:
        pictures("large.svg", svgPicture(2000, 2000, 600 * 1024), 2000, 2000);
        break;
    case CraftedEpub::TallStrip:
        book.pictureEntry = "OEBPS/images/strip.png";
        book.pictureEntries = {book.pictureEntry};
        book.pictureWidth = 768;
        book.pictureHeight = 16000;
        book.uses = 1;
        others[book.pictureEntry] = pngPicture(768, 16000);
        crafted = std::string(kHead) + kHtml + paragraphs("长图之前。", 6) +
                  "<p><img src=\"../images/strip.png\" alt=\"长图\"/></p>\n" + paragraphs("长图之后。", 6) + kEnd;
        break;
    case CraftedEpub::ClaimingMore: {
        const std::pair<std::string, std::string> claims[] = {
            {"screen.gif", gifClaiming(65535, 65535, 1000)},
            {"huge.png", pngClaiming(30000, 30000)},
            {"huge.jpg", jpegClaiming(60000, 60000)},
            {"nested.svg", svgOfNestedUses()},
        };
        crafted = std::string(kHead) + kHtml;
        for (const auto& [name, bytes] : claims) {
            const std::string entry = "OEBPS/images/" + name;
            book.pictureEntries.push_back(entry);
            others[entry] = bytes;
            crafted += "<p>" + name + "</p>\n<p><img src=\"../images/" + name + "\" alt=\"" + name + "\"/></p>\n";
        }
        crafted += kEnd;
        book.pictureEntry = book.pictureEntries.front();
        book.uses = 4;
        break;
    }
    case CraftedEpub::CostlyPictures: {
        crafted = std::string(kHead) + kHtml;
        for (const auto& [name, bytes] : costlyPictures()) {
            const std::string entry = "OEBPS/images/" + name;
            book.pictureEntries.push_back(entry);
            others[entry] = bytes;
            crafted += "<p>" + name + "</p>\n<p><img src=\"../images/" + name + "\" alt=\"" + name + "\"/></p>\n";
        }
        crafted += kEnd;
        book.pictureEntry = book.pictureEntries.front();
        book.uses = book.pictureEntries.size();
        break;
    }
    case CraftedEpub::GradientNamedManyTimes:
    case CraftedEpub::SixtyCostlyDrawings:
        addCraftedDrawings(kind, book, crafted, others);
        break;
    default:
        break;
    }
    if (!writeEpubOfDocuments(path, documents, others, addMore, problem))
        return std::nullopt;
    if (!stated.empty() && !stateEntrySizes(path, stated, problem))
        return std::nullopt;
    return book;
}

namespace {

// Numbered markup, each `make(i)` for i below `count`, in one string.
template <typename F>
std::string numbered(size_t count, F make) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
        out += make(i);
    return out;
}

std::string asUtf8(char32_t c) {
    std::string out;
    if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    }
    out += static_cast<char>(0x80 | (c & 0x3F));
    return out;
}

} // namespace

std::optional<CraftedBook> makeCraftedChapterEpub(const std::filesystem::path& path, CraftedChapter kind,
                                                  std::string* problem) {
    if (isCraftedMarkup(kind))
        return makeCraftedMarkupEpub(path, kind, problem);
    CraftedBook book;
    book.path = path.string();
    book.craftedEntry = "OEBPS/text/doc2.xhtml";
    std::vector<std::string> documents = {plain("第一章", "天地玄黄，宇宙洪荒。日月盈昃，辰宿列张。"), "",
                                          plain("第三章", "寒来暑往，秋收冬藏。闰余成岁，律吕调阳。")};
    book.firstBytes = documents[0].size();
    book.lastBytes = documents[2].size();
    std::map<std::string, std::string> others;
    std::string& crafted = documents[1];
    auto xhtml = [](const std::string& body, const std::string& doctype = "") {
        return std::string(kHead) + doctype + kHtml + body + kEnd;
    };
    auto tall = [&](const std::string& name, std::string bytes, int width, int height, size_t uses,
                    const std::string& use) {
        book.pictureEntry = "OEBPS/images/" + name;
        book.pictureWidth = width;
        book.pictureHeight = height;
        book.uses = uses;
        others[book.pictureEntry] = std::move(bytes);
        crafted = xhtml(repeated(use, uses));
    };
    switch (kind) {
    case CraftedChapter::TallPngNamedManyTimes:
        tall("tall.png", pngPicture(100, 6400), 100, 6400, 100000, "<img src=\"../images/tall.png\"/>");
        break;
    case CraftedChapter::TallGifNamedManyTimes:
        tall("strip.gif", gifPicture(16, 4096), 16, 4096, 20000,
             "<p><img src=\"../images/strip.gif\" alt=\"条\"/></p>\n");
        break;
    case CraftedChapter::ManyEmptyAnchors:
        book.uses = 600000;
        crafted = xhtml("<p>锚</p>" + numbered(book.uses, [](size_t i) { return "<a id=\"a" + std::to_string(i) + "\"/>"; }));
        break;
    case CraftedChapter::ManyAnchoredWords:
        book.uses = 400000;
        crafted = xhtml("<p>" + numbered(book.uses, [](size_t i) {
                            return "<span id=\"w" + std::to_string(i) + "\">字</span>";
                        }) + "</p>");
        break;
    case CraftedChapter::ManyBoldLetters:
        book.uses = 1000000;
        crafted = xhtml("<p>" + repeated("<b>甲</b>乙", book.uses) + "</p>");
        break;
    case CraftedChapter::ManyStyledParagraphs:
        book.uses = 400000;
        crafted = xhtml(repeated("<p><b>甲</b><i>乙</i>丙</p>\n", book.uses));
        break;
    case CraftedChapter::ManyTableRows:
        book.uses = 700000;
        crafted = xhtml("<table>" + repeated("<tr><td>格</td></tr>", book.uses) + "</table>");
        break;
    case CraftedChapter::ManyListItems:
        book.uses = 1000000;
        crafted = xhtml("<ul>" + repeated("<li>项</li>", book.uses) + "</ul>");
        break;
    case CraftedChapter::ManyEmptyRows:
        book.uses = 3000000;
        crafted = xhtml("<p>表</p><table>" + repeated("<tr/>", book.uses) + "</table>");
        break;
    case CraftedChapter::ManyHeadings:
        book.uses = 1000000;
        crafted = xhtml(repeated("<h2>题</h2>", book.uses));
        break;
    case CraftedChapter::AttributeDefaults:
        book.uses = 30000;
        crafted = xhtml(repeated("<p>段</p>", 1000),
                        "<!DOCTYPE html [" + numbered(book.uses, [](size_t i) {
                            return "<!ATTLIST p a" + std::to_string(i) + " CDATA \"v\">";
                        }) + "]>\n");
        break;
    case CraftedChapter::ElementDeclarations:
        book.uses = 200000;
        crafted = xhtml(repeated("<p>段</p>", 1000),
                        "<!DOCTYPE html [" + numbered(book.uses, [](size_t i) {
                            return "<!ELEMENT e" + std::to_string(i) + " (#PCDATA|b)*>";
                        }) + "]>\n");
        break;
    case CraftedChapter::EntityDeclarations:
        book.uses = 100000;
        crafted = xhtml("<p>" + numbered(book.uses, [](size_t i) { return "&e" + std::to_string(i) + ";"; }) + "</p>",
                        "<!DOCTYPE html [" + numbered(book.uses, [](size_t i) {
                            return "<!ENTITY e" + std::to_string(i) + " \"字\">";
                        }) + "]>\n");
        break;
    case CraftedChapter::HugeSubset:
        book.uses = 1000;
        crafted = xhtml(repeated("<p>作者&author;</p>", book.uses),
                        "<!DOCTYPE html [<!ATTLIST p title CDATA \"" + std::string(10u << 20, 'x') + "\"><!-- " +
                            std::string(2u << 20, 'c') + " --><!ENTITY author \"孔子\">]>\n");
        break;
    case CraftedChapter::ManyAttributes:
        // Names of a few letters: the tag stays under a megabyte.
        book.uses = 100000;
        crafted = xhtml("<p>前文</p><p" + numbered(book.uses, [](size_t i) {
                            std::string name = " a";
                            for (size_t k = i; k > 0; k /= 26)
                                name += static_cast<char>('a' + k % 26);
                            return name + "=''";
                        }) + ">后文</p>");
        break;
    case CraftedChapter::HugeAttributeValue:
        crafted = xhtml("<p>前文</p><p title=\"" + std::string(2u << 20, 't') + "\">后文</p>");
        break;
    case CraftedChapter::EndTagsClosingNothing:
        book.uses = 100000;
        crafted = "<html><body><p>开头</p>" + repeated("<b>", book.uses) + "x" + repeated("</i>", book.uses) +
                  "</body></html>";
        break;
    case CraftedChapter::DeepNestedLists:
        book.uses = 100000;
        crafted = "<html><body><p>浅</p>" + repeated("<ul><li>", book.uses) + "深</body></html>";
        break;
    case CraftedChapter::HugeLatinWord: {
        std::string word(20u << 20, 'a');
        for (size_t i = 0; i < word.size(); ++i)
            word[i] = static_cast<char>('a' + i % 26);
        crafted = xhtml("<p>" + word + "</p>");
        break;
    }
    case CraftedChapter::JoinedCjkRun:
        crafted = xhtml("<p>" + repeated("中" + asUtf8(0x2060), 5000000) + "</p>");
        break;
    case CraftedChapter::CombiningMarks:
        crafted = xhtml("<p>a" + repeated(asUtf8(0x0301), 3000000) + "</p>");
        break;
    case CraftedChapter::IdeographicSpaces:
        crafted = xhtml("<p>甲" + repeated(asUtf8(0x3000), 1000000) + "乙</p>");
        break;
    case CraftedChapter::ManyTinyChapters: {
        // Stored, not deflated: a deflater for each of 40,000 entries costs
        // more than the book.
        book.items = 40000;
        book.craftedEntry.clear();
        ZipWriter zip;
        zip.add("mimetype", "application/epub+zip", true);
        zip.add("META-INF/container.xml",
                "<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>",
                true);
        std::string manifest, spine;
        for (size_t i = 1; i <= book.items; ++i) {
            const std::string n = std::to_string(i);
            manifest += "<item id=\"d" + n + "\" href=\"text/" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
            spine += "<itemref idref=\"d" + n + "\"/>";
            zip.add("OEBPS/text/" + n + ".xhtml", "<html><body><p>第" + n + "章</p></body></html>", true);
        }
        zip.add("OEBPS/content.opf",
                "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>短章</dc:title></metadata><manifest>" +
                    manifest + "</manifest><spine>" + spine + "</spine></package>",
                true);
        if (!zip.write(path, problem))
            return std::nullopt;
        return book;
    }
    case CraftedChapter::ManyDistinctPictures: {
        // Stored, as most books store their pictures: the sizes are what
        // reading them costs, not inflating them.
        book.uses = 100000;
        book.pictureWidth = 16;
        book.pictureHeight = 16;
        ZipWriter zip;
        zip.add("mimetype", "application/epub+zip", true);
        zip.add("META-INF/container.xml",
                "<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>",
                true);
        std::vector<std::string> shapes;
        for (int i = 0; i < 64; ++i)
            shapes.push_back(pngPicture(16 + i % 8, 16 + i / 8));
        std::string manifest, paragraph = "<p>图标一段：";
        for (size_t i = 0; i < book.uses; ++i) {
            const std::string n = std::to_string(i);
            const std::string entry = "OEBPS/images/i" + n + ".png";
            book.pictureEntries.push_back(entry);
            manifest += "<item id=\"i" + n + "\" href=\"images/i" + n + ".png\" media-type=\"image/png\"/>";
            paragraph += "<img src=\"../images/i" + n + ".png\" alt=\"图\"/>";
            zip.add(entry, shapes[i % shapes.size()], true);
        }
        book.pictureEntry = book.pictureEntries.front();
        crafted = xhtml(paragraph + "</p>");
        for (size_t d = 0; d < documents.size(); ++d) {
            const std::string n = std::to_string(d + 1);
            zip.add("OEBPS/text/doc" + n + ".xhtml", documents[d]);
            manifest += "<item id=\"d" + n + "\" href=\"text/doc" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
        }
        zip.add("OEBPS/content.opf",
                "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>图标</dc:title></metadata><manifest>" +
                    manifest + "</manifest><spine><itemref idref=\"d1\"/><itemref idref=\"d2\"/><itemref idref=\"d3\"/></spine></package>");
        if (!zip.write(path, problem))
            return std::nullopt;
        return book;
    }
    default:
        break;
    }
    if (!writeEpubOfDocuments(path, documents, others, problem))
        return std::nullopt;
    return book;
}

std::optional<CraftedBook> makePastBoundsEpub(const std::filesystem::path& path, PastBounds kind,
                                              std::string* problem) {
    CraftedBook book;
    book.path = path.string();
    book.uses = 1000000;
    if (kind == PastBounds::SpineOfFiftyThousandChapters) {
        book.items = 50000;
        book.uses = 0;
        ZipWriter zip;
        zip.add("mimetype", "application/epub+zip", true);
        zip.add("META-INF/container.xml",
                "<?xml version=\"1.0\"?><container version=\"1.0\" "
                "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
                "full-path=\"OEBPS/content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>",
                true);
        std::string manifest, spine;
        std::string nav = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                          "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav epub:type=\"toc\"><ol>";
        for (size_t i = 1; i <= book.items; ++i) {
            const std::string n = std::to_string(i);
            manifest += "<item id=\"d" + n + "\" href=\"text/" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>";
            spine += "<itemref idref=\"d" + n + "\"/>";
            nav += "<li><a href=\"text/" + n + ".xhtml\">第" + n + "章</a><ol><li><a href=\"text/" + n + ".xhtml#s\">第" + n +
                   "章一节</a></li></ol></li>";
            zip.add("OEBPS/text/" + n + ".xhtml",
                    "<html><body><h1>第" + n + "章</h1><p id=\"s\">第" + n + "章的一行。</p></body></html>", true);
        }
        zip.add("OEBPS/nav.xhtml", nav + "</ol></nav></body></html>", true);
        zip.add("OEBPS/content.opf",
                "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\"><metadata "
                "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>五万章</dc:title></metadata><manifest>" +
                    manifest +
                    "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>"
                    "</manifest><spine>" +
                    spine + "</spine></package>",
                true);
        if (!zip.write(path, problem))
            return std::nullopt;
        return book;
    }
    ZipWriter zip;
    zip.add("mimetype", "application/epub+zip", true);
    zip.add("META-INF/container.xml",
            "<?xml version=\"1.0\"?><container version=\"1.0\" "
            "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\"><rootfiles><rootfile "
            "full-path=\"content.opf\" media-type=\"application/oebps-package+xml\"/></rootfiles></container>");
    zip.add("text/doc1.xhtml", plain("第一章", "天地玄黄，宇宙洪荒。"));
    zip.add("text/doc2.xhtml", plain("第二章", "寒来暑往，秋收冬藏。"));
    const std::string head = "<?xml version=\"1.0\"?><package xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\">"
                             "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><dc:title>过界</dc:title></metadata>"
                             "<manifest><item id=\"d1\" href=\"text/doc1.xhtml\" media-type=\"application/xhtml+xml\"/>";
    const size_t uses = book.uses;
    if (kind == PastBounds::PackageOfAMillionItems) {
        zip.addMade("content.opf", [head, uses] {
            std::string opf = head;
            for (size_t i = 0; i < uses; ++i)
                opf += "<item id=\"p" + std::to_string(i) + "\" href=\"p.png\" media-type=\"image/png\"/>";
            return opf + "</manifest><spine><itemref idref=\"d1\"/></spine></package>";
        });
    } else {
        zip.add("content.opf", head +
                                   "<item id=\"d2\" href=\"text/doc2.xhtml\" media-type=\"application/xhtml+xml\"/>"
                                   "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" "
                                   "properties=\"nav\"/></manifest><spine><itemref idref=\"d1\"/><itemref "
                                   "idref=\"d2\"/></spine></package>");
        zip.addMade("nav.xhtml", [uses] {
            std::string nav = "<?xml version=\"1.0\"?><html xmlns=\"http://www.w3.org/1999/xhtml\" "
                              "xmlns:epub=\"http://www.idpf.org/2007/ops\"><body><nav epub:type=\"toc\"><ol>";
            for (size_t i = 0; i < uses; ++i)
                nav += "<li><a href=\"text/doc" + std::to_string(i % 2 + 1) + ".xhtml\">第" + std::to_string(i) +
                       "</a></li>";
            return nav + "</ol></nav></body></html>";
        });
    }
    if (!zip.write(path, problem))
        return std::nullopt;
    return book;
}

} // namespace pw::test
