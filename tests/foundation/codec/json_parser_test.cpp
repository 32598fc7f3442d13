/*
 * Tests the JSON parser through its free functions, its decoder and its parse state. A table of
 * inputs pairs each with the value it parses to or its exact first error. Further tests cover
 * number kinds and the edges of the 64-bit ranges across all four entry points, const versus
 * mutable results, and error index and line. They also cover the nesting limit, argument checks,
 * reuse of a decoder after a failure, key order, and the expected-token messages built by the
 * parse state. On every failing table row the message must match exactly, alongside the fixed
 * domain and code.
 */
#include "foundation/codec/JSONCodec.h"
#include "foundation/codec/JCParseState.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>

using pw::JCError;
using pw::core::Value;

namespace {

// Shared by rows whose input holds only spaces, ends or breaks off inside a literal, or meets a
// comment or a Unicode line break without the flag allowing it.
const char* kUnexpectedToken =
    "Unexpected token, wanted '{', '}', '[', ']', ',', ':', 'true', 'false', 'null', '\"STRING\"', 'NUMBER'.";

// Lets table rows write an expected array as arr({...}).
Value arr(Value::Array items) {
    return Value(std::move(items));
}

// name becomes the test's name; flags are parse option bits, 0 for the defaults.
struct ParseCase {
    const char* name;
    std::string input;
    std::uint32_t flags;
    std::optional<Value> expected; // nullopt: the parse fails with `message`
    std::string message;
};

// One row per behaviour: either the value the input parses to or the exact
// first error it fails with.
std::vector<ParseCase> parseCases() {
    using namespace pw;
    // The UTF-8 bytes of U+FFFD, which lenient mode puts in place of bad escapes and bad bytes.
    const std::string fffd = "\xEF\xBF\xBD";
    // Things the rows pin down: only an array or object may stand at the top; -0 parses as a
    // double; a cut-off inner container fails with the Object == NULL message rather than end of
    // buffer; a cut-off UTF-8 sequence fails even in lenient mode; and a repeated key keeps its
    // last value.
    return {
        {"empty input", "", 0, std::nullopt, "Reached the end of the buffer."},
        {"spaces only", "   ", 0, std::nullopt, kUnexpectedToken},
        {"top-level string", "\"a\" ", 0, std::nullopt, "Expected either '[' or '{'."},
        {"top-level number", "1 ", 0, std::nullopt, "Expected either '[' or '{'."},
        {"top-level literal", "true ", 0, std::nullopt, "Expected either '[' or '{'."},
        {"trailing comma", "[1,]", 0, std::nullopt, "Unexpected ']'."},
        {"leading comma", "[,1]", 0, std::nullopt, "Unexpected ','."},
        {"missing comma", "[1 2]", 0, std::nullopt, "Unexpected value."},
        {"missing colon", "{\"a\" 1}", 0, std::nullopt, "Expected ':'."},
        {"number key", "{1:2}", 0, std::nullopt, "Expected a \"STRING\" or a '}', not '1'"},
        {"colon then brace", "{\"a\":}", 0, std::nullopt, "Expected a value, not '}'"},
        {"brace in array", "[1}", 0, std::nullopt, "Expected a comma or a ']', not '}'"},
        {"string after value in object", "{\"a\":1 \"b\":2}", 0, std::nullopt, "Unexpected string."},
        {"trailing text", "[1] x", 0, std::nullopt,
         "A valid JSON object was parsed but there were additional non-white-space characters remaining."},
        {"trailing text allowed", "[1] x", ParseAllowTrailingText, arr({1}), ""},
        {"trailing blank", "[1] ", 0, arr({1}), ""},
        {"leading zero", "[01]", 0, std::nullopt, "Unexpected value."},
        {"minus zero is a double", "[-0]", 0, arr({-0.0}), ""},
        {"integers", "[0,-1,9223372036854775807]", 0, arr({0, -1, std::numeric_limits<std::int64_t>::max()}), ""},
        {"unsigned max", "[18446744073709551615]", 0, arr({18446744073709551615.0}), ""},
        {"beyond unsigned max", "[18446744073709551616]", 0, std::nullopt,
         "The value '18446744073709551616' exceeded the maximum value that could be represented: "
         "18446744073709551615."},
        {"below signed min", "[-9223372036854775809]", 0, std::nullopt,
         "The value '-9223372036854775809' exceeded the minimum value that could be represented: "
         "-9223372036854775808."},
        {"double overflow", "[1e400]", 0, std::nullopt,
         "The value '1e400' could not be represented as a 'double' due to overflow."},
        {"double underflow", "[1e-400]", 0, std::nullopt,
         "The value '1e-400' could not be represented as a 'double' due to underflow."},
        {"subnormal double", "[5e-324]", 0, arr({5e-324}), ""},
        {"doubles", "[1.5,-2.25e2,1E+2]", 0, arr({1.5, -225.0, 100.0}), ""},
        {"dot without digit", "[1.]", 0, std::nullopt, "Invalid number."},
        {"lone minus", "[-]", 0, std::nullopt, "Invalid number."},
        {"number at end of input", "[1", 0, std::nullopt, "Invalid number."},
        // An inner container cut off by the end of the input gives its
        // container nothing, which that one records.
        {"unclosed nested arrays", "[[", 0, std::nullopt, "Internal error: Object == NULL"},
        {"unclosed value in an object", "{\"a\":[", 0, std::nullopt, "Internal error: Object == NULL."},
        {"unclosed object", "{\"a\":[1,2]", 0, std::nullopt, "Reached the end of the buffer."},
        {"literal at end of input", "[true", 0, std::nullopt, kUnexpectedToken},
        {"misspelt literal", "[tru ]", 0, std::nullopt, kUnexpectedToken},
        {"literals", "[true,false,null]", 0, arr({true, false, nullptr}), ""},
        {"escape of U+0000 strict", "[\"\\u0000\"]", 0, std::nullopt, "Illegal \\u Unicode escape sequence."},
        {"escape of U+0000 lenient", "[\"\\u0000\"]", ParseLenientUnicode, arr({fffd}), ""},
        {"surrogate pair", "[\"\\ud83D\\uDE00\"]", 0, arr({"\xF0\x9F\x98\x80"}), ""},
        {"lone low surrogate strict", "[\"\\uDE00\"]", 0, std::nullopt, "Illegal \\u Unicode escape sequence."},
        {"lone low surrogate lenient", "[\"\\uDE00\"]", ParseLenientUnicode, arr({fffd}), ""},
        {"high surrogate then newline escape", "[\"\\uD800\\n\"]", ParseLenientUnicode, arr({fffd + "\n"}), ""},
        {"high surrogate then text", "[\"\\uD800x\"]", ParseLenientUnicode, arr({fffd + "x"}), ""},
        {"high surrogate then text strict", "[\"\\uD800x\"]", 0, std::nullopt,
         "Required a second \\u Unicode escape sequence following a surrogate \\u Unicode escape sequence."},
        {"high surrogate pair with bad low", "[\"\\uD800\\u0041\"]", ParseLenientUnicode, arr({fffd}), ""},
        {"escape of U+FFFD in every mode", "[\"\\uFFFD\"]", 0, arr({fffd}), ""},
        {"bad hex digit", "[\"\\u12G4\"]", ParseLenientUnicode, std::nullopt,
         "Unexpected character found in \\u Unicode escape sequence.  Found 'G', expected [0-9a-fA-F]."},
        {"simple escapes", "[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", 0, arr({"\"\\/\b\f\n\r\t"}), ""},
        {"unknown escape", "[\"\\x\"]", 0, std::nullopt, "Invalid escape sequence found in \"\" string."},
        {"byte FF lenient",
         "[\"a\xFF"
         "b\"]",
         ParseLenientUnicode, arr({"a" + fffd + "b"}), ""},
        {"byte FF strict",
         "[\"a\xFF"
         "b\"]",
         0, std::nullopt, "Illegal UTF8 sequence found in \"\" string."},
        {"overlong form lenient", "[\"\xC0\xAF\"]", ParseLenientUnicode, arr({fffd}), ""},
        {"cut-off sequence strict", "[\"\xE4\xB8", 0, std::nullopt,
         "End of buffer reached while parsing UTF8 in \"\" string."},
        {"cut-off sequence lenient", "[\"\xE4\xB8", ParseLenientUnicode, std::nullopt,
         "End of buffer reached while parsing UTF8 in \"\" string."},
        {"chinese text in place", "[\"第一章 风雪\"]", 0, arr({"第一章 风雪"}), ""},
        {"raw tab", "[\"a\tb\"]", 0, std::nullopt, "Invalid character < 0x20 found in string: 0x09."},
        {"unterminated string", "[\"abc", 0, std::nullopt, "Invalid string."},
        {"comments allowed", "[1, /* two */ 2] // done\n", ParseAllowComments, arr({1, 2}), ""},
        {"comments refused", "[1, /* two */ 2] // done\n", 0, std::nullopt, kUnexpectedToken},
        {"unicode line break refused",
         "[1,\xE2\x80\xA8"
         "2]",
         0, std::nullopt, kUnexpectedToken},
        {"unicode line break allowed",
         "[1,\xE2\x80\xA8"
         "2]",
         ParseUnicodeLineBreaks, arr({1, 2}), ""},
        {"empty containers", "[[],{},\"\"]", 0, arr({Value::array(), Value::map(), ""}), ""},
        {"records of changing shapes",
         "[{\"a\":1,\"b\":2},{\"a\":3,\"b\":4},{\"b\":5,\"a\":6},{\"a\":7,\"a\":8},{\"a\":9,\"a\":10},"
         "{\"x\":{\"y\":1}},{\"x\":{\"y\":2}},{\"a\":11}]",
         0,
         arr({Value::Map{{"a", 1}, {"b", 2}}, Value::Map{{"a", 3}, {"b", 4}}, Value::Map{{"b", 5}, {"a", 6}},
              Value::Map{{"a", 8}}, Value::Map{{"a", 10}}, Value::Map{{"x", Value::Map{{"y", 1}}}},
              Value::Map{{"x", Value::Map{{"y", 2}}}}, Value::Map{{"a", 11}}}),
         ""},
        {"repeated key keeps last value", "{\"a\":1,\"b\":2,\"a\":3}", 0, Value(Value::Map{{"a", 3}, {"b", 2}}), ""},
    };
}

// Each ParseCase becomes one test instance of this fixture.
class JSONParseTable : public ::testing::TestWithParam<ParseCase> {};

// A parse that should succeed shows its error text when it fails; one that should fail must give
// exactly the row's message with domain "JCErrorDomain" and code -1.
TEST_P(JSONParseTable, ParsesOrFailsWithExactError) {
    const ParseCase& c = GetParam();
    JCError error;
    std::optional<Value> v = pw::objectFromJSONStringWithParseOptions(c.input, c.flags, &error);
    if (c.expected) {
        ASSERT_TRUE(v.has_value()) << error.message;
        EXPECT_EQ(*v, *c.expected);
    } else {
        EXPECT_FALSE(v.has_value());
        EXPECT_EQ(error.message, c.message);
        EXPECT_EQ(error.domain, "JCErrorDomain");
        EXPECT_EQ(error.code, -1);
    }
}

// gtest names may hold only letters, digits and underscores, so every other character of a row
// name becomes '_', e.g. "trailing text" becomes trailing_text.
INSTANTIATE_TEST_SUITE_P(Cases, JSONParseTable, ::testing::ValuesIn(parseCases()),
                         [](const ::testing::TestParamInfo<ParseCase>& info) {
                             std::string n = info.param.name;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch)))
                                     ch = '_';
                             return n;
                         });

// 1 stays an integer, 1.0 and -0 are doubles with -0 keeping its sign bit, and a value above
// INT64_MAX is unsigned.
TEST(JSONParser, NumberKindsAreKept) {
    auto v = pw::objectFromJSONString("[1, 1.0, -0, 18446744073709551615]");
    ASSERT_TRUE(v);
    EXPECT_TRUE(v->at(0).isInt());
    EXPECT_TRUE(v->at(1).isDouble());
    EXPECT_TRUE(v->at(2).isDouble());
    EXPECT_TRUE(std::signbit(*v->at(2).asDouble()));
    EXPECT_TRUE(v->at(3).isUInt());
}

// Integers at the edges of the two 64-bit ranges, through every free entry
// point: what fits a signed integer is one, what is above it stays an
// unsigned integer (never a rounded double), and what is beyond both fails
// with the range message.
TEST(JSONParser, IntegersAtTheEdgesOfTheRangesKeepTheirExactValue) {
    struct Row {
        const char* number;
        Value expected; // null: the parse fails with `message`
        const char* message;
    };
    const Row rows[] = {
        {"9223372036854775807", Value(std::numeric_limits<std::int64_t>::max()), nullptr},
        {"9223372036854775808", Value::unsignedInteger(9223372036854775808ull), nullptr},
        {"18446744073709551615", Value::unsignedInteger(std::numeric_limits<std::uint64_t>::max()), nullptr},
        {"18446744073709551616", Value(),
         "The value '18446744073709551616' exceeded the maximum value that could be represented: "
         "18446744073709551615."},
        {"-9223372036854775808", Value(std::numeric_limits<std::int64_t>::min()), nullptr},
        {"-9223372036854775809", Value(),
         "The value '-9223372036854775809' exceeded the minimum value that could be represented: "
         "-9223372036854775808."},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.number);
        const std::string text = std::string("[") + r.number + "]";
        const auto bytes = pw::core::asByteView(text);
        JCError e1, e2, e3, e4;
        // The same text goes through the string and byte-view entry points, immutable and mutable,
        // each with its own error object so the messages can be compared one by one.
        const std::optional<Value> got[] = {
            pw::objectFromJSONStringWithParseOptions(text, 0, &e1),
            pw::mutableObjectFromJSONStringWithParseOptions(text, 0, &e2),
            pw::objectFromJSONDataWithParseOptions(bytes, 0, &e3),
            pw::mutableObjectFromJSONDataWithParseOptions(bytes, 0, &e4),
        };
        const JCError* errors[] = {&e1, &e2, &e3, &e4};
        for (int i = 0; i < 4; ++i) {
            if (!r.message) {
                ASSERT_TRUE(got[i]) << i;
                const Value& n = got[i]->at(0);
                EXPECT_EQ(n.type(), r.expected.type()) << i;
                EXPECT_EQ(n.asInt(), r.expected.asInt()) << i;
                EXPECT_EQ(n.asUInt(), r.expected.asUInt()) << i;
                // Written back digit for digit.
                EXPECT_EQ(pw::JSONString(*got[i]), text) << i;
            } else {
                EXPECT_FALSE(got[i]) << i;
                EXPECT_EQ(errors[i]->message, r.message) << i;
            }
        }
    }
}

// The immutable entry points hand out a tree nobody can change; the mutable
// ones a tree the caller edits in place.
static_assert(std::is_const_v<decltype(pw::objectFromJSONString(""))::value_type>);
static_assert(std::is_const_v<decltype(pw::objectFromJSONStringWithParseOptions("", 0))::value_type>);
static_assert(std::is_const_v<decltype(pw::objectFromJSONData({}))::value_type>);
static_assert(std::is_const_v<decltype(pw::objectFromJSONDataWithParseOptions({}, 0))::value_type>);
// The mutable forms have a non-const value type, which is what lets the next test call set and
// push on the result.
static_assert(!std::is_const_v<decltype(pw::mutableObjectFromJSONString(""))::value_type>);
static_assert(!std::is_const_v<decltype(pw::mutableObjectFromJSONDataWithParseOptions({}, 0))::value_type>);

// Both mutable entry points take set on an existing key and push on a nested array, and the tree
// is written back with the edits in place.
TEST(JSONParser, TheMutableFormsHandOutATreeTheCallerEdits) {
    const std::string text = "{\"list\":[1,2],\"name\":\"a\"}";
    auto fromText = pw::mutableObjectFromJSONString(text);
    auto fromData = pw::mutableObjectFromJSONData(pw::core::asByteView(text));
    for (auto* v : {&fromText, &fromData}) {
        ASSERT_TRUE(*v);
        EXPECT_TRUE((*v)->set("name", "b"));
        EXPECT_TRUE((*v)->get("list")->push(3));
        EXPECT_EQ(pw::JSONString(**v), "{\"list\":[1,2,3],\"name\":\"b\"}");
    }
    // The immutable form of the same text reads the same.
    auto fixed = pw::objectFromJSONString(text);
    ASSERT_TRUE(fixed);
    // The immutable parse of the same text still holds two items in "list", so the edits to the
    // mutable trees did not reach it.
    EXPECT_EQ((*fixed)["list"].size(), 2u);
}

TEST(JSONParser, ErrorPositionAndLine) {
    struct Row {
        std::string input;
        std::uint64_t index;
        std::uint64_t line;
    };
    const Row rows[] = {
        // Grammar errors stand after the offending token; CR LF counts once.
        {"[1,\r\n2,\r\n]", 10, 3},
        {"[1,\n\n,]", 6, 3},
        // String errors stand at the opening quote.
        {"[\n \"a\tb\"]", 3, 2},
        // Number errors stand after the number's text.
        {"[1.e5]", 3, 1},
        // Token errors stand at the byte that begins no token.
        {"[\r\r@]", 3, 3},
    };
    for (const Row& r : rows) {
        JCError error;
        EXPECT_FALSE(pw::objectFromJSONStringWithParseOptions(r.input, 0, &error)) << r.input;
        EXPECT_EQ(error.index, r.index) << r.input << ": " << error.message;
        EXPECT_EQ(error.line, r.line) << r.input << ": " << error.message;
    }
}

// Exactly kJSONMaxNestingDepth levels parse; one more fails with the limit message.
TEST(JSONParser, NestingDepthLimitIsAParseError) {
    const unsigned limit = pw::kJSONMaxNestingDepth;
    std::string ok = std::string(limit, '[') + std::string(limit, ']');
    EXPECT_TRUE(pw::objectFromJSONString(ok));

    std::string deep = std::string(limit + 1, '[') + std::string(limit + 1, ']');
    JCError error;
    EXPECT_FALSE(pw::objectFromJSONStringWithParseOptions(deep, 0, &error));
    EXPECT_EQ(error.message, "Nesting depth exceeds the limit of 512.");

    // Far deeper input must fail the same way, not exhaust the stack.
    std::string bomb(1'000'000, '[');
    // Reset so the message checked next can only come from this parse.
    error = {};
    EXPECT_FALSE(pw::objectFromJSONStringWithParseOptions(bomb, 0, &error));
    EXPECT_EQ(error.message, "Nesting depth exceeds the limit of 512.");
}

// A successful parse leaves the caller's error object as it was, so success must be judged by the
// result, not by the error.
TEST(JSONParser, ErrorOutParameterIsUntouchedOnSuccess) {
    JCError error;
    error.message = "left alone";
    EXPECT_TRUE(pw::objectFromJSONStringWithParseOptions("{\"a\":[]}", 0, &error));
    EXPECT_EQ(error.message, "left alone");
}

// Unknown option values are refused with invalid_argument both by the decoder's constructor and by
// the free function, and so is a null buffer.
TEST(JSONParser, InvalidArgumentsThrow) {
    EXPECT_THROW(pw::JSONDecoder(16), std::invalid_argument);
    EXPECT_THROW(pw::objectFromJSONStringWithParseOptions("[]", 99), std::invalid_argument);
    pw::JSONDecoder decoder;
    EXPECT_THROW(decoder.objectWithUTF8String(nullptr, 0), std::invalid_argument);
    // A decoder whose state was given back parses no more.
    decoder._JSONDecoderCleanup();
    // A released decoder throws logic_error instead of returning an empty result, so the test
    // fails when nothing is thrown.
    try {
        decoder.objectWithData(pw::core::asByteView(std::string_view("[]")));
        ADD_FAILURE() << "parsed after its state was released";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "parseState is NULL.");
    }
}

// A failed parse leaves the decoder usable: the next parse succeeds, and so does one after
// clearCache through the byte-view entry point.
TEST(JSONParser, DecoderIsReusableAfterAFailure) {
    pw::JSONDecoder decoder(pw::ParseLenientUnicode);
    const std::string bad = "[1,]";
    const std::string good = "{\"Chapters\":[{\"c\":1,\"n\":\"第1章\"}]}";
    EXPECT_FALSE(decoder.objectWithUTF8String(bad.data(), bad.size()));
    auto v = decoder.objectWithUTF8String(good.data(), good.size());
    ASSERT_TRUE(v);
    EXPECT_EQ(v->toValue()["Chapters"].at(0)["n"].asString(), "第1章");
    decoder.clearCache();
    EXPECT_TRUE(decoder.objectWithData(pw::core::asByteView(good)));
}

TEST(JSONParser, SiteAnswerCleanedOfControlCharactersParsesLeniently) {
    // Readers of site answers write control characters as the six
    // characters \uFFFD and parse with the lenient flag.
    std::string answer = "{\"Message\":\"a\\uFFFDb\",\"Bad\":\"\xC3\x28\"}";
    // Lenient mode turns the six-character escape into the UTF-8 bytes of U+FFFD and the bad pair
    // C3 28 into U+FFFD followed by '(', so the second byte survives as its own character.
    auto v = pw::mutableObjectFromJSONStringWithParseOptions(answer, pw::ParseLenientUnicode);
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)["Message"].asString(), "a\xEF\xBF\xBD"
                                          "b");
    EXPECT_EQ((*v)["Bad"].asString(), "\xEF\xBF\xBD(");
}

} // namespace

namespace {

// Iterating a parsed map gives keys in the order each record wrote them, not sorted: b before a in
// the first two records, a before b in the third.
TEST(JSONParser, RecordsKeepTheirKeyOrder) {
    auto v = pw::objectFromJSONString("[{\"b\":1,\"a\":2},{\"b\":3,\"a\":4},{\"a\":5,\"b\":6}]");
    ASSERT_TRUE(v);
    std::vector<std::string> order;
    for (std::size_t i = 0; i < 3; ++i)
        for (const auto& [key, value] : *v->at(i).asMap())
            order.push_back(key + "=" + std::to_string(*value.asInt()));
    EXPECT_EQ(order, (std::vector<std::string>{"b=1", "a=2", "b=3", "a=4", "a=5", "b=6"}));
}

} // namespace

TEST(JSONParser, ExpectedTokenMessagesNameTheChoicesInOrder) {
    // The words come in the order value or key, comma, end; the three-word
    // form has no closing quote after the token, as the reader has it.
    struct Row {
        // A bit set of AcceptValue, AcceptComma and AcceptEnd; the rows with 7 get messages naming
        // all three choices.
        unsigned accepted;
        bool dictionary;
        const char* message;
    } rows[] = {
        {pw::jc::JCParseState::AcceptValue, false, "Expected a value, not ':'"},
        {pw::jc::JCParseState::AcceptComma | pw::jc::JCParseState::AcceptEnd, true,
         "Expected a comma or a '}', not ':'"},
        {7, false, "Expected a value, a comma, or a ']', not ':"},
        {7, true, "Expected a \"STRING\", a comma, or a '}', not ':"},
    };
    for (auto& r : rows) {
        const std::string text = ":";
        // The scanner reads the single ':' as its current token; the error call reports that token
        // against the accepted choices, with '}' as the end of a dictionary and ']' otherwise, and
        // asks for a "STRING" instead of a value when in a dictionary.
        pw::jc::JCParseState scanner(
            pw::jc::JCConstBuffer{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, 0);
        ASSERT_TRUE(scanner.jc_parse_next_token());
        scanner.jc_error_parse_accept_or3(r.accepted, r.dictionary);
        EXPECT_EQ(scanner.takeError().message, r.message);
    }
}
