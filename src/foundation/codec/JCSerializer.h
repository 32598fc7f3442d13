#pragma once

#include "foundation/codec/JCError.h"
#include "platform/core/Bytes.h"
#include "platform/core/Value.h"

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace pw {

// Serialize option flags.
enum JCSerializeOptionFlags : std::uint32_t {
    SerializeOptionNone = 0,
    SerializePretty = 1,         // line breaks, two-space indents, ": ", sorted keys
    SerializeEscapeUnicode = 2,  // every character above U+007F as \u escapes
    SerializeEscapeSlashes = 16, // "/" as "\/"
};

// Encode options, set by the entry points of JSONCodec.h.
enum JCEncodeOption : std::uint32_t {
    EncodeAsData = 1,
    EncodeAsString = 2,
    EncodeRequireCollection = 8,
    EncodeRequireString = 16,
    EncodeWithoutQuotes = 32,
};

// Turns a value of a kind JSON has no form for (bytes) into one it has, or
// std::nullopt to fail the call: a block, or a delegate's member named by a
// selector.
using JCUnsupportedClassBlock = std::function<std::optional<core::Value>(const core::Value&)>;
class JCUnsupportedClassDelegate {
public:
    virtual ~JCUnsupportedClassDelegate() = default;
};

// A member of a class derived from JCUnsupportedClassDelegate, made from
// &Derived::member. It keeps the class it belongs to: a delegate of another
// class does not respond to it, and the serializer refuses the pair instead
// of calling the member on an object that does not have it.
class JCUnsupportedClassSelector {
public:
    using Call = std::optional<core::Value> (*)(const void* member, JCUnsupportedClassDelegate& delegate,
                                                const core::Value& value);
    using Responds = bool (*)(const JCUnsupportedClassDelegate* delegate);

    JCUnsupportedClassSelector() = default;
    JCUnsupportedClassSelector(std::nullptr_t) {}
    template <class Delegate>
        requires std::derived_from<Delegate, JCUnsupportedClassDelegate>
    JCUnsupportedClassSelector(std::optional<core::Value> (Delegate::*member)(const core::Value&)) {
        using Member = std::optional<core::Value> (Delegate::*)(const core::Value&);
        static_assert(sizeof(Member) <= sizeof(m_member), "a member pointer fits the selector");
        if (!member)
            return;
        std::memcpy(m_member, &member, sizeof(Member));
        m_call = [](const void* stored, JCUnsupportedClassDelegate& delegate, const core::Value& value) {
            Member m;
            std::memcpy(&m, stored, sizeof(Member));
            return (dynamic_cast<Delegate&>(delegate).*m)(value);
        };
        m_responds = [](const JCUnsupportedClassDelegate* delegate) {
            return dynamic_cast<const Delegate*>(delegate) != nullptr;
        };
    }

    explicit operator bool() const { return m_call != nullptr; }
    // Whether the delegate is of the class the member belongs to.
    bool respondsTo(const JCUnsupportedClassDelegate* delegate) const {
        return m_responds && delegate && m_responds(delegate);
    }
    // Only for a delegate that responds to it.
    std::optional<core::Value> operator()(JCUnsupportedClassDelegate& delegate, const core::Value& value) const {
        return m_call(m_member, delegate, value);
    }

private:
    alignas(std::max_align_t) unsigned char m_member[2 * sizeof(void*)]{};
    Call m_call = nullptr;
    Responds m_responds = nullptr;
};

class JCEncodeState;

// Writes a core::Value as UTF-8 JSON text. Each call makes a serializer of
// its own, whose state lasts the call.
class JCSerializer {
public:
    using Result = std::variant<std::monostate, core::Bytes, std::string>;

    JCSerializer();
    ~JCSerializer();
    JCSerializer(const JCSerializer&) = delete;
    JCSerializer& operator=(const JCSerializer&) = delete;

    // The state of the call in progress; none outside a call.
    JCEncodeState* encodeState() const { return m_encodeState.get(); }
    // Frees the state; the serializer's end does it too.
    void releaseState();

    // The result holds core::Bytes for EncodeAsData and std::string for
    // EncodeAsString; on any error it holds nothing and `error` (when given)
    // the first error. Options other than those above are ignored. A value
    // JSON has no form for goes to the block when there is one, else to the
    // delegate. A delegate without a selector, or of a class the selector's
    // member does not belong to, throws std::invalid_argument.
    static Result serializeObject(const core::Value& object, std::uint32_t options, std::uint32_t encodeOption,
                                  const JCUnsupportedClassBlock& block, JCUnsupportedClassDelegate* delegate,
                                  JCUnsupportedClassSelector selector, JCError* error);

private:
    std::unique_ptr<JCEncodeState> m_encodeState;
};

// Nesting the writer accepts; deeper values fail with an error.
inline constexpr unsigned kJSONMaxSerializeDepth = 512;

} // namespace pw
