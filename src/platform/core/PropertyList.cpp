/*
 * Converts property lists between bytes and the program's Value tree. Parsing sends binary input
 * to the program's own reader and text input to libplist, then walks the library's node tree into
 * Values. Serializing walks a Value into a node tree and has the library write it as XML or
 * binary. Both walks stop at a nesting limit and fail as a whole (nullopt or nullptr) when any
 * child fails, so no partial tree comes back. Node trees are held by PlistPtr, so every return
 * path frees them.
 */
#include "platform/core/PropertyList.h"

#include "platform/core/BinaryPropertyListReader.h"
#include "platform/core/FileManager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <plist/plist.h>

namespace pw::core {

namespace {

// Property-list dates count from 2001-01-01; ours count from 1970.
constexpr double kXmlPlistDateOffset = 978307200.0;
// Deeper nesting than this is treated as damage rather than recursed into.
constexpr int kXmlPlistMaxDepth = 512;

// Lets unique_ptr free a whole node tree through plist_free.
struct PlistFree {
    void operator()(plist_t p) const { plist_free(p); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Gives nullopt for a null node, for nesting past the limit, for a node type not listed and for
// any child that fails. For example, an array at depth 512 that holds another array fails, because
// the child is visited at depth 513.
std::optional<Value> toValue(plist_t node, int depth) {
    if (!node || depth > kXmlPlistMaxDepth)
        return std::nullopt;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return Value(b != 0);
    }
    case PLIST_UINT: {
        uint64_t u = 0;
        plist_get_uint_val(node, &u);
        // The library keeps every integer as 64 unsigned bits; negative
        // numbers come back as their two's complement.
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_REAL: {
        double d = 0;
        plist_get_real_val(node, &d);
        return Value(d);
    }
    case PLIST_STRING: {
        uint64_t len = 0;
        const char* s = plist_get_string_ptr(node, &len);
        // Built from pointer and length, so the text is not cut at a NUL; a null pointer gives an
        // empty string.
        return Value(std::string(s ? s : "", s ? len : 0));
    }
    case PLIST_DATA: {
        uint64_t len = 0;
        const char* d = plist_get_data_ptr(node, &len);
        Bytes bytes;
        // A null pointer or a zero length leaves the bytes empty rather than copying.
        if (d && len)
            bytes.assign(reinterpret_cast<const std::uint8_t*>(d), reinterpret_cast<const std::uint8_t*>(d) + len);
        return Value(std::move(bytes));
    }
    case PLIST_DATE: {
        int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // Seconds and microseconds are joined and then shifted to our epoch: sec 1 and usec 500000
        // give 1.5 plus the offset.
        return Value(static_cast<double>(sec) + static_cast<double>(usec) / 1e6 + kXmlPlistDateOffset);
    }
    case PLIST_UID: {
        uint64_t u = 0;
        plist_get_uid_val(node, &u);
        // A UID comes back as a plain integer, so after reading it cannot be told apart from one.
        return Value(static_cast<std::int64_t>(u));
    }
    case PLIST_ARRAY: {
        Value::Array items;
        uint32_t n = plist_array_get_size(node);
        items.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            auto item = toValue(plist_array_get_item(node, i), depth + 1);
            // One unreadable item fails the whole array, and so every array that holds it.
            if (!item)
                return std::nullopt;
            items.push_back(std::move(*item));
        }
        return Value(std::move(items));
    }
    case PLIST_DICT: {
        Value::Map map;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        // Without an iterator the dictionary is read as empty.
        if (!it)
            return Value(std::move(map));
        for (;;) {
            char* key = nullptr;
            plist_t val = nullptr;
            plist_dict_next_item(node, it, &key, &val);
            // A null value ends the iteration; the key is freed here too, so nothing from the last
            // step is left behind.
            if (!val) {
                std::free(key);
                break;
            }
            std::string k = key ? key : "";
            std::free(key);
            auto v = toValue(val, depth + 1);
            if (!v) {
                // The iterator is freed before the early return, as it is after the loop.
                std::free(it);
                return std::nullopt;
            }
            map.set(std::move(k), std::move(*v));
        }
        std::free(it);
        return Value(std::move(map));
    }
    default:
        return std::nullopt;
    }
}

// Returns a node the caller owns, or nullptr. A Null value has no node, so a Null anywhere inside
// an array or map fails the whole tree.
plist_t toPlist(const Value& value, int depth) {
    if (depth > kXmlPlistMaxDepth)
        return nullptr;
    switch (value.type()) {
    case Value::Type::Null:
        return nullptr;
    case Value::Type::Bool:
        return plist_new_bool(*value.asBool() ? 1 : 0);
    case Value::Type::Int:
        // A negative Int is stored as its two's-complement bits; the reading side casts them back.
        return plist_new_uint(static_cast<uint64_t>(*value.asInt()));
    case Value::Type::UInt:
        // An integer node of this size would read back negative (see the
        // reading side): it is kept as the nearest real instead.
        return plist_new_real(*value.asDouble());
    case Value::Type::Double:
        return plist_new_real(*value.asDouble());
    case Value::Type::String:
        // The library takes C strings; text with an embedded NUL would be cut.
        if (value.stringPtr()->find('\0') != std::string::npos)
            return nullptr;
        return plist_new_string(value.stringPtr()->c_str());
    case Value::Type::Bytes: {
        const Bytes& b = *value.bytesPtr();
        return plist_new_data(reinterpret_cast<const char*>(b.data()), b.size());
    }
    case Value::Type::Array: {
        // The partly built array is freed if a child fails and the function returns early.
        PlistPtr arr(plist_new_array());
        for (const Value& item : *value.asArray()) {
            plist_t child = toPlist(item, depth + 1);
            if (!child)
                return nullptr;
            plist_array_append_item(arr.get(), child);
        }
        return arr.release();
    }
    case Value::Type::Map: {
        PlistPtr dict(plist_new_dict());
        for (const auto& [key, item] : *value.asMap()) {
            // A key holding a NUL would be cut by the C-string call below, so it is refused.
            if (key.find('\0') != std::string::npos)
                return nullptr;
            plist_t child = toPlist(item, depth + 1);
            if (!child)
                return nullptr;
            plist_dict_set_item(dict.get(), key.c_str(), child);
        }
        return dict.release();
    }
    }
    return nullptr;
}

} // namespace

std::optional<Value> PropertyList::parse(ByteView bytes) {
    // Empty input fails. The size cap matches the 32-bit length the library call below takes.
    if (bytes.empty() || bytes.size() > std::numeric_limits<uint32_t>::max())
        return std::nullopt;
    // Binary lists never reach libplist; the program's own reader handles them.
    if (BinaryPropertyListReader::looksBinary(bytes))
        return BinaryPropertyListReader::read(bytes);
    // Text property lists never hold a NUL byte; the library would take one
    // into a key and then abort when the key is read back.
    if (std::find(bytes.begin(), bytes.end(), std::uint8_t{0}) != bytes.end())
        return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(reinterpret_cast<const char*>(bytes.data()), static_cast<uint32_t>(bytes.size()), &root);
    PlistPtr owner(root);
    // A text the library cannot parse leaves root null.
    if (!root)
        return std::nullopt;
    return toValue(root, 0);
}

std::optional<Value> PropertyList::readFile(const std::filesystem::path& path) {
    auto bytes = FileManager::readFile(path);
    if (!bytes)
        return std::nullopt;
    return parse(*bytes);
}

std::optional<Bytes> PropertyList::serialize(const Value& value, Format format) {
    // A Null value or any refused child leaves root null, and then serializing fails.
    PlistPtr root(toPlist(value, 0));
    if (!root)
        return std::nullopt;
    char* out = nullptr;
    uint32_t len = 0;
    if (format == Format::Xml) {
        plist_to_xml(root.get(), &out, &len);
    } else {
        plist_to_bin(root.get(), &out, &len);
    }
    if (!out)
        return std::nullopt;
    Bytes bytes(reinterpret_cast<const std::uint8_t*>(out), reinterpret_cast<const std::uint8_t*>(out) + len);
    // Each output buffer is released with the free call that matches the writer that made it.
    if (format == Format::Xml)
        plist_to_xml_free(out);
    else
        plist_to_bin_free(out);
    return bytes;
}

bool PropertyList::writeFile(const std::filesystem::path& path, const Value& value, Format format) {
    auto bytes = serialize(value, format);
    // If serializing fails, the file is never written.
    return bytes && FileManager::atomicWrite(path, *bytes);
}

} // namespace pw::core
