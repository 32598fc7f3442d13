/*
 * Exercises the regex helper layer over ICU end to end. Each test calls static operations of
 * RegexAdditions on UTF-16 text and checks the returned strings, TextRange positions and
 * replacement counts, or the RegexException or RegexError produced. Patterns that fail to compile
 * are reported through nullopt, notFound, -1, false or a filled error object. Argument faults,
 * unknown operation codes and ICU run-time failures throw RegexException with a fixed name and a
 * reason of the form "*** -[RegexAdditions selector]: text". Several tests follow a throw with a
 * plain call to show that later calls still work, and the last tests drive the internal
 * dispatchers and the assertion handler directly.
 */
#include "reading/regex/RegexAdditions.h"
#include "reading/regex/RegexSupport.h"

#include <gtest/gtest.h>
#include <unicode/utypes.h>

#include <thread>

namespace pw {
namespace {

using Strings = RegexAdditions::Strings;

TEST(RegexAdditions, AnswerCleaningEscapesEveryControlCharacter) {
    const std::u16string pattern = u"[\\u0000-\\u001f]";
    ASSERT_EQ(pattern.size(), 15u);
    const std::u16string tmpl = u"\\\\uFFFD";
    ASSERT_EQ(tmpl.size(), 7u);

    // Built from an initializer list so that the U+0001 unit sits at index 1; replacing that one
    // unit with six turns three units into eight.
    const std::u16string dirty{u'a', u'\x01', u'b'};
    auto cleaned = RegexAdditions::stringByReplacingOccurrencesOfRegex(dirty, pattern, tmpl);
    ASSERT_TRUE(cleaned);
    EXPECT_EQ(*cleaned, u"a\\uFFFDb");
    EXPECT_EQ(cleaned->size(), 8u);

    const std::u16string clean = u"{\"a\":1}";
    // Text with no character in the class comes back equal to the input, not as nullopt.
    EXPECT_EQ(RegexAdditions::stringByReplacingOccurrencesOfRegex(clean, pattern, tmpl), clean);

    // NUL characters inside the text are matched too, and a long reply grows
    // past the first output estimate.
    std::u16string many(5000, u'\n');
    // Every unit, the NUL at index 0 and the 4999 newlines, lies in the class, so each of the 5000
    // becomes six units: 30000 in all.
    many[0] = u'\0';
    auto grown = RegexAdditions::stringByReplacingOccurrencesOfRegex(many, pattern, tmpl);
    ASSERT_TRUE(grown);
    EXPECT_EQ(grown->size(), 5000u * 6);
}

// stringByMatching returns the whole first match or nullopt, while isMatchedByRegex only reports
// whether any match exists; the escaped braces and bars are literals in ICU syntax.
TEST(RegexAdditions, MatchingFindsFirstMatchOrNothing) {
    EXPECT_EQ(RegexAdditions::stringByMatching(u"x userId:'12345' y", u"userId:'[0-9]*'"), u"userId:'12345'");
    EXPECT_EQ(RegexAdditions::stringByMatching(u"nothing here", u"userId:'[0-9]*'"), std::nullopt);
    // The first subject starts its value with 0 as the pattern needs; the second starts with 1, so
    // there is no match and the optional is empty.
    EXPECT_TRUE(RegexAdditions::stringByMatching(u"{value:\"0|12|34\"}", u"\\{value:\"0\\|[0-9]*\\|[0-9]*\"\\}"));
    EXPECT_FALSE(RegexAdditions::stringByMatching(u"{value:\"1|12\"}", u"\\{value:\"0\\|[0-9]*\"\\}"));
    EXPECT_TRUE(RegexAdditions::isMatchedByRegex(u"Mozilla/4.0 (MSIE 6.0 Windows NT)", u"MSIE .* Windows "));
    // \A anchors at the start of the text; the pattern accepts a drive letter followed by a
    // backslash, or a leading double backslash, and "a.txt" has neither.
    EXPECT_TRUE(RegexAdditions::isMatchedByRegex(u"C:\\books\\a.txt", u"\\A([a-zA-Z]:\\\\|\\\\\\\\)"));
    EXPECT_FALSE(RegexAdditions::isMatchedByRegex(u"a.txt", u"\\A([a-zA-Z]:\\\\|\\\\\\\\)"));
}

TEST(RegexAdditions, CaptureOfUploadHeaders) {
    // The size pins the pattern after C++ unescaping; group 1 takes the boundary value without its
    // optional quotes, stopping at a quote, semicolon or comma.
    const std::u16string boundary = u"\\Amultipart/form-data.*boundary=\"?([^\";,]+)\"?";
    ASSERT_EQ(boundary.size(), 45u);
    const std::u16string header = u"Multipart/Form-Data; boundary=----abc123";
    // RegexCaseless lets "Multipart/Form-Data" match the lower-case literal; capture 1 yields only
    // the ten units "----abc123".
    const TextRange r = RegexAdditions::rangeOfRegex(header, boundary, RegexCaseless, TextRange::whole(), 1);
    ASSERT_TRUE(r.found());
    EXPECT_EQ(header.substr(r.location, r.length), u"----abc123");

    // Group 1 takes a quoted name that may contain backslash escapes, group 2 an unquoted name up
    // to a semicolon; only one of the two can take part in a given match.
    const std::u16string disposition = u"Content-Disposition:.* filename=(?:\"((?:\\\\.|[^\\\"])*)\"|([^;]*))";
    ASSERT_EQ(disposition.size(), 62u);
    // Unquoted file name: group 2 matched, group 1 did not take part.
    const std::u16string part = u"Content-Disposition: form-data; name=\"sfile\"; filename=book.txt";
    // Asking for a group that did not take part yields notFound even though the match as a whole
    // succeeded.
    EXPECT_EQ(RegexAdditions::rangeOfRegex(part, disposition, RegexCaseless, TextRange::whole(), 1),
              TextRange::notFound());
    const std::u16string quoted = u"Content-Disposition: form-data; name=\"sfile\"; filename=\"a b.txt\"";
    // With the quotes present group 1 matches, and its range covers the name without the quotes,
    // inner space included.
    const TextRange q = RegexAdditions::rangeOfRegex(quoted, disposition, RegexCaseless, TextRange::whole(), 1);
    ASSERT_TRUE(q.found());
    EXPECT_EQ(quoted.substr(q.location, q.length), u"a b.txt");
}

// componentsSeparatedByRegex returns the pieces between matches; a text with no match gives an
// empty list rather than the text itself, and capture groups of the separator are placed between
// the pieces.
TEST(RegexAdditions, SplitKeepsInnerEmptiesAndDropsTrailingOnes) {
    struct Case {
        std::u16string text;
        std::u16string pattern;
        Strings pieces;
    };
    // In "a1b22c" the separator (\d+) has one group, so each separator's captured digits sit
    // between the pieces they split: a, 1, b, 22, c.
    const Case cases[] = {
        {u"a,,b", u",", {u"a", u"", u"b"}},
        {u"a,b,,", u",", {u"a", u"b"}},
        {u",a", u",", {u"", u"a"}},
        // No match at all: no pieces.
        {u"abc", u",", {}},
        {u"", u",", {}},
        {u"a1b22c", u"(\\d+)", {u"a", u"1", u"b", u"22", u"c"}},
    };
    for (const auto& c : cases) {
        auto pieces = RegexAdditions::componentsSeparatedByRegex(c.text, c.pattern);
        ASSERT_TRUE(pieces);
        // The text is narrowed unit by unit to a byte string only to label a failing case; every
        // text here is ASCII.
        EXPECT_EQ(*pieces, c.pieces) << std::string(c.text.begin(), c.text.end());
    }
}

TEST(RegexAdditions, CollectingMatchesAndCaptures) {
    // With no capture argument the whole match, capture 0, is collected for each match in order.
    EXPECT_EQ(RegexAdditions::componentsMatchedByRegex(u"a1b22c333", u"\\d+"), (Strings{u"1", u"22", u"333"}));
    // Capture 2 selects the value of each key=value pair.
    EXPECT_EQ(RegexAdditions::componentsMatchedByRegex(u"k1=v1;k2=v2", u"(\\w+)=(\\w+)", 0, TextRange::whole(), 2),
              (Strings{u"v1", u"v2"}));
    // Empty matches are returned too, the walk stepping one unit after each.
    EXPECT_EQ(RegexAdditions::componentsMatchedByRegex(u"ab", u"x*"), (Strings{u"", u"", u""}));
    // No match gives an empty list, not nullopt.
    EXPECT_EQ(RegexAdditions::componentsMatchedByRegex(u"abc", u"z"), Strings{});
    // captureComponentsMatchedByRegex looks only at the first match and lists capture 0 followed
    // by each group.
    EXPECT_EQ(RegexAdditions::captureComponentsMatchedByRegex(u"k1=v1;k2=v2", u"(\\w+)=(\\w+)"),
              (Strings{u"k1=v1", u"k1", u"v1"}));
    // The semicolon is not a word character, so the second match is "k2="; its value group matches
    // empty and still appears as an empty string, giving both inner lists three entries.
    auto all = RegexAdditions::arrayOfCaptureComponentsMatchedByRegex(u"k1=v1;k2=", u"(\\w+)=(\\w*)");
    ASSERT_TRUE(all);
    EXPECT_EQ(*all, (std::vector<Strings>{{u"k1=v1", u"k1", u"v1"}, {u"k2=", u"k2", u""}}));

    // Positions found in a sub-range are positions in the whole text.
    const TextRange r = RegexAdditions::rangeOfRegex(u"ab12cd34", u"\\d+", 0, {4, 4});
    // The range {4, 4} covers "cd34"; "34" starts at offset 2 of it and is reported at 4 + 2 = 6.
    EXPECT_EQ(r, (TextRange{6, 2}));
}

TEST(RegexAdditions, DictionariesLeaveOutGroupsThatDidNotTakePart) {
    // Each pair maps a dictionary key to a capture number; group 3 takes part only when a !
    // follows.
    const RegexAdditions::KeysAndCaptures keys{{u"name", 1}, {u"value", 2}, {u"opt", 3}};
    // The first match is "a=": group 2 took part with an empty match so value is kept as "", while
    // group 3 did not take part so opt is left out.
    auto d = RegexAdditions::dictionaryByMatchingRegex(u"a=;b=2!", u"(\\w)=(\\w*)(!)?", keys);
    ASSERT_TRUE(d);
    EXPECT_EQ(*d, (RegexAdditions::Dictionary{{u"name", u"a"}, {u"value", u""}}));
    // The array form builds one dictionary per match; the second match "b=2!" fills all three
    // keys.
    auto all = RegexAdditions::arrayOfDictionariesByMatchingRegex(u"a=;b=2!", u"(\\w)=(\\w*)(!)?", keys);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 2u);
    EXPECT_EQ((*all)[1], (RegexAdditions::Dictionary{{u"name", u"b"}, {u"value", u"2"}, {u"opt", u"!"}}));
    // With no match the result is an empty dictionary, not nullopt.
    EXPECT_EQ(RegexAdditions::dictionaryByMatchingRegex(u"zzz", u"(\\w)=", {{u"k", 1}}), RegexAdditions::Dictionary{});

    // The pairs given as a first key and the rest, or as two arrays, read alike.
    EXPECT_EQ(RegexAdditions::dictionaryByMatchingRegexWithFirstKey(u"a=;b=2!", u"(\\w)=(\\w*)(!)?", 0,
                                                                    TextRange::whole(), nullptr, u"name", 1,
                                                                    {{u"value", 2}, {u"opt", 3}}),
              d);
    const std::u16string keyArray[] = {u"name", u"value", u"opt"};
    const int captureArray[] = {1, 2, 3};
    // Parallel arrays of keys and capture numbers, read for the count given, produce the same
    // dictionaries as the pair list.
    EXPECT_EQ(RegexAdditions::arrayOfDictionariesByMatchingRegexWithKeys(
                  u"a=;b=2!", u"(\\w)=(\\w*)(!)?", 0, TextRange::whole(), nullptr, keyArray, captureArray, 3),
              all);
    // The optional third group is counted like the others.
    EXPECT_EQ(RegexAdditions::captureCount(u"(\\w)=(\\w*)(!)?"), 3);

    // A list of pairs that ends at once gives dictionaries without keys.
    EXPECT_EQ(RegexAdditions::dictionaryByMatchingRegex(u"a=;b=2!", u"(\\w)=", {}), RegexAdditions::Dictionary{});
    // Two matches give two empty dictionaries, one per match.
    EXPECT_EQ(RegexAdditions::arrayOfDictionariesByMatchingRegex(u"a=;b=2!", u"(\\w)=", {}),
              std::vector<RegexAdditions::Dictionary>(2));
    // A count of zero reads nothing from the arrays.
    EXPECT_EQ(RegexAdditions::dictionaryByMatchingRegexWithKeys(u"a=", u"(\\w)=", 0, TextRange::whole(), nullptr,
                                                                keyArray, captureArray, 0),
              RegexAdditions::Dictionary{});

    // A list is read for at most 62 pairs; two arrays are taken whole.
    RegexAdditions::KeysAndCaptures many;
    std::vector<std::u16string> manyKeys;
    std::vector<int> manyCaptures;
    // Seventy distinct keys, all naming capture 1, so any shortfall in size comes only from how
    // many pairs are read.
    for (int i = 0; i < 70; ++i) {
        many.emplace_back(u"k" + std::u16string(1, static_cast<char16_t>(u'A' + i)), 1);
        manyKeys.push_back(many.back().first);
        manyCaptures.push_back(1);
    }
    // The pair list is cut off at kMaxKeys entries.
    EXPECT_EQ(RegexAdditions::dictionaryByMatchingRegex(u"a=", u"(\\w)=", many)->size(), RegexAdditions::kMaxKeys);
    // The first key counts towards the same limit, so the first key plus seventy more still yields
    // kMaxKeys keys.
    EXPECT_EQ(RegexAdditions::dictionaryByMatchingRegexWithFirstKey(u"a=", u"(\\w)=", 0, TextRange::whole(), nullptr,
                                                                    u"first", 1, many)
                  ->size(),
              RegexAdditions::kMaxKeys);
    // The array form has no such limit: all seventy keys come back.
    EXPECT_EQ(RegexAdditions::dictionaryByMatchingRegexWithKeys(u"a=", u"(\\w)=", 0, TextRange::whole(), nullptr,
                                                                manyKeys.data(), manyCaptures.data(), manyKeys.size())
                  ->size(),
              70u);
    // An unbalanced parenthesis fails to compile and is reported as -1 when no error object is
    // requested.
    EXPECT_EQ(RegexAdditions::captureCountWithOptions(u"(", 0, nullptr), -1);
}

TEST(RegexAdditions, InPlaceReplacement) {
    std::u16string text = u"one two three";
    // The return value counts replacements; $1 in the template inserts group 1.
    EXPECT_EQ(RegexAdditions::replaceOccurrencesOfRegex(text, u"(\\w+)", u"<$1>"), 3u);
    EXPECT_EQ(text, u"<one> <two> <three>");

    std::u16string same = u"unchanged";
    EXPECT_EQ(RegexAdditions::replaceOccurrencesOfRegex(same, u"\\d", u"x"), 0u);
    EXPECT_EQ(same, u"unchanged");

    // Only the range is rewritten; the text around it stays.
    std::u16string ranged = u"aaaa";
    // The range {1, 2} covers the middle two units, so only they are replaced and the count is 2.
    EXPECT_EQ(RegexAdditions::replaceOccurrencesOfRegex(ranged, u"a", u"b", 0, {1, 2}), 2u);
    EXPECT_EQ(ranged, u"abba");

    // A text changed in place is searched afresh, not through stale state.
    std::u16string changing = u"x1";
    // The same string object is searched twice with a unit changed between; the second call must
    // see the 7.
    EXPECT_EQ(RegexAdditions::stringByMatching(changing, u"\\d"), u"1");
    changing[1] = u'7';
    EXPECT_EQ(RegexAdditions::stringByMatching(changing, u"\\d"), u"7");

    std::u16string bad = u"abc";
    // A pattern that fails to compile yields kReplaceFailed instead of a count, and the text is
    // not touched.
    EXPECT_EQ(RegexAdditions::replaceOccurrencesOfRegex(bad, u"(", u"x"), RegexAdditions::kReplaceFailed);
    EXPECT_EQ(bad, u"abc");
}

// Each case must throw RegexException with the given name and a reason that contains the given
// text and starts with the selector prefix.
TEST(RegexAdditions, ArgumentFaultsThrowWithTheirTexts) {
    struct Case {
        std::function<void()> call;
        std::string name;
        std::string reason;
    };
    const std::u16string four = u"abcd";
    const Case cases[] = {
        {[&] {
             // Location 1 plus length 5 ends at 6, past the four units of the text.
             RegexAdditions::rangeOfRegex(four, u"a", 0, {1, 5});
         },
         RegexException::kRange, "Range or index out of bounds."},
        // "To the end" is the whole length, so from any other location it is too long.
        {[&] {
             // kToEnd is read as length 4 here, so from location 1 the range ends at 5.
             RegexAdditions::rangeOfRegex(four, u"a", 0, {1, TextRange::kToEnd});
         },
         RegexException::kRange, "Range or index out of bounds."},
        {[&] {
             // Enumeration checks its range the same way: from location 2, length 4 ends at 6.
             RegexAdditions::enumerateStringsMatchedByRegex(four, u"a", [](auto, auto, auto&, bool&) {}, 0,
                                                            {2, TextRange::kToEnd});
         },
         RegexException::kRange, "Range or index out of bounds."},
        {[&] { RegexAdditions::rangeOfRegex(four, u"(a)", 0, TextRange::whole(), 2); },
         RegexException::kInvalidArgument, "The capture argument is not valid."},
        {[&] { RegexAdditions::componentsMatchedByRegex(four, u"a", 0, TextRange::whole(), -1); },
         RegexException::kInvalidArgument, "The capture argument is not valid."},
        {[&] {
             // Capture 3 exceeds the single group; the reason names the capture number, its place
             // in the key list and the key.
             RegexAdditions::dictionaryByMatchingRegex(four, u"(a)", {{u"k", 3}});
         },
         RegexException::kInvalidArgument, "The capture argument 3 (capture 1 of 1) for key 'k' is not valid."},
        {[&] {
             // The first-key form fails the same way, and its reason names the first-key selector
             // with its argument labels.
             RegexAdditions::dictionaryByMatchingRegexWithFirstKey(four, u"(a)", 0, TextRange::whole(), nullptr, u"k",
                                                                   2, {});
         },
         RegexException::kInvalidArgument,
         "-[RegexAdditions dictionaryByMatchingRegex:options:range:error:withFirstKey:arguments:]: The capture "
         "argument 2 (capture 1 of 1) for key 'k' is not valid."},
        {[&] {
             // This combination of enumeration option bits is refused before any search.
             RegexAdditions::enumerateStringsMatchedByRegex(
                 four, u"a", [](auto, auto, auto&, bool&) {}, 0, TextRange::whole(), nullptr, 0x200 | 0x800);
         },
         RegexException::kInvalidArgument, "The RXSRegexEnumerationOptions argument is not valid."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.reason;
        } catch (const RegexException& e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_NE(e.reason().find(c.reason), std::string::npos) << e.reason();
            // rfind from position 0 tests for a prefix: the reason must begin with the selector
            // prefix.
            EXPECT_EQ(e.reason().rfind("*** -[RegexAdditions ", 0), 0u) << e.reason();
        }
    }
    // The reason names the whole method once, and its text after it.
    try {
        RegexAdditions::rangeOfRegex(four, u"a", 0, {1, 5});
        ADD_FAILURE() << "no exception";
    } catch (const RegexException& e) {
        // The whole reason is compared here: prefix, full selector with its argument labels, a
        // colon, then the fault text.
        EXPECT_EQ(e.reason(), "*** -[RegexAdditions rangeOfRegex:options:inRange:capture:error:]: Range or index out "
                              "of bounds.");
    }
    try {
        const std::u16string key = u"k";
        // A key array with a null capture array is refused with its own message before any
        // matching.
        RegexAdditions::dictionaryByMatchingRegexWithKeys(four, u"a", 0, TextRange::whole(), nullptr, &key, nullptr, 1);
        ADD_FAILURE() << "no exception";
    } catch (const RegexException& e) {
        EXPECT_EQ(e.reason(), "*** -[RegexAdditions dictionaryByMatchingRegex:options:range:error:withKeys:forCaptures:"
                              "count:]: The captures argument is NULL.");
    }
    // The lock is free again after every fault.
    EXPECT_TRUE(RegexAdditions::isMatchedByRegex(four, u"c"));
}

TEST(RegexAdditions, IcuFailureReportsTheSubjectAndTheReplacement) {
    // A match of "xz", then ICU runs out of backtracking stack on the rest.
    const std::u16string subject = u"xz" + std::u16string(3000000, u'x');
    // The subject is three million and two units long; each failure is caught as RegexException
    // named kICURegex.
    const std::u16string pattern = u"(?:x|y)*z";
    using Keys = std::vector<std::string>;
    struct Case {
        std::function<void()> call;
        Keys keys;
        std::optional<std::string> replacedCount;
    };
    std::u16string inPlace = subject;
    // userInfo is compared as an ordered list, so for both replacement calls these keys must
    // appear in exactly this order.
    const Keys replacing = {"RXSICURegexRegex",
                            "RXSICURegexRegexOptions",
                            "RXSICURegexErrorCode",
                            "RXSICURegexErrorName",
                            "RXSICURegexSubjectString",
                            "RXSICURegexSubjectRange",
                            "RXSICURegexReplacementString",
                            "RXSICURegexReplacedString",
                            "RXSICURegexReplacedCount",
                            "NSLocalizedFailureReason"};
    const Case cases[] = {
        {[&] { RegexAdditions::stringByReplacingOccurrencesOfRegex(subject, pattern, u"<$0>"); }, replacing, "1"},
        {[&] { RegexAdditions::replaceOccurrencesOfRegex(inPlace, pattern, u"<$0>"); }, replacing, "1"},
        {[&] { RegexAdditions::componentsMatchedByRegex(subject, pattern); },
         {"RXSICURegexRegex", "RXSICURegexRegexOptions", "RXSICURegexErrorCode", "RXSICURegexErrorName",
          "RXSICURegexSubjectString", "RXSICURegexSubjectRange", "NSLocalizedFailureReason"},
         std::nullopt},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (const RegexException& e) {
            EXPECT_EQ(e.name(), RegexException::kICURegex);
            Keys keys;
            // Keys are gathered in userInfo order, so both order and repeats count in the
            // comparison.
            for (const auto& [k, v] : e.userInfo())
                keys.push_back(k);
            EXPECT_EQ(keys, c.keys);
            // Finds the first entry with the key; a missing key gives nullopt so the comparisons
            // below fail instead of throwing.
            const auto value = [&](const std::string& key) -> std::optional<std::string> {
                for (const auto& [k, v] : e.userInfo())
                    if (k == key)
                        return v;
                return std::nullopt;
            };
            // The whole subject is reported, so the length of its text equals the subject's.
            EXPECT_EQ(value("RXSICURegexSubjectString").value_or("").size(), subject.size());
            // The range is written as {location, length}, here {0, 3000002}.
            EXPECT_EQ(value("RXSICURegexSubjectRange"), "{0, " + std::to_string(subject.size()) + "}");
            if (c.replacedCount) {
                EXPECT_EQ(value("RXSICURegexReplacementString"), "<$0>");
                // Only the first match xz had been replaced when ICU failed, so the partial result
                // is <xz> and the count is 1.
                EXPECT_EQ(value("RXSICURegexReplacedString"), "<xz>") << "what was built before the failure";
                EXPECT_EQ(value("RXSICURegexReplacedCount"), c.replacedCount);
            }
        }
    }
    // The in-place replacement was one of the failing cases above.
    EXPECT_EQ(inPlace, subject) << "a failed replacement leaves the text as it was";
}

// Of these four statuses, RegexError::unexpected yields an error only for the two warning codes;
// success and the stack-overflow error yield nothing.
TEST(RegexAdditions, AWarningWithNoResultIsAnUnexpectedError) {
    struct Case {
        int32_t status;
        bool reported;
    };
    for (const Case c : {Case{U_STRING_NOT_TERMINATED_WARNING, true}, Case{U_USING_DEFAULT_WARNING, true},
                         Case{U_ZERO_ERROR, false}, Case{U_REGEX_STACK_OVERFLOW, false}}) {
        const auto e = RegexError::unexpected(c.status, {});
        ASSERT_EQ(e.has_value(), c.reported) << c.status;
        if (e) {
            // The returned error carries the ICU status as its code along with a fixed
            // description.
            EXPECT_EQ(e->code(), c.status);
            EXPECT_EQ(e->localizedDescription(), "The ICU library returned an unexpected error.");
        }
    }
}

// Passing an error pointer makes a compile failure fill it in instead of throwing, and the call
// itself returns nullopt.
TEST(RegexAdditions, BadPatternGivesErrorObjectNotException) {
    RegexError error;
    EXPECT_EQ(RegexAdditions::stringByMatching(u"abc", u"(ab", 0, TextRange::whole(), 0, &error), std::nullopt);
    EXPECT_EQ(error.domain(), "RXSICURegexErrorDomain");
    EXPECT_GT(error.code(), 0);
    EXPECT_EQ(error.localizedDescription(), "There was an error compiling the regular expression.");
    // The user info keeps the pattern text exactly as given.
    EXPECT_EQ(error.value("RXSICURegexRegex"), "(ab");
    EXPECT_TRUE(error.value("RXSICURegexErrorName"));
    EXPECT_TRUE(error.value("NSLocalizedFailureReason"));

    // Without an error pointer, compile failures give -1, false, notFound or nullopt depending on
    // the operation.
    EXPECT_EQ(RegexAdditions::captureCountForRegex(u"(a)(b)"), 2);
    EXPECT_EQ(RegexAdditions::captureCountForRegex(u"(a"), -1);
    EXPECT_FALSE(RegexAdditions::isRegexValid(u"[a"));
    EXPECT_EQ(RegexAdditions::rangeOfRegex(u"abc", u"("), TextRange::notFound());
    EXPECT_FALSE(RegexAdditions::componentsSeparatedByRegex(u"abc", u"("));
}

TEST(RegexAdditions, BlockFormsWalkMatchesAndPieces) {
    std::vector<std::u16string> seen;
    // The callback gets the number of strings, the strings and their ranges; with no groups the
    // count is 1, and setting stop after the second match ends the walk before 333.
    EXPECT_TRUE(RegexAdditions::enumerateStringsMatchedByRegex(
        u"a1b22c333", u"\\d+", [&](size_t count, const Strings* strings, const std::vector<TextRange>&, bool& stop) {
            EXPECT_EQ(count, 1u);
            seen.push_back(strings->at(0));
            stop = seen.size() == 2;
        }));
    EXPECT_EQ(seen, (Strings{u"1", u"22"}));

    seen.clear();
    // Separated enumeration drops the trailing empty pieces just as componentsSeparatedByRegex
    // does, so the callback sees only a and b.
    EXPECT_TRUE(RegexAdditions::enumerateStringsSeparatedByRegex(
        u"a,b,,", u",",
        [&](size_t, const Strings* strings, const std::vector<TextRange>&, bool&) { seen.push_back(strings->at(0)); }));
    EXPECT_EQ(seen, (Strings{u"a", u"b"}));

    // The block may call back into the operations.
    auto replaced = RegexAdditions::stringByReplacingOccurrencesOfRegex(
        u"x12y3", u"\\d+",
        RegexAdditions::ReplaceBlock([](size_t, const Strings* s, const std::vector<TextRange>&, bool&) {
            // The nested stringByMatching keeps only the first digit of each match: 12 becomes [1]
            // and 3 becomes [3].
            return std::optional<std::u16string>(u"[" + *RegexAdditions::stringByMatching(s->at(0), u"^\\d") + u"]");
        }));
    EXPECT_EQ(replaced, u"x[1]y[3]");

    std::u16string text = u"aXbX";
    EXPECT_EQ(
        RegexAdditions::replaceOccurrencesOfRegex(
            text, u"X", RegexAdditions::ReplaceBlock([](size_t, const Strings*, const std::vector<TextRange>&, bool&) {
                // An empty optional from the block replaces the match with nothing; both X are
                // removed and both are counted.
                return std::optional<std::u16string>();
            })),
        2u);
    EXPECT_EQ(text, u"ab");
}

// Four threads search texts of different lengths, 3 to 6 units, so a range taken from another
// thread's text would have the wrong length and be counted as wrong.
TEST(RegexAdditions, CallsFromManyThreadsAgree) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            // Each text is 第, then t+1 copies of 一, then 章, all single UTF-16 units, so the whole
            // match is {0, t+3}.
            const std::u16string text = u"第" + std::u16string(static_cast<size_t>(t + 1), u'一') + u"章";
            for (int i = 0; i < 300; ++i) {
                const TextRange r = RegexAdditions::rangeOfRegex(text, u"第[一]+章");
                if (r != TextRange{0, text.size()})
                    ++wrong;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
// Every non-block operation runs through one dispatcher; codes it does not
// know and missing arguments are refused before anything is searched.
TEST(RegexAdditions, DispatcherRefusesUnknownCodesAndMissingArguments) {
    const std::u16string text = u"abcd";
    const TextRange whole = TextRange::whole();
    const std::u16string_view tmpl = u"x";
    struct Case {
        std::function<void()> call;
        const char* name;
        std::string reason;
    };
    const Case cases[] = {
        {[&] {
             // Code 9 matches no operation; this reason carries no selector prefix, unlike the
             // argument faults below.
             rxs_performRegexOp("op", 9, u"a", 0, 0, text, &whole, nullptr, nullptr, nullptr, nullptr, 0, nullptr,
                                nullptr);
         },
         RegexException::kInternalInconsistency, "Unknown regexOp code."},
        {[&] {
             // A known code with a null range pointer is an internal inconsistency, reported under
             // the operation name passed as the first argument.
             rxs_performRegexOp("op", RXSRegexOpRange, u"a", 0, 0, text, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                nullptr, nullptr);
         },
         RegexException::kInternalInconsistency, "*** -[RegexAdditions op]: The match range argument is NULL."},
        {[&] {
             // The replace code needs a replacement string, and a null one is an invalid argument.
             rxs_performRegexOp("op", RXSRegexOpReplace, u"a", 0, 0, text, &whole, nullptr, nullptr, nullptr, nullptr,
                                0, nullptr, nullptr);
         },
         RegexException::kInvalidArgument, "*** -[RegexAdditions op]: The replacement string argument is NULL."},
        {[&] {
             // The template is passed in the replacement slot and the keys pointer is left null,
             // so the keys check is what fails.
             rxs_performRegexOp("op", RXSRegexOpDictionaries, u"a", 0, 0, text, &whole, &tmpl, nullptr, nullptr,
                                nullptr, 0, nullptr, nullptr);
         },
         RegexException::kInvalidArgument, "*** -[RegexAdditions op]: The keys argument is NULL."},
        {[&] {
             RegexAdditions::MatchBlock block = [](auto, auto, auto&, bool&) {};
             // The block enumeration dispatcher refuses RXSRegexOpStrings as an unknown code.
             rxs_performEnumerationUsingBlock("op", RXSRegexOpStrings, u"a", 0, text, whole, nullptr, 0, &block,
                                              nullptr);
         },
         RegexException::kInternalInconsistency, "Unknown blockEnumerationOp code."},
    };
    for (const auto& c : cases) {
        try {
            c.call();
            ADD_FAILURE() << "no exception for " << c.reason;
        } catch (const RegexException& e) {
            EXPECT_EQ(e.name(), c.name);
            EXPECT_EQ(e.reason(), c.reason);
        }
    }

    // Internal faults reach the assertion handler with where they were found.
    static std::string seen;
    // The handler has no captures, so it records into a static string; it throws so that control
    // returns to the test.
    auto previous = setRegexAssertionHandler(
        [](const std::string& function, const std::string& file, int line, const std::string& description) {
            // Only whether the line number is positive is recorded, not its value.
            seen = description + "|" + function + "|" + file + "|" + (line > 0 ? "line" : "no line");
            throw std::runtime_error("handled");
        });
    // Code 0 is refused too, and the handler's exception, not RegexException, leaves
    // rxs_performRegexOp.
    EXPECT_THROW(
        rxs_performRegexOp("op", 0, u"a", 0, 0, text, &whole, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
        std::runtime_error);
    // The earlier handler is put back so that later calls use it again.
    setRegexAssertionHandler(previous);
    // The file is reported by its bare name and the function by its plain name.
    EXPECT_EQ(seen, "Unknown regexOp code.|rxs_performRegexOp|RegexAdditions.cpp|line");
    // The lock is free again.
    EXPECT_TRUE(RegexAdditions::isMatchedByRegex(text, u"d"));
}

// Far more matches than the first room for ranges: every one is kept, in order.
TEST(RegexAdditions, CollectingGrowsPastTheFirstRoomForRanges) {
    // Builds 5000 entries k0; through k9; repeating, three units each.
    std::u16string text;
    for (int i = 0; i < 5000; ++i)
        text += u"k" + std::u16string(1, static_cast<char16_t>(u'0' + i % 10)) + u";";
    auto pairs = RegexAdditions::arrayOfCaptureComponentsMatchedByRegex(text, u"(k)(\\d);");
    ASSERT_TRUE(pairs);
    ASSERT_EQ(pairs->size(), 5000u);
    // Entry 4999 carries digit 4999 % 10 = 9.
    EXPECT_EQ((*pairs)[4999], (Strings{u"k9;", u"k", u"9"}));
    auto pieces = RegexAdditions::componentsSeparatedByRegex(text, u";");
    ASSERT_TRUE(pieces);
    ASSERT_EQ(pieces->size(), 5000u);
    // The final semicolon leaves an empty last piece that is dropped, so 5000 pieces remain, the
    // last being k9.
    EXPECT_EQ(pieces->back(), u"k9");
}

} // namespace pw
