/*
 * Gives each writer state its behaviour, with each state overriding only where it differs from the
 * base. The base checks nothing, adds no separator and keeps the state. It indents with a newline
 * plus two spaces per open container. The top level moves from Start to Complete after one value,
 * and from then on begin and close both fail. Inside an object, a written value sets ObjectKey,
 * whose separator is a comma, while ObjectValue's separator is a colon.
 */
#include "loginsdk/json/SdkJsonStreamWriterState.h"

#include "loginsdk/json/SdkJsonStreamWriter.h"

namespace pw {

#define PW_SDKJSON_WRITER_STATE_INSTANCE(Class)                                                                        \
    const Class& Class::sharedInstance() {                                                                             \
        static const Class state;                                                                                      \
        return state;                                                                                                  \
    }

PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterState)
PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterStateStart)
PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterStateComplete)
PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterStateError)
PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterStateObjectStart)
PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterStateObjectKey)
PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterStateObjectValue)
PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterStateArrayStart)
PW_SDKJSON_WRITER_STATE_INSTANCE(SdkJsonStreamWriterStateArrayValue)

#undef PW_SDKJSON_WRITER_STATE_INSTANCE

bool SdkJsonStreamWriterState::isInvalidState(SdkJsonStreamWriter&) const {
    return false;
}

void SdkJsonStreamWriterState::appendSeparator(SdkJsonStreamWriter&) const {}

bool SdkJsonStreamWriterState::expectingKey(SdkJsonStreamWriter&) const {
    return false;
}

void SdkJsonStreamWriterState::transitionState(SdkJsonStreamWriter&) const {}

void SdkJsonStreamWriterState::appendWhitespace(SdkJsonStreamWriter& writer) const {
    // Depth comes from the writer's stack: inside one open container this adds a newline and 2
    // spaces.
    writer.appendBytes("\n" + std::string(2 * writer.stackDepth(), ' '));
}

void SdkJsonStreamWriterStateStart::transitionState(SdkJsonStreamWriter& writer) const {
    writer.setState(SdkJsonStreamWriterStateComplete::sharedInstance());
}

bool SdkJsonStreamWriterStateComplete::isInvalidState(SdkJsonStreamWriter& writer) const {
    // Sets the error as well as answering, since begin returns false without setting one itself.
    writer.setError("Stream is closed");
    return true;
}

bool SdkJsonStreamWriterStateObjectStart::expectingKey(SdkJsonStreamWriter& writer) const {
    // Called only for a non-string, so the error is set just when a number, bool, null or
    // container is written as the first key.
    writer.setError("JSON object key must be string");
    return true;
}

void SdkJsonStreamWriterStateObjectStart::transitionState(SdkJsonStreamWriter& writer) const {
    writer.setState(SdkJsonStreamWriterStateObjectValue::sharedInstance());
}

void SdkJsonStreamWriterStateObjectKey::appendSeparator(SdkJsonStreamWriter& writer) const {
    // A comma comes before the next member.
    writer.appendBytes(",");
}

void SdkJsonStreamWriterStateObjectValue::appendSeparator(SdkJsonStreamWriter& writer) const {
    // A colon goes between key and value. The whitespace override below adds one space, so
    // human-readable output reads "key": value.
    writer.appendBytes(":");
}

void SdkJsonStreamWriterStateObjectValue::transitionState(SdkJsonStreamWriter& writer) const {
    writer.setState(SdkJsonStreamWriterStateObjectKey::sharedInstance());
}

void SdkJsonStreamWriterStateObjectValue::appendWhitespace(SdkJsonStreamWriter& writer) const {
    writer.appendBytes(" ");
}

void SdkJsonStreamWriterStateArrayStart::transitionState(SdkJsonStreamWriter& writer) const {
    writer.setState(SdkJsonStreamWriterStateArrayValue::sharedInstance());
}

void SdkJsonStreamWriterStateArrayValue::appendSeparator(SdkJsonStreamWriter& writer) const {
    writer.appendBytes(",");
}

void SdkJsonStreamWriterStateArrayValue::transitionState(SdkJsonStreamWriter& writer) const {
    // ArrayValue stays the state, so each element after the first gets a comma.
    writer.setState(SdkJsonStreamWriterStateArrayValue::sharedInstance());
}

} // namespace pw
