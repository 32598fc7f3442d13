#pragma once
// The kit's JSON stream writer: writes values, or opens and closes containers
// token by token, checking the order of what is written as the parser checks
// what it reads; each write answers false with error() set when it fails.
// The bytes go to the delegate.
#include "loginsdk/json/SdkJsonStreamWriterDelegate.h"
#include "loginsdk/json/SdkJsonStreamWriterState.h"
#include "loginsdk/json/SdkJsonValue.h"

#include <string>
#include <vector>

namespace pw {

class SdkJsonStreamWriter {
public:
    explicit SdkJsonStreamWriter(SdkJsonStreamWriterDelegate* delegate) : m_delegate(delegate) {
        initialize();
        m_stateStack.reserve(maxDepth);
    }
    // Once, at the class's first use: the platform offers no cache class, so
    // quoted strings are not cached, and the log says so.
    static void initialize();

    unsigned maxDepth = 32; // 0: no limit
    bool humanReadable = false;
    bool sortKeys = false;

    bool writeObject(const SdkJsonValue::Dictionary& d);
    bool writeArray(const SdkJsonValue::Array& a);
    bool writeValue(const SdkJsonValue& v);
    bool writeString(const std::string& text);
    bool writeNumber(const SdkJsonValue& v);
    bool writeBool(bool value);
    bool writeNull();
    bool writeObjectOpen();
    bool writeObjectClose();
    bool writeArrayOpen();
    bool writeArrayClose();

    const std::string& error() const { return m_error; }

    // What the states work with.
    const SdkJsonStreamWriterState& state() const { return *m_state; }
    void setState(const SdkJsonStreamWriterState& state) { m_state = &state; }
    size_t stackDepth() const { return m_stateStack.size(); }
    void setError(std::string text) { m_error = std::move(text); }
    void appendBytes(const std::string& bytes);

private:
    bool fail(std::string text);
    // The checks, separator and whitespace before a token.
    bool begin(bool isString, bool opening = false);
    bool writeToken(const std::string& token);
    bool open(char bracket, const SdkJsonStreamWriterState& inside);
    bool close(char bracket);

    SdkJsonStreamWriterDelegate* m_delegate;
    const SdkJsonStreamWriterState* m_state = &SdkJsonStreamWriterStateStart::sharedInstance();
    std::vector<const SdkJsonStreamWriterState*> m_stateStack;
    std::string m_error;
};

} // namespace pw
