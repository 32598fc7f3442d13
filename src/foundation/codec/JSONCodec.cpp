/*
 * Implements the public JSON entry points as thin wrappers. Every parse builds a JSONDecoder with
 * the given flags (ParseStrict when none are given), runs one plain-Value parse and releases the
 * decoder's cache before returning. Text and byte input reach the same decoder operation, so the
 * mutable and immutable forms differ only in the constness of the returned tree. Every write calls
 * JCSerializer::serializeObject with an encode mask that picks text or byte output and says what
 * the top value must be, then unpacks the variant result into an optional. Calls that supply no
 * block get one shared empty block.
 */
#include "foundation/codec/JSONCodec.h"

#include <utility>

namespace pw {

namespace {

// Every entry point: a decoder of its own, whose state goes as soon as the
// parse is done.
std::optional<core::Value> mutableFromData(core::ByteView data, std::uint32_t flags, JCError* error) {
    // Constructing the decoder checks the flags: a value above ParseOptionsValidFlags throws
    // std::invalid_argument before any input is read.
    JSONDecoder decoder(flags);
    auto result = decoder.mutableValueWithData(data, error);
    // Releases the decoder's token cache and marks the decoder released, so no later parse can run
    // on it; the destructor repeats this, which only resets an already empty pointer.
    decoder._JSONDecoderCleanup();
    return result;
}

std::optional<const core::Value> immutableFromData(core::ByteView data, std::uint32_t flags, JCError* error) {
    JSONDecoder decoder(flags);
    // valueWithData only adds constness to the mutable parse, so both helpers build the same tree.
    auto result = decoder.valueWithData(data, error);
    decoder._JSONDecoderCleanup();
    return result;
}

// Unpacks a serializer result: the string when the variant holds one, otherwise nullopt, so a
// failed write or a byte result becomes an empty optional; asBytes does the same for bytes.
std::optional<std::string> asString(JCSerializer::Result r) {
    if (auto* s = std::get_if<std::string>(&r))
        return std::move(*s);
    return std::nullopt;
}

std::optional<core::Bytes> asBytes(JCSerializer::Result r) {
    if (auto* b = std::get_if<core::Bytes>(&r))
        return std::move(*b);
    return std::nullopt;
}

// One default-constructed block, made on first use and shared by every call that supplies no block
// of its own.
const JCUnsupportedClassBlock& noBlock() {
    static const JCUnsupportedClassBlock none;
    return none;
}

// Encode mask for a lone string: the output form, the demand for a string value, and
// EncodeWithoutQuotes when quotes are unwanted; for example, EncodeAsString with includeQuotes
// false gives EncodeAsString | EncodeRequireString | EncodeWithoutQuotes.
std::uint32_t stringEncode(std::uint32_t as, bool includeQuotes) {
    return as | EncodeRequireString | (includeQuotes ? 0u : EncodeWithoutQuotes);
}

} // namespace

std::optional<core::Value> _NSStringObjectFromJSONString(std::string_view text, std::uint32_t flags, JCError* error,
                                                         bool mutableContainers) {
    // Text is UTF-8 already: nothing to convert. The tree comes back owned
    // either way; an immutable entry point hands it on const (moved, not
    // copied), so its callers cannot change it.
    (void)mutableContainers;
    // The flags are not checked here; the decoder made inside mutableFromData checks them and
    // throws.
    return mutableFromData(core::asByteView(text), flags, error);
}

std::optional<const core::Value> objectFromJSONString(std::string_view text) {
    // Strict parsing with no error slot, so a failure shows only as an empty optional; the owned
    // tree converts into the const optional.
    return _NSStringObjectFromJSONString(text, ParseStrict, nullptr, false);
}

std::optional<const core::Value> objectFromJSONStringWithParseOptions(std::string_view text, std::uint32_t flags,
                                                                      JCError* error) {
    return _NSStringObjectFromJSONString(text, flags, error, false);
}

std::optional<core::Value> mutableObjectFromJSONString(std::string_view text) {
    return _NSStringObjectFromJSONString(text, ParseStrict, nullptr, true);
}

std::optional<core::Value> mutableObjectFromJSONStringWithParseOptions(std::string_view text, std::uint32_t flags,
                                                                       JCError* error) {
    return _NSStringObjectFromJSONString(text, flags, error, true);
}

std::optional<const core::Value> objectFromJSONData(core::ByteView data) {
    // The byte forms go straight to the decoder helpers; with ParseStrict and no error slot, a
    // failure is only the empty optional.
    return immutableFromData(data, ParseStrict, nullptr);
}

std::optional<const core::Value> objectFromJSONDataWithParseOptions(core::ByteView data, std::uint32_t flags,
                                                                    JCError* error) {
    return immutableFromData(data, flags, error);
}

std::optional<core::Value> mutableObjectFromJSONData(core::ByteView data) {
    return mutableFromData(data, ParseStrict, nullptr);
}

std::optional<core::Value> mutableObjectFromJSONDataWithParseOptions(core::ByteView data, std::uint32_t flags,
                                                                     JCError* error) {
    return mutableFromData(data, flags, error);
}

std::optional<std::string> JSONString(const core::Value& collection) {
    // SerializeOptionNone and no error slot, so a value that is neither an array nor a map comes
    // back only as nullopt.
    return JSONStringWithOptions(collection, SerializeOptionNone, nullptr);
}

std::optional<std::string> JSONStringWithOptions(const core::Value& collection, std::uint32_t options, JCError* error) {
    return JSONStringWithOptions(collection, options, noBlock(), error);
}

std::optional<std::string> JSONStringWithOptions(const core::Value& collection, std::uint32_t options,
                                                 const JCUnsupportedClassBlock& block, JCError* error) {
    // EncodeAsString makes the serializer produce text, which asString unwraps; the block is
    // passed with a null delegate and selector.
    return asString(JCSerializer::serializeObject(collection, options, EncodeAsString | EncodeRequireCollection, block,
                                                  nullptr, nullptr, error));
}

std::optional<std::string> JSONStringWithOptions(const core::Value& collection, std::uint32_t options,
                                                 JCUnsupportedClassDelegate* delegate,
                                                 JCUnsupportedClassSelector selector, JCError* error) {
    // The delegate and selector travel together with the shared empty block.
    return asString(JCSerializer::serializeObject(collection, options, EncodeAsString | EncodeRequireCollection,
                                                  noBlock(), delegate, selector, error));
}

std::optional<core::Bytes> JSONData(const core::Value& collection) {
    return JSONDataWithOptions(collection, SerializeOptionNone, nullptr);
}

std::optional<core::Bytes> JSONDataWithOptions(const core::Value& collection, std::uint32_t options, JCError* error) {
    return JSONDataWithOptions(collection, options, noBlock(), error);
}

std::optional<core::Bytes> JSONDataWithOptions(const core::Value& collection, std::uint32_t options,
                                               const JCUnsupportedClassBlock& block, JCError* error) {
    // Same as the text writer but with EncodeAsData, so the serializer's bytes are unwrapped by
    // asBytes.
    return asBytes(JCSerializer::serializeObject(collection, options, EncodeAsData | EncodeRequireCollection, block,
                                                 nullptr, nullptr, error));
}

std::optional<core::Bytes> JSONDataWithOptions(const core::Value& collection, std::uint32_t options,
                                               JCUnsupportedClassDelegate* delegate,
                                               JCUnsupportedClassSelector selector, JCError* error) {
    return asBytes(JCSerializer::serializeObject(collection, options, EncodeAsData | EncodeRequireCollection, noBlock(),
                                                 delegate, selector, error));
}

std::optional<std::string> JSONStringForString(std::string_view text, std::uint32_t options, bool includeQuotes,
                                               JCError* error) {
    // The text is wrapped in a core::Value so that the one serializer entry can handle it;
    // EncodeRequireString takes the place of the collection requirement.
    return asString(JCSerializer::serializeObject(
        core::Value(text), options, stringEncode(EncodeAsString, includeQuotes), noBlock(), nullptr, nullptr, error));
}

std::optional<core::Bytes> JSONDataForString(std::string_view text, std::uint32_t options, bool includeQuotes,
                                             JCError* error) {
    return asBytes(JCSerializer::serializeObject(core::Value(text), options, stringEncode(EncodeAsData, includeQuotes),
                                                 noBlock(), nullptr, nullptr, error));
}

} // namespace pw
