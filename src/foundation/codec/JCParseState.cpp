/*
 * Tokenizes JSON text for the parser. jc_parse_next_token skips blanks, line breaks and, when
 * allowed, comments while counting lines, then classifies the next byte as punctuation, a string,
 * a number or a literal and fills m_tok. A string stays a view into the input until an escape or a
 * malformed byte forces decoding into m_buf, after which the view points into that buffer. Numbers
 * are checked against the grammar by hand, then converted as double, signed or unsigned. jc_error
 * records position and line, and only the first error is kept.
 */
#include "foundation/codec/JCParseState.h"

#include "foundation/codec/JCUtf8.h"
#include "foundation/codec/JSONDecoder.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <locale.h>
#include <vector>

namespace pw::jc {

namespace {

// Bytes a string scan can pass over without a second look: printable ASCII
// other than the quote and the backslash.
constexpr std::array<bool, 256> makePlainTable() {
    // Marks 0x20 to 0x7F except the quote and backslash; control bytes and every byte of 0x80 or
    // above need a closer look.
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c)
        t[c] = c != '"' && c != '\\';
    return t;
}
constexpr auto kPlain = makePlainTable();

// The punctuation that is a whole token by itself.
constexpr std::array<Tok, 256> makeSingleByteTokens() {
    std::array<Tok, 256> t{};
    t['{'] = Tok::ObjectBegin;
    t['}'] = Tok::ObjectEnd;
    t['['] = Tok::ArrayBegin;
    t[']'] = Tok::ArrayEnd;
    t[':'] = Tok::Separator;
    t[','] = Tok::Comma;
    return t;
}
constexpr auto kSingleByteTokens = makeSingleByteTokens();

constexpr const char* kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";
constexpr const char* kIllegalEscape = "Illegal \\u Unicode escape sequence.";
constexpr const char* kSecondEscape = "Required a second \\u Unicode escape sequence following a surrogate \\u "
                                      "Unicode escape sequence.";

// Number text is converted in the "C" locale whatever the process has set.
locale_t cLocale() {
    // Made on first use and kept afterwards. strtod_l reads with it, so a process locale using a
    // comma as decimal point cannot change how '1.5' converts.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

} // namespace

bool beginsValue(Tok t) {
    switch (t) {
    case Tok::Number:
    case Tok::String:
    case Tok::ObjectBegin:
    case Tok::ArrayBegin:
    case Tok::True:
    case Tok::False:
    case Tok::Null:
        return true;
    default:
        return false;
    }
}

std::string format(const char* fmt, ...) {
    char small[512];
    va_list ap;
    va_start(ap, fmt);
    // Formats into a 512-byte stack buffer first. vsnprintf reports the full length needed, and
    // only longer results are formatted again into a string of that size.
    int n = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (n < 0)
        return {};
    if (static_cast<std::size_t>(n) < sizeof small)
        return std::string(small, static_cast<std::size_t>(n));
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The va_list is restarted because the first vsnprintf consumed it.
    va_start(ap, fmt);
    std::vsnprintf(big.data(), big.size(), fmt, ap);
    va_end(ap);
    // Drops the terminating NUL that vsnprintf wrote into the extra byte.
    big.resize(static_cast<std::size_t>(n));
    return big;
}

void JCParseState::jc_error(std::size_t at, std::string message) {
    // Only the first error is kept; later failures along the way would otherwise overwrite its
    // message and position.
    if (m_hasError)
        return;
    m_hasError = true;
    m_error.message = std::move(message);
    m_error.index = at;
    m_error.line = m_line;
}

void JCParseState::jc_error_parse_accept_or3(unsigned accepted, bool dictionary) {
    if (m_hasError)
        return;
    // Builds the wording from the accepted-token bits, choosing dictionary or array phrasing. For
    // example, AcceptComma|AcceptEnd in a dictionary yields "Expected a comma or a '}', not ...".
    std::vector<const char*> words;
    if (accepted & AcceptValue)
        words.push_back(dictionary ? "a \"STRING\"" : "a value");
    if (accepted & AcceptComma)
        words.push_back("a comma");
    if (accepted & AcceptEnd)
        words.push_back(dictionary ? "a '}'" : "a ']'");
    // The offending token is printed with an explicit precision, so its text need not be
    // NUL-terminated.
    int len = static_cast<int>(m_tok.length);
    const char* text = reinterpret_cast<const char*>(m_p + m_tok.start);
    std::string msg;
    if (words.size() == 1)
        msg = format("Expected %s, not '%*.*s'", words[0], len, len, text);
    else if (words.size() == 2)
        msg = format("Expected %s or %s, not '%*.*s'", words[0], words[1], len, len, text);
    else
        msg = format("Expected %s, %s, or %s, not '%*.*s", words[0], words[1], words[2], len, len, text);
    jc_error(m_pos, std::move(msg));
}

std::size_t JCParseState::lineBreakAt(std::size_t pos) const {
    // Returns the byte length of a line break at pos, or 0. CR LF counts as one two-byte break, so
    // the line number rises once.
    std::uint8_t c = m_p[pos];
    if (c == '\n')
        return 1;
    if (c == '\r')
        return (pos + 1 < m_n && m_p[pos + 1] == '\n') ? 2 : 1;
    // With this flag, the UTF-8 byte sequences for U+2028, U+2029 and U+0085 also count as line
    // breaks.
    if (m_flags & ParseUnicodeLineBreaks) {
        if (c == 0xE2 && pos + 2 < m_n && m_p[pos + 1] == 0x80 && (m_p[pos + 2] == 0xA8 || m_p[pos + 2] == 0xA9))
            return 3;
        if (c == 0xC2 && pos + 1 < m_n && m_p[pos + 1] == 0x85)
            return 2;
    }
    return 0;
}

void JCParseState::skipWhitespace() {
    while (m_pos < m_n) {
        std::uint8_t c = m_p[m_pos];
        if (c == ' ' || c == '\t') {
            ++m_pos;
            continue;
        }
        if (std::size_t br = lineBreakAt(m_pos)) {
            m_pos += br;
            ++m_line;
            continue;
        }
        // Comments count as whitespace only with ParseAllowComments; otherwise the slash stops the
        // skip and becomes an unexpected token.
        if (c == '/' && (m_flags & ParseAllowComments) && m_pos + 1 < m_n) {
            std::uint8_t next = m_p[m_pos + 1];
            if (next == '*') {
                m_pos += 2;
                bool closed = false;
                while (m_pos < m_n) {
                    if (m_p[m_pos] == '*' && m_pos + 1 < m_n && m_p[m_pos + 1] == '/') {
                        m_pos += 2;
                        closed = true;
                        break;
                    }
                    // Line breaks inside a block comment still advance m_line, so later error
                    // lines stay right.
                    if (std::size_t br = lineBreakAt(m_pos)) {
                        m_pos += br;
                        ++m_line;
                    } else {
                        ++m_pos;
                    }
                }
                // An unclosed block comment consumes the rest of the input, so the next token read
                // meets end of input.
                if (!closed)
                    m_pos = m_n;
                continue;
            }
            if (next == '/') {
                m_pos += 2;
                while (m_pos < m_n) {
                    if (std::size_t br = lineBreakAt(m_pos)) {
                        m_pos += br;
                        ++m_line;
                        // A line comment ends after its line break, and that line is counted.
                        break;
                    }
                    ++m_pos;
                }
                continue;
            }
        }
        break;
    }
}

bool JCParseState::jc_parse_next_token() {
    skipWhitespace();
    m_tok.type = Tok::None;
    // Running out of input where a token is required is reported as an unexpected token.
    if (m_pos >= m_n) {
        jc_error(m_pos, kUnexpectedToken);
        return false;
    }
    const std::size_t start = m_pos;
    m_tok.start = start;
    m_tok.length = 1;
    auto literal = [&](std::string_view word, Tok t) {
        // The literal must be followed by at least one more byte: a literal
        // that ends the input cannot end a container either.
        if (m_n - start > word.size() && std::memcmp(m_p + start, word.data(), word.size()) == 0) {
            m_tok.type = t;
            m_tok.length = word.size();
            m_pos += word.size();
            return true;
        }
        // A partial or misspelled literal such as 'tru' or 'nul}' fails here.
        jc_error(start, kUnexpectedToken);
        return false;
    };
    if (const Tok single = kSingleByteTokens[m_p[start]]; single != Tok::None) {
        m_tok.type = single;
        ++m_pos;
        return true;
    }
    switch (m_p[start]) {
    case '"':
        if (scanString())
            return true;
        // scanString always records its own message on failure, so this call is ignored because
        // only the first error stays; the same holds for numbers below.
        jc_error(start, kUnexpectedToken);
        return false;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
        if (jc_parse_number())
            return true;
        jc_error(start, kUnexpectedToken);
        return false;
    case 't':
        return literal("true", Tok::True);
    case 'f':
        return literal("false", Tok::False);
    case 'n':
        return literal("null", Tok::Null);
    default:
        jc_error(start, kUnexpectedToken);
        return false;
    }
}

bool JCParseState::scanString() {
    // Fast path: a string with no escapes and only well-formed UTF-8 becomes a view straight into
    // the input, with no copy.
    const std::size_t quote = m_pos;
    std::size_t i = quote + 1;
    const std::uint8_t* end = m_p + m_n;
    while (i < m_n) {
        std::uint8_t c = m_p[i];
        if (kPlain[c]) {
            ++i;
            continue;
        }
        if (c == '"') {
            m_tok.type = Tok::String;
            // The view excludes both quotes, while length covers them.
            m_tok.str = std::string_view(reinterpret_cast<const char*>(m_p + quote + 1), i - quote - 1);
            m_tok.length = i + 1 - quote;
            m_pos = i + 1;
            return true;
        }
        if (c < 0x20) {
            jc_error(quote, format("Invalid character < 0x20 found in string: 0x%2.2x.", c));
            return false;
        }
        if (c >= 0x80) {
            jc::Utf8Sequence seq = jc::ConvertSingleCodePointInUTF8(m_p + i, end);
            // Well-formed multi-byte sequences are skipped whole. Anything else falls through to
            // decoding, which chooses between an error and a replacement.
            if (seq.kind == jc::Utf8Sequence::Kind::WellFormed) {
                i += seq.length;
                continue;
            }
        }
        // A backslash or a sequence that is not well-formed: decode.
        return decodeString(quote, i);
    }
    // No closing quote before the end of input.
    jc_error(quote, "Invalid string.");
    return false;
}

// Reads four hex digits at 'at', most significant first; for example, '00e9' gives 0xE9. Running
// out of input sets endOfInput without recording an error, so callers can treat the string as cut
// off.
bool JCParseState::readHex4(std::size_t at, std::size_t quote, std::uint32_t& value, bool& endOfInput) {
    value = 0;
    endOfInput = false;
    for (std::size_t k = 0; k < 4; ++k) {
        if (at + k >= m_n) {
            endOfInput = true;
            return false;
        }
        std::uint8_t c = m_p[at + k];
        std::uint32_t d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else {
            jc_error(quote, format("Unexpected character found in \\u Unicode escape sequence.  Found '%c', expected "
                                   "[0-9a-fA-F].",
                                   static_cast<char>(c)));
            return false;
        }
        value = value << 4 | d;
    }
    return true;
}

bool JCParseState::decodeString(std::size_t quote, std::size_t from) {
    // m_buf is reused across strings; clearing keeps its capacity.
    m_buf.bytes.clear();
    // The prefix scanString already checked is copied as it stands, and decoding resumes at
    // 'from'.
    appendDecoded(reinterpret_cast<const char*>(m_p + quote + 1), from - quote - 1);
    std::size_t i = from;
    while (i < m_n) {
        std::uint8_t c = m_p[i];
        if (c == '"') {
            m_tok.type = Tok::String;
            // The token now views m_buf, so it is valid only until the next string is decoded.
            m_tok.str = m_buf.bytes;
            m_tok.length = i + 1 - quote;
            m_pos = i + 1;
            return true;
        }
        Step step = Step::Next;
        if (c == '\\') {
            step = decodeEscape(quote, i);
        } else if (c < 0x20) {
            jc_error(quote, format("Invalid character < 0x20 found in string: 0x%2.2x.", c));
            return false;
        } else if (c >= 0x80) {
            step = decodeMultiByte(quote, i);
        } else {
            // Runs of plain bytes are appended at once.
            std::size_t j = i + 1;
            while (j < m_n && kPlain[m_p[j]])
                ++j;
            appendDecoded(reinterpret_cast<const char*>(m_p + i), j - i);
            i = j;
        }
        if (step == Step::Failed)
            return false;
        // A cut-off escape leaves the loop, and the whole string is reported as invalid.
        if (step == Step::CutOff)
            break;
    }
    jc_error(quote, "Invalid string.");
    return false;
}

void jc_managedBuffer_resize(JCManagedBuffer& buffer, std::size_t size) {
    // Never shrinks; growth is rounded up to a multiple of kGranularity.
    if (buffer.bytes.capacity() >= size)
        return;
    const std::size_t rounded =
        (size + JCManagedBuffer::kGranularity - 1) / JCManagedBuffer::kGranularity * JCManagedBuffer::kGranularity;
    buffer.bytes.reserve(rounded);
}

void jc_managedBuffer_release(JCManagedBuffer& buffer) {
    // Swapping with an empty string frees the storage, which clear() would keep.
    std::string().swap(buffer.bytes);
}

void JCParseState::appendDecoded(const char* bytes, std::size_t n) {
    const std::size_t used = m_buf.bytes.size();
    // Grows with about 1 KiB of headroom once fewer than 16 spare bytes would remain, so runs of
    // small appends rarely reallocate.
    if (m_buf.bytes.capacity() < used + n + 16)
        jc_managedBuffer_resize(m_buf, used + n + 1024);
    m_buf.bytes.append(bytes, n);
}

void JCParseState::appendCodePoint(std::uint32_t cp) {
    char tmp[4];
    std::size_t n = 0;
    // tmp holds the longest UTF-8 encoding, four bytes.
    jc::appendUtf8(cp, tmp, n);
    appendDecoded(tmp, n);
}

JCParseState::Step JCParseState::refuseEscape(std::size_t quote, const char* message) {
    // Only ParseLenientUnicode turns a refusal into the replacement character; otherwise the
    // message becomes the parse error.
    if (!(m_flags & ParseLenientUnicode)) {
        jc_error(quote, message);
        return Step::Failed;
    }
    appendDecoded("\xEF\xBF\xBD", 3);
    return Step::Next;
}

JCParseState::Step JCParseState::decodeEscape(std::size_t quote, std::size_t& i) {
    // A backslash as the final byte means the string was cut off.
    if (i + 1 >= m_n)
        return Step::CutOff;
    char simple = 0;
    switch (m_p[i + 1]) {
    case '"':
        simple = '"';
        break;
    case '/':
        simple = '/';
        break;
    case '\\':
        simple = '\\';
        break;
    case 'b':
        simple = '\b';
        break;
    case 'f':
        simple = '\f';
        break;
    case 'n':
        simple = '\n';
        break;
    case 'r':
        simple = '\r';
        break;
    case 't':
        simple = '\t';
        break;
    case 'u':
        return decodeUnicodeEscape(quote, i);
    default:
        // Any other escaped byte, such as '\x' or '\'', fails the string.
        jc_error(quote, "Invalid escape sequence found in \"\" string.");
        return Step::Failed;
    }
    appendDecoded(&simple, 1);
    // Consumes the backslash and its letter.
    i += 2;
    return Step::Next;
}

// i stands on the backslash of a \u escape. A refused escape in lenient
// mode becomes U+FFFD and scanning goes on after what was consumed.
JCParseState::Step JCParseState::decodeUnicodeEscape(std::size_t quote, std::size_t& i) {
    std::uint32_t v = 0;
    bool eoi = false;
    if (!readHex4(i + 2, quote, v, eoi))
        return eoi ? Step::CutOff : Step::Failed;
    i += 6;
    std::uint32_t cp = v;
    if (v >= 0xD800 && v <= 0xDBFF) {
        if (i >= m_n)
            return Step::CutOff;
        if (m_p[i] != '\\')
            return refuseEscape(quote, kSecondEscape); // the byte is read again as ordinary text
        if (i + 1 >= m_n)
            return Step::CutOff;
        if (m_p[i + 1] != 'u')
            return refuseEscape(quote, kSecondEscape); // the backslash starts an ordinary escape
        std::uint32_t w = 0;
        if (!readHex4(i + 2, quote, w, eoi))
            return eoi ? Step::CutOff : Step::Failed;
        i += 6;
        // The second escape has already been consumed, so in lenient mode the whole pair becomes
        // one replacement character.
        if (w < 0xDC00 || w > 0xDFFF)
            return refuseEscape(quote, kIllegalEscape);
        cp = 0x10000 + ((v - 0xD800) << 10) + (w - 0xDC00);
    } else if (v >= 0xDC00 && v <= 0xDFFF) {
        // A lone low surrogate is refused.
        return refuseEscape(quote, kIllegalEscape);
    }
    if (cp == 0 || jc::isNonCharacterOrSurrogate(cp))
        return refuseEscape(quote, kIllegalEscape);
    appendCodePoint(cp);
    return Step::Next;
}

JCParseState::Step JCParseState::decodeMultiByte(std::size_t quote, std::size_t& i) {
    jc::Utf8Sequence seq = jc::ConvertSingleCodePointInUTF8(m_p + i, m_p + m_n);
    if (seq.kind == jc::Utf8Sequence::Kind::WellFormed) {
        appendDecoded(reinterpret_cast<const char*>(m_p + i), seq.length);
    } else if (seq.kind == jc::Utf8Sequence::Kind::CutOff) {
        // A multi-byte sequence cut off by the end of input fails even in lenient mode.
        jc_error(quote, "End of buffer reached while parsing UTF8 in \"\" string.");
        return Step::Failed;
    } else if (m_flags & ParseLenientUnicode) {
        appendDecoded("\xEF\xBF\xBD", 3);
    } else {
        jc_error(quote, "Illegal UTF8 sequence found in \"\" string.");
        return Step::Failed;
    }
    i += seq.length;
    return Step::Next;
}

// Checks the number grammar by hand before converting: an optional minus, a single 0 or a run of
// digits, then an optional fraction and exponent. For example, '-0.5e+3' passes, '01' stops after
// the 0, and '1.' or '1e' fail.
bool JCParseState::jc_parse_number() {
    const std::size_t start = m_pos;
    std::size_t i = start;
    bool isDouble = false;
    auto digit = [&](std::size_t at) { return at < m_n && m_p[at] >= '0' && m_p[at] <= '9'; };
    auto invalid = [&]() {
        m_pos = i;
        jc_error(m_pos, "Invalid number.");
        return false;
    };

    if (m_p[i] == '-')
        ++i;
    // A lone '-' at the end of input is invalid.
    if (i >= m_n)
        return invalid();
    if (m_p[i] == '0') {
        ++i;
    } else if (digit(i)) {
        while (digit(i))
            ++i;
    } else {
        return invalid();
    }
    if (i >= m_n)
        return invalid();
    // A fraction or an exponent needs one digit at least, and a number never
    // ends the input.
    auto digitRun = [&]() {
        if (!digit(i))
            return false;
        while (digit(i))
            ++i;
        return i < m_n;
    };
    if (m_p[i] == '.') {
        isDouble = true;
        ++i;
        if (!digitRun())
            return invalid();
    }
    // An exponent may follow the fraction or the integer digits directly.
    if (m_p[i] == 'e' || m_p[i] == 'E') {
        isDouble = true;
        ++i;
        if (i < m_n && (m_p[i] == '+' || m_p[i] == '-'))
            ++i;
        if (!digitRun())
            return invalid();
    }
    // m_pos moves past the text before conversion, so conversion errors report the token's end.
    m_pos = i;
    m_tok.type = Tok::Number;
    m_tok.start = start;
    m_tok.length = i - start;
    if (!convertNumber(start, i, isDouble)) {
        jc_error(m_pos, "Invalid number.");
        return false;
    }
    return true;
}

bool JCParseState::convertNumber(std::size_t start, std::size_t end, bool isDouble) {
    const char* b = reinterpret_cast<const char*>(m_p + start);
    const char* e = reinterpret_cast<const char*>(m_p + end);
    const std::size_t len = end - start;
    std::string_view text(b, len);
    // Without this, '-0' would convert as the signed integer 0 and lose its sign.
    if (text == "-0")
        isDouble = true; // keeps the sign of zero

    const char* stop = nullptr;
    if (isDouble) {
        m_tok.numKind = NumKind::Double;
        auto r = std::from_chars(b, e, m_tok.d);
        stop = r.ptr;
        // from_chars reports out of range for both tiny and huge values; strtod_l on a
        // NUL-terminated copy tells a subnormal result, which is kept, from underflow to zero or
        // overflow to infinity.
        if (r.ec == std::errc::result_out_of_range) {
            std::string copy(text);
            char* endp = nullptr;
            errno = 0;
            double v = strtod_l(copy.c_str(), &endp, cLocale());
            // A subnormal result is a real value, not an error.
            if (v != 0 && std::isfinite(v)) {
                m_tok.d = v;
            } else {
                // For example, '1e-400' rounds to 0 and is reported as underflow, while '1e400' is
                // infinite and reported as overflow.
                jc_error(m_pos, format("The value '%s' could not be represented as a 'double' due to %s.", copy.c_str(),
                                       v == 0 ? "underflow" : "overflow"));
                return false;
            }
            // strtod_l read the copy, so the whole token counts as consumed.
            stop = e;
        } else if (r.ec != std::errc()) {
            return false;
        }
    } else if (b[0] == '-') {
        // Negative integers go to int64; '-9223372036854775809' is out of range and reported.
        m_tok.numKind = NumKind::Signed;
        auto r = std::from_chars(b, e, m_tok.i);
        stop = r.ptr;
        if (r.ec == std::errc::result_out_of_range) {
            jc_error(m_pos, format("The value '%.*s' exceeded the minimum value that could be represented: %lld.",
                                   static_cast<int>(len), b, std::numeric_limits<long long>::min()));
            return false;
        }
        if (r.ec != std::errc())
            return false;
    } else {
        // Non-negative integers are stored unsigned, so values up to 18446744073709551615 fit and
        // one more is reported.
        m_tok.numKind = NumKind::Unsigned;
        auto r = std::from_chars(b, e, m_tok.u);
        stop = r.ptr;
        if (r.ec == std::errc::result_out_of_range) {
            jc_error(m_pos, format("The value '%.*s' exceeded the maximum value that could be represented: %llu.",
                                   static_cast<int>(len), b, std::numeric_limits<unsigned long long>::max()));
            return false;
        }
        if (r.ec != std::errc())
            return false;
    }
    // Catches a conversion that stopped short of text the grammar check accepted.
    if (stop != e) {
        jc_error(m_pos, "The conversion function did not consume all of the number tokens characters.");
        return false;
    }
    return true;
}

} // namespace pw::jc
