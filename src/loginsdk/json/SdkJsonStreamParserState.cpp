/*
 * Defines each stream-parser state as a stateless singleton. A state answers whether a token may
 * come next and moves the parser to the following state through setState. It also gives the status
 * a parse reports when input runs out, says whether a string in its position is an object key, and
 * names itself for error texts. The object states run ObjectStart or NeedKey, then GotKey,
 * Separator and GotValue; the array states run ArrayStart or NeedValue, then GotValue. Complete
 * and Error accept no token and their transitions do nothing, so their return values, 0 and 2, end
 * the parse.
 */
#include "loginsdk/json/SdkJsonStreamParserState.h"

#include "loginsdk/json/SdkJsonParser.h"

namespace pw {
namespace {

// A token that starts or is a value.
bool isValueToken(SdkJsonToken t) {
    // Seven tokens count: the two container starts, since a nested array or object is itself a
    // value, and the five scalars. Separators and both ends are not values, which keeps input such
    // as "[," or ":}" out of the value positions.
    switch (t) {
    case SdkJsonToken::ArrayStart:
    case SdkJsonToken::ObjectStart:
    case SdkJsonToken::Number:
    case SdkJsonToken::String:
    case SdkJsonToken::True:
    case SdkJsonToken::False:
    case SdkJsonToken::Null:
        return true;
    default:
        return false;
    }
}

} // namespace

// A function-local static is built once, on the first call, with initialisation made thread-safe
// by the language. States hold no fields, so one const instance can serve every parser.
const SdkJsonStreamParserState& SdkJsonStreamParserState::sharedInstance() {
    static const SdkJsonStreamParserState state;
    return state;
}

// The base state accepts no token, so a state that does not override this rejects everything.
bool SdkJsonStreamParserState::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken) const {
    return false;
}

// No transition: the parser's state pointer is left as it was.
void SdkJsonStreamParserState::parserShouldTransitionTo(SdkJsonStreamParser&, SdkJsonToken) const {}

// Running out of input in an ordinary state is not an error: the parser reports 1 and waits for
// more bytes to be appended.
int SdkJsonStreamParserState::parserShouldReturn(const SdkJsonStreamParser&) const {
    return SdkJsonStreamParser::WaitingForData;
}

// The shared instance, and what a state does not change from the base.
#define PW_SDKJSON_STATE_COMMON(Class)                                                                                 \
    const Class& Class::sharedInstance() {                                                                             \
        static const Class state;                                                                                      \
        return state;                                                                                                  \
    }

// Each expansion gives one state class its own static instance. setState stores a pointer to it,
// which stays valid for the program's life.
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateStart)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateComplete)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateError)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateObjectStart)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateObjectGotKey)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateObjectSeparator)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateObjectGotValue)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateObjectNeedKey)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateArrayStart)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateArrayGotValue)
PW_SDKJSON_STATE_COMMON(SdkJsonStreamParserStateArrayNeedValue)

#undef PW_SDKJSON_STATE_COMMON

// Before the outer-most array or object.
bool SdkJsonStreamParserStateStart::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken t) const {
    // Only a container may open the document, so a top-level scalar such as 42 or true is rejected
    // here.
    return t == SdkJsonToken::ArrayStart || t == SdkJsonToken::ObjectStart;
}
// The token is ignored unless it is a container end. On "]" or "}" the parser goes to Complete, or
// back to Start when supportMultipleDocuments is set, so "{}[]" reads as two documents only with
// that flag.
void SdkJsonStreamParserStateStart::parserShouldTransitionTo(SdkJsonStreamParser& parser, SdkJsonToken t) const {
    // Only the outer-most container's end comes back here.
    if (t == SdkJsonToken::ArrayEnd || t == SdkJsonToken::ObjectEnd)
        parser.setState(parser.supportMultipleDocuments
                            ? static_cast<const SdkJsonStreamParserState&>(SdkJsonStreamParserStateStart::sharedInstance())
                            : SdkJsonStreamParserStateComplete::sharedInstance());
}
// Start ends a parse with the base status 1, so empty input waits for data rather than failing.
int SdkJsonStreamParserStateStart::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateStart::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateStart::name() const {
    // The name goes into error texts, which the kit reports exactly as they are, so changing any
    // name here changes what callers see.
    return "before outer-most array or object";
}

// After the outer-most array or object.
bool SdkJsonStreamParserStateComplete::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken) const {
    // Complete accepts nothing, so without supportMultipleDocuments the second "{}" in "{}{}" is
    // refused.
    return false;
}
void SdkJsonStreamParserStateComplete::parserShouldTransitionTo(SdkJsonStreamParser&, SdkJsonToken) const {}
int SdkJsonStreamParserStateComplete::parserShouldReturn(const SdkJsonStreamParser&) const {
    // 0: the document has been read in full.
    return SdkJsonStreamParser::Complete;
}
bool SdkJsonStreamParserStateComplete::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateComplete::name() const {
    return "after outer-most array or object";
}

// In error: nothing more is read.
bool SdkJsonStreamParserStateError::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken) const {
    return false;
}
void SdkJsonStreamParserStateError::parserShouldTransitionTo(SdkJsonStreamParser&, SdkJsonToken) const {}
int SdkJsonStreamParserStateError::parserShouldReturn(const SdkJsonStreamParser&) const {
    // 2, the Error status. With no accepted token and no transition, the parser stays here and
    // keeps returning it.
    return SdkJsonStreamParser::Error;
}
bool SdkJsonStreamParserStateError::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateError::name() const {
    return "in error";
}

// Just after "{": its end or the first key.
bool SdkJsonStreamParserStateObjectStart::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken t) const {
    // Either "}" for an empty object or a string as the first key; any other token, such as a
    // number in the key position, is refused.
    return t == SdkJsonToken::ObjectEnd || t == SdkJsonToken::String;
}
void SdkJsonStreamParserStateObjectStart::parserShouldTransitionTo(SdkJsonStreamParser& parser, SdkJsonToken) const {
    // Both accepted tokens lead to GotKey; the token itself is not looked at.
    parser.setState(SdkJsonStreamParserStateObjectGotKey::sharedInstance());
}
int SdkJsonStreamParserStateObjectStart::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateObjectStart::needKey() const {
    // true: a string read in this position is a key, not a value.
    return true;
}
const char* SdkJsonStreamParserStateObjectStart::name() const {
    return "at beginning of object";
}

// After a key: the ":".
bool SdkJsonStreamParserStateObjectGotKey::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken t) const {
    // Only ":" may follow a key, so {"a" 1} fails here.
    return t == SdkJsonToken::KeySeparator;
}
void SdkJsonStreamParserStateObjectGotKey::parserShouldTransitionTo(SdkJsonStreamParser& parser, SdkJsonToken) const {
    // Separator is the state in which the member's value is read.
    parser.setState(SdkJsonStreamParserStateObjectSeparator::sharedInstance());
}
int SdkJsonStreamParserStateObjectGotKey::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateObjectGotKey::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateObjectGotKey::name() const {
    return "after object key";
}

// After ":": the member's value.
bool SdkJsonStreamParserStateObjectSeparator::parserShouldAcceptToken(const SdkJsonStreamParser&,
                                                                      SdkJsonToken t) const {
    // Any value token is accepted, including a nested "{" or "[".
    return isValueToken(t);
}
void SdkJsonStreamParserStateObjectSeparator::parserShouldTransitionTo(SdkJsonStreamParser& parser,
                                                                       SdkJsonToken) const {
    // A value token, a nested container start included, leads to GotValue.
    parser.setState(SdkJsonStreamParserStateObjectGotValue::sharedInstance());
}
int SdkJsonStreamParserStateObjectSeparator::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateObjectSeparator::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateObjectSeparator::name() const {
    return "as object value";
}

// After a member's value: "}" or ",".
bool SdkJsonStreamParserStateObjectGotValue::parserShouldAcceptToken(const SdkJsonStreamParser&,
                                                                     SdkJsonToken t) const {
    // After a value the object either ends or goes on; any other token, such as a second value,
    // fails.
    return t == SdkJsonToken::ObjectEnd || t == SdkJsonToken::ValueSeparator;
}
void SdkJsonStreamParserStateObjectGotValue::parserShouldTransitionTo(SdkJsonStreamParser& parser,
                                                                      SdkJsonToken) const {
    // Both "}" and "," set NeedKey; the token is not checked here.
    parser.setState(SdkJsonStreamParserStateObjectNeedKey::sharedInstance());
}
int SdkJsonStreamParserStateObjectGotValue::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateObjectGotValue::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateObjectGotValue::name() const {
    return "after object value";
}

// After ",": the next key.
bool SdkJsonStreamParserStateObjectNeedKey::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken t) const {
    // Only a string is accepted. "}" is refused, so a trailing comma as in {"a":1,} fails.
    return t == SdkJsonToken::String;
}
void SdkJsonStreamParserStateObjectNeedKey::parserShouldTransitionTo(SdkJsonStreamParser& parser,
                                                                     SdkJsonToken) const {
    // A key found after a comma leads to GotKey, the same state as the first key.
    parser.setState(SdkJsonStreamParserStateObjectGotKey::sharedInstance());
}
int SdkJsonStreamParserStateObjectNeedKey::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateObjectNeedKey::needKey() const {
    // true: as at ObjectStart, a string here is a key.
    return true;
}
const char* SdkJsonStreamParserStateObjectNeedKey::name() const {
    return "in place of object key";
}

// Just after "[": its end or the first value.
bool SdkJsonStreamParserStateArrayStart::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken t) const {
    // A value, or "]" for an empty array; a "," right after "[" is refused.
    return isValueToken(t) || t == SdkJsonToken::ArrayEnd;
}
void SdkJsonStreamParserStateArrayStart::parserShouldTransitionTo(SdkJsonStreamParser& parser, SdkJsonToken) const {
    // Every accepted token, "]" included, sets GotValue.
    parser.setState(SdkJsonStreamParserStateArrayGotValue::sharedInstance());
}
int SdkJsonStreamParserStateArrayStart::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateArrayStart::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateArrayStart::name() const {
    return "at array start";
}

// After a value: "]" or ",".
bool SdkJsonStreamParserStateArrayGotValue::parserShouldAcceptToken(const SdkJsonStreamParser&, SdkJsonToken t) const {
    // Only "]" or "," may follow an array element.
    return t == SdkJsonToken::ArrayEnd || t == SdkJsonToken::ValueSeparator;
}
void SdkJsonStreamParserStateArrayGotValue::parserShouldTransitionTo(SdkJsonStreamParser& parser,
                                                                     SdkJsonToken) const {
    // Both tokens set NeedValue; the token is not checked.
    parser.setState(SdkJsonStreamParserStateArrayNeedValue::sharedInstance());
}
int SdkJsonStreamParserStateArrayGotValue::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateArrayGotValue::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateArrayGotValue::name() const {
    return "after array value";
}

// After ",": the next value.
bool SdkJsonStreamParserStateArrayNeedValue::parserShouldAcceptToken(const SdkJsonStreamParser&,
                                                                     SdkJsonToken t) const {
    // Only value tokens are accepted. "]" is refused, so a trailing comma as in [1,] fails.
    return isValueToken(t);
}
void SdkJsonStreamParserStateArrayNeedValue::parserShouldTransitionTo(SdkJsonStreamParser& parser,
                                                                      SdkJsonToken) const {
    // Each further element leads back to GotValue, so [1,2,3] cycles between GotValue and
    // NeedValue.
    parser.setState(SdkJsonStreamParserStateArrayGotValue::sharedInstance());
}
int SdkJsonStreamParserStateArrayNeedValue::parserShouldReturn(const SdkJsonStreamParser& p) const {
    return SdkJsonStreamParserState::parserShouldReturn(p);
}
bool SdkJsonStreamParserStateArrayNeedValue::needKey() const {
    return false;
}
const char* SdkJsonStreamParserStateArrayNeedValue::name() const {
    return "as array value";
}

} // namespace pw
