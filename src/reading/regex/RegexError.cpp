/*
 * Builds and reads the error objects of the regular-expression calls. Each error holds an ICU
 * status code and an ordered list of string key/value pairs. rxs_userInfoDictionary gathers those
 * pairs for a failed call, and rxs_makeNSError adds the description and wraps the code. unexpected
 * makes an error only for a negative status. utf8 turns the UTF-16 texts into the UTF-8 values
 * stored in the pairs.
 */
#include "reading/regex/RegexError.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

namespace pw {

RegexError::RegexError(int32_t code, UserInfo userInfo) : m_code(code), m_userInfo(std::move(userInfo)) {}

// The search is linear and the first match wins. A key that appears twice therefore yields its
// earliest entry, so an NSLocalizedDescription already present in the list shadows the one
// rxs_makeNSError appends.
std::optional<std::string> RegexError::value(std::string_view key) const {
    for (const auto& [k, v] : m_userInfo)
        if (k == key)
            return v;
    return std::nullopt;
}

std::string RegexError::localizedDescription() const {
    if (auto d = value("NSLocalizedDescription"))
        return *d;
    if (m_code == 0)
        return "No description of this error is available.";
    // The code is named through ICU, so code 1 gives "ICU regular expression error #1,
    // U_ILLEGAL_ARGUMENT_ERROR.".
    return "ICU regular expression error #" + std::to_string(m_code) + ", " +
           u_errorName(static_cast<UErrorCode>(m_code)) + ".";
}

std::string RegexError::utf8(std::u16string_view text) {
    std::string out;
    if (text.empty())
        return out;
    // A UTF-16 unit takes at most 3 UTF-8 bytes, and a surrogate pair takes 4 bytes for 2 units,
    // so this buffer always suffices.
    out.resize(text.size() * 3);
    int32_t written = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &written,
                       reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), 0xFFFD, nullptr,
                       &status);
    // On failure the result is empty rather than partly converted text.
    if (U_FAILURE(status))
        return {};
    // The buffer shrinks to the bytes actually written. For u"é" (one unit), 3 bytes are reserved,
    // 2 are written, and the size becomes 2.
    out.resize(static_cast<size_t>(written));
    return out;
}

RegexError::UserInfo RegexError::rxs_userInfoDictionary(const std::u16string* pattern, uint32_t options, int32_t code,
                                                        const ParsePosition* position, UserInfo extra,
                                                        const Subject* subject) {
    UserInfo info;
    // The name is computed once because it feeds both an entry and the failure reason.
    const std::string name = u_errorName(static_cast<UErrorCode>(code));
    info.emplace_back("RXSICURegexRegex", pattern ? utf8(*pattern) : std::string("<NULL regex>"));
    info.emplace_back("RXSICURegexRegexOptions", std::to_string(options));
    info.emplace_back("RXSICURegexErrorCode", std::to_string(code));
    info.emplace_back("RXSICURegexErrorName", name);
    if (subject) {
        if (subject->string)
            info.emplace_back("RXSICURegexSubjectString", utf8(*subject->string));
        if (subject->range)
            info.emplace_back("RXSICURegexSubjectRange", "{" + std::to_string(subject->range->first) + ", " +
                                                             std::to_string(subject->range->second) + "}");
        if (subject->replacement)
            info.emplace_back("RXSICURegexReplacementString", utf8(*subject->replacement));
        if (subject->replaced)
            info.emplace_back("RXSICURegexReplacedString", utf8(*subject->replaced));
        if (subject->replacedCount)
            info.emplace_back("RXSICURegexReplacedCount", std::to_string(*subject->replacedCount));
        if (subject->enumerationOptions)
            info.emplace_back("RXSICURegexEnumerationOptions", std::to_string(*subject->enumerationOptions));
    }
    // A line of -1 means there is no parse position, so the shorter reason is used.
    if (position && position->line != -1) {
        const std::string pre = utf8(position->preContext);
        const std::string post = utf8(position->postContext);
        info.emplace_back("RXSICURegexLine", std::to_string(position->line));
        info.emplace_back("RXSICURegexOffset", std::to_string(position->offset));
        info.emplace_back("RXSICURegexPreContext", pre);
        info.emplace_back("RXSICURegexPostContext", post);
        info.emplace_back("NSLocalizedFailureReason",
                          "The error " + name + " occurred at line " + std::to_string(position->line) + ", column " +
                              std::to_string(position->offset) + ": " + pre + "<<HERE>>" + post);
    } else {
        info.emplace_back("NSLocalizedFailureReason", "The error " + name + " occurred.");
    }
    // The entries built above are never dropped. Extra entries follow in their own order, and any
    // that would come after the 62nd entry are left out.
    for (auto& e : extra) {
        if (info.size() >= 62)
            break;
        info.push_back(std::move(e));
    }
    return info;
}

std::optional<RegexError> RegexError::unexpected(int32_t status, UserInfo userInfo) {
    // Zero and positive statuses give no error here. Only the negative (warning) codes do.
    if (status >= 0)
        return std::nullopt;
    return rxs_makeNSError(status, "The ICU library returned an unexpected error.", std::move(userInfo));
}

RegexError RegexError::rxs_makeNSError(int32_t code, const std::string& description, UserInfo userInfo) {
    // An empty description adds no entry, so localizedDescription falls back to its text made from
    // the code.
    if (!description.empty())
        userInfo.emplace_back("NSLocalizedDescription", description);
    return RegexError(code, std::move(userInfo));
}

} // namespace pw
