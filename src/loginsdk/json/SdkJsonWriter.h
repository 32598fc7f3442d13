#pragma once
// The account kit's JSON writer: compact or indented, keys in dictionary
// order or sorted, with the kit's own error texts.
#include "loginsdk/json/SdkJsonError.h"
#include "loginsdk/json/SdkJsonValue.h"

#include <optional>
#include <string>

#include "loginsdk/json/SdkJsonStreamWriterDelegate.h"

namespace pw {

// Collects the stream writer's bytes.
class SdkJsonStreamWriterAccumulator final : public SdkJsonStreamWriterDelegate {
public:
    SdkJsonStreamWriterAccumulator() { m_data.reserve(8096); }
    void writerAppendBytes(SdkJsonStreamWriter& writer, const char* bytes, size_t length) override;
    std::string& data() { return m_data; }

private:
    std::string m_data;
};

// An object that is not itself a JSON value but stands for one.
class SdkJsonProxy {
public:
    virtual ~SdkJsonProxy() = default;
    virtual SdkJsonValue proxyForJson() const = 0;
};

class SdkJsonWriter {
public:
    // The UTF-8 JSON text of a dictionary or array, or nullopt with error() set.
    std::optional<std::string> stringWithObject(const SdkJsonValue& value);
    std::optional<std::string> dataWithObject(const SdkJsonValue& value) { return stringWithObject(value); }
    // As stringWithObject; on failure, when given, *error holds the writer's
    // error domain, code 0 and the failure's text.
    std::optional<std::string> stringWithObject(const SdkJsonValue& value, SdkJsonError* error);
    // An object offering a JSON proxy is written as that proxy.
    std::optional<std::string> stringWithObject(const SdkJsonProxy& object) {
        return stringWithObject(object.proxyForJson());
    }

    unsigned maxDepth = 32; // 0: no limit
    bool humanReadable = false;
    bool sortKeys = false;
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
};

} // namespace pw
