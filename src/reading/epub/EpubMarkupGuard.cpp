#include "reading/epub/EpubMarkupGuard.h"

#include "reading/epub/EpubAscii.h"

#include "reading/ReadingLimits.h"

#include <algorithm>
#include <cstring>

namespace pw::epub {

namespace {

constexpr size_t kNone = MarkupPlan::npos;

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What may start and continue an XML name, widened to every byte beyond
// ASCII: the guard counts no fewer names than the parser reads.
bool xmlNameStart(char c) {
    return isAsciiLetter(c) || c == '_' || c == ':' || static_cast<unsigned char>(c) >= 0x80;
}

bool xmlNameChar(char c) {
    return xmlNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The HTML parser's names: ASCII letters, digits and ":-_.", at most 100 of
// them to a name (a longer run goes on as the next attribute's name).
bool htmlNameChar(char c) {
    return isAsciiLetter(c) || (c >= '0' && c <= '9') || c == ':' || c == '-' || c == '_' || c == '.';
}

bool htmlAttributeStart(char c) {
    return isAsciiLetter(c) || c == '_' || c == ':' || c == '.';
}

constexpr size_t kHtmlNameLength = 100;

bool startsWith(std::string_view d, size_t at, std::string_view s, bool anyCase = false) {
    if (at > d.size() || d.size() - at < s.size())
        return false;
    for (size_t k = 0; k < s.size(); ++k)
        if ((anyCase ? lowerAscii(d[at + k]) : d[at + k]) != s[k])
            return false;
    return true;
}

size_t pastMark(std::string_view d, size_t at, std::string_view mark) {
    const size_t found = at > d.size() ? std::string_view::npos : d.find(mark, at);
    return found == std::string_view::npos ? kNone : found + mark.size();
}

// Just past the first '>' at or after `at` that stands outside quotes.
size_t pastQuotedClose(std::string_view d, size_t at) {
    for (size_t i = at; i < d.size(); ++i) {
        const char c = d[i];
        if (c == '"' || c == '\'') {
            const size_t q = d.find(c, i + 1);
            if (q == std::string_view::npos)
                return kNone;
            i = q;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return kNone;
}

// A cut inside text leaves no character cut in two.
size_t characterStart(std::string_view d, size_t at) {
    for (int k = 0; k < 3 && at > 0 && at < d.size() && (static_cast<unsigned char>(d[at]) & 0xC0) == 0x80; ++k)
        --at;
    return at;
}

struct StartTag {
    size_t end = kNone; // just past its '>', kNone when the bytes end first
    bool tooLarge = false;
    bool selfClosing = false;
    std::string_view name;
};

bool pastBounds(size_t attributes, size_t bytes) {
    return attributes > limits::kMaxAttributes || bytes > limits::kMaxStartTagBytes;
}

// An XML start tag at `t`, within the stretch up to `limit` (the next '<',
// which no XML start tag reaches past): its attributes counted as the
// parser's grammar takes them, to where it would give up on the tag.
StartTag scanXmlTag(std::string_view d, size_t t, size_t limit) {
    StartTag tag;
    size_t i = t + 1;
    while (i < limit && xmlNameChar(d[i]))
        ++i;
    tag.name = d.substr(t + 1, i - t - 1);
    size_t attributes = 0;
    for (;;) {
        if (pastBounds(attributes, i - t)) {
            tag.tooLarge = true;
            return tag;
        }
        if (i >= limit)
            return tag;
        if (d[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        if (d[i] == '/' && i + 1 < limit && d[i + 1] == '>') {
            tag.end = i + 2;
            tag.selfClosing = true;
            return tag;
        }
        // Attributes stand apart by white space, each a name, '=' and a
        // quoted value; anything else ends the tag for the parser.
        if (!isBlank(d[i]))
            return tag;
        while (i < limit && isBlank(d[i]))
            ++i;
        if (i >= limit || d[i] == '>' || d[i] == '/')
            continue;
        if (!xmlNameStart(d[i]))
            return tag;
        while (i < limit && xmlNameChar(d[i]))
            ++i;
        while (i < limit && isBlank(d[i]))
            ++i;
        if (i >= limit || d[i] != '=')
            return tag;
        ++i;
        while (i < limit && isBlank(d[i]))
            ++i;
        if (i >= limit || (d[i] != '"' && d[i] != '\''))
            return tag;
        ++attributes;
        const void* q = std::memchr(d.data() + i + 1, d[i], limit - i - 1);
        if (!q) {
            // A '<' ends the value, and the tag.
            tag.tooLarge = pastBounds(attributes, limit - t);
            return tag;
        }
        i = static_cast<size_t>(static_cast<const char*>(q) - d.data()) + 1;
    }
}

// An HTML start tag at `t` ('<' and a letter), read as the HTML parser reads
// one: a quoted value runs to its quote whatever it holds, an unquoted one
// to white space or '>', a name past 100 characters goes on as the next
// attribute's, and what is no name is passed over to white space or '>'.
StartTag scanHtmlTag(std::string_view d, size_t t, size_t limit) {
    StartTag tag;
    size_t i = t + 1;
    while (i < limit && htmlNameChar(d[i]))
        ++i;
    const size_t nameLength = i - t - 1;
    tag.name = d.substr(t + 1, std::min(nameLength, kHtmlNameLength));
    size_t attributes = (nameLength - std::min(nameLength, kHtmlNameLength) + kHtmlNameLength - 1) / kHtmlNameLength;
    for (;;) {
        while (i < limit && isBlank(d[i]))
            ++i;
        if (pastBounds(attributes, i - t)) {
            tag.tooLarge = true;
            return tag;
        }
        if (i >= limit)
            return tag;
        if (d[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        if (d[i] == '/' && i + 1 < limit && d[i + 1] == '>') {
            tag.end = i + 2;
            tag.selfClosing = true;
            return tag;
        }
        if (htmlAttributeStart(d[i])) {
            const size_t start = i;
            while (i < limit && htmlNameChar(d[i]))
                ++i;
            attributes += (i - start + kHtmlNameLength - 1) / kHtmlNameLength;
            while (i < limit && isBlank(d[i]))
                ++i;
            if (i < limit && d[i] == '=') {
                ++i;
                while (i < limit && isBlank(d[i]))
                    ++i;
                if (i < limit && (d[i] == '"' || d[i] == '\'')) {
                    const size_t q = d.find(d[i], i + 1);
                    i = q == std::string_view::npos || q >= limit ? limit : q + 1;
                } else {
                    while (i < limit && !isBlank(d[i]) && d[i] != '>')
                        ++i;
                }
            }
        } else {
            while (i < limit && !isBlank(d[i]) && d[i] != '>' && !(d[i] == '/' && i + 1 < limit && d[i + 1] == '>'))
                ++i;
        }
    }
}

struct Doctype {
    size_t end = kNone; // kNone: it never ends, and holds the rest
    bool entitiesLeftOut = false;
    std::string text; // as the parser reads it
};

// A quoted literal at `i`: just past its closing quote, kNone when none.
size_t pastLiteral(std::string_view d, size_t i) {
    if (i >= d.size() || (d[i] != '"' && d[i] != '\''))
        return kNone;
    const size_t q = d.find(d[i], i + 1);
    return q == std::string_view::npos ? kNone : q + 1;
}

// The doctype at `t` ("<!DOCTYPE") written anew from its parts as XML's
// grammar takes them: its name, its external identifier, and of its
// internal subset the internal general entity declarations, as many as the
// bounds allow. `text` is empty when the doctype is no doctype XML reads
// (the parser would have failed there): the document then has none.
Doctype scanDoctype(std::string_view d, size_t t) {
    Doctype doctype;
    size_t i = t + 9;
    auto blanks = [&] {
        const size_t from = i;
        while (i < d.size() && isBlank(d[i]))
            ++i;
        return i > from;
    };
    // Where the doctype ends when it reads as none: its first '>' outside
    // quotes, else its subset's end.
    auto none = [&]() {
        doctype.text.clear();
        const size_t close = pastQuotedClose(d, t + 9);
        const size_t subset = d.find(']', t + 9);
        doctype.end = close;
        if (subset != std::string_view::npos && close != kNone && subset < close)
            doctype.end = pastQuotedClose(d, subset + 1);
        return doctype;
    };
    if (!blanks() || i >= d.size() || !xmlNameStart(d[i]))
        return none();
    const size_t nameStart = i;
    while (i < d.size() && xmlNameChar(d[i]))
        ++i;
    std::string text = "<!DOCTYPE " + std::string(d.substr(nameStart, i - nameStart));
    const bool spaced = blanks();
    if (spaced && (startsWith(d, i, "SYSTEM") || startsWith(d, i, "PUBLIC"))) {
        const bool isPublic = d[i] == 'P';
        text += isPublic ? " PUBLIC " : " SYSTEM ";
        i += 6;
        if (!blanks())
            return none();
        size_t past = pastLiteral(d, i);
        if (past == kNone)
            return none();
        text.append(d.substr(i, past - i));
        i = past;
        if (isPublic) {
            if (!blanks())
                return none();
            past = pastLiteral(d, i);
            if (past == kNone)
                return none();
            text += ' ';
            text.append(d.substr(i, past - i));
            i = past;
        }
        blanks();
    }
    if (i < d.size() && d[i] == '>') {
        doctype.end = i + 1;
        doctype.text = text + ">";
        return doctype;
    }
    if (i >= d.size() || d[i] != '[')
        return none();
    ++i;
    text += " [\n";
    size_t entities = 0;
    uint64_t kept = 0;
    for (;;) {
        blanks();
        if (i >= d.size())
            break; // the subset never ends: what it declared stands, and nothing follows
        size_t next = kNone;
        if (d[i] == ']') {
            doctype.end = pastQuotedClose(d, i + 1);
            break;
        }
        if (startsWith(d, i, "<!--")) {
            next = pastMark(d, i + 4, "-->");
        } else if (startsWith(d, i, "<?")) {
            next = pastMark(d, i + 2, "?>");
        } else if (d[i] == '%') {
            next = pastMark(d, i + 1, ";"); // a parameter entity's use: its declarations are left out
        } else if (startsWith(d, i, "<!ENTITY")) {
            next = pastQuotedClose(d, i + 8);
            if (next != kNone) {
                size_t k = i + 8;
                while (k < next && isBlank(d[k]))
                    ++k;
                const bool parameter = k < next && d[k] == '%';
                while (k < next && !isBlank(d[k]))
                    ++k;
                while (k < next && isBlank(d[k]))
                    ++k;
                const bool internal = k < next && (d[k] == '"' || d[k] == '\'');
                if (!parameter && internal &&
                    entities < limits::kMaxSubsetEntities && kept + (next - i) + 1 <= limits::kMaxSubsetBytes) {
                    text.append(d.substr(i, next - i));
                    text += '\n';
                    kept += next - i + 1;
                    ++entities;
                } else if (!parameter) {
                    // Past the bounds, or from outside the book (never
                    // fetched): its uses are lost, and said.
                    doctype.entitiesLeftOut = true;
                }
            }
        } else if (startsWith(d, i, "<!")) {
            next = pastQuotedClose(d, i + 2);
        } else {
            next = i + 1; // no declaration: the parser would stop at it; nothing of it is kept
        }
        if (next == kNone) {
            i = d.size();
            continue;
        }
        i = next;
    }
    doctype.text = text + "]>";
    return doctype;
}

// Where an HTML doctype (or one the parser cannot read) at `t` ends: past
// its subset when it has one that ends, else at its first '>'.
size_t htmlDoctypeEnd(std::string_view d, size_t t) {
    const size_t close = pastQuotedClose(d, t + 2);
    const size_t subset = d.find('[', t + 2);
    if (subset != std::string_view::npos && (close == kNone || subset < close)) {
        const size_t closing = d.find(']', subset);
        const size_t end = closing == std::string_view::npos ? kNone : pastQuotedClose(d, closing + 1);
        if (end != kNone)
            return end;
    }
    if (close != kNone)
        return close;
    const size_t gt = d.find('>', t + 2);
    return gt == std::string_view::npos ? d.size() : gt + 1;
}

// Where "</name" starts at or after `at` in any case, the name whole.
size_t closingTagOf(std::string_view d, size_t at, std::string_view name) {
    for (size_t i = d.find("</", at); i != std::string_view::npos; i = d.find("</", i + 2))
        if (startsWith(d, i + 2, name, true) && (i + 2 + name.size() >= d.size() || !htmlNameChar(d[i + 2 + name.size()])))
            return i;
    return kNone;
}

// A character XML rejects (C0 controls but tab, line feed and return;
// U+FFFE and U+FFFF) at `i` of UTF-8: a comment, CDATA section or
// instruction ends there for the parser, which goes on reading markup.
bool xmlRejects(std::string_view d, size_t i) {
    const auto c = static_cast<unsigned char>(d[i]);
    if (c < 0x20)
        return c != '\t' && c != '\n' && c != '\r';
    return c == 0xEF && i + 2 < d.size() && static_cast<unsigned char>(d[i + 1]) == 0xBF &&
           (static_cast<unsigned char>(d[i + 2]) & 0xFE) == 0xBE;
}

// Where the parser goes on after a comment, CDATA section or instruction
// whose text starts at `from`: past its closing mark, or at a character it
// rejects before that; kNone when it runs to the end.
size_t xmlOpaqueEnd(std::string_view d, size_t from, std::string_view mark) {
    const size_t closing = from > d.size() ? std::string_view::npos : d.find(mark, from);
    const size_t end = closing == std::string_view::npos ? d.size() : closing;
    for (size_t i = from; i < end; ++i)
        if (xmlRejects(d, i))
            return i;
    return closing == std::string_view::npos ? kNone : closing + mark.size();
}

class Planner {
public:
    Planner(std::string_view d, bool whole) : m_d(d), m_whole(whole) {
        m_cap = static_cast<size_t>(std::min<uint64_t>(d.size(), limits::kMaxMarkupBytes));
    }

    MarkupPlan xml();
    MarkupPlan html();

private:
    void keep(size_t from, size_t to) {
        if (to <= from)
            return;
        if (!m_plan.pieces.empty() && !m_plan.pieces.back().own && m_plan.pieces.back().to == from)
            m_plan.pieces.back().to = to;
        else
            m_plan.pieces.push_back({false, from, to});
        m_read += to - from;
    }
    void keepOwn(std::string_view text) {
        if (text.empty())
            return;
        const size_t from = m_plan.own.size();
        m_plan.own += text;
        m_plan.pieces.push_back({true, from, m_plan.own.size()});
        m_read += text.size();
    }
    // The document past its bound ends at the bound, before a tag the bound
    // falls in.
    size_t capped(size_t lastLt) const {
        size_t to = characterStart(m_d, m_cap);
        if (lastLt != kNone && lastLt < to && m_d.find('>', lastLt) >= to)
            to = lastLt;
        return to;
    }

    std::string_view m_d;
    bool m_whole;
    size_t m_cap;
    MarkupPlan m_plan;
    uint64_t m_read = 0; // what the parser has read of the pieces so far
};

MarkupPlan Planner::xml() {
    const std::string_view d = m_d;
    // The prolog, written anew: the parser reads its doctype alone, and the
    // document from its first element on.
    size_t i = 0;
    std::string prolog;
    bool doctypeSeen = false;
    while (i < m_cap) {
        if (isBlank(d[i])) {
            ++i;
        } else if (startsWith(d, i, "<?")) {
            i = pastMark(d, i + 2, "?>");
        } else if (startsWith(d, i, "<!--")) {
            i = pastMark(d, i + 4, "-->");
        } else if (!doctypeSeen && startsWith(d, i, "<!DOCTYPE")) {
            doctypeSeen = true;
            Doctype doctype = scanDoctype(d, i);
            prolog = std::move(doctype.text);
            m_plan.entitiesLeftOut = doctype.entitiesLeftOut;
            if (doctype.end == kNone) {
                m_plan.cut = m_whole; // a doctype that never ends holds the rest
                i = d.size();
                break;
            }
            i = doctype.end;
        } else {
            break;
        }
        if (i == kNone) {
            i = d.size(); // the document ends inside its prolog
            break;
        }
    }
    if (i > m_cap && d.size() > m_cap) {
        m_plan.cut = true;
        return std::move(m_plan);
    }
    // The doctype holds no start tag the parser could read past its bound
    // (it may read one where the doctype breaks off).
    for (size_t t = prolog.find('<'); t != std::string::npos; t = prolog.find('<', t + 1)) {
        const size_t next = std::min(prolog.find('<', t + 1), prolog.size());
        if (t + 1 < prolog.size() && xmlNameStart(prolog[t + 1]) && scanXmlTag(prolog, t, next).tooLarge) {
            m_plan.cut = true;
            m_plan.own.clear();
            m_plan.pieces.clear();
            return std::move(m_plan);
        }
    }
    keepOwn(prolog);
    const size_t start = std::min(i, d.size());
    // The document read as the parser reads it: a start tag ends before the
    // next '<' (a '<' ends an attribute value, and the tag), and so does all
    // markup but comments, CDATA sections and instructions, which run to
    // their ends or to a character XML rejects.
    size_t to = d.size();
    size_t lastLt = kNone;
    i = start;
    while (i < m_cap) {
        const void* found = std::memchr(d.data() + i, '<', m_cap - i);
        if (!found)
            break;
        const size_t t = static_cast<size_t>(static_cast<const char*>(found) - d.data());
        const size_t previous = lastLt;
        lastLt = t;
        const char kind = t + 1 < d.size() ? d[t + 1] : '\0';
        if (startsWith(d, t, "<!--")) {
            i = xmlOpaqueEnd(d, t + 4, "-->");
        } else if (startsWith(d, t, "<![CDATA[")) {
            i = xmlOpaqueEnd(d, t + 9, "]]>");
        } else if (kind == '?') {
            // An instruction needs its target's name; without one the parser
            // goes on past the "<?".
            i = t + 2 < d.size() && xmlNameStart(d[t + 2]) ? xmlOpaqueEnd(d, t + 2, "?>") : t + 2;
        } else if (xmlNameStart(kind)) {
            const void* after = t + 1 < d.size() ? std::memchr(d.data() + t + 1, '<', d.size() - t - 1) : nullptr;
            const size_t limit = after ? static_cast<size_t>(static_cast<const char*>(after) - d.data()) : d.size();
            const StartTag tag = scanXmlTag(d, t, limit);
            if (tag.tooLarge) {
                to = t;
                lastLt = previous;
                m_plan.cut = true;
                break;
            }
            if (m_plan.rootEnd == kNone && t == start && tag.end != kNone)
                m_plan.rootEnd = tag.end;
            i = limit; // the parser's next markup is at the next '<'
            continue;
        } else {
            i = t + 1;
        }
        if (i == kNone)
            i = d.size();
    }
    if (!m_plan.cut && d.size() > m_cap) {
        to = capped(lastLt);
        m_plan.cut = true;
    }
    if (lastLt != kNone && lastLt < to && lastLt >= start)
        m_plan.lastTagRead = m_read + (lastLt - start);
    else
        m_plan.lastTagRead = m_read;
    keep(start, std::max(start, to));
    if (!m_whole && to == d.size())
        m_plan.cut = false;
    return std::move(m_plan);
}

MarkupPlan Planner::html() {
    const std::string_view d = m_d;
    size_t i = 0;
    size_t keptFrom = 0; // where the bytes kept since the last left out begin
    size_t lastLt = kNone;
    auto leaveOut = [&](size_t from, size_t to) {
        keep(keptFrom, from);
        keptFrom = to;
    };
    size_t to = d.size();
    while (i < d.size()) {
        if (i >= m_cap) {
            to = capped(lastLt);
            m_plan.cut = true;
            break;
        }
        const void* lt = std::memchr(d.data() + i, '<', m_cap - i);
        if (!lt) {
            i = m_cap;
            continue;
        }
        const size_t t = static_cast<size_t>(static_cast<const char*>(lt) - d.data());
        const char kind = t + 1 < d.size() ? d[t + 1] : '\0';
        if (kind == '!' && startsWith(d, t + 2, "--")) {
            const size_t end = pastMark(d, t + 4, "-->");
            leaveOut(t, end == kNone ? d.size() : end);
            i = end == kNone ? d.size() : end;
        } else if (kind == '!' && startsWith(d, t + 2, "doctype", true)) {
            const size_t end = htmlDoctypeEnd(d, t);
            leaveOut(t, end);
            i = end;
        } else if (kind == '?') {
            const size_t gt = d.find('>', t + 2);
            const size_t end = gt == std::string_view::npos ? d.size() : gt + 1;
            leaveOut(t, end);
            i = end;
        } else if (kind == '/' && t + 2 < d.size() && isAsciiLetter(d[t + 2])) {
            // An end tag: to its first '>'.
            lastLt = t;
            const size_t gt = d.find('>', t + 2);
            i = gt == std::string_view::npos ? d.size() : gt + 1;
        } else if (isAsciiLetter(kind)) {
            lastLt = t;
            const StartTag tag = scanHtmlTag(d, t, d.size());
            if (tag.tooLarge) {
                to = t;
                m_plan.cut = true;
                break;
            }
            if (tag.end == kNone) {
                i = d.size();
                continue;
            }
            i = tag.end;
            std::string name(tag.name);
            for (char& c : name)
                c = lowerAscii(c);
            if (!tag.selfClosing && (name == "script" || name == "style")) {
                // Its text reaches the parser as none: it closes at once.
                const size_t close = closingTagOf(d, i, name);
                const size_t end = close == kNone ? d.size() : close;
                leaveOut(i, end);
                i = end;
            }
        } else {
            i = t + 1; // a '<' of the text
        }
    }
    if (m_plan.cut)
        keptFrom = std::min(keptFrom, to);
    keep(keptFrom, std::max(keptFrom, std::min(to, d.size())));
    return std::move(m_plan);
}

} // namespace

MarkupPlan planMarkup(std::string_view utf8, MarkupSyntax syntax, bool whole) {
    Planner planner(utf8, whole);
    return syntax == MarkupSyntax::Xml ? planner.xml() : planner.html();
}

GuardedMarkup::GuardedMarkup(const MarkupText& text, MarkupSyntax syntax) : m_utf8(text.utf8()) {
    if (text.unknownEncoding()) {
        m_cut = true;
        return;
    }
    m_plan = planMarkup(m_utf8, syntax);
    m_cut = m_plan.cut || text.cut();
    for (size_t k = 0; k < m_plan.pieces.size(); ++k)
        m_size += piece(k).size();
}

std::string_view GuardedMarkup::piece(size_t k) const {
    const MarkupPlan::Piece& p = m_plan.pieces[k];
    const std::string_view source = p.own ? std::string_view(m_plan.own) : m_utf8;
    return source.substr(p.from, p.to - p.from);
}

std::string GuardedMarkup::text() const {
    std::string out;
    out.reserve(static_cast<size_t>(m_size));
    for (size_t k = 0; k < m_plan.pieces.size(); ++k)
        out += piece(k);
    return out;
}

int GuardedMarkup::read(void* context, char* buffer, int length) {
    auto* reader = static_cast<Reader*>(context);
    const GuardedMarkup& m = *reader->markup;
    int given = 0;
    while (given < length && reader->piece < m.m_plan.pieces.size()) {
        const std::string_view piece = m.piece(reader->piece).substr(reader->inPiece);
        const size_t n = std::min(piece.size(), static_cast<size_t>(length - given));
        std::memcpy(buffer + given, piece.data(), n);
        given += static_cast<int>(n);
        reader->at += n;
        reader->inPiece += n;
        if (reader->inPiece == m.piece(reader->piece).size()) {
            ++reader->piece;
            reader->inPiece = 0;
        }
    }
    return given;
}

} // namespace pw::epub
