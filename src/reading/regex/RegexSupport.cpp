/*
 * Holds the process-wide assertion handler, formats the reasons of raised faults, and raises the
 * faults that were held while the cache lock was taken. Faults are held as exceptions built by
 * rxs_makeAssertDictionary and raised afterwards by rxs_handleDelayedAssert. Those that carry an
 * exception name and a function go to the handler; the rest are raised again with the class and
 * method in their reason. The range helpers resolve, check, cut and replace UTF-16 ranges.
 */
#include "reading/regex/RegexSupport.h"

#include <atomic>

namespace pw {

namespace {

// The location arguments are ignored; only the description reaches the thrown exception.
[[noreturn]] void defaultRegexAssertionHandler(const std::string& function, const std::string& file, int line,
                                               const std::string& description) {
    (void)function;
    (void)file;
    (void)line;
    throw RegexException(RegexException::kInternalInconsistency, description);
}

// Atomic, so the handler can be read and swapped from any thread without a lock.
std::atomic<RegexAssertionHandler> regexAssertionHandler{&defaultRegexAssertionHandler};

std::string assertValue(const RegexException::UserInfo& info, const char* key) {
    for (const auto& [k, v] : info)
        if (k == key)
            return v;
    return {};
}

} // namespace

RegexAssertionHandler currentRegexAssertionHandler() {
    return regexAssertionHandler.load();
}

RegexAssertionHandler setRegexAssertionHandler(RegexAssertionHandler handler) {
    // Returning the previous handler lets a caller put it back later.
    return regexAssertionHandler.exchange(handler ? handler : &defaultRegexAssertionHandler);
}

namespace rxs {

std::string rxs_stringFromClassAndMethod(bool classLevel, const char* className, const char* selector,
                                         const std::string& message) {
    // For example, false, "RegexAdditions", "split:" and "bad" give "*** -[RegexAdditions split:]:
    // bad". Null names become placeholders.
    return std::string("*** ") + (classLevel ? '+' : '-') + "[" + (className ? className : "<NULL>") + " " +
           (selector ? selector : ":NULL:") + "]: " + message;
}

void raiseFor(const char* name, const char* selector, const std::string& message) {
    // The text is always in the "-" form of an operation on a text.
    throw RegexException(name, rxs_stringFromClassAndMethod(false, kClassName, selector, message));
}

RegexException rxs_makeAssertDictionary(const char* function, int line, const std::string& description) {
    // The file is always recorded under the same fixed name, whoever the caller is.
    return RegexException(RegexException::kInternalInconsistency, description,
                          {{"description", description},
                           {"function", function ? function : ""},
                           {"file", "RegexAdditions.cpp"},
                           {"line", std::to_string(line)},
                           {"exceptionName", RegexException::kInternalInconsistency}});
}

void rxs_handleDelayedAssert(const char* selector, const RegexException& held, bool classLevel) {
    const auto& info = held.userInfo();
    // A held exception counts as an assertion only when both values are non-empty. One made with a
    // null function stores "", so it takes the re-raise path below.
    if (!assertValue(info, "exceptionName").empty() && !assertValue(info, "function").empty()) {
        const std::string line = assertValue(info, "line");
        currentRegexAssertionHandler()(assertValue(info, "function"), assertValue(info, "file"),
                                       line.empty() ? 0 : std::stoi(line), assertValue(info, "description"));
        // A handler that returns lets the fault pass as the exception it names.
        throw RegexException(RegexException::kInternalInconsistency, held.reason(), info);
    }
    // Other exceptions keep their name and user information; only the reason gains the "***
    // ±[class method]: " prefix.
    throw RegexException(held.name(), rxs_stringFromClassAndMethod(classLevel, kClassName, selector, held.reason()),
                         held.userInfo());
}

TextRange resolveRange(TextRange range, size_t length) {
    // For example, {5, kToEnd} on a text of length 10 becomes {5, 10}, which rangeFits then
    // rejects.
    if (range.length == TextRange::kToEnd)
        range.length = length;
    return range;
}

bool rangeFits(TextRange range, size_t length) {
    // The subtraction happens only after location <= length holds, so it cannot wrap. For example,
    // {8, 3} on length 10 tests 3 <= 2 and fails.
    return range.location <= length && range.length <= length - range.location;
}

std::u16string textOf(std::u16string_view text, TextRange r) {
    // The found() test comes before substr, so a range that was not found is never used as an
    // index.
    if (!r.found() || r.length == 0)
        return {};
    return std::u16string(text.substr(r.location, r.length));
}

void replaceCharactersInRange(std::u16string& receiver, TextRange range, std::u16string_view string) {
    receiver.replace(range.location, range.length, string);
}

} // namespace rxs

} // namespace pw
