/*
 * Writes JSON through a current state and a stack of enclosing states, which together decide each
 * token's separator, indentation and legality. On open the current state is pushed and replaced,
 * and on close it is popped back. writeValue picks a writer by the value's kind and recurses
 * through objects and arrays. A failed check sets error() and returns false, and bytes already
 * sent to the delegate stay sent.
 */
#include "loginsdk/json/SdkJsonStreamWriter.h"

#include "platform/core/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace pw {

void SdkJsonStreamWriter::initialize() {
    static std::once_flag once;
    // std::call_once makes the log line appear once per process, however many writers are built.
    std::call_once(once, [] { core::Log::info("%s NSCache not supported", "+[SdkJsonStreamWriter initialize]"); });
}

// Returns false so a caller can set the error and stop in one statement.
bool SdkJsonStreamWriter::fail(std::string text) {
    m_error = std::move(text);
    return false;
}

void SdkJsonStreamWriter::appendBytes(const std::string& bytes) {
    // Empty text is never passed on, and with no delegate the bytes are dropped.
    if (m_delegate && !bytes.empty())
        m_delegate->writerAppendBytes(*this, bytes.data(), bytes.size());
}

bool SdkJsonStreamWriter::writeValue(const SdkJsonValue& v) {
    const auto& s = v.storage();
    // The kinds are checked in this order: containers first, then string, null and bool. Any other
    // kind goes to writeNumber.
    if (auto d = v.dictionary())
        return writeObject(*d);
    if (auto a = v.array())
        return writeArray(*a);
    if (auto str = std::get_if<std::string>(&s))
        return writeString(*str);
    if (std::holds_alternative<SdkJsonValue::Null>(s))
        return writeNull();
    if (auto b = std::get_if<bool>(&s))
        return writeBool(*b);
    return writeNumber(v);
}

bool SdkJsonStreamWriter::writeObject(const SdkJsonValue::Dictionary& d) {
    if (!writeObjectOpen())
        return false;
    // Sorting pointers leaves the dictionary untouched and copies no values; stable_sort keeps
    // equal keys in their stored order.
    std::vector<const std::pair<std::string, SdkJsonValue>*> members;
    members.reserve(d.size());
    for (auto& m : d)
        members.push_back(&m);
    if (sortKeys)
        std::stable_sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->first < b->first; });
    for (auto* m : members)
        if (!writeString(m->first) || !writeValue(m->second))
            return false;
    return writeObjectClose();
}

bool SdkJsonStreamWriter::writeArray(const SdkJsonValue::Array& a) {
    if (!writeArrayOpen())
        return false;
    for (auto& v : a)
        if (!writeValue(v))
            return false;
    return writeArrayClose();
}

bool SdkJsonStreamWriter::writeString(const std::string& text) {
    // true marks a string, the one token allowed where the state expects a key.
    if (!begin(true))
        return false;
    std::string out;
    out.reserve(text.size() + text.size() / 10 + 2);
    out.push_back('"');
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // Bytes of 0x20 and above, other than the quote and backslash, stay in the current run,
        // UTF-8 bytes above 0x7f included. Each run is copied in one append.
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        out.append(text, run, i - run);
        run = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case 8:
            out += "\\b";
            break;
        case 9:
            out += "\\t";
            break;
        case 10:
            out += "\\n";
            break;
        case 12:
            out += "\\f";
            break;
        case 13:
            out += "\\r";
            break;
        default: {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        }
        }
    }
    // This copies the last unescaped run: for the text a"b it copies b, after a and the escaped
    // quote.
    out.append(text, run, std::string::npos);
    out.push_back('"');
    appendBytes(out);
    // The state moves only after the bytes are out, so the separator before the next token depends
    // on this string.
    m_state->transitionState(*this);
    return true;
}

bool SdkJsonStreamWriter::writeNumber(const SdkJsonValue& v) {
    const auto& s = v.storage();
    char buf[128];
    if (auto u = std::get_if<uint64_t>(&s)) {
        std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(*u));
    } else if (auto i = std::get_if<int64_t>(&s)) {
        std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(*i));
    } else if (auto dec = std::get_if<SdkJsonDecimal>(&s)) {
        // A decimal is written from its own text, with no conversion.
        return writeToken(dec->text());
    } else if (auto d = std::get_if<double>(&s)) {
        // NaN and the infinities fail before anything is written, so the output gets no partial
        // token.
        if (std::isnan(*d))
            return fail("NaN is not a valid number in JSON");
        if (std::isinf(*d))
            return fail(*d > 0 ? "+Infinity is not a valid number in JSON" : "-Infinity is not a valid number in JSON");
        // 17 significant digits are enough to round-trip any double: 0.1 is written as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", *d);
    } else {
        return writeValue(v); // not a number: written as what it is
    }
    return writeToken(buf);
}

bool SdkJsonStreamWriter::writeBool(bool value) {
    return writeToken(value ? "true" : "false");
}

bool SdkJsonStreamWriter::writeNull() {
    return writeToken("null");
}

bool SdkJsonStreamWriter::writeObjectOpen() {
    return open('{', SdkJsonStreamWriterStateObjectStart::sharedInstance());
}

bool SdkJsonStreamWriter::writeObjectClose() {
    return close('}');
}

bool SdkJsonStreamWriter::writeArrayOpen() {
    return open('[', SdkJsonStreamWriterStateArrayStart::sharedInstance());
}

bool SdkJsonStreamWriter::writeArrayClose() {
    return close(']');
}

// Separator and whitespace before a token in the current state.
bool SdkJsonStreamWriter::begin(bool isString, bool opening) {
    // The order matters: a closed stream fails before the key check, and the separator comes
    // before the indentation, giving "," and then a newline.
    if (m_state->isInvalidState(*this))
        return false;
    if (!isString && m_state->expectingKey(*this))
        return false;
    m_state->appendSeparator(*this);
    // The outer-most opening bracket gets no leading newline, so with an empty stack the output
    // starts with the bracket itself.
    if (humanReadable && !(opening && m_stateStack.empty()))
        m_state->appendWhitespace(*this);
    return true;
}

bool SdkJsonStreamWriter::writeToken(const std::string& token) {
    if (!begin(false))
        return false;
    appendBytes(token);
    m_state->transitionState(*this);
    return true;
}

bool SdkJsonStreamWriter::open(char bracket, const SdkJsonStreamWriterState& inside) {
    if (!begin(false, true))
        return false;
    // Depth is counted after the push. With maxDepth 1, the outer container opens at depth 1, and
    // a nested one reaches 2 and fails.
    m_stateStack.push_back(m_state);
    m_state = &inside;
    if (maxDepth != 0 && m_stateStack.size() > maxDepth)
        return fail("Nested too deep");
    appendBytes(std::string(1, bracket));
    return true;
}

bool SdkJsonStreamWriter::close(char bracket) {
    // A close with nothing open (called out of turn) fails rather than
    // reading past the stack.
    if (m_stateStack.empty()) {
        if (m_state->isInvalidState(*this))
            return false;
        return fail("Nothing to close");
    }
    const SdkJsonStreamWriterState* inner = m_state;
    m_state = m_stateStack.back();
    m_stateStack.pop_back();
    // Indentation uses the depth after the pop, so closing a top-level array puts "]" on a new
    // line at column 0.
    if (humanReadable)
        inner->appendWhitespace(*this);
    appendBytes(std::string(1, bracket));
    // The enclosing state now counts the container as one written value; at top level, Start
    // becomes Complete.
    m_state->transitionState(*this);
    return true;
}

} // namespace pw
