#include "reading/epub/EpubChapterText.h"

#include "platform/core/HeapPolicy.h"
#include "platform/core/Text.h"
#include "reading/ReadingLimits.h"
#include "reading/epub/EpubPictureSize.h"
#include "reading/epub/EpubXml.h"

#include <algorithm>
#include <cctype>
#include <unordered_map>
#include <vector>

namespace pw::epub {

namespace {

enum class Tag {
    Inline,
    Skip,       // left out with everything in it
    Block,      // a block that holds paragraphs or text of its own
    Nav,        // a block of the book's own links: its lists are rows of labels, unmarked
    Heading,
    List,
    OrderedList,
    ListItem,
    Quote,
    Row,
    Cell,
    HeadCell,
    Break,
    Rule,
    Picture,
    Svg,
    SvgText,    // a drawing's <text> or <title>: a line of its own
    SvgLine,    // a run of a drawing's text placed anew: it starts a line
    Math,
    MathToken,  // a formula's identifier, number, operator or text: what it reads as
    Pre,
    Bold,
    Italic,
};

// An element's name in lower case, as far as any name it is told by goes
// (the HTML parser lowers names, the XML reader keeps them).
std::string lowerTagName(std::string_view name) {
    std::string lower(name.substr(0, 16));
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

Tag tagOf(std::string_view name) {
    static const std::unordered_map<std::string_view, Tag> tags = {
        // Never shown as text: the head, scripts and styles, form controls,
        // what a medium or an embedded object plays (their other content is
        // what a reader that cannot play them shows, read as it stands),
        // ruby's readings, a formula's annotations (its source, mostly).
        {"head", Tag::Skip}, {"title", Tag::Skip}, {"script", Tag::Skip}, {"style", Tag::Skip},
        {"template", Tag::Skip}, {"meta", Tag::Skip}, {"link", Tag::Skip}, {"input", Tag::Skip},
        {"button", Tag::Skip}, {"select", Tag::Skip}, {"textarea", Tag::Skip}, {"option", Tag::Skip},
        {"optgroup", Tag::Skip}, {"datalist", Tag::Skip}, {"output", Tag::Skip}, {"progress", Tag::Skip},
        {"meter", Tag::Skip}, {"source", Tag::Skip}, {"track", Tag::Skip}, {"param", Tag::Skip},
        {"embed", Tag::Skip}, {"map", Tag::Skip}, {"rt", Tag::Skip}, {"rp", Tag::Skip},
        {"annotation", Tag::Skip}, {"annotation-xml", Tag::Skip}, {"math", Tag::Math},
        {"mi", Tag::MathToken}, {"mn", Tag::MathToken}, {"mo", Tag::MathToken}, {"mtext", Tag::MathToken},
        // Blocks.
        {"p", Tag::Block}, {"div", Tag::Block}, {"body", Tag::Block}, {"section", Tag::Block},
        {"article", Tag::Block}, {"aside", Tag::Block}, {"header", Tag::Block}, {"footer", Tag::Block},
        {"main", Tag::Block}, {"nav", Tag::Nav}, {"address", Tag::Block}, {"center", Tag::Block},
        {"figure", Tag::Block}, {"figcaption", Tag::Block}, {"details", Tag::Block}, {"summary", Tag::Block},
        {"dialog", Tag::Block}, {"fieldset", Tag::Block}, {"legend", Tag::Block}, {"form", Tag::Block},
        {"hgroup", Tag::Block}, {"dl", Tag::Block}, {"dt", Tag::Block}, {"dd", Tag::Block},
        {"table", Tag::Block}, {"caption", Tag::Block}, {"thead", Tag::Block}, {"tbody", Tag::Block},
        {"tfoot", Tag::Block}, {"noscript", Tag::Block},
        {"h1", Tag::Heading}, {"h2", Tag::Heading}, {"h3", Tag::Heading}, {"h4", Tag::Heading},
        {"h5", Tag::Heading}, {"h6", Tag::Heading},
        {"ul", Tag::List}, {"menu", Tag::List}, {"dir", Tag::List}, {"ol", Tag::OrderedList},
        {"li", Tag::ListItem}, {"blockquote", Tag::Quote}, {"tr", Tag::Row}, {"td", Tag::Cell},
        {"th", Tag::HeadCell}, {"br", Tag::Break}, {"hr", Tag::Rule}, {"img", Tag::Picture},
        {"image", Tag::Picture}, {"svg", Tag::Svg}, {"pre", Tag::Pre}, {"listing", Tag::Pre},
        {"b", Tag::Bold}, {"strong", Tag::Bold}, {"i", Tag::Italic}, {"em", Tag::Italic},
        {"cite", Tag::Italic}, {"dfn", Tag::Italic}, {"var", Tag::Italic},
    };
    const auto found = tags.find(lowerTagName(name));
    return found == tags.end() ? Tag::Inline : found->second;
}

// Inside a drawing only its texts, titles and pictures count.
Tag svgTagOf(std::string_view name, const MarkupAttributes& attributes) {
    const Tag tag = tagOf(name);
    if (tag == Tag::Svg || tag == Tag::Picture)
        return tag;
    const std::string lower = lowerTagName(name);
    if (lower == "text" || lower == "title")
        return Tag::SvgText;
    if ((lower == "tspan" || lower == "textpath") && (attributes.has("x") || attributes.has("y")))
        return Tag::SvgLine;
    return Tag::Inline;
}

bool isMarkupSpace(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

char32_t lastCodePoint(std::u16string_view s) {
    if (s.empty())
        return 0;
    const char16_t last = s.back();
    if (last >= 0xDC00 && last <= 0xDFFF && s.size() >= 2 && s[s.size() - 2] >= 0xD800 && s[s.size() - 2] <= 0xDBFF)
        return 0x10000 + ((static_cast<char32_t>(s[s.size() - 2]) - 0xD800) << 10) + (last - 0xDC00);
    return last;
}

// libxml2's text in UTF-16, decoded here: it is valid UTF-8, and a converter
// opened for every run of a chapter's text cost more than the run.
std::u16string textUnits(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        const size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
        char32_t c = length == 4 ? lead & 0x07 : length == 3 ? lead & 0x0F : lead & 0x1F;
        bool valid = length > 0 && i + length <= utf8.size();
        for (size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(utf8[i + k]);
            valid = (next & 0xC0) == 0x80;
            c = (c << 6) | (next & 0x3F);
        }
        valid = valid && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF) &&
                c >= (length == 4 ? 0x10000u : length == 3 ? 0x800u : 0x80u);
        if (!valid)
            return core::text::toUtf16Lenient(utf8); // what the platform makes of bytes that are no UTF-8
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += length;
    }
    return out;
}

const std::u16string kIndent = u"\u3000\u3000";
// Past the budget a text may still take a line's indents and breaks, and the
// damage note.
constexpr size_t kTextSlack = 256;

// Visits the elements under root in document order without recursion;
// visit answers whether to go into the element's children, or to stop.
enum class Visit { Into, Over, Stop };
template <typename F>
void visitElements(const xmlNode* root, F visit) {
    const xmlNode* n = root->children;
    while (n) {
        Visit next = Visit::Over;
        if (n->type == XML_ELEMENT_NODE)
            next = visit(n);
        if (next == Visit::Stop)
            return;
        if (next == Visit::Into && n->children) {
            n = n->children;
            continue;
        }
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            return;
        n = n->next;
    }
}

class Builder {
public:
    // The text starts with room for as many units as the document has bytes
    // (what its text takes, entities and pictures aside): a long one is
    // filled two megabytes at a page fault where the system can, and never
    // copied to grow unless its entities or pictures make it longer.
    Builder(ChapterPictures& pictures, uint64_t bytes) : m_pictures(pictures) {
        m_text.reserve(static_cast<size_t>(std::min(bytes, limits::kChapterBudgetUnits)) + kTextSlack);
        core::HeapPolicy::preferHugePages(m_text.data(), m_text.capacity() * sizeof(char16_t));
    }

    void startElement(std::string_view name, const MarkupAttributes& attributes);
    void endElement();
    void characters(std::string_view utf8);
    EpubChapter finish();
    // The chapter's budget is spent, or its pictures stopped it: it ends here.
    bool full() const { return m_full || m_held; }
    // It stopped before a picture the pictures held back.
    bool held() const { return m_held; }

private:
    // Room for `n` more units: grown as a string grows, the new room in huge
    // pages where it is large.
    void makeRoom(size_t n) {
        if (m_text.size() + n <= m_text.capacity())
            return;
        const size_t most = static_cast<size_t>(limits::kChapterBudgetUnits) + kTextSlack;
        m_text.reserve(std::min(most, std::max(2 * m_text.capacity(), m_text.size() + n)));
        core::HeapPolicy::preferHugePages(m_text.data() + m_text.size(),
                                          (m_text.capacity() - m_text.size()) * sizeof(char16_t));
    }

    // What the chapter has become so far, in units of its budget: its text
    // and the marks beside it.
    uint64_t used() const { return static_cast<uint64_t>(m_text.size()) + m_marks; }
    // Counts a mark; false (and the chapter full) when the budget cannot
    // take it.
    bool spend(uint64_t units) {
        if (m_full || used() + units > limits::kChapterBudgetUnits) {
            m_full = true;
            return false;
        }
        m_marks += units;
        return true;
    }
    // How much of `s` the budget takes (a surrogate pair never split); the
    // chapter is full when that is not all of it.
    size_t fitting(std::u16string_view s) {
        if (m_full)
            return 0;
        const uint64_t left = limits::kChapterBudgetUnits - std::min(used(), limits::kChapterBudgetUnits);
        if (s.size() <= left)
            return s.size();
        m_full = true;
        auto n = static_cast<size_t>(left);
        if (n > 0 && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF)
            --n;
        return n;
    }

    void element(Tag tag, const MarkupAttributes& attributes, bool entering);
    void text(std::u16string_view s);
    void preformatted(std::u16string_view s);
    void picture(std::string_view name, const MarkupAttributes& attributes);

    void endLine();
    void blankLine();
    void openLine(bool indent);
    void emit(std::u16string_view s, uint8_t style);
    void appendStyled(std::u16string_view s, uint8_t style);
    uint8_t flags() const {
        return static_cast<uint8_t>((m_bold > 0 ? kTextStyleBold : 0) | (m_italic > 0 ? kTextStyleItalic : 0));
    }

    ChapterPictures& m_pictures;
    EpubChapter m_chapter;
    std::u16string& m_text = m_chapter.text;

    bool m_lineOpen = false;
    int m_break = 0; // 1: the next line starts on a new line, 2: after a blank one
    bool m_space = false;
    bool m_spaceHasLineBreak = false;
    uint8_t m_spaceFlags = 0; // the style the space was typed in
    bool m_cellSeparator = false;
    std::vector<std::string> m_anchors; // waiting for the next character

    int m_bold = 0, m_italic = 0;
    int m_heading = 0, m_pre = 0, m_svg = 0, m_svgText = 0, m_cell = 0, m_row = 0, m_quote = 0;
    int m_math = 0, m_mathToken = 0;
    int m_nav = 0;
    // The formulas open now: where the text stood as each began, and its
    // alternative text, read where the formula gives no text of its own.
    struct Formula {
        size_t textAt;
        std::u16string alt;
    };
    std::vector<Formula> m_formulas;
    struct List {
        bool ordered;
        int next;
    };
    std::vector<List> m_lists;
    std::u16string m_marker; // the list item's bullet or number, for its first line
    bool m_noIndent = false; // the next line is a picture's stand-in

    bool m_titleTaken = false, m_takingTitle = false;
    std::u16string m_title;

    // The elements open now; those left out (and all in them) are not read.
    struct Open {
        Tag tag;
        bool read;
    };
    std::vector<Open> m_open;
    int m_leftOut = 0;

    uint64_t m_marks = 0; // the budget the marks took
    bool m_full = false;
    bool m_held = false;
};

void Builder::startElement(std::string_view name, const MarkupAttributes& attributes) {
    if (m_full)
        return;
    const Tag tag = m_svg > 0 ? svgTagOf(name, attributes) : tagOf(name);
    const bool read = m_leftOut == 0 && tag != Tag::Skip && !attributes.has("hidden");
    if (!read) {
        m_open.push_back({tag, false});
        ++m_leftOut;
        return;
    }
    std::string_view anchor = attributes.get("id");
    if (anchor.empty() && (name == "a" || name == "A"))
        anchor = attributes.get("name");
    // (One the chapter has already is left where it is when it is placed.)
    if (!anchor.empty()) {
        if (!spend(limits::kAnchorUnits + anchor.size()))
            return;
        m_anchors.emplace_back(anchor);
    }
    // Each becomes a paragraph of its own to lay out, however little it holds.
    if ((tag == Tag::Heading || tag == Tag::Row || tag == Tag::ListItem) && !spend(limits::kBlockUnits))
        return;
    m_open.push_back({tag, true});
    if (tag == Tag::Picture)
        picture(name, attributes);
    else
        element(tag, attributes, true);
}

void Builder::endElement() {
    if (m_open.empty() || m_full)
        return;
    const Open open = m_open.back();
    m_open.pop_back();
    if (!open.read) {
        --m_leftOut;
        return;
    }
    if (open.tag != Tag::Picture)
        element(open.tag, MarkupAttributes(), false);
}

void Builder::characters(std::string_view utf8) {
    // A formula reads as its tokens; the spaces that lay its markup out are
    // none of its text.
    if (m_math > 0 && m_mathToken == 0)
        return;
    if (m_leftOut == 0 && !m_full && (m_svg == 0 || m_svgText > 0))
        text(textUnits(utf8));
}

void Builder::element(Tag tag, const MarkupAttributes& attributes, bool entering) {
    const int step = entering ? 1 : -1;
    switch (tag) {
    case Tag::Inline:
    case Tag::Skip:
        break;
    case Tag::Math:
        // Its own text, in the order its tokens stand; its words for readers
        // that cannot lay it out only where it holds none (a book may give
        // every formula the same "no alternative text" sentence).
        if (entering) {
            const std::string alt = collapsedSpaces(attributes.get("alttext"));
            m_formulas.push_back({m_text.size(), core::text::toUtf16Lenient(alt)});
            ++m_math;
        } else if (!m_formulas.empty()) {
            const Formula formula = std::move(m_formulas.back());
            m_formulas.pop_back();
            --m_math;
            if (m_text.size() == formula.textAt && !formula.alt.empty())
                text(formula.alt);
        }
        break;
    case Tag::MathToken:
        m_mathToken += step;
        break;
    case Tag::SvgText:
        endLine();
        m_svgText += step;
        break;
    case Tag::SvgLine:
        if (entering && m_svgText > 0)
            endLine();
        break;
    case Tag::Nav:
        m_nav += step;
        [[fallthrough]];
    case Tag::Block:
        if (m_cell > 0)
            m_space = m_space || (m_lineOpen && !m_cellSeparator); // blocks in a cell run on in its row
        else
            endLine();
        break;
    case Tag::Heading:
        blankLine();
        m_heading += step;
        m_bold += step;
        if (entering && !m_titleTaken && m_heading == 1)
            m_takingTitle = true;
        if (!entering && m_takingTitle && m_heading == 0) {
            m_takingTitle = false;
            m_titleTaken = !m_title.empty();
        }
        break;
    case Tag::List:
    case Tag::OrderedList:
        endLine();
        if (entering) {
            int start = 1;
            if (tag == Tag::OrderedList) {
                const std::string value(attributes.get("start"));
                if (!value.empty() && value.size() < 9 && std::all_of(value.begin(), value.end(), ::isdigit))
                    start = std::stoi(value);
            }
            m_lists.push_back({tag == Tag::OrderedList, start});
        } else if (!m_lists.empty()) {
            m_lists.pop_back();
        }
        break;
    case Tag::ListItem:
        endLine();
        m_marker.clear();
        // A navigation list's rows (the book's contents page, say) show the
        // labels the book gives them, numbers and all, as it lists them: a
        // number or bullet of ours would stand before the book's own.
        if (entering && m_nav == 0) {
            if (!m_lists.empty() && m_lists.back().ordered)
                m_marker = core::text::toUtf16Lenient(std::to_string(m_lists.back().next++) + ". ");
            else
                m_marker = u"• ";
        }
        break;
    case Tag::Quote:
        endLine();
        m_quote += step;
        break;
    case Tag::Row:
        endLine();
        m_row += step;
        break;
    case Tag::Cell:
    case Tag::HeadCell:
        if (entering && m_row > 0)
            m_cellSeparator = m_lineOpen;
        else if (m_row == 0)
            endLine();
        m_cell += step;
        if (tag == Tag::HeadCell)
            m_bold += step;
        break;
    case Tag::Break:
        if (!entering)
            break;
        if (m_takingTitle && !m_title.empty() && m_title.back() != u' ')
            m_title += u' '; // "第一章<br/>少年" is titled "第一章 少年"

        if (m_lineOpen)
            endLine();
        else if (!m_text.empty())
            m_break = 2;
        break;
    case Tag::Rule:
        if (entering)
            blankLine();
        break;
    case Tag::Picture:
        break;
    case Tag::Svg:
        m_svg += step;
        break;
    case Tag::Pre:
        endLine();
        m_pre += step;
        break;
    case Tag::Bold:
        m_bold += step;
        break;
    case Tag::Italic:
        m_italic += step;
        break;
    }
}

void Builder::text(std::u16string_view s) {
    if (m_pre > 0) {
        preformatted(s);
        return;
    }
    std::u16string run;
    for (size_t i = 0; i < s.size();) {
        const char16_t c = s[i];
        if (isMarkupSpace(c)) {
            if (m_lineOpen || !run.empty()) {
                if (!m_space)
                    m_spaceFlags = flags();
                m_space = true;
                m_spaceHasLineBreak = m_spaceHasLineBreak || c == u'\n' || c == u'\r';
            }
            ++i;
            continue;
        }
        // The indent a book writes into its text: the line gets ours instead.
        if (!m_lineOpen && run.empty() && (c == 0x3000 || c == 0xA0)) {
            ++i;
            continue;
        }
        if (m_space) {
            char32_t code = c;
            if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF)
                code = 0x10000 + ((static_cast<char32_t>(c) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            const char32_t before = lastCodePoint(run.empty() ? std::u16string_view(m_text) : std::u16string_view(run));
            if (!(m_spaceHasLineBreak && joinsAcrossLineBreak(before, code))) {
                if (run.empty() && m_spaceFlags != flags())
                    emit(u" ", m_spaceFlags); // a space before <b> is not bold
                else
                    run += u' ';
            }
            m_space = m_spaceHasLineBreak = false;
        }
        // The word as it stands, up to the next white space.
        size_t end = i + 1;
        while (end < s.size() && !isMarkupSpace(s[end]))
            ++end;
        run.append(s.substr(i, end - i));
        i = end;
    }
    if (!run.empty())
        emit(run, flags());
}

void Builder::preformatted(std::u16string_view s) {
    size_t start = 0;
    while (start <= s.size()) {
        size_t end = s.find(u'\n', start);
        const bool last = end == std::u16string_view::npos;
        if (last)
            end = s.size();
        std::u16string line(s.substr(start, end - start));
        line.erase(std::remove(line.begin(), line.end(), u'\r'), line.end());
        if (!line.empty())
            emit(line, flags());
        if (last)
            break;
        if (m_lineOpen)
            endLine();
        else if (!m_text.empty())
            m_break = 2;
        start = end + 1;
    }
}

void Builder::picture(std::string_view name, const MarkupAttributes& attributes) {
    // <img src>, and SVG's <image xlink:href> (or href).
    const bool image = lowerTagName(name) == "image";
    std::string_view src = attributes.get(image ? "href" : "src");
    if (src.empty())
        src = attributes.get(image ? "src" : "href");
    if (!src.empty() && m_pictures.stopsBefore(src)) {
        m_held = true;
        return;
    }
    std::u16string alt = core::text::toUtf16Lenient(collapsedSpaces(attributes.get("alt")));
    std::optional<TextPicture> shown = src.empty() ? std::nullopt : m_pictures.picture(src);
    // Its record and its characters (a picture much taller than wide stands
    // as a paragraph for each of its parts), with its line breaks.
    const std::u16string characters = shown ? pictureCharacters(shown->parts) : std::u16string();
    if (shown && !spend(limits::kPictureUnits + characters.size() + 3))
        return;
    if (shown)
        m_marks -= characters.size() + 3; // the text counts them
    // A paragraph of its own, without indent.
    endLine();
    m_noIndent = true;
    openLine(false);
    if (shown) {
        // A drawing's picture at the size the drawing places it.
        const auto placed = image && m_svg > 0 ? placedPictureSize(shown->pixelSize, attributes.get("width"),
                                                                     attributes.get("height"))
                                               : std::nullopt;
        if (placed) {
            shown->pixelSize = *placed;
            shown->parts = picturePartsFor(*placed);
        }
        shown->index = static_cast<int64_t>(m_text.size());
        shown->alt = alt.empty() ? std::u16string(kPictureStandIn) : alt;
        shown->wholePage = false;
        makeRoom(characters.size());
        m_text += characters;
        m_chapter.marks.pictures.push_back(std::move(*shown));
    } else {
        appendStyled(alt.empty() ? std::u16string_view(kPictureStandIn) : std::u16string_view(alt), flags());
    }
    endLine();
}

void Builder::endLine() {
    if (m_lineOpen) {
        m_lineOpen = false;
        m_break = std::max(m_break, 1);
    }
    m_space = m_spaceHasLineBreak = false;
    m_cellSeparator = false;
}

void Builder::blankLine() {
    endLine();
    m_break = 2;
}

void Builder::openLine(bool indent) {
    if (m_text.empty()) {
        m_break = 0;
    } else {
        if (m_break >= 1)
            m_text += u'\n';
        if (m_break >= 2)
            m_text += u'\n';
        m_break = 0;
    }
    for (auto& anchor : m_anchors)
        m_chapter.anchors.emplace(std::move(anchor), static_cast<int64_t>(m_text.size()));
    m_anchors.clear();
    if (indent && !m_noIndent && m_heading == 0 && m_pre == 0 && m_row == 0) {
        m_text += kIndent;
        const int nested = m_quote + static_cast<int>(std::max<size_t>(m_lists.size(), 1) - 1);
        for (int k = 0; k < std::min(nested, limits::kMaxIndentLevels); ++k)
            m_text += kIndent;
    }
    m_text += m_marker;
    m_marker.clear();
    m_noIndent = false;
    m_lineOpen = true;
}

void Builder::emit(std::u16string_view s, uint8_t style) {
    if (!m_lineOpen) {
        openLine(true);
    } else {
        for (auto& anchor : m_anchors)
            m_chapter.anchors.emplace(std::move(anchor), static_cast<int64_t>(m_text.size()));
        m_anchors.clear();
        if (m_cellSeparator)
            m_text += u'\u3000';
    }
    m_cellSeparator = false;
    appendStyled(s, style);
    if (m_takingTitle)
        m_title.append(s);
}

void Builder::appendStyled(std::u16string_view s, uint8_t f) {
    const auto start = static_cast<int64_t>(m_text.size());
    auto& styles = m_chapter.marks.styles;
    const bool runsOn =
        !styles.empty() && styles.back().start + styles.back().length == start && styles.back().flags == f;
    if (f != 0 && !s.empty() && !runsOn && !spend(limits::kStyleRunUnits))
        return;
    s = s.substr(0, fitting(s));
    makeRoom(s.size());
    m_text.append(s);
    if (f == 0 || s.empty())
        return;
    if (runsOn)
        styles.back().length += static_cast<int64_t>(s.size());
    else
        styles.push_back({start, static_cast<int64_t>(s.size()), f});
}

EpubChapter Builder::finish() {
    if (!m_text.empty())
        m_text += u'\n';
    m_chapter.anchors.reserve(m_chapter.anchors.size() + m_anchors.size());
    for (auto& anchor : m_anchors)
        m_chapter.anchors.emplace(std::move(anchor), static_cast<int64_t>(m_text.size()));
    m_anchors.clear();
    auto& pictures = m_chapter.marks.pictures;
    if (!m_held && pictures.size() == 1 && m_text == pictureCharacters(pictures.front().parts) + u'\n')
        pictures.front().wholePage = true;
    // The room a short text did not take is given back (copying it costs
    // little); a long one keeps it, untouched.
    if (m_text.size() < m_text.capacity() / 4)
        m_text.shrink_to_fit();
    m_chapter.title = core::text::toUtf8Lenient(m_title);
    while (!m_chapter.title.empty() && m_chapter.title.back() == ' ')
        m_chapter.title.pop_back();
    return std::move(m_chapter);
}

const xmlNode* bodyOf(const xmlDoc* doc) {
    const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
    if (!root)
        return nullptr;
    if (const xmlNode* body = firstChild(root, "body"))
        return body;
    if (const xmlNode* body = firstDescendant(root, "body"))
        return body;
    return root;
}

} // namespace

std::string nameOfDocument(const xmlDoc* doc) {
    const xmlNode* body = doc ? bodyOf(doc) : nullptr;
    if (!body)
        return {};
    std::string name;
    visitElements(body, [&](const xmlNode* e) {
        const Tag tag = tagOf(localName(e));
        if (tag == Tag::Heading) {
            name = collapsedText(e);
            return name.empty() ? Visit::Over : Visit::Stop;
        }
        return tag == Tag::Skip ? Visit::Over : Visit::Into;
    });
    if (!name.empty())
        return name;
    const xmlNode* root = xmlDocGetRootElement(const_cast<xmlDoc*>(doc));
    if (const xmlNode* head = firstChild(root, "head"))
        if (const xmlNode* title = firstChild(head, "title"))
            name = collapsedText(title);
    if (!name.empty())
        return name;
    // The opening words of its text.
    constexpr size_t kWords = 20;
    std::u16string words;
    visitElements(body, [&](const xmlNode* e) {
        if (tagOf(localName(e)) == Tag::Skip || tagOf(localName(e)) == Tag::Svg)
            return Visit::Over;
        for (const xmlNode* c = e->children; c && words.size() < kWords; c = c->next) {
            if (c->type != XML_TEXT_NODE || !c->content)
                continue;
            for (char16_t u : core::text::toUtf16Lenient(collapsedSpaces(reinterpret_cast<const char*>(c->content))))
                if (words.size() < kWords && !(words.empty() && (u == u'\u3000' || u == 0xA0 || u == u' ')))
                    words += u;
        }
        return words.size() >= kWords ? Visit::Stop : Visit::Into;
    });
    if (!words.empty() && words.back() >= 0xD800 && words.back() <= 0xDBFF)
        words.pop_back();
    return core::text::toUtf8Lenient(words);
}

EpubChapter chapterFromMarkup(std::string_view bytes, ChapterPictures& pictures, const std::function<bool()>& stopped) {
    // A read that fails as XML starts again as HTML, with a builder afresh.
    class Reader final : public MarkupHandler {
    public:
        Reader(ChapterPictures& pictures, uint64_t bytes, const std::function<bool()>& stopped)
            : m_pictures(pictures), m_bytes(bytes), m_stopped(stopped) {
            m_builder.emplace(m_pictures, m_bytes);
        }
        bool stopped() const override { return m_stopped && m_stopped(); }
        void restart() override {
            m_builder.reset();
            m_builder.emplace(m_pictures, m_bytes);
        }
        void startElement(std::string_view name, const MarkupAttributes& attributes) override {
            m_builder->startElement(name, attributes);
        }
        void endElement() override { m_builder->endElement(); }
        void characters(std::string_view utf8) override { m_builder->characters(utf8); }
        bool full() const override { return m_builder->full(); }
        bool held() const { return m_builder->held(); }
        EpubChapter finish() { return m_builder->finish(); }

    private:
        ChapterPictures& m_pictures;
        uint64_t m_bytes;
        const std::function<bool()>& m_stopped;
        std::optional<Builder> m_builder;
    };
    Reader reader(pictures, bytes.size(), stopped);
    const bool whole = bytes.empty() || streamMarkup(bytes, reader);
    const bool held = reader.held();
    EpubChapter chapter = reader.finish();
    // Held back before a picture, the text is whole as far as it goes.
    chapter.continues = held;
    chapter.damaged = !whole && !held;
    return chapter;
}

} // namespace pw::epub
