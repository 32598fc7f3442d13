/*
 * Tests the JSON writer through two helpers: write expects success and returns the text, and
 * failure expects an error and returns its message. Table rows pin the exact output for each
 * option bit, and the exact error texts for non-finite numbers, a root that is not an array or
 * map, byte values and text that is not UTF-8. Further tests cover values JSON cannot hold, which
 * go through a block or a delegate plus selector, and the entry points for plain strings and for
 * bytes. The last tests cover the nesting limit and round trips through the parser, where writing
 * what was read must give the same text.
 */
#include "foundation/codec/JSONCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using pw::JCError;
using pw::core::Value;

namespace {

// On failure the expectation prints the writer's message, and "<failed>" is returned so the
// caller's comparison fails with readable text instead of reading an empty result.
std::string write(const Value& v, std::uint32_t options = 0) {
    JCError error;
    auto s = pw::JSONStringWithOptions(v, options, &error);
    EXPECT_TRUE(s) << error.message;
    return s.value_or("<failed>");
}

// gtest evaluates the streamed *s only when the expectation fails, which is when s does hold text,
// so the dereference never touches an empty result.
std::string failure(const Value& v, std::uint32_t options = 0) {
    JCError error;
    auto s = pw::JSONStringWithOptions(v, options, &error);
    EXPECT_FALSE(s) << *s;
    return error.message;
}

TEST(JSONSerializer, WritesValuesExactly) {
    struct Row {
        Value value;
        std::uint32_t options;
        std::string text;
    };
    const Row rows[] = {
        {Value::Map{{"b", 1}, {"a", 2}}, 0, "{\"b\":1,\"a\":2}"},
        {Value::Map{{"b", 1}, {"a", 2}}, pw::SerializePretty, "{\n  \"a\": 2,\n  \"b\": 1\n}"},
        {Value::array(), pw::SerializePretty, "[\n  \n]"},
        {Value::Array{Value::array(), Value::map()}, 0, "[[],{}]"},
        {Value::Array{"a/b"}, 0, "[\"a/b\"]"},
        {Value::Array{"a/b"}, pw::SerializeEscapeSlashes, "[\"a\\/b\"]"},
        {Value::Array{"\xF0\x9F\x98\x80"}, 0, "[\"\xF0\x9F\x98\x80\"]"},
        {Value::Array{"\xF0\x9F\x98\x80"}, pw::SerializeEscapeUnicode, "[\"\\ud83d\\ude00\"]"},
        {Value::Array{"第"}, pw::SerializeEscapeUnicode, "[\"\\u7b2c\"]"},
        {Value::Array{"\x01\t\b\f\n\r\"\\"}, 0, "[\"\\u0001\\t\\b\\f\\n\\r\\\"\\\\\"]"},
        {Value::Array{0.1, 1.0, -0.0}, 0, "[0.10000000000000001,1,-0]"},
        {Value::Array{std::numeric_limits<std::int64_t>::min(), 0, 42}, 0, "[-9223372036854775808,0,42]"},
        {Value::Array{true, false, nullptr}, 0, "[true,false,null]"},
    };
    // Going through write means a failed row also reports the writer's error message.
    for (const Row& r : rows)
        EXPECT_EQ(write(r.value, r.options), r.text);
}

// NaN and infinity share one message, and the check reaches values nested inside an array.
TEST(JSONSerializer, FailsWithExactErrors) {
    EXPECT_EQ(failure(Value::Array{std::nan("")}),
              "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    EXPECT_EQ(failure(Value::Array{std::numeric_limits<double>::infinity()}),
              "Floating point values must be finite.  JSON does not support NaN or Infinity.");
    // The root must be an array or a map, so a lone string fails even though JSON could write it
    // as text.
    EXPECT_EQ(failure(Value("text")), "Unable to serialize object class String, expected a NSArray or NSDictionary.");
    EXPECT_EQ(failure(Value::Array{pw::core::Bytes{1, 2}}), "Unable to serialize object class Bytes.");
    // Text that is not UTF-8 has characters without a UTF-8 form, in every mode.
    EXPECT_EQ(failure(Value::Array{"a\xFF"}, pw::SerializeEscapeUnicode),
              "An error occurred converting the contents of a NSString to UTF8.");
    // A bad byte fails the whole string even when valid bytes follow it and no escape option is
    // set.
    EXPECT_EQ(failure(Value::Array{"a\xFF\xC3\xA9"}),
              "An error occurred converting the contents of a NSString to UTF8.");
    // Map keys get the same UTF-8 check as values.
    EXPECT_EQ(failure(Value::Map{{"a\xFF", Value(1)}}),
              "An error occurred converting the contents of a NSString to UTF8.");
    // A noncharacter is UTF-8 but has no escape.
    EXPECT_EQ(failure(Value::Array{"a\xEF\xBF\xBE"}, pw::SerializeEscapeUnicode), "Error converting UTF8.");
}

// The expected text is built by hand: the slash stays unescaped by default, and the tab becomes
// \t.
TEST(JSONSerializer, ValuesWrittenAgainReadTheSame) {
    // Repeated values are copied from their first text: the output is the
    // same as writing each one.
    Value word("重复/\t");
    Value::Array many;
    // 3000 rounds of three values give 9000 elements, and the same string value recurs 3000 times.
    for (int i = 0; i < 3000; ++i) {
        many.push_back(word);
        many.push_back(Value(static_cast<std::int64_t>(i % 7)));
        many.push_back(Value(nullptr));
    }
    std::string expected = "[";
    for (int i = 0; i < 3000; ++i)
        expected += std::string(i ? "," : "") + "\"重复/\\t\"," + std::to_string(i % 7) + ",null";
    expected += "]";
    EXPECT_EQ(write(Value(many), 0), expected);
}

namespace {
// Both members fit the selector's shape. asText gives a string made from the value's bytes, and
// for 0x68, 0x69 the test expects "hi". asItself hands the value back unchanged, so the result
// still has no JSON form.
struct BytesAsText : pw::JCUnsupportedClassDelegate {
    std::optional<Value> asText(const Value& b) { return Value(pw::core::toString(*b.bytesPtr())); }
    std::optional<Value> asItself(const Value& b) { return b; }
};
// It derives from the delegate base but has neither of BytesAsText's members, so a selector naming
// one of those does not fit it.
struct NoFormatter : pw::JCUnsupportedClassDelegate {};
} // namespace

// A value JSON has no form for goes to the block, or to the delegate's member
// the selector names; a replacement that has no form either fails the call.
TEST(JSONSerializer, UnsupportedKindsGoThroughTheBlockOrTheDelegate) {
    Value v = Value::Array{pw::core::Bytes{0x68, 0x69}};
    BytesAsText delegate;
    // The static_cast lets a member of the derived type be passed as a selector.
    const auto text = static_cast<pw::JCUnsupportedClassSelector>(&BytesAsText::asText);
    const auto itself = static_cast<pw::JCUnsupportedClassSelector>(&BytesAsText::asItself);
    pw::JCUnsupportedClassBlock toText = [](const Value& b) -> std::optional<Value> {
        return Value(pw::core::toString(*b.bytesPtr()));
    };
    pw::JCUnsupportedClassBlock same = [](const Value& b) -> std::optional<Value> { return b; };
    // The block form, the delegate form and the bytes form all give the same result.
    EXPECT_EQ(pw::JSONStringWithOptions(v, 0, toText), "[\"hi\"]");
    EXPECT_EQ(pw::JSONStringWithOptions(v, 0, &delegate, text), "[\"hi\"]");
    EXPECT_EQ(pw::JSONDataWithOptions(v, 0, &delegate, text), pw::core::toBytes("[\"hi\"]"));

    const std::string formatterFailed = "Unable to serialize object class Bytes that was returned by the unsupported "
                                        "class formatter.  Original object class was Bytes.";
    JCError error;
    // A replacement that JSON also cannot write fails the call, and the message names both the
    // returned class and the original one.
    EXPECT_FALSE(pw::JSONStringWithOptions(v, 0, same, &error));
    EXPECT_EQ(error.message, formatterFailed);
    EXPECT_FALSE(pw::JSONStringWithOptions(v, 0, &delegate, itself, &error));
    EXPECT_EQ(error.message, formatterFailed);

    // A delegate without a selector is refused by throwing std::invalid_argument rather than by
    // returning an error, and ADD_FAILURE marks the case where nothing is thrown.
    try {
        (void)pw::JSONStringWithOptions(v, 0, &delegate, nullptr);
        ADD_FAILURE() << "a delegate without a selector was taken";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "The delegate argument is not NULL, but the selector argument is NULL.");
    }

    // A selector naming another class's member is refused before anything is
    // written, whether or not the value holds anything to turn.
    NoFormatter stranger;
    // The first value holds bytes and the second holds nothing that needs turning, and each is
    // tried through both the string call and the bytes call.
    for (const Value& value : {v, Value(Value::Array{1, "a"})}) {
        for (bool asData : {false, true}) {
            try {
                if (asData)
                    (void)pw::JSONDataWithOptions(value, 0, &stranger, text);
                else
                    (void)pw::JSONStringWithOptions(value, 0, &stranger, text);
                ADD_FAILURE() << "a delegate without the selector's member was taken";
            } catch (const std::invalid_argument& e) {
                EXPECT_STREQ(e.what(),
                             "The serializeUnsupportedClassesUsingDelegate: delegate does not respond to the selector "
                             "argument.");
            }
        }
    }
}

// By default the string is quoted, inner quotes are escaped and the slash is kept. With
// SerializeEscapeSlashes and false as the third argument, the slash is escaped too and no
// surrounding quotes are added.
TEST(JSONSerializer, StringEntryPoints) {
    EXPECT_EQ(pw::JSONStringForString("a/\"b\""), "\"a/\\\"b\\\"\"");
    EXPECT_EQ(pw::JSONStringForString("a/\"b\"", pw::SerializeEscapeSlashes, false), "a\\/\\\"b\\\"");
    auto data = pw::JSONDataForString("x");
    ASSERT_TRUE(data);
    EXPECT_EQ(pw::core::toString(*data), "\"x\"");
    auto bytes = pw::JSONData(Value::Array{1});
    ASSERT_TRUE(bytes);
    EXPECT_EQ(pw::core::toString(*bytes), "[1]");
}

// Moving v into each new wrapper avoids copying the growing nest. Wrapping the empty array
// kJSONMaxSerializeDepth + 1 times nests it past the limit, and the message the test expects
// carries 512.
TEST(JSONSerializer, DepthLimit) {
    Value v = Value::array();
    for (unsigned i = 0; i < pw::kJSONMaxSerializeDepth + 1; ++i)
        v = Value(Value::Array{std::move(v)});
    EXPECT_EQ(failure(v), "Nesting depth exceeds the limit of 512.");
}

// The documents mix CJK text, quotes, slashes, tabs, control bytes, integers beyond 32 bits,
// extreme doubles, int64 max, an empty string and an empty map. Each must parse back equal under
// every option set below.
TEST(JSONSerializer, RoundTripsThroughTheParser) {
    const Value docs[] = {
        Value::Map{
            {"Chapters", Value::Array{Value::Map{{"c", 1001},
                                                 {"n", "第一章 风雪山神庙"},
                                                 {"v", 0},
                                                 {"p", 3},
                                                 {"t", 1300000000000},
                                                 {"w", 3120},
                                                 {"vc", 12}},
                                      Value::Map{{"c", 1002}, {"n", "第二章 \"引号\" / 斜杠\t"}, {"v", 1}}}},
            {"Volumes", Value::Array{Value::Map{{"VolumeCode", 12}, {"VolumeName", "正文卷"}}}},
        },
        Value::Array{0.1, -2.5e-300, 1e300, std::numeric_limits<std::int64_t>::max(), -1, true, nullptr, "",
                     "\xF0\x9F\x98\x80\x01", Value::map()},
    };
    const std::uint32_t optionSets[] = {0, pw::SerializePretty, pw::SerializeEscapeUnicode | pw::SerializeEscapeSlashes,
                                        pw::SerializePretty | pw::SerializeEscapeUnicode};
    for (const Value& doc : docs) {
        for (std::uint32_t options : optionSets) {
            std::string text = write(doc, options);
            JCError error;
            auto back = pw::objectFromJSONStringWithParseOptions(text, 0, &error);
            ASSERT_TRUE(back) << text << ": " << error.message;
            EXPECT_EQ(*back, doc) << text;
            // Writing what was read gives the same text again.
            EXPECT_EQ(write(*back, options), text);
        }
    }
}

} // namespace
