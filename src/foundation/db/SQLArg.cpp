/*
 * Carries one value to bind to a SQLite statement parameter, as null, integer, real, text or blob.
 * SQLDatabase reads its kind and value when binding, and description() when tracing. Text and
 * bytes are viewed rather than held, except for unsigned numbers, which own their decimal text.
 * The copy assignment keeps that owned text pointing into the copy's own storage.
 */
#include "foundation/db/SQLArg.h"

#include "platform/core/Value.h"

namespace pw {

// Null leaves the argument in its default state. Text and bytes are views into the Value's
// storage, so the Value must outlive the argument, at least until the bind.
SQLArg::SQLArg(const core::Value& value) {
    switch (value.type()) {
    case core::Value::Type::Null:
        break;
    case core::Value::Type::Bool:
        // SQLite has no boolean type, so true binds as 1 and false as 0.
        m_kind = Kind::Integer;
        m_int = *value.asBool() ? 1 : 0;
        break;
    case core::Value::Type::Int:
        m_kind = Kind::Integer;
        m_int = *value.asInt();
        break;
    case core::Value::Type::UInt:
        // Beyond SQLite's integers: bound as its decimal text, like an
        // unsigned argument of that size, so no digit is lost.
        m_kind = Kind::Text;
        m_ownedText = std::to_string(*value.asUInt());
        m_owned = true;
        m_text = m_ownedText;
        break;
    case core::Value::Type::Double:
        m_kind = Kind::Real;
        m_real = *value.asDouble();
        break;
    case core::Value::Type::String:
        m_kind = Kind::Text;
        m_text = *value.stringPtr();
        break;
    case core::Value::Type::Bytes:
        m_kind = Kind::Blob;
        m_blob = *value.bytesPtr();
        break;
    case core::Value::Type::Array:
    case core::Value::Type::Map:
        // A list or record cannot be bound: bindValue logs it and fails.
        m_kind = Kind::Unsupported;
        break;
    }
}

// Copying the view as it stands would leave it pointing into the source's m_ownedText. For
// example, a copy of an unsigned 18446744073709551615 would read freed text once the source is
// destroyed.
SQLArg& SQLArg::operator=(const SQLArg& other) {
    if (this == &other)
        return *this;
    m_kind = other.m_kind;
    m_int = other.m_int;
    m_real = other.m_real;
    m_blob = other.m_blob;
    m_ownedText = other.m_ownedText;
    m_owned = other.m_owned;
    // Owned text must be viewed in this copy's own storage.
    m_text = m_owned ? std::string_view(m_ownedText) : other.m_text;
    return *this;
}

// The bytes are viewed, not copied: the caller keeps them alive until the statement has bound
// them.
SQLArg SQLArg::blob(const void* bytes, size_t size) {
    SQLArg arg;
    arg.m_kind = Kind::Blob;
    arg.m_blob = std::span<const uint8_t>(static_cast<const uint8_t*>(bytes), size);
    return arg;
}

// Used for trace logging only; text is shown in full and unquoted, so an empty text shows as
// nothing.
std::string SQLArg::description() const {
    switch (m_kind) {
    case Kind::Null:
        return "NULL";
    case Kind::Integer:
        return std::to_string(m_int);
    case Kind::Real:
        return std::to_string(m_real);
    case Kind::Text:
        return std::string(m_text);
    case Kind::Blob:
        return "<" + std::to_string(m_blob.size()) + " bytes>";
    case Kind::Unsupported:
        return "<list or record>";
    }
    return {};
}

} // namespace pw
