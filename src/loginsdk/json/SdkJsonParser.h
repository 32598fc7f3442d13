#pragma once
// The account kit's JSON reader: a streaming tokeniser and a state-checked
// parser. Its error texts are part of what the kit reports, so they are kept
// exactly; every failure is a text, never an exception.
#include "loginsdk/json/SdkJsonError.h"
#include "loginsdk/json/SdkJsonStreamParserState.h"
#include "loginsdk/json/SdkJsonToken.h"
#include "loginsdk/json/SdkJsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

// A byte buffer that drops what was read only when more input arrives.
class SdkJsonUTF8Stream {
public:
    void appendData(std::string_view bytes);
    std::string_view rest() const { return std::string_view(m_bytes).substr(m_index); }
    size_t index() const { return m_index; }
    void setIndex(size_t i) { m_index = i; }
    size_t size() const { return m_bytes.size(); }
    unsigned char at(size_t i) const { return static_cast<unsigned char>(m_bytes[i]); }
    std::string_view slice(size_t from, size_t to) const { return std::string_view(m_bytes).substr(from, to - from); }

private:
    std::string m_bytes;
    size_t m_index = 0;
};

class SdkJsonTokeniser {
public:
    void appendData(std::string_view bytes) { m_stream.appendData(bytes); }
    // The next token; its text (strings) or number value is left in `value`.
    SdkJsonToken getToken(SdkJsonValue& value);
    const std::string& error() const { return m_error; }

private:
    SdkJsonToken readString(SdkJsonValue& value);
    SdkJsonToken readNumber(SdkJsonValue& value);
    SdkJsonToken readKeyword(std::string_view word, SdkJsonToken kind);
    SdkJsonToken fail(std::string text);

    SdkJsonUTF8Stream m_stream;
    std::string m_error;
};

class SdkJsonStreamParser;

// What the stream parser reports, in document order.
class SdkJsonStreamParserDelegate {
public:
    virtual ~SdkJsonStreamParserDelegate() = default;
    virtual void parserFoundObjectStart() = 0;
    virtual void parserFoundObjectKey(std::string key) = 0;
    virtual void parserFoundObjectEnd() = 0;
    virtual void parserFoundArrayStart() = 0;
    virtual void parserFoundArrayEnd() = 0;
    virtual void parserFoundBoolean(bool value) = 0;
    virtual void parserFoundNull() = 0;
    virtual void parserFoundNumber(SdkJsonValue number) = 0;
    virtual void parserFoundString(std::string text) = 0;
};

class SdkJsonStreamParser {
public:
    enum Status { Complete = 0, WaitingForData = 1, Error = 2 };

    explicit SdkJsonStreamParser(SdkJsonStreamParserDelegate* delegate) : m_delegate(delegate) {
        m_stateStack.reserve(maxDepth);
    }

    // Appends the bytes and reads as far as they reach.
    Status parse(std::string_view bytes);

    unsigned maxDepth = 32;
    bool supportMultipleDocuments = false;
    const std::string& error() const { return m_error; }
    const SdkJsonStreamParserState& state() const { return *m_state; }
    void setState(const SdkJsonStreamParserState& state) { m_state = &state; }

private:
    void fail(std::string text);

    SdkJsonStreamParserDelegate* m_delegate = nullptr;
    const SdkJsonStreamParserState* m_state = &SdkJsonStreamParserStateStart::sharedInstance();
    std::vector<const SdkJsonStreamParserState*> m_stateStack;
    SdkJsonTokeniser m_tokeniser;
    std::string m_error;
};

// Where the adapter hands each finished top-level value.
class SdkJsonStreamParserAdapterDelegate {
public:
    virtual ~SdkJsonStreamParserAdapterDelegate() = default;
    virtual void parserFoundArray(SdkJsonValue array) = 0;
    virtual void parserFoundObject(SdkJsonValue object) = 0;
};

// Builds arrays and dictionaries from the parser's events.
class SdkJsonStreamParserAdapter final : public SdkJsonStreamParserDelegate {
public:
    explicit SdkJsonStreamParserAdapter(SdkJsonStreamParserAdapterDelegate* delegate) : m_delegate(delegate) {
        m_containers.reserve(32);
        m_keys.reserve(32);
    }

    // Containers opened at or above this depth are not built (0: all are).
    unsigned levelsToSkip = 0;

    void parserFoundObjectStart() override;
    void parserFoundObjectKey(std::string key) override;
    void parserFoundObjectEnd() override;
    void parserFoundArrayStart() override;
    void parserFoundArrayEnd() override;
    void parserFoundBoolean(bool value) override;
    void parserFoundNull() override;
    void parserFoundNumber(SdkJsonValue number) override;
    void parserFoundString(std::string text) override;

private:
    void startContainer(SdkJsonValue empty);
    void endContainer();
    void addValue(SdkJsonValue value);

    SdkJsonStreamParserAdapterDelegate* m_delegate = nullptr;
    unsigned m_depth = 0;
    std::vector<SdkJsonValue> m_containers;
    std::vector<std::string> m_keys;
};

// Keeps the last top-level value it was handed.
class SdkJsonStreamParserAccumulator final : public SdkJsonStreamParserAdapterDelegate {
public:
    void parserFoundArray(SdkJsonValue array) override { m_value = std::move(array); }
    void parserFoundObject(SdkJsonValue object) override { m_value = std::move(object); }
    std::optional<SdkJsonValue>& value() { return m_value; }

private:
    std::optional<SdkJsonValue> m_value;
};

class SdkJsonParser {
public:
    // The top-level array or dictionary, or nullopt with error() set.
    std::optional<SdkJsonValue> objectWithString(const std::optional<std::string>& text);
    std::optional<SdkJsonValue> objectWithData(const std::optional<std::string>& bytes);
    // As objectWithString; on failure, when given, *error holds the parser's
    // error domain, code 0 and the failure's text.
    std::optional<SdkJsonValue> objectWithString(const std::optional<std::string>& text, SdkJsonError* error);

    unsigned maxDepth = 32;
    void setMaxDepth(unsigned depth) { maxDepth = depth; }
    // The last failure's text; a success leaves it as it was.
    const std::string& error() const { return m_error; }

private:
    std::string m_error;
};

} // namespace pw
