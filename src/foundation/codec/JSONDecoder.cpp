/*
 * Turns UTF-8 JSON into either the platform's core::Value tree or the decoder's own JCObject
 * collections, using one Parser template and a builder that decides how strings, numbers,
 * literals, arrays and maps are made. The parser pulls tokens from JCParseState and recurses
 * through buildArray and buildDictionary. Children wait on a per-thread, per-builder object stack
 * until the closing bracket, and then the collection is built at its final size; each collection
 * pops back to where it started, whether it succeeds or fails. JCBuilder sends strings, keys and
 * numbers through the decoder's JCTokenCache, which lasts across parses until it is cleared or
 * released; ValueBuilder copies the text and reuses the key shape of the previous map. A
 * JSONDecoder checks its flags when it is constructed and refuses every parse once
 * _JSONDecoderCleanup has run.
 */
#include "foundation/codec/JSONDecoder.h"

#include "foundation/codec/JCArray.h"
#include "foundation/codec/JCDictionary.h"
#include "foundation/codec/JCParseState.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace pw {

namespace {

using core::Value;
using jc::beginsValue;
using jc::format;
using jc::JCParseState;
using jc::JCParseToken;
using jc::NumKind;
using jc::Tok;

// The parser's object stack: the elements of every open array, and the keys
// (with their hashes) and values of every open dictionary. It grows in steps
// of 2048 entries; each thread keeps one warm between parses (parses on one
// thread do not nest) unless a parse outgrew the size worth keeping.
template <class Node, class Key>
struct JCObjectStack {
    // Capacities are rounded up to a multiple of this: a request for 1024 reserves 2048, and a
    // request for 2176 reserves 4096.
    static constexpr std::size_t kGranularity = 2048;
    // Requested at the start of every parse, which rounds up to one step of 2048.
    static constexpr std::size_t kInitialEntries = 1024;
    // Elements of every open array, outermost first; keys and values hold the pairs of the open
    // dictionaries, one value for each key once a pair is complete.
    std::vector<Node> objects;
    std::vector<Key> keys;
    std::vector<Node> values;
};

template <class Node, class Key>
void jc_objectStack_resize(JCObjectStack<Node, Key>& stack, std::size_t capacity) {
    using Stack = JCObjectStack<Node, Key>;
    // Rounds up to the granularity; reserve never shrinks, so a request below the current capacity
    // changes nothing.
    const std::size_t rounded = (capacity + Stack::kGranularity - 1) / Stack::kGranularity * Stack::kGranularity;
    stack.objects.reserve(rounded);
    stack.keys.reserve(rounded);
    stack.values.reserve(rounded);
}

template <class Node, class Key>
void jc_objectStack_release(JCObjectStack<Node, Key>& stack) {
    // Swapping with empty vectors gives the memory back, which clear() would not do.
    std::vector<Node>().swap(stack.objects);
    std::vector<Key>().swap(stack.keys);
    std::vector<Node>().swap(stack.values);
}

// Builds the platform's plain values (what most callers read).
struct ValueBuilder {
    using Node = Value;
    using Key = std::string;
    // A map with more keys than this, or with no keys, never becomes the remembered shape.
    static constexpr std::size_t kShapeMaxKeys = 32;

    static JCObjectStack<Node, Key>& objectStack() {
        // Each builder type has its own stack on each thread, so Value parses and JCObject parses
        // on one thread never share entries.
        thread_local JCObjectStack<Node, Key> s;
        return s;
    }
    Value string(std::string_view text) { return Value(std::string(text)); }
    Key key(std::string_view text) { return std::string(text); }
    // Returns false only for a kind outside the three handled here, and the caller then records an
    // internal error.
    bool number(const JCParseToken& t, Value& out) {
        switch (t.numKind) {
        case NumKind::Signed:
            out = Value(t.i);
            return true;
        case NumKind::Unsigned:
            // Above the signed range it stays an unsigned integer.
            out = Value::unsignedInteger(t.u);
            return true;
        case NumKind::Double:
            out = Value(t.d);
            return true;
        }
        return false;
    }
    // Any token other than True or False becomes null; the parser passes only True, False or Null
    // here.
    Value literal(Tok t) { return t == Tok::True ? Value(true) : t == Tok::False ? Value(false) : Value(nullptr); }
    Value makeArray(std::vector<Value>::iterator begin, std::vector<Value>::iterator end) {
        // The elements are moved out of the shared stack; the caller then erases the moved-from
        // entries.
        return Value(Value::Array(std::make_move_iterator(begin), std::make_move_iterator(end)));
    }
    // The map is made at once, from the shape of the previous map when the
    // keys are the same: the records of a site list all carry the same keys.
    Value makeDictionary(std::vector<Key>& keys, std::size_t keyBase, std::vector<Value>& values,
                         std::size_t valueBase);

    // A map holding the remembered keys with null values, copied as the start of each later map
    // that has the same keys.
    core::ValueMap m_shape{};
    // The remembered keys in source order, empty until a map with 1 to 32 keys has been built; the
    // builder is made anew for each parse, so the shape lasts only one parse.
    std::vector<std::string> m_shapeKeys{};
};

// Builds the parser's own collections, taking strings and numbers from the
// decoder's value cache.
struct JCBuilder {
    using Node = JCObject;
    struct Key {
        JCObject key;
        std::uint32_t hash = 0;
    };

    static JCObjectStack<Node, Key>& objectStack() {
        thread_local JCObjectStack<Node, Key> s;
        return s;
    }
    JCObject string(std::string_view text) {
        // A string already seen by this decoder comes back as the cached object; only a cache miss
        // runs the lambda that copies the text.
        return cache.jc_cachedObjects(text, JCTokenCache::kString, JCTokenCache::stringHash(text),
                                      [text] { return JCObject::string(std::make_shared<const std::string>(text)); });
    }
    Key key(std::string_view text) {
        JCTokenCacheItem* item = nullptr;
        // item is set to the cache entry that holds the key, so the dictionary hash can be stored
        // beside it.
        JCObject k = cache.jc_cachedObjects(
            text, JCTokenCache::kString, JCTokenCache::stringHash(text),
            [text] { return JCObject::string(std::make_shared<const std::string>(text)); }, &item);
        // A key from the cache keeps its hash there: hashed once per decoder.
        std::uint32_t hash;
        // 0 marks a hash that has not been computed, so a key whose real hash is 0 is hashed again
        // on every use.
        if (item && item->keyHash != 0) {
            hash = item->keyHash;
        } else {
            hash = JCDictionary::hashForKey(text);
            if (item)
                item->keyHash = hash;
        }
        return Key{std::move(k), hash};
    }
    bool number(const JCParseToken& t, JCObject& out) {
        std::uint64_t bits = 0;
        // The type code given to the cache is the token's numeric kind as a byte; it goes into the
        // hash together with the value bits.
        std::uint8_t type = static_cast<std::uint8_t>(t.numKind);
        switch (t.numKind) {
        case NumKind::Signed:
            bits = static_cast<std::uint64_t>(t.i);
            break;
        case NumKind::Unsigned:
            bits = t.u;
            break;
        case NumKind::Double:
            // A double is cached by its bit pattern, so 0.0 and -0.0 are separate entries.
            std::memcpy(&bits, &t.d, sizeof bits);
            break;
        }
        // The bytes are in little-endian order of the 64-bit value whatever the host: the value 1
        // gives 01 followed by seven 00 bytes.
        char bytes[8];
        for (int i = 0; i < 8; ++i)
            bytes[i] = static_cast<char>(bits >> (8 * i));
        const JCParseToken token = t;
        out = cache.jc_cachedObjects(std::string_view(bytes, 8), type, JCTokenCache::numberHash(type, bits), [&token] {
            switch (token.numKind) {
            case NumKind::Signed:
                return JCObject::integer(token.i);
            case NumKind::Unsigned:
                // Above the signed range it stays an unsigned integer.
                if (token.u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
                    return JCObject::integer(static_cast<std::int64_t>(token.u));
                return JCObject::unsignedInteger(token.u);
            case NumKind::Double:
                return JCObject::number(token.d);
            }
            return JCObject();
        });
        // Always succeeds: every kind yields an object, and an unknown kind yields an empty
        // JCObject.
        return true;
    }
    JCObject literal(Tok t) {
        return t == Tok::True ? JCObject::boolean(true) : t == Tok::False ? JCObject::boolean(false) : JCObject();
    }
    JCObject makeArray(std::vector<JCObject>::iterator begin, std::vector<JCObject>::iterator end) {
        // mutableContainers, fixed for each parse, decides whether JCArray makes a changeable
        // array.
        return JCObject::array(JCArray::make(
            std::vector<JCObject>(std::make_move_iterator(begin), std::make_move_iterator(end)), mutableContainers));
    }
    JCObject makeDictionary(std::vector<Key>& keys, std::size_t keyBase, std::vector<JCObject>& values,
                            std::size_t valueBase) {
        // Each entry carries the key's precomputed hash; here the keys and values above their
        // bases are equal in number, because a key is left without its value only on paths that
        // never call this method.
        std::vector<JCHashTableEntry> entries;
        entries.reserve(keys.size() - keyBase);
        for (std::size_t i = keyBase; i < keys.size(); ++i)
            entries.push_back({keys[i].hash, std::move(keys[i].key), std::move(values[valueBase + i - keyBase])});
        return JCObject::dictionary(JCDictionary::make(std::move(entries), mutableContainers));
    }

    // The decoder's cache, held by reference for this parse; its entries outlive the parse and
    // serve the decoder's next one.
    JCTokenCache& cache;
    bool mutableContainers = false;
};

// After a parse, a stack whose objects or keys capacity is above this is freed instead of kept for
// the thread.
constexpr std::size_t kScratchStackKeep = 16384;

// Builds values from the scanner's tokens.
template <class Builder>
class Parser {
public:
    using Node = typename Builder::Node;
    using Key = typename Builder::Key;
    Parser(const std::uint8_t* bytes, std::size_t length, std::uint32_t flags, Builder builder)
        : m_scan(jc::JCConstBuffer{bytes, length}, flags), m_build(std::move(builder)) {}

    // One parse of the whole input.
    std::optional<Node> _JCParseUTF8String(JCError* errorOut);

private:
    static constexpr unsigned AcceptValue = JCParseState::AcceptValue;
    static constexpr unsigned AcceptComma = JCParseState::AcceptComma;
    static constexpr unsigned AcceptEnd = JCParseState::AcceptEnd;

    bool jc_object_for_token(Node& out);
    bool buildArray(Node& out);
    bool buildDictionary(Node& out);
    bool enter();
    // Keeps room for a few more entries ahead of the stack's top.
    void reserveObjectStack();

    JCParseState m_scan;
    Builder m_build;
    // Counts open arrays and dictionaries; enter raises it, and each build lowers it again on
    // every exit after a successful enter.
    unsigned m_depth{0};
    // These are references into the thread-local stack, so nested builds in this parse and later
    // parses on the same thread all use the same vectors.
    JCObjectStack<Node, Key>& m_objectStack{Builder::objectStack()};
    std::vector<Node>& m_stack{m_objectStack.objects};
    std::vector<Key>& m_keys{m_objectStack.keys};
    std::vector<Node>& m_values{m_objectStack.values};
};

template <class Builder>
void Parser<Builder>::reserveObjectStack() {
    // Compares the highest fill with the smallest capacity: with a capacity of 2048 and a fill of
    // 2045, 2049 > 2048, so 2176 is requested and 4096 reserved.
    const std::size_t top = std::max({m_stack.size(), m_keys.size(), m_values.size()});
    const std::size_t capacity = std::min({m_stack.capacity(), m_keys.capacity(), m_values.capacity()});
    if (top + 4 > capacity)
        jc_objectStack_resize(m_objectStack, capacity + 128);
}

template <class Builder>
bool Parser<Builder>::enter() {
    // Checked before the increment, so at depth kJSONMaxNestingDepth one more '[' or '{' fails and
    // the depth is left unchanged.
    if (m_depth >= kJSONMaxNestingDepth) {
        m_scan.jc_error(m_scan.position(), format("Nesting depth exceeds the limit of %u.", kJSONMaxNestingDepth));
        return false;
    }
    ++m_depth;
    return true;
}

template <class Builder>
bool Parser<Builder>::jc_object_for_token(Node& out) {
    // Dispatches on the current token; the collection cases recurse and consume tokens up to the
    // matching close.
    switch (m_scan.token().type) {
    case Tok::String:
        out = m_build.string(m_scan.token().str);
        return true;
    case Tok::Number:
        return m_build.number(m_scan.token(), out);
    case Tok::True:
    case Tok::False:
    case Tok::Null:
        out = m_build.literal(m_scan.token().type);
        return true;
    case Tok::ArrayBegin:
        return buildArray(out);
    case Tok::ObjectBegin:
        return buildDictionary(out);
    // A token that begins no value, such as a comma or a closer, gives false without recording an
    // error here.
    default:
        return false;
    }
}

template <class Builder>
bool Parser<Builder>::buildArray(Node& out) {
    if (!enter())
        return false;
    // Elements wait on a stack shared by all open arrays, so each array is
    // made once, at its exact size, when its closing bracket is read.
    const std::size_t base = m_stack.size();
    // A value or the end is accepted first, so [] is valid; after a value only a comma or the end,
    // and after a comma only a value, so [1,] fails at ']'.
    unsigned accepted = AcceptValue | AcceptEnd;
    bool done = false;
    // If the input runs out, done stays false and the loop ends without a closing bracket.
    while (!m_scan.atEnd()) {
        reserveObjectStack();
        if (!m_scan.jc_parse_next_token())
            break;
        Tok t = m_scan.token().type;
        if (beginsValue(t)) {
            if (!(accepted & AcceptValue)) {
                m_scan.jc_error(m_scan.position(), "Unexpected value.");
                break;
            }
            Node v;
            if (!jc_object_for_token(v)) {
                // Kept only when the element recorded nothing of its own (it
                // ran into the end of the input).
                m_scan.jc_error(m_scan.position(), "Internal error: Object == NULL");
                break;
            }
            m_stack.push_back(std::move(v));
            accepted = AcceptComma | AcceptEnd;
        } else if (t == Tok::ArrayEnd) {
            if (!(accepted & AcceptEnd))
                m_scan.jc_error(m_scan.position(), "Unexpected ']'.");
            else
                done = true;
            break;
        } else if (t == Tok::Comma) {
            if (!(accepted & AcceptComma)) {
                m_scan.jc_error(m_scan.position(), "Unexpected ','.");
                break;
            }
            accepted = AcceptValue;
        } else {
            // Any other token, such as ':' or '}', is reported from what the state accepted at
            // that point.
            m_scan.jc_error_parse_accept_or3(accepted, false);
            break;
        }
    }
    --m_depth;
    if (done)
        out = m_build.makeArray(m_stack.begin() + static_cast<std::ptrdiff_t>(base), m_stack.end());
    // Runs on success and on failure alike, so the stack goes back to base for the enclosing
    // collection; on success it removes the moved-from shells.
    m_stack.erase(m_stack.begin() + static_cast<std::ptrdiff_t>(base), m_stack.end());
    return done;
}

template <class Builder>
bool Parser<Builder>::buildDictionary(Node& out) {
    if (!enter())
        return false;
    // Keys and values wait on stacks until the closing brace, so that the
    // dictionary is made at once, at its size.
    const std::size_t keyBase = m_keys.size();
    const std::size_t valueBase = m_values.size();
    unsigned accepted = AcceptValue | AcceptEnd; // AcceptValue stands for "a key" here
    bool done = false;
    // Each pass through the string branch reads the key, the ':' and the value together, so
    // accepted only switches between key-or-end and comma-or-end: {} passes, and a trailing comma
    // before '}' fails at the brace.
    while (!m_scan.atEnd()) {
        reserveObjectStack();
        if (!m_scan.jc_parse_next_token())
            break;
        Tok t = m_scan.token().type;
        if (t == Tok::Comma) {
            if (!(accepted & AcceptComma)) {
                m_scan.jc_error(m_scan.position(), "Unexpected ','.");
                break;
            }
            accepted = AcceptValue;
        } else if (t == Tok::ObjectEnd) {
            if (!(accepted & AcceptEnd))
                m_scan.jc_error(m_scan.position(), "Unexpected '}'.");
            else
                done = true;
            break;
        } else if (t == Tok::String) {
            if (!(accepted & AcceptValue)) {
                m_scan.jc_error(m_scan.position(), "Unexpected string.");
                break;
            }
            // The key is pushed before its value is parsed; dictionaries nested in that value push
            // above it and pop back to their own bases, which keeps the keys and values paired.
            m_keys.push_back(m_build.key(m_scan.token().str));
            if (!m_scan.jc_parse_next_token())
                break;
            if (m_scan.token().type != Tok::Separator) {
                m_scan.jc_error(m_scan.position(), "Expected ':'.");
                break;
            }
            if (!m_scan.jc_parse_next_token())
                break;
            // After ':' a value must begin, so an object that closes right after a colon fails
            // here.
            if (!beginsValue(m_scan.token().type)) {
                m_scan.jc_error_parse_accept_or3(AcceptValue, false);
                break;
            }
            Node v;
            if (!jc_object_for_token(v)) {
                m_scan.jc_error(m_scan.position(), "Internal error: Object == NULL.");
                break;
            }
            m_values.push_back(std::move(v));
            accepted = AcceptComma | AcceptEnd;
        } else {
            // A token other than a string where a key may stand, as in {1:2}, ends the dictionary
            // with an error.
            m_scan.jc_error_parse_accept_or3(accepted, true);
            break;
        }
    }
    --m_depth;
    if (done)
        out = m_build.makeDictionary(m_keys, keyBase, m_values, valueBase);
    // A key left without a value by a failed parse is dropped as well, because both stacks return
    // to their own bases.
    m_keys.resize(keyBase);
    m_values.erase(m_values.begin() + static_cast<std::ptrdiff_t>(valueBase), m_values.end());
    return done;
}

Value ValueBuilder::makeDictionary(std::vector<Key>& m_keys, std::size_t keyBase, std::vector<Value>& m_values,
                                   std::size_t valueBase) {
    Value out;
    // For example, keys a, b, a already recorded as the shape give a shape map of 2 entries; since
    // 2 is not 3, the lookup path runs and a ends up with the third value.
    const std::size_t n = m_keys.size() - keyBase;
    // An empty map matches the empty starting shape and returns a copy of an empty map.
    bool sameShape = m_shapeKeys.size() == n;
    for (std::size_t i = 0; sameShape && i < n; ++i)
        sameShape = m_shapeKeys[i] == m_keys[keyBase + i];
    if (sameShape) {
        // The copy of the shape has every key with a null value, and each one is replaced below.
        out = Value(m_shape);
        core::ValueMap& map = *out.asMap();
        if (map.size() == n) {
            // No repeated key: entries stand in the order of the keys, so
            // each value goes to its place without a lookup.
            std::size_t i = valueBase;
            for (auto& entry : map)
                entry.second = std::move(m_values[i++]);
        } else {
            // A repeated key keeps its first place and takes the last value.
            for (std::size_t i = 0; i < n; ++i)
                *map.get(m_keys[keyBase + i]) = std::move(m_values[valueBase + i]);
        }
        return out;
    }
    core::ValueMap map;
    for (std::size_t i = 0; i < n; ++i)
        map.set(m_keys[keyBase + i], std::move(m_values[valueBase + i]));
    // Only a map with 1 to 32 keys replaces the shape; a larger or empty map leaves the previous
    // shape in place.
    if (n > 0 && n <= kShapeMaxKeys) {
        m_shape = core::ValueMap();
        for (std::size_t i = 0; i < n; ++i)
            m_shape.set(m_keys[keyBase + i], Value());
        m_shapeKeys.assign(m_keys.begin() + static_cast<std::ptrdiff_t>(keyBase), m_keys.end());
    }
    return Value(std::move(map));
}

template <class Builder>
std::optional<typename Parser<Builder>::Node> Parser<Builder>::_JCParseUTF8String(JCError* errorOut) {
    // Whatever an interrupted parse on this thread left behind goes now.
    m_stack.clear();
    m_keys.clear();
    m_values.clear();
    // Reserves at least 2048 entries in each of the three vectors before the first token is read.
    jc_objectStack_resize(m_objectStack, JCObjectStack<Node, Key>::kInitialEntries);
    std::optional<Node> result;
    bool failed = false;
    // Only '[' or '{' may open the document, and the loop stops after the first complete value, so
    // a top-level scalar such as 42 fails.
    while (!result && !failed && !m_scan.atEnd()) {
        if (!m_scan.jc_parse_next_token()) {
            failed = true;
            break;
        }
        if (m_scan.token().type == Tok::ObjectBegin || m_scan.token().type == Tok::ArrayBegin) {
            Node v;
            if (jc_object_for_token(v))
                result = std::move(v);
            else
                failed = true;
        } else {
            m_scan.jc_error(m_scan.position(), "Expected either '[' or '{'.");
            failed = true;
        }
    }
    // Empty input never enters the loop and records both messages in turn.
    if (!result) {
        if (m_scan.atEnd())
            m_scan.jc_error(m_scan.position(), "Reached the end of the buffer.");
        m_scan.jc_error(m_scan.position(), "Unable to parse JSON.");
    } else if (!m_scan.atEnd()) {
        // Trailing whitespace is allowed; any other trailing text fails unless
        // ParseAllowTrailingText is set, and the value already parsed is then dropped.
        m_scan.skipWhitespace();
        if (!m_scan.atEnd() && !(m_scan.flags() & ParseAllowTrailingText)) {
            m_scan.jc_error(m_scan.position(),
                            "A valid JSON object was parsed but there were additional non-white-space characters "
                            "remaining.");
            result.reset();
        }
    }
    // Keep a warm stack for the next parse, but not the memory of a huge one.
    if (m_stack.capacity() > kScratchStackKeep || m_keys.capacity() > kScratchStackKeep)
        jc_objectStack_release(m_objectStack);
    // The error is handed out only when a slot is given and an error was recorded; otherwise
    // *errorOut is left as it was.
    if (errorOut && m_scan.hasError())
        *errorOut = m_scan.takeError();
    return result;
}

void checkFlags(std::uint32_t flags) {
    // A flag value greater than ParseOptionsValidFlags throws before any parser state is used.
    if (flags > ParseOptionsValidFlags)
        throw std::invalid_argument("Invalid parse options.");
}

} // namespace

JSONDecoder::JSONDecoder(std::uint32_t parseOptionFlags) : m_flags(parseOptionFlags) {
    // The flags are stored and then checked; if this throws, no decoder is constructed.
    checkFlags(parseOptionFlags);
}

JSONDecoder::~JSONDecoder() {
    _JSONDecoderCleanup();
}

// Frees the token cache and marks the decoder released; from then on checkState throws
// std::logic_error on every parse, and a second call only repeats the reset.
void JSONDecoder::_JSONDecoderCleanup() {
    m_cache.reset();
    m_released = true;
}

void JSONDecoder::checkState() const {
    if (m_released)
        throw std::logic_error("parseState is NULL.");
}

std::unique_ptr<JSONDecoder> JSONDecoder::decoder() {
    return std::make_unique<JSONDecoder>(ParseStrict);
}

std::unique_ptr<JSONDecoder> JSONDecoder::decoderWithParseOptions(std::uint32_t parseOptionFlags) {
    return std::make_unique<JSONDecoder>(parseOptionFlags);
}

// Empties an existing cache in place; when there is no cache yet, nothing is created.
void JSONDecoder::clearCache() {
    if (m_cache)
        m_cache->clear();
}

const JCTokenCache& JSONDecoder::cache() {
    // Created on first request, so reading the cache before any parse gives an empty one.
    if (!m_cache)
        m_cache = std::make_unique<JCTokenCache>();
    return *m_cache;
}

namespace {
// An empty buffer may have no storage at all; it is still a buffer.
const std::uint8_t* bytesOf(core::ByteView data) {
    static const std::uint8_t kEmpty = 0;
    // A null data pointer with size 0 becomes a pointer to one static byte, so the parser always
    // gets a valid address and sees an empty buffer.
    return data.data() ? data.data() : &kEmpty;
}
} // namespace

std::optional<JCObject> JSONDecoder::parse(const std::uint8_t* bytes, std::size_t length, bool mutableContainers,
                                           JCError* error) {
    checkState();
    // The cache is made on the first JCObject parse and kept for later ones, so values repeated
    // across documents come back as the same objects until clearCache or cleanup.
    if (!m_cache)
        m_cache = std::make_unique<JCTokenCache>();
    // The builder holds a reference to the cache, which outlives this parser.
    Parser<JCBuilder> parser(bytes, length, m_flags, JCBuilder{*m_cache, mutableContainers});
    return parser._JCParseUTF8String(error);
}

std::optional<const core::Value> JSONDecoder::valueWithData(core::ByteView data, JCError* error) {
    // The same parse as the mutable form; only the returned optional adds const.
    return mutableValueWithData(data, error);
}

std::optional<core::Value> JSONDecoder::mutableValueWithData(core::ByteView data, JCError* error) {
    checkState();
    // A fresh ValueBuilder is made on each call, so the remembered map shape never carries over
    // between parses, and this path never touches the token cache.
    Parser<ValueBuilder> parser(bytesOf(data), data.size(), m_flags, ValueBuilder{});
    return parser._JCParseUTF8String(error);
}

std::optional<JCObject> JSONDecoder::objectWithUTF8String(const char* bytes, std::size_t length, JCError* error) {
    // A null pointer throws, while a non-null pointer with length 0 is parsed as empty input and
    // fails.
    if (bytes == nullptr)
        throw std::invalid_argument("The string argument is NULL.");
    return parse(reinterpret_cast<const std::uint8_t*>(bytes), length, false, error);
}

std::optional<JCObject> JSONDecoder::mutableObjectWithUTF8String(const char* bytes, std::size_t length,
                                                                 JCError* error) {
    if (bytes == nullptr)
        throw std::invalid_argument("The string argument is NULL.");
    return parse(reinterpret_cast<const std::uint8_t*>(bytes), length, true, error);
}

std::optional<JCObject> JSONDecoder::objectWithData(core::ByteView data, JCError* error) {
    // No null check is needed here: bytesOf maps an empty view with no storage to a valid address.
    return parse(bytesOf(data), data.size(), false, error);
}

std::optional<JCObject> JSONDecoder::mutableObjectWithData(core::ByteView data, JCError* error) {
    return parse(bytesOf(data), data.size(), true, error);
}

std::optional<JCObject> JSONDecoder::parseUTF8String(const char* bytes, std::size_t length, JCError* error) {
    // An alias for the immutable form, as is parseJSONData below.
    return objectWithUTF8String(bytes, length, error);
}

std::optional<JCObject> JSONDecoder::parseJSONData(core::ByteView data, JCError* error) {
    return objectWithData(data, error);
}

} // namespace pw
