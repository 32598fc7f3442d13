#include "reading/epub/EpubMarkupGuard.h"

#include "platform/core/Text.h"
#include "reading/ReadingLimits.h"

#include <algorithm>
#include <cstring>

namespace pw::epub {

namespace {

constexpr size_t kNone = MarkupPlan::npos;

bool guardIsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool guardNameStart(char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || u == '_' || u == ':' || u >= 0x80;
}

char guardLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool guardSameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return guardLower(x) == guardLower(y); });
}

bool guardStartsWith(std::string_view d, size_t at, std::string_view s, bool anyCase = false) {
    if (d.size() - std::min(at, d.size()) < s.size())
        return false;
    for (size_t k = 0; k < s.size(); ++k)
        if ((anyCase ? guardLower(d[at + k]) : d[at + k]) != s[k])
            return false;
    return true;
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

size_t pastMark(std::string_view d, size_t at, std::string_view mark) {
    const size_t found = d.find(mark, at);
    return found == std::string_view::npos ? kNone : found + mark.size();
}

// Where "</name" starts at or after `at`, in any case.
size_t closingTagOf(std::string_view d, size_t at, std::string_view name) {
    for (size_t i = d.find("</", at); i != std::string_view::npos; i = d.find("</", i + 2))
        if (guardStartsWith(d, i + 2, name, true))
            return i;
    return kNone;
}

struct StartTag {
    size_t end = kNone; // just past its '>'
    bool tooLarge = false;
    bool selfClosing = false;
    std::string_view name;
};

// The start tag at `t`, read as the bytes allow: its end, or that it has
// more attributes or bytes than any book's element (then it is read no further).
StartTag scanStartTag(std::string_view d, size_t t) {
    StartTag tag;
    size_t i = t + 1;
    while (i < d.size() && !guardIsSpace(d[i]) && d[i] != '>' && d[i] != '/')
        ++i;
    tag.name = d.substr(t + 1, i - t - 1);
    size_t attributes = 0;
    for (;;) {
        if (i - t > limits::kMaxStartTagBytes) {
            tag.tooLarge = true;
            return tag;
        }
        while (i < d.size() && guardIsSpace(d[i]))
            ++i;
        if (i >= d.size())
            return tag;
        if (d[i] == '>') {
            tag.end = i + 1;
            return tag;
        }
        if (d[i] == '/') {
            if (i + 1 < d.size() && d[i + 1] == '>') {
                tag.end = i + 2;
                tag.selfClosing = true;
                return tag;
            }
            ++i;
            continue;
        }
        if (++attributes > limits::kMaxAttributes) {
            tag.tooLarge = true;
            return tag;
        }
        while (i < d.size() && !guardIsSpace(d[i]) && d[i] != '=' && d[i] != '>' && d[i] != '/')
            ++i;
        while (i < d.size() && guardIsSpace(d[i]))
            ++i;
        if (i < d.size() && d[i] == '=') {
            ++i;
            while (i < d.size() && guardIsSpace(d[i]))
                ++i;
            if (i < d.size() && (d[i] == '"' || d[i] == '\'')) {
                const size_t q = d.find(d[i], i + 1);
                if (q == std::string_view::npos) {
                    tag.tooLarge = d.size() - t > limits::kMaxStartTagBytes;
                    return tag;
                }
                i = q + 1;
            } else {
                while (i < d.size() && !guardIsSpace(d[i]) && d[i] != '>')
                    ++i;
            }
        }
    }
}

struct Doctype {
    size_t end = kNone;
    bool rewritten = false; // something of its subset was left out
    bool entitiesLeftOut = false;
    std::string text; // as the parser reads it, when rewritten
};

// The doctype at `t`: its internal subset kept to its internal general
// entity declarations, as many as the bounds allow.
Doctype scanDoctype(std::string_view d, size_t t) {
    Doctype doctype;
    size_t i = t + 9; // "<!DOCTYPE"
    while (i < d.size() && d[i] != '[' && d[i] != '>') {
        if (d[i] == '"' || d[i] == '\'') {
            const size_t q = d.find(d[i], i + 1);
            if (q == std::string_view::npos)
                return doctype;
            i = q;
        }
        ++i;
    }
    if (i >= d.size())
        return doctype;
    if (d[i] == '>') {
        doctype.end = i + 1;
        return doctype;
    }
    const size_t open = i++;
    std::string kept;
    size_t entities = 0;
    for (;;) {
        while (i < d.size() && guardIsSpace(d[i]))
            ++i;
        if (i >= d.size())
            return doctype;
        size_t next = kNone;
        if (d[i] == ']') {
            next = pastQuotedClose(d, i + 1);
            if (next == kNone)
                return doctype;
            doctype.end = next;
            break;
        }
        if (guardStartsWith(d, i, "<!--")) {
            next = pastMark(d, i + 4, "-->");
        } else if (guardStartsWith(d, i, "<?")) {
            next = pastMark(d, i + 2, "?>");
        } else if (d[i] == '%') {
            next = pastMark(d, i + 1, ";"); // a parameter entity's use: its declarations are left out
        } else if (guardStartsWith(d, i, "<!ENTITY")) {
            next = pastQuotedClose(d, i + 8);
            if (next != kNone) {
                size_t k = i + 8;
                while (k < next && guardIsSpace(d[k]))
                    ++k;
                const bool parameter = k < next && d[k] == '%';
                while (k < next && !guardIsSpace(d[k]))
                    ++k;
                while (k < next && guardIsSpace(d[k]))
                    ++k;
                const bool internal = k < next && (d[k] == '"' || d[k] == '\'');
                if (!parameter && internal) {
                    if (entities < limits::kMaxSubsetEntities &&
                        kept.size() + (next - i) + 1 <= limits::kMaxSubsetBytes) {
                        kept.append(d.substr(i, next - i));
                        kept += '\n';
                        ++entities;
                        i = next;
                        continue;
                    }
                    doctype.entitiesLeftOut = true;
                }
            }
        } else if (guardStartsWith(d, i, "<!")) {
            next = pastQuotedClose(d, i + 2);
        } else {
            next = i + 1; // no declaration: the parser would stop at it; nothing of it is kept
        }
        if (next == kNone)
            return doctype;
        doctype.rewritten = true;
        i = next;
    }
    if (doctype.rewritten) {
        doctype.text.assign(d.substr(t, open + 1 - t));
        doctype.text += kept;
        doctype.text += "]>";
    }
    return doctype;
}

// A cut inside text leaves no character cut in two (in UTF-8).
size_t characterStart(std::string_view d, size_t at) {
    for (int k = 0; k < 3 && at > 0 && at < d.size() && (static_cast<unsigned char>(d[at]) & 0xC0) == 0x80; ++k)
        --at;
    return at;
}

} // namespace

MarkupPlan planMarkup(std::string_view d, bool whole) {
    MarkupPlan plan;
    plan.to = d.size();
    const size_t cap = static_cast<size_t>(std::min<uint64_t>(d.size(), limits::kMaxMarkupBytes));
    auto cutAt = [&](size_t at) {
        plan.to = at;
        plan.cut = true;
    };
    bool inRoot = false;
    size_t i = 0;
    while (i < d.size()) {
        if (i >= cap) {
            cutAt(characterStart(d, cap));
            break;
        }
        const void* lt = std::memchr(d.data() + i, '<', cap - i);
        if (!lt) {
            i = cap;
            continue;
        }
        const size_t t = static_cast<size_t>(static_cast<const char*>(lt) - d.data());
        size_t end = kNone;
        std::string_view rawText; // the element whose text runs raw up to its end tag
        const char kind = t + 1 < d.size() ? d[t + 1] : '\0';
        if (kind == '!' && guardStartsWith(d, t + 2, "--")) {
            end = pastMark(d, t + 4, "-->");
        } else if (kind == '!' && guardStartsWith(d, t + 2, "[CDATA[")) {
            end = pastMark(d, t + 9, "]]>");
        } else if (kind == '!' && !inRoot && guardStartsWith(d, t + 2, "doctype", true)) {
            Doctype doctype = scanDoctype(d, t);
            end = doctype.end;
            if (end != kNone && end <= cap && doctype.rewritten && plan.head.empty() && plan.from == 0) {
                plan.head.assign(d.substr(0, t));
                plan.head += doctype.text;
                plan.from = end;
                plan.entitiesLeftOut = doctype.entitiesLeftOut;
            }
        } else if (kind == '!' || kind == '/') {
            end = d.find('>', t + 2);
            end = end == std::string_view::npos ? kNone : end + 1;
        } else if (kind == '?') {
            end = pastMark(d, t + 2, "?>");
        } else if (guardNameStart(kind)) {
            const StartTag tag = scanStartTag(d, t);
            if (tag.tooLarge) {
                cutAt(t);
                break;
            }
            end = tag.end;
            // What a script or a style holds is no markup, in HTML: a "<" in
            // it starts no tag.
            if (end != kNone && !tag.selfClosing &&
                (guardSameName(tag.name, "script") || guardSameName(tag.name, "style")))
                rawText = tag.name;
            if (end != kNone && !inRoot) {
                inRoot = true;
                plan.rootEnd = end;
            }
        } else {
            i = t + 1; // a "<" in text
            continue;
        }
        if (end == kNone) {
            // The bytes end inside it: the parser finds it unfinished, as it
            // is, unless it reaches past the bytes a document may have or is
            // a doctype, whose subset would reach the parser whole.
            if (whole && (d.size() > cap || guardStartsWith(d, t, "<!doctype", true)))
                cutAt(t);
            break;
        }
        if (end > cap) {
            cutAt(t);
            break;
        }
        plan.lastTag = t;
        i = end;
        if (!rawText.empty()) {
            const size_t close = closingTagOf(d, i, rawText);
            i = close != kNone && close <= cap ? close : d.size() > cap ? cap : d.size();
        }
    }
    if (!whole && plan.to == d.size())
        plan.cut = false;
    return plan;
}

bool looksEbcdic(std::string_view bytes) {
    return bytes.size() >= 4 && bytes.substr(0, 4) == "\x4C\x6F\xA7\x94";
}

bool convertedToUtf8(std::string_view bytes, uint64_t limit, std::string& out, bool* cut) {
    auto at = [&](size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0x100u; };
    const char* charset = nullptr;
    size_t mark = 0;
    if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0xFE && at(3) == 0xFF) {
        charset = "UTF-32BE";
        mark = 4;
    } else if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0x00 && at(3) == 0x00) {
        charset = "UTF-32LE";
        mark = 4;
    } else if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0x00 && at(3) == 0x3C) {
        charset = "UTF-32BE";
    } else if (at(0) == 0x3C && at(1) == 0x00 && at(2) == 0x00 && at(3) == 0x00) {
        charset = "UTF-32LE";
    } else if (at(0) == 0xFE && at(1) == 0xFF) {
        charset = "UTF-16BE";
        mark = 2;
    } else if (at(0) == 0xFF && at(1) == 0xFE) {
        charset = "UTF-16LE";
        mark = 2;
    } else if (at(0) == 0x00 && at(1) == 0x3C && at(2) == 0x00) {
        charset = "UTF-16BE";
    } else if (at(0) == 0x3C && at(1) == 0x00 && at(3) == 0x00) {
        charset = "UTF-16LE";
    }
    if (!charset)
        return false;
    std::string_view units = bytes.substr(mark, static_cast<size_t>(std::min<uint64_t>(bytes.size() - mark, limit)));
    if (cut)
        *cut = units.size() < bytes.size() - mark;
    const size_t width = charset[4] == '3' ? 4 : 2;
    units = units.substr(0, units.size() - units.size() % width);
    const auto text = core::text::decodeLenient(units, charset);
    out = text ? core::text::toUtf8Lenient(*text) : std::string();
    return true;
}

GuardedMarkup::GuardedMarkup(std::string_view bytes) : m_bytes(bytes) {
    if (looksEbcdic(bytes)) {
        m_bytes = {};
        m_plan.cut = !bytes.empty();
        return;
    }
    // No more of it is converted than the bytes a document may have.
    bool convertedCut = false;
    if (convertedToUtf8(bytes, limits::kMaxMarkupBytes, m_utf8, &convertedCut)) {
        m_converted = true;
        m_bytes = m_utf8;
    }
    m_plan = planMarkup(m_bytes);
    m_plan.cut = m_plan.cut || convertedCut;
}

uint64_t GuardedMarkup::lastTagRead() const {
    if (m_plan.lastTag >= m_plan.from)
        return m_plan.head.size() + (m_plan.lastTag - m_plan.from);
    return std::min<uint64_t>(m_plan.lastTag, m_plan.head.size());
}

int GuardedMarkup::read(void* context, char* buffer, int length) {
    auto* reader = static_cast<Reader*>(context);
    const GuardedMarkup& m = *reader->markup;
    int given = 0;
    while (given < length && reader->at < m.size()) {
        const std::string_view head = m.head();
        const std::string_view piece = reader->at < head.size() ? head.substr(reader->at)
                                                                : m.rest().substr(reader->at - head.size());
        const size_t n = std::min(piece.size(), static_cast<size_t>(length - given));
        std::memcpy(buffer + given, piece.data(), n);
        given += static_cast<int>(n);
        reader->at += n;
    }
    return given;
}

} // namespace pw::epub
