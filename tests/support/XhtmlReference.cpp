/*
 * Builds the expected text of one chapter. referenceChapterText reads the zip entry, parses it
 * with libxml2, finds the first body element by XPath, and hands it to ReferenceWalk. The walk
 * recurses through the tree, gathering text nodes into a pending paragraph. That paragraph becomes
 * a Line whenever a block, heading, table, picture or drawing starts or ends. Headings, table rows
 * and pictures become Lines of their own. text() then joins the Lines with indents and blank
 * lines. One XPath context is shared: select moves its current node before every evaluation.
 */
#include "support/XhtmlReference.h"

#include "platform/core/Text.h"
#include "platform/gfx/Image.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <span>
#include <vector>

namespace pw::test {

namespace {

void sayProblem(std::string* problem, std::string text) {
    if (problem)
        *problem = std::move(text);
}

// Reads the whole entry using the size zip_stat reports. A missing entry, a short read, or an
// archive that will not open all give nullopt. zip_discard closes the read-only archive without
// writing.
std::optional<std::string> zipEntryBytes(const std::string& path, const std::string& entry) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return std::nullopt;
    std::optional<std::string> out;
    zip_stat_t st;
    if (zip_stat(zip, entry.c_str(), 0, &st) == 0) {
        if (zip_file_t* file = zip_fopen(zip, entry.c_str(), 0)) {
            std::string bytes(static_cast<size_t>(st.size), '\0');
            if (zip_fread(file, bytes.data(), st.size) == static_cast<zip_int64_t>(st.size))
                out = std::move(bytes);
            zip_fclose(file);
        }
    }
    zip_discard(zip);
    return out;
}

// An href of the document as a zip entry: relative to the document's folder,
// percent escapes decoded; nullopt for one with a scheme or from the root.
std::optional<std::string> entryOfHref(const std::string& document, const std::string& href) {
    // Any colon counts as a scheme, and an empty href names nothing.
    if (href.empty() || href[0] == '/' || href.find(':') != std::string::npos)
        return std::nullopt;
    std::string decoded;
    for (size_t i = 0; i < href.size(); ++i) {
        // A '%' needs two characters after it, so in "a%2" the escape is copied as text.
        // Everything from '#' on is dropped.
        if (href[i] == '%' && i + 2 < href.size()) {
            decoded += static_cast<char>(std::stoi(href.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else if (href[i] == '#') {
            break;
        } else {
            decoded += href[i];
        }
    }
    std::vector<std::string> parts;
    // The folder keeps its trailing slash. A document name without a slash gives an empty folder,
    // because rfind's npos plus one wraps to zero.
    const std::string folder = document.substr(0, document.rfind('/') + 1);
    const std::string joined = folder + decoded;
    size_t start = 0;
    // The <= lets the segment after the last slash be read. Empty and '.' segments are dropped,
    // and a '..' above the archive root gives nullopt. Example: document "OEBPS/text/c1.xhtml"
    // with href "../img/a%20b.png#x" gives "OEBPS/img/a b.png".
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        const std::string part = joined.substr(start, end - start);
        if (part == "..") {
            if (parts.empty())
                return std::nullopt;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out;
    for (const auto& p : parts)
        out += (out.empty() ? "" : "/") + p;
    return out;
}

// Code points of UTF-8 text.
std::u32string codePointsOf(const std::string& utf8) {
    // The text goes through the platform's lenient UTF-16 conversion and is then paired up again.
    // A high surrogate followed by a low one becomes one code point (D83D DE00 gives 0x1F600). An
    // unpaired surrogate is kept as it stands.
    const std::u16string units = core::text::toUtf16Lenient(utf8);
    std::u32string out;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out += static_cast<char32_t>(0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out += c;
        }
    }
    return out;
}

std::u16string utf16Of(const std::u32string& points) {
    std::u16string out;
    for (const char32_t c : points) {
        // The inverse of codePointsOf: 0x1F600 becomes 0xD800 + 0x3D followed by 0xDC00 + 0x200.
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

// Runs of white space as one space, none at the ends, and none where the run
// holds a line break between two characters beyond ASCII.
std::u16string collapsed(const std::string& raw) {
    const std::u32string in = codePointsOf(raw);
    auto isSpace = [](char32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    std::u32string out;
    size_t i = 0;
    while (i < in.size()) {
        if (!isSpace(in[i])) {
            out += in[i++];
            continue;
        }
        size_t end = i;
        bool lineBreak = false;
        while (end < in.size() && isSpace(in[end])) {
            lineBreak = lineBreak || in[end] == '\n' || in[end] == '\r';
            ++end;
        }
        // A run is dropped only when it holds CR or LF and both neighbours are above 0x7F. So
        // "中\n文" joins, while "a\nb" and "中 文" keep one space. Leading runs (out empty) and
        // trailing runs (end at the size) add nothing.
        const bool joins = lineBreak && !out.empty() && out.back() > 0x7F && end < in.size() && in[end] > 0x7F;
        if (!out.empty() && end < in.size() && !joins)
            out += U' ';
        i = end;
    }
    return utf16Of(out);
}

std::string localNameOf(const xmlNode* node) {
    // Gives an empty string for a null node or one without a name. libxml2 stores the name without
    // its namespace prefix.
    return node && node->name ? reinterpret_cast<const char*>(node->name) : "";
}

std::string propertyOf(const xmlNode* node, const char* name) {
    // xmlGetProp returns a copy the caller must free. A missing attribute gives an empty string,
    // the same as an empty one.
    xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
    if (!value)
        return {};
    std::string out(reinterpret_cast<const char*>(value));
    xmlFree(value);
    return out;
}

// One output line; its kind decides its indent and the breaks around it in text().
struct Line {
    enum Kind { Heading, Text, Row, Picture } kind;
    std::u16string text;
};

class ReferenceWalk {
public:
    // The walk does not own the XPath context, which must outlive it.
    ReferenceWalk(std::string path, std::string entry, xmlXPathContext* xpath)
        : m_path(std::move(path)), m_entry(std::move(entry)), m_xpath(xpath) {}

    void node(const xmlNode* n);
    void flush();
    std::u16string text() const;

private:
    // The nodes an XPath expression selects from `at`, in document order.
    std::vector<const xmlNode*> select(const xmlNode* at, const char* expression) const;
    // The text nodes under `at` an expression selects, joined.
    std::string joinedText(const xmlNode* at, const char* expression) const;
    void picture(const xmlNode* n, const std::string& src);
    // Empty text makes no line, so a flush with nothing pending, an empty heading, or a row of
    // empty cells leaves no trace.
    void line(Line::Kind kind, std::u16string text) {
        if (!text.empty())
            m_lines.push_back({kind, std::move(text)});
    }

    std::string m_path, m_entry;
    xmlXPathContext* m_xpath;
    std::string m_inline; // the paragraph under way, as written
    std::vector<Line> m_lines;
};

std::vector<const xmlNode*> ReferenceWalk::select(const xmlNode* at, const char* expression) const {
    std::vector<const xmlNode*> out;
    // The context node is set on each call because one context serves every expression. Relative
    // paths such as ".//text()" are read from `at`.
    m_xpath->node = const_cast<xmlNode*>(at);
    xmlXPathObject* found = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), m_xpath);
    if (found && found->nodesetval)
        for (int i = 0; i < found->nodesetval->nodeNr; ++i)
            out.push_back(found->nodesetval->nodeTab[i]);
    xmlXPathFreeObject(found);
    return out;
}

std::string ReferenceWalk::joinedText(const xmlNode* at, const char* expression) const {
    std::string out;
    for (const xmlNode* t : select(at, expression))
        if (t->content)
            out += reinterpret_cast<const char*>(t->content);
    return out;
}

void ReferenceWalk::flush() {
    // Pending text is collapsed only at a boundary, so white-space runs are judged within one
    // paragraph, never across blocks.
    line(Line::Text, collapsed(m_inline));
    m_inline.clear();
}

void ReferenceWalk::picture(const xmlNode* n, const std::string& src) {
    // The paragraph before a picture ends first, so the picture stands on its own line.
    flush();
    const auto entry = entryOfHref(m_entry, src);
    const auto bytes = entry ? zipEntryBytes(m_path, *entry) : std::nullopt;
    // A picture counts as shown only when its src names an entry of the same book that the
    // platform's image decoder accepts. A src with a scheme or from the root, a missing entry, or
    // undecodable bytes all fall back to the alt text.
    const bool shows =
        bytes && gfx::Image::fromBytes(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()),
                                                                 bytes->size()));
    if (shows) {
        m_lines.push_back({Line::Picture, u"\uFFFC"});
        return;
    }
    const std::u16string alt = collapsed(propertyOf(n, "alt"));
    // Uses the collapsed alt text, or the fixed placeholder when that comes out empty.
    m_lines.push_back({Line::Picture, alt.empty() ? u"[图片]" : alt});
}

void ReferenceWalk::node(const xmlNode* n) {
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) {
        if (n->content)
            m_inline += reinterpret_cast<const char*>(n->content);
        return;
    }
    if (n->type != XML_ELEMENT_NODE)
        return;
    const std::string name = localNameOf(n);
    // These elements are skipped together with everything they hold. Any element named neither
    // here nor below, such as span, a or video, is walked through for its text.
    static const std::vector<std::string> nothing = {"head",  "script", "style", "source", "track",
                                                     "param", "embed",  "rt",    "rp",     "title"};
    // These names end the pending paragraph both before and after their children. br is listed so
    // that a line break splits a paragraph.
    static const std::vector<std::string> blocks = {"p",   "div", "body", "figure", "figcaption", "section", "nav",
                                                    "ol",  "ul",  "li",   "header", "footer",     "aside",   "br"};
    auto among = [&](const std::vector<std::string>& names) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    if (among(nothing))
        return;
    // h1 to h6 take the whole subtree's text at once. joinedText reads text nodes only, so an
    // image inside a heading adds nothing.
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
        flush();
        line(Line::Heading, collapsed(joinedText(n, ".//text()")));
        return;
    }
    if (name == "table") {
        flush();
        // Each tr under the table becomes one Row line of its non-empty cells, joined by U+3000. A
        // cell's markup contributes only its text.
        for (const xmlNode* row : select(n, ".//*[local-name()='tr']")) {
            std::u16string cells;
            for (const xmlNode* cell : select(row, "./*[local-name()='td' or local-name()='th']")) {
                const std::u16string text = collapsed(joinedText(cell, ".//text()"));
                if (text.empty())
                    continue;
                cells += (cells.empty() ? u"" : u"\u3000") + text;
            }
            line(Line::Row, cells);
        }
        return;
    }
    if (name == "img") {
        picture(n, propertyOf(n, "src"));
        return;
    }
    if (name == "svg") {
        flush();
        // Selects title, text and image elements at any depth, except those inside a text element,
        // whose text that element already gives. Each title or text becomes its own Text line, and
        // each image goes through picture() with its href.
        for (const xmlNode* part : select(n, ".//*[local-name()='title' or local-name()='text' or "
                                             "local-name()='image'][not(ancestor::*[local-name()='text'])]")) {
            if (localNameOf(part) == "image")
                picture(part, propertyOf(part, "href"));
            else
                line(Line::Text, collapsed(joinedText(part, ".//text()")));
        }
        return;
    }
    if (name == "math") {
        // Its tokens' text, else its alternative text.
        const std::string own =
            joinedText(n, ".//text()[ancestor::*[local-name()='mi' or local-name()='mn' or local-name()='mo' or "
                          "local-name()='mtext']][not(ancestor::*[local-name()='annotation' or "
                          "local-name()='annotation-xml'])]");
        // A formula stays inline: its token text joins the pending paragraph. The alttext is used
        // only when that token text collapses to nothing.
        m_inline += !collapsed(own).empty() ? own : propertyOf(n, "alttext");
        return;
    }
    // Every other element is walked child by child in document order, flushing around itself only
    // if it is a block.
    const bool block = among(blocks);
    if (block)
        flush();
    for (const xmlNode* c = n->children; c; c = c->next)
        node(c);
    if (block)
        flush();
}

std::u16string ReferenceWalk::text() const {
    std::u16string out;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        // Two breaks before or after a heading make the blank line; one break separates other
        // lines. Example: heading H, text T, row R give H, a blank line, T after its indent, then
        // R, each ending in a break.
        if (i > 0)
            out += m_lines[i].kind == Line::Heading || m_lines[i - 1].kind == Line::Heading ? u"\n\n" : u"\n";
        // Only paragraphs get the two-U+3000 indent; headings, rows and pictures start at the
        // margin.
        if (m_lines[i].kind == Line::Text)
            out += u"\u3000\u3000";
        out += m_lines[i].text;
    }
    if (!out.empty())
        out += u"\n";
    return out;
}

// These deleters free the parsed document and the XPath context on every return path.
struct DocFree {
    void operator()(xmlDoc* d) const { xmlFreeDoc(d); }
};
struct XPathFree {
    void operator()(xmlXPathContext* c) const { xmlXPathFreeContext(c); }
};

} // namespace

std::optional<std::u16string> referenceChapterText(const std::string& epubPath, const std::string& entry,
                                                   std::string* problem) {
    const auto bytes = zipEntryBytes(epubPath, entry);
    if (!bytes) {
        sayProblem(problem, "cannot read " + entry + " of " + epubPath);
        return std::nullopt;
    }
    // XML_PARSE_NONET keeps the parser off the network, and the other two flags silence libxml2's
    // error output. The entry name serves as the document's URL.
    std::unique_ptr<xmlDoc, DocFree> doc(xmlReadMemory(bytes->data(), static_cast<int>(bytes->size()), entry.c_str(),
                                                       nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR |
                                                                    XML_PARSE_NOWARNING));
    if (!doc) {
        sayProblem(problem, entry + " is no XML document");
        return std::nullopt;
    }
    std::unique_ptr<xmlXPathContext, XPathFree> xpath(xmlXPathNewContext(doc.get()));
    ReferenceWalk walk(epubPath, entry, xpath.get());
    // Searching from the root by local-name() finds body whether or not the XHTML namespace is
    // declared; only the first body found is walked.
    xpath->node = xmlDocGetRootElement(doc.get());
    xmlXPathObject* bodies = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>("//*[local-name()='body']"),
                                                    xpath.get());
    const bool found = bodies && bodies->nodesetval && bodies->nodesetval->nodeNr > 0;
    if (found)
        walk.node(bodies->nodesetval->nodeTab[0]);
    xmlXPathFreeObject(bodies);
    if (!found) {
        sayProblem(problem, entry + " has no body");
        return std::nullopt;
    }
    // Ends any paragraph still pending before the lines are joined.
    walk.flush();
    return walk.text();
}

} // namespace pw::test
