#pragma once
// The stream writer's states: one shared, stateless object per state class.
// Each says whether a write is refused outright, what separates a token from
// the one before, the whitespace of human-readable output, whether a key is
// expected, and which state follows a value.
#include <string>

namespace pw {

class SdkJsonStreamWriter;

class SdkJsonStreamWriterState {
public:
    virtual ~SdkJsonStreamWriterState() = default;
    static const SdkJsonStreamWriterState& sharedInstance();

    // True (with the writer's error set) when nothing may be written here.
    virtual bool isInvalidState(SdkJsonStreamWriter& writer) const;
    virtual void appendSeparator(SdkJsonStreamWriter& writer) const;
    // True (with the writer's error set) when only a key may come here.
    virtual bool expectingKey(SdkJsonStreamWriter& writer) const;
    virtual void transitionState(SdkJsonStreamWriter& writer) const;
    // A line feed and two blanks for every state on the writer's stack.
    virtual void appendWhitespace(SdkJsonStreamWriter& writer) const;
};

class SdkJsonStreamWriterStateStart final : public SdkJsonStreamWriterState {
public:
    static const SdkJsonStreamWriterStateStart& sharedInstance();
    void transitionState(SdkJsonStreamWriter& writer) const override;
};

class SdkJsonStreamWriterStateComplete final : public SdkJsonStreamWriterState {
public:
    static const SdkJsonStreamWriterStateComplete& sharedInstance();
    bool isInvalidState(SdkJsonStreamWriter& writer) const override;
};

class SdkJsonStreamWriterStateError final : public SdkJsonStreamWriterState {
public:
    static const SdkJsonStreamWriterStateError& sharedInstance();
};

class SdkJsonStreamWriterStateObjectStart : public SdkJsonStreamWriterState {
public:
    static const SdkJsonStreamWriterStateObjectStart& sharedInstance();
    bool expectingKey(SdkJsonStreamWriter& writer) const override;
    void transitionState(SdkJsonStreamWriter& writer) const override;
};

class SdkJsonStreamWriterStateObjectKey final : public SdkJsonStreamWriterStateObjectStart {
public:
    static const SdkJsonStreamWriterStateObjectKey& sharedInstance();
    void appendSeparator(SdkJsonStreamWriter& writer) const override;
};

class SdkJsonStreamWriterStateObjectValue final : public SdkJsonStreamWriterState {
public:
    static const SdkJsonStreamWriterStateObjectValue& sharedInstance();
    void appendSeparator(SdkJsonStreamWriter& writer) const override;
    void transitionState(SdkJsonStreamWriter& writer) const override;
    void appendWhitespace(SdkJsonStreamWriter& writer) const override;
};

class SdkJsonStreamWriterStateArrayStart final : public SdkJsonStreamWriterState {
public:
    static const SdkJsonStreamWriterStateArrayStart& sharedInstance();
    void transitionState(SdkJsonStreamWriter& writer) const override;
};

class SdkJsonStreamWriterStateArrayValue final : public SdkJsonStreamWriterState {
public:
    static const SdkJsonStreamWriterStateArrayValue& sharedInstance();
    void appendSeparator(SdkJsonStreamWriter& writer) const override;
    void transitionState(SdkJsonStreamWriter& writer) const override;
};

} // namespace pw
