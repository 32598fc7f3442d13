/*
 * Writes a core::Value tree as JSON text into one growing output string, held by a JCEncodeState
 * that each serializeObject call builds and drops. serializeObject checks the options and the
 * delegate pair, then passes the root to jc_encode_add_atom_to_buffer. That method recurses
 * through arrays and maps, sends strings through writeString, and asks the block or delegate for a
 * replacement of bytes values. Structural characters go through jc_encode_write1, which adds line
 * breaks and indents when pretty printing. The text of strings, numbers, booleans and null is
 * remembered by the value's identity in a 1024-slot cache, so the same value met again is copied
 * from earlier output. Only the first failure is kept, and any failure leaves no result.
 */
#include "foundation/codec/JCSerializer.h"

#include <stdexcept>

#include "foundation/codec/JCParseState.h"
#include "foundation/codec/JCUtf8.h"
#include "platform/core/Text.h"

#include <array>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace pw {

namespace {

using core::Value;

// Gives the kind names used in error messages; the return after the switch covers a type value
// outside the listed cases.
const char* kindName(const Value& v) {
    switch (v.type()) {
    case Value::Type::Null:
        return "Null";
    case Value::Type::Bool:
        return "Bool";
    case Value::Type::Int:
        return "Int";
    case Value::Type::UInt:
        return "UInt";
    case Value::Type::Double:
        return "Double";
    case Value::Type::String:
        return "String";
    case Value::Type::Bytes:
        return "Bytes";
    case Value::Type::Array:
        return "Array";
    case Value::Type::Map:
        return "Map";
    }
    return "NULL";
}

} // namespace

// The state of one serialize call: the output, the text cache, the options,
// the indentation depth and the first error.
class JCEncodeState {
public:
    // Output capacity is rounded up to multiples of this.
    static constexpr std::size_t kOutputGranularity = 32768;
    // Slot indexes are masked with kCacheItems - 1, so every slot is reachable only while this
    // stays a power of two.
    static constexpr std::size_t kCacheItems = 1024;

    // The block is held by reference and must outlive the state; serializeObject keeps both within
    // one call.
    JCEncodeState(std::uint32_t options, std::uint32_t encodeOption, const JCUnsupportedClassBlock& block,
                  JCUnsupportedClassDelegate* delegate, JCUnsupportedClassSelector selector)
        : m_options(options), m_encode(encodeOption), m_block(block), m_delegate(delegate), m_selector(selector) {
        m_out.bytes.reserve(4096);
    }
    ~JCEncodeState() { jc::jc_managedBuffer_release(m_out); }

    bool failed() const { return m_hasError; }
    JCError& error() { return m_error; }
    std::string& output() { return m_out.bytes; }

    // Later failures are dropped, so the message names what went wrong first rather than a caller
    // passing the failure back up.
    void fail(std::string message) {
        if (m_hasError)
            return;
        m_hasError = true;
        m_error.message = std::move(message);
    }

    // Writes one value, containers with all they hold.
    // `cacheable` is false for a value whose address does not last the call.
    bool jc_encode_add_atom_to_buffer(const Value& v, unsigned depth, bool cacheable = true);
    bool writeString(std::string_view s);

private:
    // One record of the text cache: the value last written through this
    // slot, and where its text stands in the output.
    struct JCEncodeCache {
        // The identity of the value whose text this slot records; null for a slot not used yet.
        const void* object = nullptr;
        std::size_t offset = 0;
        std::size_t length = 0;
    };

    bool pretty() const { return (m_options & SerializePretty) != 0; }
    // Room for `n` more bytes, grown by the output's granularity.
    void reserve(std::size_t n) {
        const std::size_t used = m_out.bytes.size();
        // Growth starts once fewer than 4 spare bytes would remain. It then asks for 4096 extra
        // and rounds up: with 30000 used and n of 10, the request is 34106, which is reserved as
        // 65536.
        if (m_out.bytes.capacity() < used + n + 4) {
            const std::size_t size = used + n + 4096;
            m_out.bytes.reserve((size + kOutputGranularity - 1) / kOutputGranularity * kOutputGranularity);
        }
    }
    void jc_encode_writen(const char* text, std::size_t n) {
        reserve(n);
        m_out.bytes.append(text, n);
    }
    // Writes a newline plus two spaces per level; the reserve leaves spare room beyond that.
    void jc_encode_writePrettyPrintWhiteSpace() {
        reserve(2 * static_cast<std::size_t>(m_indent) + 18);
        m_out.bytes.push_back('\n');
        m_out.bytes.append(2 * static_cast<std::size_t>(m_indent), ' ');
    }
    // One structural character; pretty printing adds its whitespace.
    void jc_encode_write1(char c) {
        if (pretty())
            jc_encode_write1slow(c);
        else
            jc_encode_write1fast(c);
    }
    void jc_encode_write1fast(char c) {
        reserve(1);
        m_out.bytes.push_back(c);
    }
    // Opening brackets raise the indent before their line break, and closing brackets lower it
    // before theirs, so [1,2] comes out as "[", "  1,", "  2" and "]" on four lines.
    void jc_encode_write1slow(char c) {
        switch (c) {
        case '[':
        case '{':
            jc_encode_write1fast(c);
            ++m_indent;
            jc_encode_writePrettyPrintWhiteSpace();
            break;
        case ']':
        case '}':
            --m_indent;
            jc_encode_writePrettyPrintWhiteSpace();
            jc_encode_write1fast(c);
            break;
        case ',':
            jc_encode_write1fast(c);
            jc_encode_writePrettyPrintWhiteSpace();
            break;
        case ':':
            jc_encode_writen(": ", 2);
            break;
        default:
            jc_encode_write1fast(c);
        }
    }
    // Works only with the 16-byte buffer; a snprintf error or a result that does not fit fails the
    // call instead of writing cut-off text.
    void jc_encode_printf(const char* format, std::uint32_t value) __attribute__((format(printf, 2, 0))) {
        char buf[16];
        const int n = std::snprintf(buf, sizeof buf, format, value);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
            fail("vsnprintf failed unexpectedly.");
            return;
        }
        jc_encode_writen(buf, static_cast<std::size_t>(n));
    }
    void hexEscape(std::uint32_t unit) { jc_encode_printf("\\u%4.4x", unit & 0xFFFFu); }
    // The text cache slot of a value (by its identity), and whether it holds
    // the text already written for that very value, which is then copied.
    JCEncodeCache& cacheSlot(const void* object) {
        const auto a = reinterpret_cast<std::uintptr_t>(object);
        // Mixes shifted copies of the address so nearby values spread over the slots; two values
        // landing in one slot overwrite each other, and the overwritten one is written out again
        // the next time.
        return m_cache[(((a >> 21) ^ (a >> 9)) + (a >> 4)) & (kCacheItems - 1)];
    }
    // A slot that records another object counts as a miss; a hit appends the span from offset, of
    // the recorded length, again at the end of the output.
    bool copyCached(const void* object) {
        JCEncodeCache& slot = cacheSlot(object);
        if (slot.object != object)
            return false;
        reserve(slot.length);
        m_out.bytes.append(m_out.bytes, slot.offset, slot.length);
        return true;
    }
    void recordCached(const void* object, std::size_t offset) {
        // Called after the text is written, so the length is whatever was added since offset.
        cacheSlot(object) = JCEncodeCache{object, offset, m_out.bytes.size() - offset};
    }

    std::uint32_t m_options{0};
    std::uint32_t m_encode{0};
    const JCUnsupportedClassBlock& m_block;
    JCUnsupportedClassDelegate* m_delegate{nullptr};
    JCUnsupportedClassSelector m_selector{nullptr};
    jc::JCManagedBuffer m_out{};
    std::array<JCEncodeCache, kCacheItems> m_cache{};
    int m_indent{0};
    bool m_hasError{false};
    JCError m_error{};
};

bool JCEncodeState::writeString(std::string_view s) {
    // Text that is not UTF-8 has characters without a UTF-8 form.
    if (!core::text::isValidUtf8(s)) {
        fail("An error occurred converting the contents of a NSString to UTF8.");
        return false;
    }
    // Reserves room for the usual case up front; hexEscape reserves again for its own six bytes.
    reserve(2 * (s.size() + 32));
    const bool quotes = (m_encode & EncodeWithoutQuotes) == 0;
    const bool escapeUnicode = (m_options & SerializeEscapeUnicode) != 0;
    const bool escapeSlashes = (m_options & SerializeEscapeSlashes) != 0;
    const auto* p = reinterpret_cast<const std::uint8_t*>(s.data());
    const auto* end = p + s.size();
    // Marks where this string's text begins, so a failed conversion can drop its partial output.
    const std::size_t mark = m_out.bytes.size();
    if (quotes)
        m_out.bytes.push_back('"');
    while (p < end) {
        std::uint8_t c = *p;
        // With escapeUnicode off, multibyte characters go out as the raw UTF-8 that the check
        // above has confirmed.
        if (c >= 0x80) {
            if (!escapeUnicode) {
                // Bytes from 0x80 up are written as they stand.
                const std::uint8_t* q = p + 1;
                while (q < end && *q >= 0x80)
                    ++q;
                m_out.bytes.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
                p = q;
                continue;
            }
            jc::Utf8Sequence seq = jc::ConvertSingleCodePointInUTF8(p, end);
            if (seq.kind != jc::Utf8Sequence::Kind::WellFormed) {
                m_out.bytes.resize(mark);
                fail("Error converting UTF8.");
                return false;
            }
            std::uint32_t cp = seq.codePoint;
            // Characters below U+10000 take one escape, others a surrogate pair. 0xD7C0 folds the
            // subtraction of 0x10000 into 0xD800: U+1F600 gives 0xD7C0 + 0x7D = 0xD83D and 0xDC00
            // | 0x200 = 0xDE00.
            if (cp < 0x10000) {
                hexEscape(cp);
            } else {
                hexEscape(0xD7C0 + (cp >> 10));
                hexEscape(0xDC00 | (cp & 0x3FF));
            }
            p += seq.length;
            continue;
        }
        switch (c) {
        case '\b':
            m_out.bytes.append("\\b", 2);
            break;
        case '\t':
            m_out.bytes.append("\\t", 2);
            break;
        case '\n':
            m_out.bytes.append("\\n", 2);
            break;
        case '\f':
            m_out.bytes.append("\\f", 2);
            break;
        case '\r':
            m_out.bytes.append("\\r", 2);
            break;
        case '"':
            m_out.bytes.append("\\\"", 2);
            break;
        case '\\':
            m_out.bytes.append("\\\\", 2);
            break;
        case '/':
            if (escapeSlashes)
                m_out.bytes.append("\\/", 2);
            else
                m_out.bytes.push_back('/');
            break;
        default:
            if (c < 0x20) {
                hexEscape(c);
            } else {
                // Copy the run of bytes that need nothing at once.
                const std::uint8_t* q = p + 1;
                // The run stops at any byte the switch must see: controls, non-ASCII bytes, quote,
                // backslash and slash.
                while (q < end && *q >= 0x20 && *q < 0x80 && *q != '"' && *q != '\\' && *q != '/')
                    ++q;
                m_out.bytes.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p));
                p = q;
                continue;
            }
        }
        ++p;
    }
    if (quotes)
        m_out.bytes.push_back('"');
    return true;
}

// A false return always follows a call to fail, so the error is recorded by the time callers see
// it.
bool JCEncodeState::jc_encode_add_atom_to_buffer(const Value& v, unsigned depth, bool cacheable) {
    // A string, number, boolean or null written before in this call is
    // copied from where its text stands.
    const bool atom = !v.isArray() && !v.isMap() && !v.isBytes();
    // Strings are keyed by the pointer stringPtr returns, so two Values giving the same pointer
    // share cached text; other atoms are keyed by the Value's own address.
    const void* identity = v.isString() ? static_cast<const void*>(v.stringPtr()) : static_cast<const void*>(&v);
    if (atom && cacheable) {
        if (copyCached(identity))
            return true;
        const std::size_t offset = m_out.bytes.size();
        // The inner call, with cacheable false, writes the text itself; a failure leaves no cache
        // record.
        if (!jc_encode_add_atom_to_buffer(v, depth, false))
            return false;
        recordCached(identity, offset);
        return true;
    }
    switch (v.type()) {
    case Value::Type::Null:
        m_out.bytes.append("null", 4);
        return true;
    case Value::Type::Bool:
        if (*v.asBool())
            m_out.bytes.append("true", 4);
        else
            m_out.bytes.append("false", 5);
        return true;
    case Value::Type::Int: {
        char buf[24];
        // 24 bytes hold any 64-bit integer in decimal, which needs at most 20 digits plus a sign.
        auto r = std::to_chars(buf, buf + sizeof buf, *v.asInt());
        m_out.bytes.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return true;
    }
    case Value::Type::UInt: {
        char buf[24];
        auto r = std::to_chars(buf, buf + sizeof buf, *v.asUInt());
        m_out.bytes.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return true;
    }
    case Value::Type::Double: {
        double d = *v.asDouble();
        if (!std::isfinite(d)) {
            fail("Floating point values must be finite.  JSON does not support NaN or Infinity.");
            return false;
        }
        // "%.17g" in the C locale whatever the process's locale: the
        // shortest text that reads back as the same double is not required,
        // an exact one is.
        char buf[40];
        // to_chars ignores the locale; general format with 17 significant digits plays the part of
        // %.17g.
        auto r = std::to_chars(buf, buf + sizeof buf, d, std::chars_format::general, 17);
        m_out.bytes.append(buf, static_cast<std::size_t>(r.ptr - buf));
        return true;
    }
    case Value::Type::String:
        return writeString(*v.stringPtr());
    case Value::Type::Array: {
        // Depth counts containers from 0 at the root, so 512 nested levels pass and a container at
        // depth 512 fails.
        if (depth >= kJSONMaxSerializeDepth) {
            fail("Nesting depth exceeds the limit of 512.");
            return false;
        }
        const Value::Array& items = *v.asArray();
        jc_encode_write1('[');
        bool first = true;
        for (const Value& item : items) {
            if (!first)
                jc_encode_write1(',');
            first = false;
            if (!jc_encode_add_atom_to_buffer(item, depth + 1, cacheable))
                return false;
        }
        jc_encode_write1(']');
        return true;
    }
    case Value::Type::Map: {
        if (depth >= kJSONMaxSerializeDepth) {
            fail("Nesting depth exceeds the limit of 512.");
            return false;
        }
        const Value::Map& map = *v.asMap();
        jc_encode_write1('{');
        bool first = true;
        auto pair = [&](const std::string& key, const Value& value) {
            if (!first)
                jc_encode_write1(',');
            first = false;
            if (!writeString(key))
                return false;
            jc_encode_write1(':');
            return jc_encode_add_atom_to_buffer(value, depth + 1, cacheable);
        };
        // Pretty output sorts pointers to the entries bytewise by key, so the map is not copied;
        // compact output keeps the map's own iteration order.
        if (pretty()) {
            std::vector<const Value::Map::Entry*> entries;
            entries.reserve(map.size());
            for (const auto& e : map)
                entries.push_back(&e);
            std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) { return a->first < b->first; });
            for (const auto* e : entries)
                if (!pair(e->first, e->second))
                    return false;
        } else {
            for (const auto& e : map)
                if (!pair(e.first, e.second))
                    return false;
        }
        jc_encode_write1('}');
        return true;
    }
    case Value::Type::Bytes:
        break;
    }

    // A kind JSON has no form for: ask the block, else the delegate, for a
    // replacement.
    std::optional<Value> replacement;
    // The block wins whenever it holds a callable; the delegate is used only otherwise, with the
    // selector serializeObject has already checked against it.
    if (m_block)
        replacement = m_block(v);
    else if (m_delegate)
        replacement = m_selector(*m_delegate, v);
    if (!replacement) {
        fail(std::string("Unable to serialize object class ") + kindName(v) + ".");
        return false;
    }
    // A replacement that is again bytes would need another replacement, so it fails instead,
    // naming both kinds.
    if (replacement->isBytes()) {
        fail(std::string("Unable to serialize object class ") + kindName(*replacement) +
             " that was returned by the unsupported class formatter.  Original object class was " + kindName(v) + ".");
        return false;
    }
    // A replacement lives only here: its text is not cached by its address.
    return jc_encode_add_atom_to_buffer(*replacement, depth, false);
}

JCSerializer::JCSerializer() = default;

JCSerializer::~JCSerializer() {
    releaseState();
}

void JCSerializer::releaseState() {
    m_encodeState.reset();
}

JCSerializer::Result JCSerializer::serializeObject(const core::Value& object, std::uint32_t options,
                                                   std::uint32_t encodeOption, const JCUnsupportedClassBlock& block,
                                                   JCUnsupportedClassDelegate* delegate,
                                                   JCUnsupportedClassSelector selector, JCError* error) {
    // Cleared first, so after a success the caller's error is empty.
    if (error)
        *error = JCError{};
    // These checks throw before any state is built, unlike the errors below, which come back
    // through error.
    if (delegate && !selector)
        throw std::invalid_argument("The delegate argument is not NULL, but the selector argument is NULL.");
    if (delegate && !selector.respondsTo(delegate))
        throw std::invalid_argument(
            "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector argument.");
    // A fresh serializer for each call; its destructor frees the state when the function returns.
    JCSerializer serializer;
    serializer.m_encodeState = std::make_unique<JCEncodeState>(options, encodeOption, block, delegate, selector);
    JCEncodeState& writer = *serializer.m_encodeState;
    // The low three bits choose the result form, and only exactly 1 or 2 pass: setting both gives
    // 3, which fails as an unknown type.
    const std::uint32_t as = encodeOption & 7;

    // The requirement checks run before anything is written, with the collection check first.
    if ((encodeOption & EncodeRequireCollection) && !object.isArray() && !object.isMap()) {
        writer.fail(std::string("Unable to serialize object class ") + kindName(object) +
                    ", expected a NSArray or NSDictionary.");
    } else if ((encodeOption & EncodeRequireString) && !object.isString()) {
        writer.fail(std::string("Unable to serialize object class ") + kindName(object) + ", expected a NSString.");
    } else if (as != EncodeAsData && as != EncodeAsString) {
        writer.fail("Unknown encode as type.");
    } else {
        writer.jc_encode_add_atom_to_buffer(object, 0);
    }

    // On failure the partial output is dropped along with the state.
    if (writer.failed()) {
        if (error)
            *error = std::move(writer.error());
        return std::monostate{};
    }
    std::string& out = writer.output();
    // Bytes are a copy of the text; the string form is moved out before the state is freed.
    if (as == EncodeAsData)
        return core::Bytes(out.begin(), out.end());
    return std::move(out);
}

} // namespace pw
