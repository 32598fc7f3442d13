/*
 * Turns a dictionary or array value into JSON text: a stream writer, given the depth limit,
 * indentation and key sorting set here, pushes its bytes into an accumulator, whose buffer becomes
 * the result. Each call clears m_error first and leaves the failure's text there. The overload
 * with an SdkJsonError pointer also copies that text out.
 */
#include "loginsdk/json/SdkJsonWriter.h"

#include "loginsdk/json/SdkJsonStreamWriter.h"

namespace pw {

void SdkJsonStreamWriterAccumulator::writerAppendBytes(SdkJsonStreamWriter&, const char* bytes, size_t length) {
    m_data.append(bytes, length);
}

std::optional<std::string> SdkJsonWriter::stringWithObject(const SdkJsonValue& value) {
    m_error.clear();
    if (!value.dictionary() && !value.array()) {
        m_error = "Not valid type for JSON";
        return std::nullopt;
    }
    SdkJsonStreamWriterAccumulator accumulator;
    SdkJsonStreamWriter writer(&accumulator);
    writer.maxDepth = maxDepth;
    writer.humanReadable = humanReadable;
    writer.sortKeys = sortKeys;
    const bool written = value.dictionary() ? writer.writeObject(*value.dictionary()) : writer.writeArray(*value.array());
    if (!written) {
        m_error = writer.error();
        return std::nullopt;
    }
    // The accumulator's buffer is moved into the result, since the accumulator ends with this
    // call.
    return std::move(accumulator.data());
}

std::optional<std::string> SdkJsonWriter::stringWithObject(const SdkJsonValue& value, SdkJsonError* error) {
    auto text = stringWithObject(value);
    if (!text && error)
        *error = SdkJsonError{SdkJsonWriterErrorDomain, 0, m_error};
    return text;
}

} // namespace pw
