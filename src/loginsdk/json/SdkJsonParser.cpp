/*
 * Parses JSON incrementally in three layers. SdkJsonTokeniser reads tokens from a byte stream;
 * when a token is cut off, it rewinds to the token's start and reports end of input so that a
 * later appendData can finish it. SdkJsonStreamParser checks each token against its current state
 * object, keeps a stack of states for open containers, and reports events to its delegate.
 * SdkJsonStreamParserAdapter turns those events into nested values, and SdkJsonParser wires all
 * three to an accumulator to parse a whole buffer in one call.
 */
#include "loginsdk/json/SdkJsonParser.h"

#include "platform/core/Bytes.h"

#include <cstdio>

namespace pw {
namespace {

// Names used in error messages; Error, Eof and any other token give an empty name.
const char* tokenName(SdkJsonToken t) {
    switch (t) {
    case SdkJsonToken::ArrayStart:
        return "start of array";
    case SdkJsonToken::ArrayEnd:
        return "end of array";
    case SdkJsonToken::ObjectStart:
        return "start of object";
    case SdkJsonToken::ObjectEnd:
        return "end of object";
    case SdkJsonToken::ValueSeparator:
        return "value separator";
    case SdkJsonToken::KeySeparator:
        return "key-value separator";
    case SdkJsonToken::Number:
        return "number";
    case SdkJsonToken::String:
        return "string";
    case SdkJsonToken::True:
    case SdkJsonToken::False:
        return "boolean";
    case SdkJsonToken::Null:
        return "null";
    default:
        return "";
    }
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        size_t n;
        uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes 0xc0 and 0xc1 fall to the else branch, since they could only start overlong
        // two-byte forms.
        if (c >= 0xc2 && c <= 0xdf) {
            n = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            n = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            n = 3;
            cp = c & 0x07;
        } else
            return false;
        // Every continuation byte must be present and of the form 10xxxxxx; a sequence cut off at
        // the end of the piece fails.
        for (size_t k = 1; k <= n; ++k) {
            if (i + k >= s.size())
                return false;
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xc0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Example: E0 80 80 decodes to 0, below 0x800, and fails as overlong; ED A0 80 decodes to
        // 0xD800 and fails as a surrogate.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += n + 1;
    }
    return true;
}

void appendUtf8(std::string& out, uint32_t cp) {
    // Encodes one code point in 1 to 4 bytes; for example, U+1F600 gives F0 9F 98 80.
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
}

bool isDigit(unsigned char c) {
    return c >= '0' && c <= '9';
}

} // namespace

void SdkJsonUTF8Stream::appendData(std::string_view bytes) {
    // Drops the bytes before the index, so the next token starts at offset 0 of the bytes kept.
    if (m_index > 0) {
        m_bytes.erase(0, m_index);
        m_index = 0;
    }
    m_bytes.append(bytes);
}

SdkJsonToken SdkJsonTokeniser::fail(std::string text) {
    m_error = std::move(text);
    return SdkJsonToken::Error;
}

SdkJsonToken SdkJsonTokeniser::getToken(SdkJsonValue& value) {
    // Only space, tab, line feed and carriage return count as whitespace.
    size_t i = m_stream.index();
    while (i < m_stream.size()) {
        unsigned char c = m_stream.at(i);
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r')
            break;
        ++i;
    }
    // The index moves past whitespace even when the input then ends, so that whitespace is not
    // scanned again.
    m_stream.setIndex(i);
    if (i >= m_stream.size())
        return SdkJsonToken::Eof;
    unsigned char c = m_stream.at(i);
    // Single-byte tokens consume just their own byte.
    auto single = [&](SdkJsonToken t) {
        m_stream.setIndex(i + 1);
        return t;
    };
    switch (c) {
    case '[':
        return single(SdkJsonToken::ArrayStart);
    case ']':
        return single(SdkJsonToken::ArrayEnd);
    case '{':
        return single(SdkJsonToken::ObjectStart);
    case '}':
        return single(SdkJsonToken::ObjectEnd);
    case ',':
        return single(SdkJsonToken::ValueSeparator);
    case ':':
        return single(SdkJsonToken::KeySeparator);
    case '"':
        return readString(value);
    case 't':
        return readKeyword("true", SdkJsonToken::True);
    case 'f':
        return readKeyword("false", SdkJsonToken::False);
    case 'n':
        return readKeyword("null", SdkJsonToken::Null);
    case '+':
        return fail("Leading + is illegal in number");
    default:
        if (c == '-' || isDigit(c))
            return readNumber(value);
        char buf[64];
        std::snprintf(buf, sizeof buf, "Illegal start of token [%c]", c);
        return fail(buf);
    }
}

SdkJsonToken SdkJsonTokeniser::readKeyword(std::string_view word, SdkJsonToken kind) {
    size_t start = m_stream.index();
    // A keyword cut off by the end of input waits for more data without moving the index, so "tru"
    // completes once the 'e' arrives.
    if (m_stream.size() - start < word.size())
        return SdkJsonToken::Eof;
    // Example: "tree" fails with Expected 'true' after initial 't'.
    if (m_stream.slice(start, start + word.size()) != word)
        return fail("Expected '" + std::string(word) + "' after initial '" + std::string(word.substr(0, 1)) + "'");
    m_stream.setIndex(start + word.size());
    return kind;
}

SdkJsonToken SdkJsonTokeniser::readString(SdkJsonValue& value) {
    const size_t tokenStart = m_stream.index();
    auto endOfInput = [&] {
        // Read the whole token again once more bytes arrive.
        m_stream.setIndex(tokenStart);
        return SdkJsonToken::Eof;
    };
    // Starts after the opening quote; text collects the decoded string and is rebuilt from scratch
    // whenever the token is re-read.
    size_t i = tokenStart + 1;
    std::string text;
    for (;;) {
        size_t run = i;
        // Scans a run of plain bytes up to a quote, backslash or control byte; these stops are all
        // ASCII, so a run never splits a multibyte UTF-8 sequence and each run can be validated on
        // its own.
        while (run < m_stream.size()) {
            unsigned char c = m_stream.at(run);
            if (c < 0x20 || c == '"' || c == '\\')
                break;
            ++run;
        }
        // A string whose closing quote has not yet arrived is never returned in part.
        if (run >= m_stream.size())
            return endOfInput();
        std::string_view piece = m_stream.slice(i, run);
        if (!validUtf8(piece))
            return fail("Broken Unicode encoding");
        text.append(piece);
        unsigned char stop = m_stream.at(run);
        if (stop == '"') {
            m_stream.setIndex(run + 1);
            value = SdkJsonValue(std::move(text));
            return SdkJsonToken::String;
        }
        if (stop < 0x20) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "Unescaped control character [0x%02X]", stop);
            return fail(buf);
        }
        // A backslash.
        if (run + 1 >= m_stream.size())
            return endOfInput();
        unsigned char e = m_stream.at(run + 1);
        // Skips the backslash and the escape letter; the simple escapes append one byte and
        // continue scanning.
        i = run + 2;
        switch (e) {
        case '"':
            text.push_back('"');
            continue;
        case '/':
            text.push_back('/');
            continue;
        case '\\':
            text.push_back('\\');
            continue;
        case 'b':
            text.push_back('\b');
            continue;
        case 'f':
            text.push_back('\f');
            continue;
        case 'n':
            text.push_back('\n');
            continue;
        case 'r':
            text.push_back('\r');
            continue;
        case 't':
            text.push_back('\t');
            continue;
        case 'u':
            break;
        default:
            return fail("Illegal escape character");
        }
        // Reads four hex digits at `at` into one 16-bit unit; any non-hex digit fails the whole
        // quad.
        auto quad = [&](size_t at, uint32_t& out) {
            out = 0;
            for (size_t k = 0; k < 4; ++k) {
                int h = core::hexDigitValue(m_stream.at(at + k));
                if (h < 0)
                    return false;
                out = (out << 4) | static_cast<uint32_t>(h);
            }
            return true;
        };
        // "u" and four digits.
        if (m_stream.size() - (run + 1) < 5)
            return endOfInput();
        uint32_t unit;
        if (!quad(run + 2, unit))
            return fail("Invalid hex quad");
        // Past the backslash, the 'u' and the four digits.
        i = run + 6;
        // A low surrogate may only follow a high one.
        if (unit >= 0xdc00 && unit <= 0xdfff)
            return fail("Invalid high character in surrogate pair");
        if (unit >= 0xd800 && unit <= 0xdbff) {
            if (m_stream.size() - i < 6)
                return endOfInput();
            uint32_t low;
            if (m_stream.at(i) != '\\' || m_stream.at(i + 1) != 'u' || !quad(i + 2, low))
                return fail("Missing low character in surrogate pair");
            if (low < 0xdc00 || low > 0xdfff)
                return fail("Invalid low character in surrogate pair");
            i += 6;
            unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
        }
        appendUtf8(text, unit);
    }
}

SdkJsonToken SdkJsonTokeniser::readNumber(SdkJsonValue& value) {
    const size_t start = m_stream.index();
    size_t i = start;
    auto endOfInput = [&] {
        m_stream.setIndex(start);
        return SdkJsonToken::Eof;
    };
    auto more = [&] { return i < m_stream.size(); };
    bool negative = false;
    if (m_stream.at(i) == '-') {
        negative = true;
        ++i;
    }
    uint64_t mantissa = 0;
    unsigned digits = 0;
    long exponent = 0;
    bool decimal = false;
    // A leading 0 may only be followed by a non-digit, so "012" fails while "0.5" goes on.
    if (more() && m_stream.at(i) == '0') {
        ++i;
        ++digits;
        // A number is complete only once a byte after it has been seen: at the end of the input,
        // each check like this rewinds to the start and reports end of input.
        if (!more())
            return endOfInput();
        if (isDigit(m_stream.at(i)))
            return fail("Leading zero is illegal in number");
    }
    while (more() && isDigit(m_stream.at(i))) {
        // Integer and fraction digits share one mantissa, and each fraction digit lowers the
        // exponent, so 12.34 becomes 1234 with exponent -2.
        mantissa = mantissa * 10 + (m_stream.at(i) - '0');
        ++digits;
        ++i;
    }
    if (!more())
        return endOfInput();
    if (m_stream.at(i) == '.') {
        decimal = true;
        ++i;
        if (!more())
            return endOfInput();
        if (!isDigit(m_stream.at(i)))
            return fail("No digits after decimal point");
        while (more() && isDigit(m_stream.at(i))) {
            mantissa = mantissa * 10 + (m_stream.at(i) - '0');
            ++digits;
            --exponent;
            ++i;
        }
        if (!more())
            return endOfInput();
    }
    if (m_stream.at(i) == 'e' || m_stream.at(i) == 'E') {
        decimal = true;
        ++i;
        if (!more())
            return endOfInput();
        bool expNegative = false;
        if (m_stream.at(i) == '+' || m_stream.at(i) == '-') {
            expNegative = m_stream.at(i) == '-';
            ++i;
            if (!more())
                return endOfInput();
        }
        if (!isDigit(m_stream.at(i)))
            return fail("No digits in exponent");
        long written = 0;
        while (more() && isDigit(m_stream.at(i))) {
            // Written exponent digits are capped at 100000, so a huge exponent cannot overflow the
            // long.
            written = std::min(written * 10 + (m_stream.at(i) - '0'), 100000L);
            ++i;
        }
        if (!more())
            return endOfInput();
        // Combined with the fraction's count: 1.5e3 is mantissa 15 with exponent -1 + 3 = 2.
        exponent += expNegative ? -written : written;
    }
    // Fraction digits count as mantissa digits: "-.5" is a number.
    if (negative && digits == 0)
        return fail("No digits after initial minus");
    // The number, sign included, is consumed only on success.
    m_stream.setIndex(i);
    // With 18 or fewer digits the mantissa is below 10^18, which fits in uint64_t and also in
    // int64_t for negation; on longer numbers the mantissa is not used.
    if (digits >= 19) {
        // Too long for the 64-bit mantissa: read the number's own text exactly.
        auto exact = SdkJsonDecimal::fromText(m_stream.slice(start, i));
        // Text that fromText rejects becomes a default decimal, not an error.
        value = exact ? SdkJsonValue(*exact) : SdkJsonValue(SdkJsonDecimal{});
    } else if (decimal) {
        // Any fraction or exponent makes a decimal, so 1e2 is a decimal even though its value is
        // whole.
        value = SdkJsonValue(SdkJsonDecimal::fromParts(negative, std::to_string(mantissa), exponent));
    } else if (negative) {
        // Plain integers: negative ones are stored as int64_t and the rest as uint64_t.
        value = SdkJsonValue(-static_cast<int64_t>(mantissa));
    } else {
        value = SdkJsonValue(mantissa);
    }
    return SdkJsonToken::Number;
}

void SdkJsonStreamParser::fail(std::string text) {
    m_error = std::move(text);
    setState(SdkJsonStreamParserStateError::sharedInstance());
}

SdkJsonStreamParser::Status SdkJsonStreamParser::parse(std::string_view bytes) {
    m_tokeniser.appendData(bytes);
    for (;;) {
        // A failure in any earlier step makes this call and every later call return Error.
        if (m_state == &SdkJsonStreamParserStateError::sharedInstance())
            return Error;
        SdkJsonValue value;
        SdkJsonToken token = m_tokeniser.getToken(value);
        if (token == SdkJsonToken::Error) {
            // The tokeniser's message becomes the parser's; the next pass then sees the error
            // state and returns.
            fail(m_tokeniser.error());
            continue;
        }
        if (token == SdkJsonToken::Eof)
            return static_cast<Status>(m_state->parserShouldReturn(*this));
        if (!m_state->parserShouldAcceptToken(*this, token)) {
            fail(std::string("Token '") + tokenName(token) + "' not expected " + m_state->name());
            return Error;
        }
        switch (token) {
        case SdkJsonToken::ArrayStart:
        case SdkJsonToken::ObjectStart:
            // The stack holds one state per open container; at the limit, the parser fails before
            // telling the delegate or pushing a state.
            if (m_stateStack.size() >= maxDepth) {
                fail("Input depth exceeds max depth of " + std::to_string(maxDepth));
                break;
            }
            if (token == SdkJsonToken::ArrayStart)
                m_delegate->parserFoundArrayStart();
            else
                m_delegate->parserFoundObjectStart();
            // The state from before the container is saved so that the container's end can resume
            // it.
            m_stateStack.push_back(m_state);
            if (token == SdkJsonToken::ArrayStart)
                setState(SdkJsonStreamParserStateArrayStart::sharedInstance());
            else
                setState(SdkJsonStreamParserStateObjectStart::sharedInstance());
            break;
        case SdkJsonToken::ArrayEnd:
        case SdkJsonToken::ObjectEnd:
            // The state from before the container opened takes the end.
            m_state = m_stateStack.back();
            m_stateStack.pop_back();
            // The restored state then moves on as it would after any other value.
            m_state->parserShouldTransitionTo(*this, token);
            if (token == SdkJsonToken::ArrayEnd)
                m_delegate->parserFoundArrayEnd();
            else
                m_delegate->parserFoundObjectEnd();
            break;
        case SdkJsonToken::String:
            // A string is a key when the state expects one, and a value otherwise.
            if (m_state->needKey())
                m_delegate->parserFoundObjectKey(*value.string());
            else
                m_delegate->parserFoundString(*value.string());
            m_state->parserShouldTransitionTo(*this, token);
            break;
        case SdkJsonToken::Number:
            m_delegate->parserFoundNumber(std::move(value));
            m_state->parserShouldTransitionTo(*this, token);
            break;
        case SdkJsonToken::True:
        case SdkJsonToken::False:
            m_delegate->parserFoundBoolean(token == SdkJsonToken::True);
            m_state->parserShouldTransitionTo(*this, token);
            break;
        case SdkJsonToken::Null:
            m_delegate->parserFoundNull();
            m_state->parserShouldTransitionTo(*this, token);
            break;
        default:
            m_state->parserShouldTransitionTo(*this, token);
            break;
        }
    }
}

void SdkJsonStreamParserAdapter::startContainer(SdkJsonValue empty) {
    // Depth counts every open container, but the outer levelsToSkip levels build no value: with
    // levelsToSkip 1, in [[1],[2]] only the inner arrays are built, and each goes to the delegate
    // as it closes.
    if (++m_depth > levelsToSkip)
        m_containers.push_back(std::move(empty));
}

void SdkJsonStreamParserAdapter::endContainer() {
    // The post-decrement compares the depth the container had when it opened, matching
    // startContainer.
    if (m_depth-- <= levelsToSkip)
        return;
    SdkJsonValue done = std::move(m_containers.back());
    m_containers.pop_back();
    // A nested container becomes a value of its parent, while an outermost built one goes to the
    // delegate, if there is one, as an array or an object.
    if (!m_containers.empty()) {
        addValue(std::move(done));
    } else if (m_delegate) {
        if (done.array())
            m_delegate->parserFoundArray(std::move(done));
        else
            m_delegate->parserFoundObject(std::move(done));
    }
}

void SdkJsonStreamParserAdapter::addValue(SdkJsonValue value) {
    if (m_containers.empty())
        return; // inside a skipped level
    SdkJsonValue& top = m_containers.back();
    // Arrays append the value; objects pair it with the most recent key.
    if (auto a = top.array()) {
        a->push_back(std::move(value));
    } else {
        // Keys wait on a stack, so an object's key stays there while its nested value is built and
        // is popped only when that value is added.
        top.set(std::move(m_keys.back()), std::move(value));
        m_keys.pop_back();
    }
}

void SdkJsonStreamParserAdapter::parserFoundObjectStart() {
    startContainer(SdkJsonValue(SdkJsonValue::Dictionary{}));
}

void SdkJsonStreamParserAdapter::parserFoundArrayStart() {
    startContainer(SdkJsonValue(SdkJsonValue::Array{}));
}

void SdkJsonStreamParserAdapter::parserFoundObjectKey(std::string key) {
    m_keys.push_back(std::move(key));
}

void SdkJsonStreamParserAdapter::parserFoundObjectEnd() {
    endContainer();
}

void SdkJsonStreamParserAdapter::parserFoundArrayEnd() {
    endContainer();
}

void SdkJsonStreamParserAdapter::parserFoundBoolean(bool value) {
    addValue(SdkJsonValue(value));
}

void SdkJsonStreamParserAdapter::parserFoundNull() {
    addValue(SdkJsonValue(SdkJsonValue::Null{}));
}

void SdkJsonStreamParserAdapter::parserFoundNumber(SdkJsonValue number) {
    addValue(std::move(number));
}

void SdkJsonStreamParserAdapter::parserFoundString(std::string text) {
    addValue(SdkJsonValue(std::move(text)));
}

// The text takes the same path as objectWithData.
std::optional<SdkJsonValue> SdkJsonParser::objectWithString(const std::optional<std::string>& text) {
    return objectWithData(text);
}

std::optional<SdkJsonValue> SdkJsonParser::objectWithString(const std::optional<std::string>& text,
                                                            SdkJsonError* error) {
    auto value = objectWithString(text);
    // Code 0, with the message the failed parse left in m_error.
    if (!value && error)
        *error = SdkJsonError{SdkJsonParserErrorDomain, 0, m_error};
    return value;
}

std::optional<SdkJsonValue> SdkJsonParser::objectWithData(const std::optional<std::string>& bytes) {
    if (!bytes) {
        m_error = "Input was 'nil'";
        return std::nullopt;
    }
    // Each call builds fresh objects; the accumulator receives the adapter's outermost value.
    SdkJsonStreamParserAccumulator accumulator;
    SdkJsonStreamParserAdapter adapter(&accumulator);
    SdkJsonStreamParser parser(&adapter);
    // The depth limit is copied from this parser.
    parser.maxDepth = maxDepth;
    switch (parser.parse(*bytes)) {
    case SdkJsonStreamParser::Complete:
        return std::move(accumulator.value());
    // The input ended inside a value or an open container.
    case SdkJsonStreamParser::WaitingForData:
        m_error = "Unexpected end of input";
        return std::nullopt;
    default:
        m_error = parser.error();
        return std::nullopt;
    }
}

} // namespace pw
