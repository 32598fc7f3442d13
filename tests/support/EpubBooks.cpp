/*
 * Builds EPUB files for tests. makeEpub turns poetry chapters into an EPUB 2 or 3 zip shaped by
 * EpubOptions: a cover, pictures, anchors, a table of contents and one chosen kind of damage. It
 * returns a MadeEpub that records what a reader should find in the file. It first gathers items,
 * their XHTML, manifest ids, pictures and contents rows into a Plan. It then renders the package,
 * nav, NCX and chapter documents from that Plan and writes them through ZipWriter. Last, it
 * adjusts the record and the file for damage that can only be done after writing.
 * writeEpubOfDocuments wraps caller-given documents in a minimal EPUB 3 package. makeLargeEpub
 * hands the zip one builder function per chapter.
 */
#include "support/EpubBooks.h"

#include "platform/core/Text.h"
#include "support/PoetryBooks.h"
#include "support/ZipWriter.h"

#include <cstdio>
#include <fstream>
#include <iterator>

namespace pw::test {

namespace {

// Writes the message only when the caller passed somewhere to put it; a null `problem` drops the
// message.
void say(std::string* problem, std::string text) {
    if (problem)
        *problem = std::move(text);
}

// Escapes the four characters that matter in element text and in double-quoted attributes;
// apostrophes pass through unchanged. Example: `a<b & "c"` becomes `a&lt;b &amp; &quot;c&quot;`.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// A path as a URL: every byte outside the unreserved set and "/" as %XX.
std::string urlOf(std::string_view path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : path) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
            c == '.' || c == '~' || c == '/') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            // Writes the high nibble, then the low one: a space (0x20) becomes %20. Each byte of a
            // multi-byte UTF-8 character is escaped on its own, so one CJK character gives three
            // %XX groups.
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The code points of UTF-8 text, each with the bytes it took.
std::vector<std::pair<char32_t, std::string_view>> codePoints(std::string_view text) {
    std::vector<std::pair<char32_t, std::string_view>> out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The length comes from the lead byte alone: below 0x80 it is one byte, below 0xE0 two,
        // below 0xF0 three, and otherwise four. A sequence cut off by the end of the text keeps
        // only the bytes that remain, and the outer loop stops because i passes the size.
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Masks off the length bits of the lead byte, and each following byte then adds six bits.
        // Example: U+4E00 is E4 B8 80, giving 0x04, then (0x04<<6)|0x38 = 0x138, then
        // (0x138<<6)|0x00 = 0x4E00.
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < n && i + k < text.size(); ++k)
            c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.emplace_back(c, text.substr(i, std::min(n, text.size() - i)));
        i += n;
    }
    return out;
}

// Covers the main unified ideograph block, CJK symbols and punctuation, and halfwidth and
// fullwidth forms. Supplementary-plane ideographs fall outside these ranges, so wrapped never
// breaks next to one.
bool isCjk(char32_t c) {
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Source line breaks every twenty-odd characters, only between two CJK
// characters: a reader drops those breaks, so the text stays as written.
std::string wrapped(std::string_view text) {
    const auto points = codePoints(text);
    std::string out;
    size_t sinceBreak = 0;
    for (size_t i = 0; i < points.size(); ++i) {
        out += points[i].second;
        // The counter resets only when a break is inserted. Once 24 characters have passed, the
        // break waits for the first pair of adjacent CJK characters. The newline plus six spaces
        // imitates an indented source line.
        if (++sinceBreak >= 24 && i + 1 < points.size() && isCjk(points[i].first) && isCjk(points[i + 1].first)) {
            out += "\n      ";
            sinceBreak = 0;
        }
    }
    return out;
}

// Splits the chapter text on newlines and strips any number of leading full-width-space indents.
// Lines left empty are skipped, so blank lines and indent-only lines never become paragraphs. A
// last line without a newline is still taken, because end falls back to the text size.
std::vector<std::string> paragraphsOf(const PoetryChapter& chapter) {
    static const std::string indent = "　　";
    std::vector<std::string> out;
    size_t start = 0;
    while (start < chapter.text.size()) {
        size_t end = chapter.text.find('\n', start);
        if (end == std::string::npos)
            end = chapter.text.size();
        std::string line = chapter.text.substr(start, end - start);
        while (line.compare(0, indent.size(), indent) == 0)
            line.erase(0, indent.size());
        if (!line.empty())
            out.push_back(std::move(line));
        start = end + 1;
    }
    return out;
}

// EPUB 3 pages get the HTML5 doctype, the epub namespace and a meta charset; EPUB 2 pages get the
// XHTML 1.1 doctype and an http-equiv content type. The stylesheet link climbs one folder, so it
// only resolves for pages stored one level below OEBPS/. bodyClass is inserted unescaped.
std::string document(EpubVersion version, const std::string& title, const std::string& body,
                     const std::string& bodyClass = {}) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    if (version == EpubVersion::Three) {
        out += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" "
               "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\"/>\n";
    } else {
        out += "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.1//EN\" \"http://www.w3.org/TR/xhtml11/DTD/xhtml11.dtd\">\n"
               "<html xmlns=\"http://www.w3.org/1999/xhtml\">\n<head>\n"
               "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\"/>\n";
    }
    out += "<title>" + escaped(title) + "</title>\n";
    out += "<link rel=\"stylesheet\" type=\"text/css\" href=\"../styles/book.css\"/>\n</head>\n";
    out += bodyClass.empty() ? "<body>\n" : "<body class=\"" + bodyClass + "\">\n";
    out += body;
    out += "</body>\n</html>\n";
    return out;
}

struct Picture {
    std::string entry;
    std::string bytes; // empty: the entry is absent
    int width = 0, height = 0;
    std::string alt;
    // An unreadable picture becomes a StandIn block rather than a Picture block in the record.
    bool readable = true;
    std::string mediaType;
};

// What is written besides the record.
struct Plan {
    MadeEpub made;
    std::vector<std::string> xhtml;        // by item, empty for items not written
    std::vector<std::string> manifestIds;  // by item
    std::vector<Picture> pictures;         // pictures in the manifest
    struct Listed {
        MadeEpubContentsEntry entry;
        std::string href; // relative to the contents documents' folder
        bool dropped = false; // the reader finds nothing there
    };
    std::vector<Listed> listed;
    // Spine references to nothing the book holds, after the first text
    // chapter's item: a reader keeps their places and cannot read them.
    std::vector<std::string> extraSpine;
    // Index into made.items after whose itemref the extraSpine references are written; makeEpub
    // sets it to the first text chapter.
    size_t extraSpineAfter = 0;
    std::vector<std::pair<std::string, std::string>> extraManifest; // id, href
};

// Every book entry lives under this folder. relativeToRoot assumes its argument starts with it and
// simply drops that many leading bytes.
const char* const kRoot = "OEBPS/";

std::string relativeToRoot(const std::string& entry) {
    return entry.substr(std::string(kRoot).size());
}

std::string pictureBody(EpubVersion version, const Picture& p) {
    const std::string href = urlOf("../" + relativeToRoot(p.entry));
    // EPUB 2 pages wrap the picture in an SVG whose viewBox is the picture's own size, with meet
    // scaling, so the picture fills the page undistorted. EPUB 3 pages use a plain img with alt
    // text. Both hrefs climb out of text/.
    if (version == EpubVersion::Two) {
        return "<div class=\"cover\">\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
               "xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" width=\"100%\" height=\"100%\" "
               "viewBox=\"0 0 " + std::to_string(p.width) + " " + std::to_string(p.height) +
               "\" preserveAspectRatio=\"xMidYMid meet\">\n<image width=\"" + std::to_string(p.width) +
               "\" height=\"" + std::to_string(p.height) + "\" xlink:href=\"" + href + "\"/>\n</svg>\n</div>\n";
    }
    return "<div class=\"cover\"><img src=\"" + href + "\" alt=\"" + escaped(p.alt) + "\"/></div>\n";
}

// The body of a text chapter: its heading, then its blocks.
std::string chapterBody(const MadeEpubItem& item, const std::vector<std::string>& writtenParagraphs,
                        const std::vector<std::string>& blockHrefs, bool wrap) {
    std::string body;
    body += item.headingId.empty() ? "<h2>" : "<h2 id=\"" + item.headingId + "\">";
    body += escaped(item.heading) + "</h2>\n";
    size_t paragraph = 0;
    for (size_t b = 0; b < item.blocks.size(); ++b) {
        const MadeEpubBlock& block = item.blocks[b];
        std::string id;
        // If several anchors name the same block, the last one in the list wins.
        for (const auto& [anchor, at] : item.anchors)
            if (at == b)
                id = anchor;
        if (block.kind == MadeEpubBlock::Kind::Paragraph) {
            // writtenParagraphs holds one already-escaped string per Paragraph block, in order, so
            // it has its own counter rather than being indexed by b.
            const std::string& text = writtenParagraphs[paragraph++];
            body += id.empty() ? "<p>" : "<p id=\"" + id + "\">";
            body += wrap ? wrapped(text) : text;
            body += "</p>\n";
        } else {
            body += "<p class=\"illustration\"><img src=\"" + blockHrefs[b] + "\"";
            if (!block.text.empty())
                body += " alt=\"" + escaped(block.text) + "\"";
            body += "/></p>\n";
        }
    }
    return body;
}

// The code points [from, from + count) of UTF-8 text, as UTF-8.
std::string slice(std::string_view text, size_t from, size_t count) {
    std::string out;
    const auto points = codePoints(text);
    // Stops at the end of the text, so slice of "abcdef" from 4 for 4 gives "ef", and a start past
    // the end gives "".
    for (size_t i = from; i < points.size() && i < from + count; ++i)
        out += points[i].second;
    return out;
}

// The one more kind of markup of kind k (EpubOptions::mixedMarkup),
// its words from the chapter's first paragraph; `figure` is the picture an
// object falls back on, relative to the chapter.
std::string mixedMarkupOf(size_t k, const std::string& first, const std::string& figure) {
    // a, b and c take code points 0–3, 4–7 and 8–11 of the first paragraph, and d takes 12–17,
    // each escaped. A short paragraph yields shorter or empty pieces rather than an error.
    const std::string a = escaped(slice(first, 0, 4)), b = escaped(slice(first, 4, 4)), c = escaped(slice(first, 8, 4)),
                      d = escaped(slice(first, 12, 6));
    switch (k) {
    case 0:
        return "<p>" + a + "<span class=\"note\">\n      " + b + "</span>\n      <b>" + c + "</b>" + d + "</p>\n";
    case 1:
        return "<table>\n<tr><th>" + a + "</th><th>" + b + "</th></tr>\n<tr><td>" + c + "</td><td>" + d +
               "</td></tr>\n</table>\n";
    case 2:
        // Sets two supplementary-plane ideographs, each four bytes in UTF-8 and outside isCjk's
        // ranges, among indented source line breaks.
        return "<p>" + a + "\n      \U00020BB7\n      " + b + "\U0002A6A5" + c + "</p>\n";
    case 3:
        return "<figure><object data=\"../images/figure.svg\" type=\"image/svg+xml\"><param name=\"mode\" "
               "value=\"" + d + "\"/><img src=\"" + figure + "\" alt=\"" + a + "\"/></object>\n<figcaption>" + b +
               "</figcaption></figure>\n";
    case 4:
        // Its own text before the sentence a converter gives every formula;
        // the alternative text where the formula holds none.
        return "<p>" + a + "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" alttext=\"Alternative text not "
               "available\"><msup><mi>x</mi><mn>2</mn></msup></math>" + b +
               "<math xmlns=\"http://www.w3.org/1998/Math/MathML\"><mi>a</mi><mo>+</mo><mi>b</mi><annotation "
               "encoding=\"TeX\">a+b</annotation></math>" + c + "<math xmlns=\"http://www.w3.org/1998/Math/MathML\" "
               "alttext=\"x^2 + y^2\"><semantics><annotation encoding=\"TeX\">x^2+y^2</annotation></semantics>"
               "</math></p>\n";
    case 5:
        return "<div><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"200\" height=\"60\" viewBox=\"0 0 200 60\">"
               "<title>" + a + "</title><rect width=\"200\" height=\"60\" fill=\"#eeeeff\"/><text x=\"4\" "
               "y=\"40\">" + b + "</text></svg></div>\n<video src=\"../media/clip.mp4\" controls=\"controls\">"
               "<source src=\"../media/clip.webm\"/><p>Your reading system does not support this video: " + c +
               "</p></video>\n";
    // Kinds 6 and up add nothing; makeEpub only ever passes t % 6.
    default:
        return {};
    }
}

// Nests the toc's ordered lists by each row's depth. depth starts at -1, so the first row opens
// lists down to its own level. A deeper row opens a list inside the still-open li. A
// same-or-shallower row closes its li, plus one list-and-li per level climbed. Depths 0,1,1,0 give
// <ol><li>A<ol><li>B</li><li>C</li></ol></li><li>D</li></ol>. The landmarks entry always points at
// text/ch001.xhtml.
std::string navDocument(const std::vector<Plan::Listed>& listed) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                      "<html xmlns=\"http://www.w3.org/1999/xhtml\" xmlns:epub=\"http://www.idpf.org/2007/ops\">\n"
                      "<head><title>目录</title></head>\n<body>\n"
                      "<nav epub:type=\"landmarks\" hidden=\"\"><ol><li><a epub:type=\"bodymatter\" "
                      "href=\"text/ch001.xhtml\">正文</a></li></ol></nav>\n"
                      "<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n";
    int depth = -1;
    for (const auto& l : listed) {
        const int d = l.entry.depth;
        if (d > depth) {
            for (int k = depth; k < d; ++k)
                out += "\n<ol>";
        } else {
            out += "</li>";
            for (int k = depth; k > d; --k)
                out += "</ol></li>";
        }
        out += "\n<li><a href=\"" + l.href + "\">" + escaped(l.entry.title) + "</a>";
        depth = d;
    }
    for (int k = depth; k >= 0; --k)
        out += k > 0 ? "</li></ol>" : "</li></ol>\n";
    out += "</nav>\n</body>\n</html>\n";
    return out;
}

// Before each row, open navPoints are closed from the current depth down to the row's depth.
// Depths 0,1,0 therefore close nothing, then nothing, then two. flat puts every row at depth 0, so
// each row closes exactly the one before it. playOrder is the row's position, counted from 1.
std::string ncxDocument(const std::vector<Plan::Listed>& listed, bool flat, const std::string& title) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<ncx xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\">\n"
                      "<head><meta name=\"dtb:uid\" content=\"urn:uuid:poetry\"/></head>\n"
                      "<docTitle><text>" + escaped(title) + "</text></docTitle>\n<navMap>\n";
    int depth = -1;
    int order = 0;
    for (const auto& l : listed) {
        const int d = flat ? 0 : l.entry.depth;
        for (int k = depth; k >= d; --k)
            out += "</navPoint>\n";
        ++order;
        out += "<navPoint id=\"np" + std::to_string(order) + "\" playOrder=\"" + std::to_string(order) +
               "\">\n<navLabel><text>" + escaped(l.entry.title) + "</text></navLabel>\n<content src=\"" + l.href +
               "\"/>\n";
        depth = d;
    }
    for (int k = depth; k >= 0; --k)
        out += "</navPoint>\n";
    out += "</navMap>\n</ncx>\n";
    return out;
}

// The packagePath is inserted as given, which lets makeEpub point the container above the zip
// root.
std::string containerDocument(const std::string& packagePath) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<container version=\"1.0\" xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n"
           "<rootfiles>\n<rootfile full-path=\"" + packagePath +
           "\" media-type=\"application/oebps-package+xml\"/>\n</rootfiles>\n</container>\n";
}

// Writes one EncryptedData per entry. The URI is the entry's full zip path, URL-encoded, not a
// path relative to OEBPS.
std::string encryptionDocument(const std::vector<std::pair<std::string, std::string>>& entryAndAlgorithm) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
                      "xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\">\n";
    for (const auto& [entry, algorithm] : entryAndAlgorithm)
        out += "<enc:EncryptedData>\n<enc:EncryptionMethod Algorithm=\"" + algorithm +
               "\"/>\n<enc:CipherData><enc:CipherReference URI=\"" + urlOf(entry) +
               "\"/></enc:CipherData>\n</enc:EncryptedData>\n";
    out += "</encryption>\n";
    return out;
}

// Picks the media type by a case-sensitive suffix match; any unknown suffix gets
// application/octet-stream.
std::string mediaTypeOf(const std::string& entry) {
    auto ends = [&](const char* s) {
        const std::string e(s);
        return entry.size() >= e.size() && entry.compare(entry.size() - e.size(), e.size(), e) == 0;
    };
    if (ends(".png"))
        return "image/png";
    if (ends(".jpg"))
        return "image/jpeg";
    if (ends(".gif"))
        return "image/gif";
    if (ends(".svg"))
        return "image/svg+xml";
    if (ends(".xhtml"))
        return "application/xhtml+xml";
    if (ends(".ncx"))
        return "application/x-dtbncx+xml";
    return "application/octet-stream";
}

// The manifest lists, in order: nav and NCX when present, the stylesheet, every item that has a
// manifest id, the extra entries, the pictures and the fonts. The spine follows item order and
// skips items with no id.
std::string packageDocument(const Plan& plan, const EpubOptions& o, const std::string& coverId, bool hasNav,
                            bool hasNcx, const std::vector<std::pair<std::string, std::string>>& fonts) {
    const bool three = o.version == EpubVersion::Three;
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<package xmlns=\"http://www.idpf.org/2007/opf\" version=\"" +
                      std::string(three ? "3.0" : "2.0") + "\" unique-identifier=\"bookid\">\n"
                      "<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
                      "xmlns:opf=\"http://www.idpf.org/2007/opf\">\n"
                      "<dc:identifier id=\"bookid\">urn:uuid:poetry-classics</dc:identifier>\n"
                      "<dc:title>" + escaped(o.title) + "</dc:title>\n"
                      "<dc:creator opf:role=\"aut\">" + escaped(o.author) + "</dc:creator>\n"
                      "<dc:language>zh-CN</dc:language>\n";
    if (three)
        out += "<meta property=\"dcterms:modified\">2024-01-01T00:00:00Z</meta>\n";
    // EPUB 2 declares its cover by a meta naming the manifest id, and EPUB 3 by the cover-image
    // property below. NamedOnly declares neither, so only the file name cover.jpg marks the cover.
    if (!three && o.cover == EpubCoverKind::Declared)
        out += "<meta name=\"cover\" content=\"" + coverId + "\"/>\n";
    out += "</metadata>\n<manifest>\n";
    if (hasNav)
        out += "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n";
    if (hasNcx)
        out += "<item id=\"ncx\" href=\"toc.ncx\" media-type=\"application/x-dtbncx+xml\"/>\n";
    out += "<item id=\"css\" href=\"styles/book.css\" media-type=\"text/css\"/>\n";
    for (size_t i = 0; i < plan.made.items.size(); ++i)
        if (!plan.manifestIds[i].empty())
            out += "<item id=\"" + plan.manifestIds[i] + "\" href=\"" +
                   urlOf(relativeToRoot(plan.made.items[i].entry)) + "\" media-type=\"application/xhtml+xml\"/>\n";
    for (const auto& [id, href] : plan.extraManifest)
        out += "<item id=\"" + id + "\" href=\"" + href + "\" media-type=\"application/xhtml+xml\"/>\n";
    for (size_t k = 0; k < plan.pictures.size(); ++k) {
        const Picture& p = plan.pictures[k];
        // When the cover kind is None, coverEntry was cleared, so even the front picture gets a
        // numbered id here.
        const bool cover = p.entry == plan.made.coverEntry;
        const std::string id = cover ? coverId : "pic" + std::to_string(k + 1);
        out += "<item id=\"" + id + "\" href=\"" + urlOf(relativeToRoot(p.entry)) + "\" media-type=\"" +
               mediaTypeOf(p.entry) + "\"";
        if (cover && three && o.cover == EpubCoverKind::Declared)
            out += " properties=\"cover-image\"";
        out += "/>\n";
    }
    for (size_t k = 0; k < fonts.size(); ++k)
        out += "<item id=\"font" + std::to_string(k + 1) + "\" href=\"" + relativeToRoot(fonts[k].first) +
               "\" media-type=\"font/otf\"/>\n";
    out += "</manifest>\n<spine" + std::string(hasNcx ? " toc=\"ncx\"" : "") + ">\n";
    for (size_t i = 0; i < plan.made.items.size(); ++i) {
        if (plan.manifestIds[i].empty())
            continue;
        // Item 0 is the cover page whenever coverPage is set, because it is pushed first; EPUB 2
        // marks it non-linear.
        const bool coverPage = o.coverPage && i == 0;
        out += "<itemref idref=\"" + plan.manifestIds[i] + "\"" +
               (coverPage && !three ? " linear=\"no\"" : "") + "/>\n";
        // The extra references land right after the first text chapter's itemref.
        if (i == plan.extraSpineAfter)
            for (const auto& ref : plan.extraSpine)
                out += "<itemref idref=\"" + ref + "\"/>\n";
    }
    out += "</spine>\n</package>\n";
    return out;
}

// wanted 0 keeps the whole short book. Asking for more than the short book holds switches to the
// long book and cycles it. With, say, a 40-chapter base and 45 wanted, chapters 41–45 copy 1–5,
// renumbered, keeping each title from its first space on. Every long-book title needs a space,
// since substr at npos throws std::out_of_range.
std::optional<std::vector<PoetryChapter>> sourceChapters(size_t wanted, std::string* problem) {
    auto chapters = poetryChapters(problem);
    if (!chapters)
        return std::nullopt;
    if (wanted == 0)
        return chapters;
    if (wanted > chapters->size()) {
        auto longer = longPoetryChapters(problem);
        if (!longer)
            return std::nullopt;
        const size_t base = longer->size();
        for (size_t i = base; i < wanted; ++i) {
            PoetryChapter again = (*longer)[i % base];
            const size_t space = again.title.find(' ');
            again.title = "第" + std::to_string(i + 1) + "章" + again.title.substr(space);
            longer->push_back(std::move(again));
        }
        chapters = std::move(longer);
    }
    chapters->resize(wanted);
    return chapters;
}

bool writeFileBytes(const std::filesystem::path& path, const std::string& bytes, std::string* problem) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Checks the stream once after the single write, which covers both a failed open and a failed
    // write.
    if (!out) {
        say(problem, "cannot write " + path.string());
        return false;
    }
    return true;
}

std::string readFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Gives an empty string when the file cannot be opened.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace

// The per-chapter and damage steps are long, and read best in one place.
std::optional<MadeEpub> makeEpub(const std::filesystem::path& path, const EpubOptions& o, std::string* problem) {
    // o.chapters 0 means every chapter of the short book.
    auto source = sourceChapters(o.chapters, problem);
    if (!source)
        return std::nullopt;
    const EpubDamage damage = o.damage;
    // NotZip writes plain poem text; the record then holds only the path, with no items or
    // contents.
    if (damage == EpubDamage::NotZip) {
        if (!writeFileBytes(path, poetryBookText(*source), problem))
            return std::nullopt;
        MadeEpub made;
        made.path = path.string();
        return made;
    }

    Plan plan;
    MadeEpub& made = plan.made;
    made.path = path.string();
    made.title = o.title;
    made.author = o.author;

    // The cover picture.
    std::string coverId;
    Picture cover;
    // A cover page needs the picture even when no cover is declared. NamedOnly stores it as
    // images/cover.jpg with id "cover"; every other kind uses images/front.jpg.
    if (o.cover != EpubCoverKind::None || o.coverPage) {
        const bool named = o.cover == EpubCoverKind::NamedOnly;
        cover.entry = std::string(kRoot) + (named ? "images/cover.jpg" : "images/front.jpg");
        coverId = named ? "cover" : "front";
        cover.width = 300;
        cover.height = 400;
        cover.bytes = jpegPicture(cover.width, cover.height);
        // The EPUB 2 SVG wrapper carries no alt text, so the record expects none.
        cover.alt = o.version == EpubVersion::Three ? "封面" : "";
        made.coverEntry = cover.entry;
        made.coverBytes.assign(cover.bytes.begin(), cover.bytes.end());
        plan.pictures.push_back(cover);
    }
    // With no cover kind the record reports no cover, although a cover page may still show the
    // picture.
    if (o.cover == EpubCoverKind::None) {
        made.coverEntry.clear();
        made.coverBytes.clear();
    }
    if (o.coverPage) {
        MadeEpubItem item;
        item.entry = std::string(kRoot) + "text/cover.xhtml";
        item.pictureOnly = true;
        MadeEpubBlock block;
        block.kind = MadeEpubBlock::Kind::Picture;
        block.entry = cover.entry;
        block.width = cover.width;
        block.height = cover.height;
        block.text = cover.alt;
        item.blocks.push_back(block);
        made.items.push_back(item);
        plan.xhtml.push_back(document(o.version, "封面", pictureBody(o.version, cover)));
        plan.manifestIds.push_back("coverpage");
        plan.listed.push_back({{"封面", 0, 0, ""}, "text/cover.xhtml", false});
    }

    // The page has an empty list and a blank paragraph, an item with no blocks, and no contents
    // row.
    if (o.emptyFirstPage) {
        MadeEpubItem item;
        item.entry = std::string(kRoot) + "text/start.xhtml";
        made.items.push_back(item);
        plan.xhtml.push_back(document(o.version, "目录", "<div class=\"toc\">\n<ol>\n</ol>\n</div>\n<p> </p>\n"));
        plan.manifestIds.push_back("start");
    }

    // Pictures of the first chapters.
    std::vector<Picture> inChapter(5);
    // One picture each for chapters 1–5, in order: three readable ones (a PNG, a JPEG whose name
    // has a space and non-ASCII letters, and a GIF without alt), one with no bytes that is never
    // stored, and one whose bytes are not a picture.
    if (o.pictures) {
        inChapter[0] = {std::string(kRoot) + "images/pic1.png", pngPicture(120, 90), 120, 90, "图一", true, ""};
        inChapter[1] = {std::string(kRoot) + "images/插图 2.jpg", jpegPicture(160, 120), 160, 120, "图二", true, ""};
        inChapter[2] = {std::string(kRoot) + "images/pic3.gif", gifPicture(40, 30), 40, 30, "", true, ""};
        inChapter[3] = {std::string(kRoot) + "images/gone.png", "", 0, 0, "缺失的图", false, ""};
        inChapter[4] = {std::string(kRoot) + "images/broken.png", "not a picture at all", 0, 0, "", false, ""};
        for (const auto& p : inChapter)
            plan.pictures.push_back(p);
    }
    // The tall picture follows the second paragraph of the first chapter.
    const Picture tall{std::string(kRoot) + "images/strip.png", pngPicture(600, 4800), 600, 4800, "长图", true, ""};
    if (o.tallPicture)
        plan.pictures.push_back(tall);

    // The chapters.
    const size_t firstText = made.items.size();
    plan.extraSpineAfter = firstText;
    std::vector<std::vector<std::string>> written(source->size());
    std::vector<std::vector<std::string>> hrefs(source->size());
    for (size_t t = 0; t < source->size(); ++t) {
        const size_t n = t + 1;
        MadeEpubItem item;
        char name[64];
        std::snprintf(name, sizeof name, "text/ch%03zu.xhtml", n);
        item.entry = std::string(kRoot) + name;
        item.heading = (*source)[t].title;
        if (o.anchors)
            item.headingId = "c" + std::to_string(n);
        size_t k = 0;
        // Each paragraph adds a block, an empty href slot that keeps hrefs parallel to blocks, and
        // its escaped text.
        for (auto& text : paragraphsOf((*source)[t])) {
            MadeEpubBlock block;
            block.text = text;
            item.blocks.push_back(block);
            hrefs[t].emplace_back();
            written[t].push_back(escaped(text));
            // Anchors go on every third paragraph, counting from 1: k = 2, 5, 8 give c1-p3, c1-p6,
            // c1-p9. Each anchor names the block index just pushed, which is shifted by any
            // picture blocks before it.
            if (o.anchors && k % 3 == 2)
                item.anchors.emplace_back("c" + std::to_string(n) + "-p" + std::to_string(k + 1),
                                          item.blocks.size() - 1);
            const bool inChapterPicture = k == 0 && o.pictures && t < inChapter.size();
            if (inChapterPicture || (k == 1 && o.tallPicture && t == 0)) {
                const Picture& p = inChapterPicture ? inChapter[t] : tall;
                MadeEpubBlock picture;
                picture.kind = p.readable ? MadeEpubBlock::Kind::Picture : MadeEpubBlock::Kind::StandIn;
                picture.text = p.alt;
                picture.entry = p.entry;
                picture.width = p.width;
                picture.height = p.height;
                item.blocks.push_back(picture);
                hrefs[t].push_back(urlOf("../" + relativeToRoot(p.entry)));
            }
            ++k;
        }
        made.items.push_back(std::move(item));
        // Left empty until the damage below has changed the blocks.
        plan.xhtml.emplace_back();
        plan.manifestIds.push_back("ch" + std::to_string(n));
    }

    // Damage done to the chapters before they are written.
    auto textItem = [&](size_t t) -> MadeEpubItem& { return made.items[firstText + t]; };
    std::string bodyClass1;
    std::vector<std::pair<std::string, std::string>> fonts; // entry, algorithm
    std::vector<std::pair<std::string, std::string>> encrypted;
    if (damage == EpubDamage::BadCrc) {
        textItem(1).damaged = true;
        // This class puts a searchable marker into the chapter's bytes, which the CRC damage looks
        // for after writing.
        bodyClass1 = "crc-mark";
    } else if (damage == EpubDamage::BrokenMarkup) {
        // &nbsp; and &mdash; in the first paragraph, which a reader turns into
        // the characters they stand for.
        auto& first = textItem(1).blocks[0].text;
        auto& raw = written[1][0];
        const std::string lead(codePoints(first).at(0).second);
        // lead is the first code point. The record gets a real U+00A0 and two em dashes, while the
        // written text gets the entities a reader must turn into those characters.
        first = lead + "\u00A0" + first.substr(lead.size()) + "——";
        raw = lead + "&nbsp;" + raw.substr(lead.size()) + "&mdash;&mdash;";
    } else if (damage == EpubDamage::MissingSpineItems) {
        // "ghost" names no manifest item, and the third chapter is marked missing so it is never
        // stored.
        plan.extraSpine.push_back("ghost");
        textItem(2).missing = true;
    } else if (damage == EpubDamage::OutsidePaths) {
        // These manifest hrefs climb out of the package folder or are absolute, and all three are
        // also put in the spine.
        plan.extraManifest = {{"evil", "../../../../etc/passwd"}, {"abs", "/etc/hostname"},
                              {"up", "../../outside.xhtml"}};
        plan.extraSpine = {"evil", "abs", "up"};
        // A picture named outside the book, after the first paragraph.
        MadeEpubBlock outside;
        outside.kind = MadeEpubBlock::Kind::StandIn;
        outside.text = "外部";
        auto& item = textItem(0);
        item.blocks.insert(item.blocks.begin() + 1, outside);
        hrefs[0].insert(hrefs[0].begin() + 1, "../../../../../etc/passwd");
        // Anchors at or after the inserted block move along by one so they still name the same
        // paragraph.
        for (auto& [id, at] : item.anchors)
            if (at >= 1)
                ++at;
        plan.listed.push_back({{"外部", 0, 0, ""}, "../../outside.xhtml", true});
    } else if (damage == EpubDamage::HugeEntry) {
        // The second chapter is written below as a 65 MiB filled entry.
        textItem(1).refused = true;
    } else if (damage == EpubDamage::Encrypted) {
        // The first chapter is declared AES-CBC encrypted, and its bytes are scrambled below.
        encrypted.emplace_back(textItem(0).entry, "http://www.w3.org/2001/04/xmlenc#aes128-cbc");
    } else if (damage == EpubDamage::NoReadableChapter) {
        // Every item is refused; their stated sizes are rewritten after the zip is written.
        for (auto& item : made.items)
            item.refused = true;
    } else if (damage == EpubDamage::ObfuscatedFontsOnly) {
        fonts = {{std::string(kRoot) + "fonts/kai.otf", "http://www.idpf.org/2008/embedding"},
                 {std::string(kRoot) + "fonts/song.otf", "http://ns.adobe.com/pdf/enc#RC"}};
        encrypted = fonts;
    }

    Picture figure;
    if (o.mixedMarkup) {
        figure = {std::string(kRoot) + "images/figure.png", pngPicture(64, 48), 64, 48, "", true, ""};
        plan.pictures.push_back(figure);
    }
    for (size_t t = 0; t < source->size(); ++t) {
        MadeEpubItem& item = textItem(t);
        std::string body = chapterBody(item, written[t], hrefs[t], o.wrapSourceLines);
        // The first twelve chapters get kinds 0–5 twice. The markup uses the record's unescaped
        // first paragraph, which mixedMarkupOf escapes.
        if (o.mixedMarkup && t < 12 && !item.blocks.empty())
            body += mixedMarkupOf(t % 6, item.blocks[0].text, urlOf("../" + relativeToRoot(figure.entry)));
        plan.xhtml[firstText + t] = document(o.version, item.heading, body, t == 1 ? bodyClass1 : "");
    }
    if (damage == EpubDamage::BrokenMarkup) {
        // Unclosed paragraphs, upper-case tags, no XML declaration, no end.
        const MadeEpubItem& item = textItem(1);
        // Uses the escaped paragraphs, entities included, so the record's text is what a lenient
        // parser should recover.
        std::string html = "<html><head><title>" + escaped(item.heading) + "</title></head><BODY>\n<h2>" +
                           escaped(item.heading) + "</h2>\n";
        for (const auto& p : written[1])
            html += "<P>" + p + "\n";
        plan.xhtml[firstText + 1] = html;
    } else if (damage == EpubDamage::DeclaredEncodings) {
        std::string xml = plan.xhtml[firstText + 1];
        // Replaces everything up to and including the first "?>", which is the original UTF-8
        // declaration.
        xml.replace(0, xml.find("?>") + 2, "<?xml version=\"1.0\" encoding=\"GB18030\"?>");
        const MadeEpubItem& meta = textItem(2);
        std::string html = "<html><head><meta charset=\"gb18030\"><title>" + escaped(meta.heading) +
                           "</title></head><body>\n<h2>" + escaped(meta.heading) + "</h2>\n";
        for (const auto& p : written[2])
            html += "<p>" + p + "\n";
        html += "</body></html>\n";
        // Both pages are re-encoded so that their bytes match the GB18030 they declare.
        auto gbXml = core::text::encodeFromUtf8(xml, "GB18030");
        auto gbHtml = core::text::encodeFromUtf8(html, "GB18030");
        if (!gbXml || !gbHtml) {
            say(problem, "cannot encode chapters in GB18030");
            return std::nullopt;
        }
        plan.xhtml[firstText + 1] = *gbXml;
        plan.xhtml[firstText + 2] = *gbHtml;
    }

    // The contents.
    for (size_t t = 0; t < source->size(); ++t) {
        const size_t itemIndex = firstText + t;
        const MadeEpubItem& item = made.items[itemIndex];
        const std::string href = relativeToRoot(item.entry);
        // An item the book lacks keeps its entries: the reader keeps its rows.
        const bool dropped = false;
        // Puts a depth-0 volume row before every tenth chapter (t = 0, 10, ...), numbered from 1
        // and pointing at the chapter it starts.
        if (o.nestedContents && t % 10 == 0)
            plan.listed.push_back({{"卷" + std::to_string(t / 10 + 1), 0, itemIndex, ""}, href, dropped});
        const int depth = o.nestedContents ? 1 : 0;
        plan.listed.push_back({{item.heading, depth, itemIndex, item.headingId},
                               item.headingId.empty() ? href : href + "#" + item.headingId,
                               dropped});
        if (o.nestedContents && o.anchors) {
            size_t k = 0;
            for (size_t b = 0; b < item.blocks.size(); ++b) {
                if (item.blocks[b].kind != MadeEpubBlock::Kind::Paragraph)
                    continue;
                // k counts only Paragraph blocks from 1, so picture blocks do not shift the
                // numbers in the depth-2 row titles.
                ++k;
                for (const auto& [id, at] : item.anchors)
                    if (at == b)
                        plan.listed.push_back({{"第" + std::to_string(k) + "段", 2, itemIndex, id},
                                               href + "#" + id, dropped});
            }
        }
    }
    const bool hasNav = o.contents == EpubContentsKind::Nav || o.contents == EpubContentsKind::NavAndNcx;
    const bool hasNcx = o.contents == EpubContentsKind::Ncx || o.contents == EpubContentsKind::NavAndNcx;
    // The record's contents leave out dropped rows and stay empty when the book has no contents.
    if (o.contents != EpubContentsKind::None) {
        for (const auto& l : plan.listed) {
            if (l.dropped)
                continue;
            made.contents.push_back(l.entry);
        }
    }

    // The zip.
    ZipWriter zip;
    // The mimetype entry is added first, as the EPUB container format expects.
    zip.add("mimetype", "application/epub+zip", true);
    const std::string packagePath = std::string(kRoot) + "content.opf";
    if (damage != EpubDamage::NoContainer)
        zip.add("META-INF/container.xml",
                containerDocument(damage == EpubDamage::PackageOutside ? "../" + packagePath : packagePath));
    if (!encrypted.empty())
        zip.add("META-INF/encryption.xml", encryptionDocument(encrypted));
    if (damage != EpubDamage::NoPackage)
        zip.add(packagePath, packageDocument(plan, o, coverId, hasNav, hasNcx, fonts));
    if (hasNav)
        zip.add(std::string(kRoot) + "nav.xhtml", navDocument(plan.listed));
    if (hasNcx)
        zip.add(std::string(kRoot) + "toc.ncx",
                ncxDocument(plan.listed, o.contents == EpubContentsKind::NavAndNcx, o.title));
    zip.add(std::string(kRoot) + "styles/book.css", "p { text-indent: 2em; margin: 0; }\nh2 { text-align: center; }\n");
    for (size_t i = 0; i < made.items.size(); ++i) {
        const MadeEpubItem& item = made.items[i];
        if (item.missing)
            continue;
        // Refused chapters become 65 MiB entries (65 << 20 = 68,157,440 filled bytes). Under
        // NoReadableChapter the chapters are written normally and only their stated sizes are
        // falsified afterwards.
        if (item.refused && damage != EpubDamage::NoReadableChapter) {
            const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<html xmlns=\"http://www.w3.org/1999/"
                                     "xhtml\"><head><title>大</title></head><body><p>";
            zip.addFilled(item.entry, head, 65ull << 20, 'a', "</p></body></html>\n");
            continue;
        }
        std::string bytes = plan.xhtml[i];
        if (damage == EpubDamage::Encrypted && i == firstText) {
            // Multiplying and adding per byte wraps within char, so the stored chapter no longer
            // reads as XHTML.
            for (auto& c : bytes)
                c = static_cast<char>(c * 7 + 13);
        }
        zip.add(item.entry, std::move(bytes), item.damaged);
        // Only chapter entries are encrypted inside the zip; front pages stay readable.
        if (damage == EpubDamage::ZipEncrypted && i >= firstText)
            zip.encrypt(item.entry);
    }
    // Pictures with no bytes, such as gone.png, are never stored.
    for (const auto& p : plan.pictures)
        if (!p.bytes.empty())
            zip.add(p.entry, p.bytes, true);
    for (const auto& [entry, algorithm] : fonts)
        zip.add(entry, std::string(4096, '\x5A'));
    // Adds an entry whose name climbs above the zip root.
    if (damage == EpubDamage::OutsidePaths)
        zip.add("../outside.xhtml", document(o.version, "外", "<p>不应读到</p>\n"));
    if (!zip.write(path, problem))
        return std::nullopt;

    // The references to nothing stand in the spine as items that cannot be
    // read; the contents' items after them move on.
    if (!plan.extraSpine.empty()) {
        // The record gains one missing item per extra reference, right after extraSpineAfter,
        // matching the spine. With firstText 0 and three references, old items 1 and on become 4
        // and on, and contents rows move with them.
        const size_t at = plan.extraSpineAfter + 1;
        MadeEpubItem nothing;
        nothing.missing = true;
        made.items.insert(made.items.begin() + static_cast<std::ptrdiff_t>(at), plan.extraSpine.size(), nothing);
        for (auto& e : made.contents)
            if (e.item >= at)
                e.item += plan.extraSpine.size();
    }

    // Damage done to the file.
    if (damage == EpubDamage::NoReadableChapter) {
        std::map<std::string, uint64_t> stated;
        for (const auto& item : made.items)
            stated[item.entry] = 4ull << 30;
        if (!stateEntrySizes(path, stated, problem))
            return std::nullopt;
    }
    if (damage == EpubDamage::BadCrc || damage == EpubDamage::CutShort) {
        std::string bytes = readFileBytes(path);
        if (damage == EpubDamage::BadCrc) {
            const size_t at = bytes.find("crc-mark");
            if (at == std::string::npos) {
                say(problem, "the stored chapter is not where it should be");
                return std::nullopt;
            }
            // Changing one byte of the stored chapter leaves its recorded CRC-32 unmatched.
            bytes[at] = 'C';
        } else {
            // Keeps the first two thirds (3000 bytes become 2000), which drops the
            // end-of-central-directory record that closes every zip.
            bytes.resize(bytes.size() * 2 / 3);
        }
        if (!writeFileBytes(path, bytes, problem))
            return std::nullopt;
    }
    return made;
}

bool writeEpubOfDocuments(const std::filesystem::path& path, const std::vector<std::string>& documents,
                          const std::map<std::string, std::string>& otherEntries, std::string* problem) {
    // Forwards with no extra callback.
    return writeEpubOfDocuments(path, documents, otherEntries, {}, problem);
}

// Documents become text/docN.xhtml, in spine order. otherEntries under OEBPS/ get manifest items
// but no spine place: nav.xhtml gets the nav property, and an NCX becomes the spine's toc. Entries
// outside OEBPS/ are stored without a manifest item. Entries are visited in map key order, and
// addMore runs before content.opf is added.
bool writeEpubOfDocuments(const std::filesystem::path& path, const std::vector<std::string>& documents,
                          const std::map<std::string, std::string>& otherEntries,
                          const std::function<void(ZipWriter&)>& addMore, std::string* problem) {
    ZipWriter zip;
    zip.add("mimetype", "application/epub+zip", true);
    zip.add("META-INF/container.xml", containerDocument("OEBPS/content.opf"));
    std::string manifest, spine;
    for (size_t i = 0; i < documents.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        manifest += "<item id=\"doc" + n + "\" href=\"text/doc" + n + ".xhtml\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"doc" + n + "\"/>\n";
        zip.add("OEBPS/text/doc" + n + ".xhtml", documents[i]);
    }
    size_t k = 0;
    std::string toc;
    for (const auto& [entry, bytes] : otherEntries) {
        // Tests for a prefix: rfind starting at 0 can only match at the start.
        if (entry.rfind(kRoot, 0) == 0) {
            const std::string id = "other" + std::to_string(++k);
            const bool nav = entry == std::string(kRoot) + "nav.xhtml";
            manifest += "<item id=\"" + id + "\" href=\"" + urlOf(relativeToRoot(entry)) + "\" media-type=\"" +
                        mediaTypeOf(entry) + "\"" + (nav ? " properties=\"nav\"" : "") + "/>\n";
            if (mediaTypeOf(entry) == "application/x-dtbncx+xml")
                toc = id;
        }
        zip.add(entry, bytes);
    }
    if (addMore)
        addMore(zip);
    zip.add("OEBPS/content.opf",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
            "version=\"3.0\" unique-identifier=\"id\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:identifier id=\"id\">urn:uuid:documents</dc:identifier><dc:title>文档</dc:title>"
            "<dc:language>zh</dc:language></metadata>\n<manifest>\n" + manifest + "</manifest>\n<spine" +
            (toc.empty() ? "" : " toc=\"" + toc + "\"") + ">\n" + spine + "</spine>\n</package>\n");
    return zip.write(path, problem);
}

std::optional<MadeEpub> makeLargeEpub(const std::filesystem::path& path, size_t chapterCount,
                                      size_t charactersPerChapter, std::string* problem) {
    auto source = longPoetryChapters(problem);
    if (!source)
        return std::nullopt;
    // Every paragraph of the long book, taken in turn over and over.
    auto lines = std::make_shared<std::vector<std::string>>();
    for (const auto& chapter : *source)
        for (auto& p : paragraphsOf(chapter))
            lines->push_back(escaped(p));
    if (lines->empty()) {
        say(problem, "no paragraphs in the long book");
        return std::nullopt;
    }

    MadeEpub made;
    made.path = path.string();
    made.title = "唐诗长卷";
    made.author = "佚名";
    ZipWriter zip;
    zip.add("mimetype", "application/epub+zip", true);
    zip.add("META-INF/container.xml", containerDocument("OEBPS/content.opf"));
    std::string manifest, spine;
    std::vector<Plan::Listed> listed;
    size_t next = 0; // the line the next chapter starts with
    for (size_t i = 0; i < chapterCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "text/ch%04zu.xhtml", i + 1);
        MadeEpubItem item;
        item.entry = std::string(kRoot) + name;
        item.heading = "第" + std::to_string(i + 1) + "章 唐诗" + std::to_string(i + 1);
        const std::string id = "ch" + std::to_string(i + 1);
        manifest += "<item id=\"" + id + "\" href=\"" + name + "\" media-type=\"application/xhtml+xml\"/>\n";
        spine += "<itemref idref=\"" + id + "\"/>\n";
        listed.push_back({{item.heading, 0, i, ""}, name, false});
        // Lines are CJK: about three bytes a character.
        const size_t first = next;
        size_t bytes = 0, count = 0;
        // Takes lines from `next` until at least three bytes per wanted character are reached. For
        // 1000 characters that is 3000 bytes, or fifty 60-byte lines. A count of 0 yields a
        // chapter with only its heading.
        while (bytes < charactersPerChapter * 3) {
            bytes += (*lines)[(first + count) % lines->size()].size();
            ++count;
        }
        // The next chapter carries on through the paragraph list and wraps back to its start.
        next = (first + count) % lines->size();
        const std::string heading = item.heading;
        // The lambda captures by value, so it stays valid after the loop moves on.
        zip.addMade(item.entry, [lines, first, count, heading] {
            std::string body = "<h2>" + heading + "</h2>\n";
            body.reserve(count * 80);
            for (size_t k = 0; k < count; ++k)
                body += "<p>" + (*lines)[(first + k) % lines->size()] + "</p>\n";
            return document(EpubVersion::Three, heading, body);
        });
        made.items.push_back(std::move(item));
        made.contents.push_back(listed.back().entry);
    }
    // The package declares a nav but no NCX; the title and author are inserted unescaped.
    zip.add("OEBPS/content.opf",
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package xmlns=\"http://www.idpf.org/2007/opf\" "
            "version=\"3.0\" unique-identifier=\"id\">\n<metadata xmlns:dc=\"http://purl.org/dc/elements/1.1/\">"
            "<dc:identifier id=\"id\">urn:uuid:tang</dc:identifier><dc:title>" + made.title + "</dc:title>"
            "<dc:creator>" + made.author + "</dc:creator><dc:language>zh</dc:language></metadata>\n<manifest>\n"
            "<item id=\"nav\" href=\"nav.xhtml\" media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n" +
            manifest + "</manifest>\n<spine>\n" + spine + "</spine>\n</package>\n");
    zip.add("OEBPS/nav.xhtml", navDocument(listed));
    if (!zip.write(path, problem))
        return std::nullopt;
    return made;
}

} // namespace pw::test
