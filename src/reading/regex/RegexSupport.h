#pragma once

// What the regular-expression operations share among their source files:
// the operation codes, the texts of their faults and the small range helpers.
// Not for use outside this folder.

#include "reading/regex/RegexAdditions.h"
#include "reading/regex/RegexException.h"
#include "reading/regex/TextRange.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

// The code of an operation: the low four bits the kind, two flags above them.
using RXSRegexOp = uint32_t;
enum : RXSRegexOp {
    RXSRegexOpSplit = 1,
    RXSRegexOpReplace = 2,
    RXSRegexOpRange = 3,
    RXSRegexOpStrings = 4,
    RXSRegexOpCapturesAll = 5,
    RXSRegexOpCapturesFirst = 6,
    RXSRegexOpDictionaryFirst = 7,
    RXSRegexOpDictionaries = 8,
    RXSRegexOpKindMask = 0x0F,
    // The replacement is written back into the text.
    RXSRegexOpMutable = 0x10,
    // With kind 5: each match's captures grouped into an array of their own.
    RXSRegexOpArrayOfCaptures = 0x20,
};

// What one operation gives back; the part set depends on the kind. `ok` is
// false when there is no result (the pattern did not compile, ICU failed).
struct RXSRegexOpResult {
    bool ok = false;
    RegexAdditions::Strings strings;
    std::vector<RegexAdditions::Strings> arrays;
    std::vector<RegexAdditions::Dictionary> dictionaries;
    std::u16string text;
};

// The one road of every operation that is not a block form: refuses missing
// arguments, takes the cache lock, points the compiled pattern at the range,
// checks range, capture and keys, runs the kind, releases the lock, raises
// what was held, and for the in-place form writes the result into `receiver`.
// A range kind writes `resultRange`; a replacement writes the count (or
// kReplaceFailed) to `resultCount`.
RXSRegexOpResult rxs_performRegexOp(const char* selector, RXSRegexOp regexOp, std::u16string_view regex,
                                    RXSRegexOptions options, int capture, std::u16string_view text,
                                    const TextRange* range, const std::u16string_view* replacement, RegexError* error,
                                    TextRange* resultRange, uint64_t* resultCount, size_t keyCount,
                                    const std::u16string* keys, const int* captures,
                                    std::u16string* receiver = nullptr);

// Looks the pattern up under the lock, compiling it when needed: true with
// its group count in `captureCountOut`, or false with -1 there.
bool rxs_isRegexValid(const char* selector, bool classLevel, std::u16string_view regex, RXSRegexOptions options,
                      int* captureCountOut, RegexError* error);

// What a block walk gives back: whether it completed, and for a replacement
// the new text and the number of block calls.
struct RXSBlockEnumerationResult {
    bool ok = false;
    std::u16string text;
    uint64_t count = 0;
};

// The one road of the block forms: kind 6 walks the matches (with a match
// block) or replaces them (with a replacement block, 0x10 in place into
// `receiver`), kind 1 walks the pieces between them. The block runs without
// the cache lock.
RXSBlockEnumerationResult rxs_performEnumerationUsingBlock(const char* selector, RXSRegexOp blockEnumerationOp,
                                                           std::u16string_view regex, RXSRegexOptions options,
                                                           std::u16string_view text, TextRange range, RegexError* error,
                                                           RXSRegexEnumerationOptions enumerationOptions,
                                                           const RegexAdditions::MatchBlock* matchBlock,
                                                           const RegexAdditions::ReplaceBlock* replaceBlock,
                                                           std::u16string* receiver = nullptr);

namespace rxs {

inline constexpr const char* kClassName = "RegexAdditions";

// "*** -[RegexAdditions rangeOfRegex:options:inRange:capture:error:]: ...":
// "+" for a class-level operation, "-" for one on a text.
std::string rxs_stringFromClassAndMethod(bool classLevel, const char* className, const char* selector,
                                         const std::string& message);

[[noreturn]] void raiseFor(const char* name, const char* selector, const std::string& message);

// An internal consistency fault: the description, where it was found, and
// the kind of exception it becomes; kept until the lock is released.
RegexException rxs_makeAssertDictionary(const char* function, int line, const std::string& description);

// Raises a fault found while the lock was held, once the lock is gone: an
// assertion goes to the assertion handler; anything else is raised again
// with the class and method named once in its reason.
[[noreturn]] void rxs_handleDelayedAssert(const char* selector, const RegexException& held, bool classLevel = false);

// "To the end" stands for the whole length of the text, so with a location
// other than 0 it fails the range check like any other range too long.
TextRange resolveRange(TextRange range, size_t length);
bool rangeFits(TextRange range, size_t length);
// The characters of a range; "" for an empty range or one not found.
std::u16string textOf(std::u16string_view text, TextRange r);
// The in-place forms' write-back: the receiver's characters in `range` give
// way to `string`. The range was checked against the receiver's text.
void replaceCharactersInRange(std::u16string& receiver, TextRange range, std::u16string_view string);

} // namespace rxs

// The handler an internal consistency fault is passed to once the lock is
// released: (function, file, line, description). By default it throws a
// RegexException named NSInternalInconsistencyException with the description.
using RegexAssertionHandler = void (*)(const std::string& function, const std::string& file, int line,
                                       const std::string& description);
RegexAssertionHandler currentRegexAssertionHandler();
// Null puts the default back; returns the handler it replaced.
RegexAssertionHandler setRegexAssertionHandler(RegexAssertionHandler handler);

} // namespace pw
