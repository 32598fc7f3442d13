/*
 * Reads the site's answers and builds its addresses. Answer bytes become text by the engine's
 * decoding or GB18030. Raw control characters are escaped so the text parses as JSON. Loose
 * numeric fields become 64-bit integers, and query values and tokens are encoded for URLs.
 */
#include "site/SiteAnswer.h"

#include "foundation/codec/Base64Codec.h"
#include "foundation/codec/JSONCodec.h"
#include "foundation/util/Utils.h"
#include "network/RQHTTPRequest.h"
#include "platform/core/Text.h"
#include "reading/regex/RegexAdditions.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace pw {

std::optional<std::string> SiteAnswer::text(const RQHTTPRequest& request) {
    // The engine's own decoding wins. Raw bytes are decoded only when it produced no text.
    if (auto s = request.responseString())
        return s;
    auto bytes = request.responseData();
    if (!bytes)
        return std::nullopt;
    return core::text::decodeToUtf8(*bytes, "GB18030");
}

int64_t SiteAnswer::intValue(const core::Value& value) {
    if (auto i = value.asInt())
        return *i;
    if (auto d = value.asDouble()) {
        // A NaN is the only double unequal to itself, so NaN reads as 0.
        if (*d != *d)
            return 0;
        // The bounds sit just inside the 64-bit range, so every value cast below them fits. For
        // example, 1e19 gives INT64_MAX and -3.7 is cut to -3.
        if (*d >= 9.2e18)
            return INT64_MAX;
        if (*d <= -9.2e18)
            return INT64_MIN;
        return static_cast<int64_t>(*d);
    }
    if (auto b = value.asBool())
        return *b ? 1 : 0;
    const std::string* text = value.stringPtr();
    if (!text)
        return 0;
    size_t at = 0;
    while (at < text->size() && (std::isspace(static_cast<unsigned char>((*text)[at]))))
        ++at;
    bool negative = false;
    if (at < text->size() && ((*text)[at] == '-' || (*text)[at] == '+'))
        negative = (*text)[at++] == '-';
    // Saturates past the 64-bit range instead of wrapping.
    uint64_t magnitude = 0;
    // Parsing stops at the first non-digit. For example, " -12ab" gives 12 negated, -12, and "abc"
    // gives 0. The magnitude is capped at 2^63, one past INT64_MAX. Once it passes 2^63/10, a
    // further digit would overflow, so it jumps straight to the cap.
    for (; at < text->size() && (*text)[at] >= '0' && (*text)[at] <= '9'; ++at)
        magnitude = magnitude > (uint64_t(INT64_MAX) + 1) / 10 ? uint64_t(INT64_MAX) + 1
                                                               : std::min<uint64_t>(magnitude * 10 + ((*text)[at] - '0'),
                                                                                    uint64_t(INT64_MAX) + 1);
    if (negative)
        return magnitude > uint64_t(INT64_MAX) ? INT64_MIN : -static_cast<int64_t>(magnitude);
    return magnitude > uint64_t(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(magnitude);
}

namespace {

// Every control character becomes the six characters \uFFFD (an escaped
// backslash in the template). Between values the blanks a JSON text may hold
// there (tab, line feed, carriage return) are kept: an answer laid out over
// lines, or ending in a line break, still parses.
constexpr std::u16string_view kAnswerControlCharacters = u"[\\u0000-\\u001f]";
constexpr std::u16string_view kAnswerControlsOutsideStrings = u"[\\u0000-\\u0008\\u000b\\u000c\\u000e-\\u001f]";
constexpr std::u16string_view kAnswerReplacementEscape = u"\\\\uFFFD";

void appendAnswerCleaned(std::u16string& out, std::u16string_view piece, std::u16string_view pattern) {
    if (piece.empty())
        return;
    // When the regex replacement yields nothing, the piece is kept as it was.
    auto cleaned = RegexAdditions::stringByReplacingOccurrencesOfRegex(piece, pattern, kAnswerReplacementEscape);
    out += cleaned ? *cleaned : std::u16string(piece);
}

} // namespace

std::string SiteAnswer::cleanControlCharacters(std::string_view json) {
    // The text is scanned as UTF-16 so the regex patterns match code units. Invalid sequences are
    // converted leniently rather than rejected.
    const std::u16string text = core::text::toUtf16Lenient(json);
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const size_t quote = text.find(u'"', i);
        // The text alternates between runs outside strings and string bodies. For example,
        // {"a":"x<LF>y"}<LF> keeps the final line feed but escapes the one inside "x<LF>y".
        const size_t outsideEnd = quote == std::u16string::npos ? text.size() : quote;
        appendAnswerCleaned(out, std::u16string_view(text).substr(i, outsideEnd - i), kAnswerControlsOutsideStrings);
        if (quote == std::u16string::npos)
            break;
        // A string runs to the next quote that no backslash escapes.
        size_t j = quote + 1;
        // A backslash skips the character after it, so an escaped quote does not close the string.
        // The step of 2 may pass the end, which the clamp below absorbs.
        while (j < text.size() && text[j] != u'"')
            j += text[j] == u'\\' ? 2 : 1;
        const size_t close = std::min(j, text.size());
        out += u'"';
        appendAnswerCleaned(out, std::u16string_view(text).substr(quote + 1, close - quote - 1),
                            kAnswerControlCharacters);
        // A string left unclosed at the end of the answer gets no closing quote. Then i passes the
        // end and the loop stops.
        if (close < text.size())
            out += u'"';
        i = close + 1;
    }
    return core::text::toUtf8Lenient(out);
}

std::optional<core::Value> SiteAnswer::parseCleaned(std::string_view json) {
    return mutableObjectFromJSONStringWithParseOptions(cleanControlCharacters(json), ParseLenientUnicode);
}

std::optional<core::Value> SiteAnswer::cleanedJSON(const RQHTTPRequest& request) {
    auto t = text(request);
    return t ? parseCleaned(*t) : std::nullopt;
}

std::string SiteAnswer::queryValue(std::string_view value) {
    return encodingStringParameter(value);
}

std::string SiteAnswer::token(std::string_view text) {
    const std::string encoded = Base64Codec::stringByWebSafeEncodingBytes(text.data(), text.size(), true).value_or("");
    std::string out;
    for (char c : encoded) {
        // Only "-" is rewritten; "_" and "=" pass through as the encoder wrote them.
        if (c == '-')
            out += "%2b";
        else
            out += c;
    }
    return out;
}

std::string SiteAnswer::url(SiteHosts::Service host, std::string_view pathAndQuery) {
    // The path is appended as given, so it must carry its own leading separator and query.
    return SiteHosts::baseUrl(host) + std::string(pathAndQuery);
}

} // namespace pw
