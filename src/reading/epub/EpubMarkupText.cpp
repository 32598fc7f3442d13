/*
 * Turns a book document's raw bytes into UTF-8 for the markup guard and the parser. The
 * constructor picks an encoding by a fixed order of tests (mark, wide or EBCDIC "<?xml",
 * declaration, clean UTF-8, meta charset, byte statistics). It then either views clean UTF-8 in
 * place or has ICU convert it into m_owned. m_utf8 always views either the given bytes or m_owned,
 * so a passed-through MarkupText must not outlive the bytes it was built from.
 */
#include "reading/epub/EpubMarkupText.h"

#include "reading/epub/EpubAscii.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace pw::epub {

namespace {

std::string lowered(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

// Where `what` (lower case) stands in `d` at or after `from`, in any case.
size_t findAnyCase(std::string_view d, std::string_view what, size_t from = 0) {
    if (what.empty() || d.size() < what.size())
        return std::string_view::npos;
    for (size_t i = from; i + what.size() <= d.size(); ++i) {
        if (lowerAscii(d[i]) != what[0])
            continue;
        size_t k = 1;
        while (k < what.size() && lowerAscii(d[i + k]) == what[k])
            ++k;
        if (k == what.size())
            return i;
    }
    return std::string_view::npos;
}

// The value after `name` = in `d` (quoted or not), empty when none.
std::string valueAfter(std::string_view d, size_t at) {
    while (at < d.size() && isBlank(d[at]))
        ++at;
    if (at >= d.size() || d[at] != '=')
        return {};
    ++at;
    while (at < d.size() && isBlank(d[at]))
        ++at;
    if (at < d.size() && (d[at] == '"' || d[at] == '\''))
        ++at;
    const size_t start = at;
    // The value stops at the first byte that cannot be in an encoding name, so a closing quote,
    // '?', ';' or '>' ends it without being checked.
    while (at < d.size() && (std::isalnum(static_cast<unsigned char>(d[at])) || d[at] == '-' || d[at] == '_' ||
                             d[at] == '.' || d[at] == ':'))
        ++at;
    return std::string(d.substr(start, at - start));
}

// The encoding an XML declaration at the very start names, empty when none.
std::string declaredEncoding(std::string_view d) {
    // "<?xml" must be followed by a blank, so an instruction such as "<?xml-stylesheet" is not
    // read as a declaration.
    if (d.substr(0, 5) != "<?xml" || d.size() < 6 || !isBlank(d[5]))
        return {};
    // Only a declaration whose end has come (the bytes may be a document's
    // first pieces).
    const size_t end = d.substr(0, 1024).find('>');
    if (end == std::string_view::npos)
        return {};
    const std::string_view declaration = d.substr(0, end);
    // The search stops at the first '>' within 1024 bytes, and at + 8 steps past the word itself:
    // `<?xml version="1.0" encoding='GBK'?>` gives GBK.
    const size_t at = declaration.find("encoding");
    return at == std::string_view::npos ? std::string() : valueAfter(declaration, at + 8);
}

// The charset a <meta> in the document's first bytes names, empty when none.
std::string metaCharset(std::string_view d) {
    // Only the first 64 KiB are searched, which bounds the cost on a large document with no
    // charset.
    d = d.substr(0, std::min<size_t>(d.size(), 64 * 1024));
    for (size_t meta = findAnyCase(d, "<meta"); meta != std::string_view::npos; meta = findAnyCase(d, "<meta", meta + 5)) {
        // A <meta> whose '>' never comes runs to the end of the searched bytes.
        const size_t end = std::min(d.find('>', meta), d.size());
        const std::string_view tag = d.substr(meta, end - meta);
        const size_t at = findAnyCase(tag, "charset");
        if (at == std::string_view::npos)
            continue;
        // Both `<meta charset="x">` and `content="text/html; charset=x"` reach valueAfter with
        // "charset" followed by '='. The first <meta> with a non-empty value wins.
        std::string value = valueAfter(tag, at + 7);
        if (!value.empty())
            return value;
    }
    return {};
}

bool isUtf8Name(const std::string& lower) {
    return lower == "utf-8" || lower == "utf8";
}

// A name for a 16- or 32-bit encoding: a document whose bytes are 8-bit
// states it wrongly.
bool isWideName(const std::string& lower) {
    // rfind(prefix, 0) == 0 is a prefix test, so "utf-16le" and "ucs-2be" match too.
    return lower.rfind("utf-16", 0) == 0 || lower.rfind("utf16", 0) == 0 || lower.rfind("utf-32", 0) == 0 ||
           lower.rfind("utf32", 0) == 0 || lower.rfind("ucs-2", 0) == 0 || lower.rfind("ucs-4", 0) == 0 ||
           lower.rfind("iso-10646-ucs", 0) == 0 || lower == "unicode";
}

// The simplified Chinese encodings are all read as their superset: a book
// labelled GB2312 holds characters only GBK has.
std::string icuName(const std::string& name) {
    const std::string lower = lowered(name);
    if (lower == "gb2312" || lower == "gbk" || lower == "x-gbk" || lower == "cp936" || lower == "euc-cn" ||
        lower == "gb_2312-80" || lower == "csgb2312" || lower == "gb2312-80" || lower == "windows-936")
        return "GB18030";
    return name;
}

struct ConverterClose {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterClose>;

// Bad bytes become U+FFFD, whatever the converter would put.
void replaceBadBytes(const void*, UConverterToUnicodeArgs* args, const char*, int32_t, UConverterCallbackReason reason,
                     UErrorCode* error) {
    // Only unassigned, illegal and irregular input is replaced; ICU's reset, close and clone calls
    // pass through untouched.
    if (reason > UCNV_IRREGULAR)
        return;
    *error = U_ZERO_ERROR;
    static const UChar replacement = 0xFFFD;
    ucnv_cbToUWriteUChars(args, &replacement, 1, 0, error);
}

Converter openConverter(const std::string& name) {
    UErrorCode error = U_ZERO_ERROR;
    Converter converter(ucnv_open(name.c_str(), &error));
    if (U_FAILURE(error))
        return nullptr;
    return converter;
}

// A prefix of UTF-8 ends on a whole character.
void trimPartialCharacter(std::string& s) {
    size_t back = 0;
    // At most three continuation bytes are counted back to a lead. If a UTF-8 string ends E4 B8,
    // then back is 1 and the lead wants 3 bytes, so both bytes go. A string made only of
    // continuation bytes is left as it is.
    while (back < 3 && back < s.size() && (static_cast<unsigned char>(s[s.size() - 1 - back]) & 0xC0) == 0x80)
        ++back;
    if (back >= s.size())
        return;
    const auto lead = static_cast<unsigned char>(s[s.size() - 1 - back]);
    const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (length > back + 1)
        s.resize(s.size() - 1 - back);
}

// The bytes in `name` as UTF-8, at most `limit` bytes of it; false when ICU
// does not know the encoding.
bool convert(std::string_view bytes, const std::string& name, uint64_t limit, std::string& out, bool& cut) {
    Converter from = openConverter(name);
    UErrorCode error = U_ZERO_ERROR;
    Converter to(ucnv_open("UTF-8", &error));
    if (!from || !to || U_FAILURE(error))
        return false;
    ucnv_setToUCallBack(from.get(), replaceBadBytes, nullptr, nullptr, nullptr, &error);
    out.clear();
    // The reserve guesses one and a half times the input size, but never more than the limit.
    out.reserve(static_cast<size_t>(std::min<uint64_t>(limit, bytes.size() + bytes.size() / 2 + 16)));
    char buffer[64 * 1024];
    UChar pivot[4096];
    UChar* pivotSource = pivot;
    UChar* pivotTarget = pivot;
    const char* source = bytes.data();
    const char* const sourceEnd = bytes.data() + bytes.size();
    bool first = true;
    cut = false;
    for (;;) {
        char* target = buffer;
        error = U_ZERO_ERROR;
        // ICU converts to UTF-8 through the pivot buffer, flushing at the end of input.
        // U_BUFFER_OVERFLOW_ERROR only means the 64 KiB buffer filled, so the loop runs again.
        // `first` is true only on the first call, so the converters' state carries across rounds.
        ucnv_convertEx(to.get(), from.get(), &target, buffer + sizeof buffer, &source, sourceEnd, pivot, &pivotSource,
                       &pivotTarget, pivot + 4096, first, true, &error);
        first = false;
        out.append(buffer, static_cast<size_t>(target - buffer));
        if (out.size() >= limit) {
            // The output is cut if this round went past the limit, or if input or buffered output
            // remains.
            cut = out.size() > limit || error == U_BUFFER_OVERFLOW_ERROR || source != sourceEnd;
            out.resize(static_cast<size_t>(limit));
            trimPartialCharacter(out);
            break;
        }
        if (error != U_BUFFER_OVERFLOW_ERROR)
            break;
    }
    return true;
}

} // namespace

Utf8Check checkUtf8(std::string_view bytes) {
    Utf8Check check;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Eight bytes of ASCII without a NUL at a time.
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, p + i, 8);
            // With no high bit set, (w - 0x01…) & ~w keeps a high bit only for a byte that was
            // zero. So this test passes exactly when all eight bytes are ASCII and none is NUL.
            if ((w & 0x8080808080808080ull) == 0 && ((w - 0x0101010101010101ull) & ~w & 0x8080808080808080ull) == 0) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = p[i];
        if (c < 0x80) {
            if (c == 0)
                check.clean = false;
            ++i;
            continue;
        }
        // A lead of 0x80–0xC1 or 0xF5–0xFF leaves length at 0, so it is a bad sequence. This
        // includes a stray continuation byte and the overlong two-byte leads.
        size_t length = 0;
        uint32_t code = 0;
        uint32_t least = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            code = c & 0x1F;
            least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            code = c & 0x0F;
            least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            code = c & 0x07;
            least = 0x10000;
        }
        bool good = length > 0 && i + length <= n;
        for (size_t k = 1; good && k < length; ++k) {
            good = (p[i + k] & 0xC0) == 0x80;
            code = (code << 6) | (p[i + k] & 0x3F);
        }
        // `least` rejects overlong forms: E0 80 80 decodes to 0, below 0x800. Surrogates and code
        // points past U+10FFFF are bad too.
        good = good && code >= least && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        if (good) {
            ++check.good;
            i += length;
        } else {
            // A bad sequence counts once and moves one byte on, so its continuation bytes are
            // counted again as bad.
            ++check.bad;
            check.clean = false;
            ++i;
        }
    }
    return check;
}

MarkupText::MarkupText(std::string_view bytes, uint64_t limit) {
    // Past the end, `at` gives 0x100, which matches no byte, so short input never matches a longer
    // pattern.
    auto at = [&](size_t k) { return k < bytes.size() ? static_cast<unsigned char>(bytes[k]) : 0x100u; };
    std::string name;
    bool ebcdic = false;
    size_t mark = 0;
    bool utf8Mark = false;
    // UTF-32 marks are tested before UTF-16 ones, because FF FE 00 00 also starts with the
    // UTF-16LE mark FF FE.
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        utf8Mark = true;
        mark = 3;
    } else if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0xFE && at(3) == 0xFF) {
        name = "UTF-32BE";
        mark = 4;
    } else if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0x00 && at(3) == 0x00) {
        name = "UTF-32LE";
        mark = 4;
    } else if (at(0) == 0xFE && at(1) == 0xFF) {
        name = "UTF-16BE";
        mark = 2;
    } else if (at(0) == 0xFF && at(1) == 0xFE) {
        name = "UTF-16LE";
        mark = 2;
    } else if (at(0) == 0x00 && at(1) == 0x00 && at(2) == 0x00 && at(3) == 0x3C) {
        // Without a mark, the layout of '<' with zero bytes tells the width. 3C 00 00 00 is tested
        // as UTF-32LE before the looser UTF-16LE pattern, which it also fits.
        name = "UTF-32BE";
    } else if (at(0) == 0x3C && at(1) == 0x00 && at(2) == 0x00 && at(3) == 0x00) {
        name = "UTF-32LE";
    } else if (at(0) == 0x00 && at(1) == 0x3C && at(2) == 0x00) {
        name = "UTF-16BE";
    } else if (at(0) == 0x3C && at(1) == 0x00 && at(3) == 0x00) {
        name = "UTF-16LE";
    } else if (at(0) == 0x4C && at(1) == 0x6F && at(2) == 0xA7 && at(3) == 0x94) {
        // "<?xm" in EBCDIC: its declaration, read in the common page,
        // names the page.
        ebcdic = true;
        std::string start;
        bool startCut = false;
        // The first 256 bytes in IBM037 yield up to 1024 bytes of UTF-8, enough for the
        // declaration's encoding to be read.
        if (convert(bytes.substr(0, 256), "IBM037", 1024, start, startCut))
            name = declaredEncoding(start);
        if (name.empty())
            name = "IBM037";
    }
    const std::string_view rest = bytes.substr(std::min(mark, bytes.size()));
    if (name.empty() && !utf8Mark) {
        // The lowered name is used only for the tests; the name kept is the declaration's own
        // spelling. A declared UTF-8 or wide name is ignored, so the bytes decide.
        std::string declared = lowered(declaredEncoding(rest));
        if (!declared.empty() && !isUtf8Name(declared) && !isWideName(declared))
            name = declaredEncoding(rest);
    }
    if (name.empty()) {
        // UTF-8 by its mark, its declaration or its bytes.
        const Utf8Check check = checkUtf8(rest.substr(0, static_cast<size_t>(std::min<uint64_t>(rest.size(), limit))));
        if (check.clean) {
            m_encoding = "UTF-8";
            m_utf8 = rest.substr(0, static_cast<size_t>(std::min<uint64_t>(rest.size(), limit)));
            // A cut view may end inside a character, so it is copied into m_owned to be trimmed.
            if (m_utf8.size() < rest.size()) {
                m_cut = true;
                m_owned.assign(m_utf8);
                trimPartialCharacter(m_owned);
                m_utf8 = m_owned;
            }
            return;
        }
        // A meta charset is consulted only when no UTF-8 mark was found.
        if (!utf8Mark) {
            const std::string meta = metaCharset(rest);
            const std::string lower = lowered(meta);
            if (!meta.empty() && !isUtf8Name(lower) && !isWideName(lower))
                name = meta;
        }
        if (name.empty())
            name = utf8Mark || check.good > 4 * check.bad ? "UTF-8" : "GB18030";
    }
    m_encoding = icuName(name);
    m_converted = true;
    // An unknown encoding leaves utf8() empty. The result counts as cut whenever there were bytes,
    // and converted() still reads true.
    if (!convert(rest, m_encoding, limit, m_owned, m_cut)) {
        m_unknown = true;
        m_owned.clear();
        m_cut = !bytes.empty();
        return;
    }
    // An EBCDIC page ends its lines with NL as often as with LF: both end a
    // line (ICU reads NL as U+0085, which XML 1.0 reads as a character).
    if (ebcdic && m_owned.find("\xC2\x85") != std::string::npos) {
        std::string lines;
        lines.reserve(m_owned.size());
        for (size_t i = 0; i < m_owned.size(); ++i) {
            if (m_owned[i] == '\xC2' && i + 1 < m_owned.size() && m_owned[i + 1] == '\x85') {
                lines += '\n';
                ++i;
            } else {
                lines += m_owned[i];
            }
        }
        m_owned = std::move(lines);
    }
    // A NUL ends the document for one parser and not the other: it reads as
    // a character that cannot be shown.
    if (m_owned.find('\0') != std::string::npos) {
        std::string replaced;
        replaced.reserve(m_owned.size() + 64);
        for (const char c : m_owned) {
            if (c == '\0')
                replaced += "\xEF\xBF\xBD";
            else
                replaced += c;
        }
        m_owned = std::move(replaced);
    }
    m_utf8 = m_owned;
}

} // namespace pw::epub
