#include "support/CraftedEpubs.h"

#include "support/EpubBooks.h"
#include "support/ZipWriter.h"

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
    }
    if (!writeEpubOfDocuments(path, documents, others, problem))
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
    }
    if (!writeEpubOfDocuments(path, documents, others, problem))
        return std::nullopt;
    return book;
}

} // namespace pw::test
