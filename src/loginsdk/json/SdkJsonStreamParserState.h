#pragma once
// The stream parser's states: one shared, stateless object per state class.
// Each says which tokens it accepts, which state follows a token, what a
// parse that runs out of input returns, whether a string here is an object
// key, and its name for error texts.
#include "loginsdk/json/SdkJsonToken.h"

namespace pw {

class SdkJsonStreamParser;

class SdkJsonStreamParserState {
public:
    virtual ~SdkJsonStreamParserState() = default;
    static const SdkJsonStreamParserState& sharedInstance();

    virtual bool parserShouldAcceptToken(const SdkJsonStreamParser& parser, SdkJsonToken token) const;
    // Sets the parser's next state after the token.
    virtual void parserShouldTransitionTo(SdkJsonStreamParser& parser, SdkJsonToken token) const;
    // The parse status at the end of the available input: 1, waiting for data.
    virtual int parserShouldReturn(const SdkJsonStreamParser& parser) const;
    virtual bool needKey() const { return false; }
    virtual const char* name() const { return "<start>"; }
};

#define PW_SDKJSON_PARSER_STATE(Class)                                                                                 \
    class Class final : public SdkJsonStreamParserState {                                                              \
    public:                                                                                                            \
        static const Class& sharedInstance();                                                                          \
        bool parserShouldAcceptToken(const SdkJsonStreamParser& parser, SdkJsonToken token) const override;            \
        void parserShouldTransitionTo(SdkJsonStreamParser& parser, SdkJsonToken token) const override;                 \
        int parserShouldReturn(const SdkJsonStreamParser& parser) const override;                                      \
        bool needKey() const override;                                                                                 \
        const char* name() const override;                                                                             \
    };

PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateStart)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateComplete)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateError)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateObjectStart)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateObjectGotKey)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateObjectSeparator)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateObjectGotValue)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateObjectNeedKey)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateArrayStart)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateArrayGotValue)
PW_SDKJSON_PARSER_STATE(SdkJsonStreamParserStateArrayNeedValue)

#undef PW_SDKJSON_PARSER_STATE

} // namespace pw
