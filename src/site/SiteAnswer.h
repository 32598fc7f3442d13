#pragma once
// Reading the site's answers and writing its URLs, shared by every client of
// the site (the site clients here, the store, the account and purchase screens).
#include "foundation/hosts/SiteHosts.h"
#include "platform/core/Value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

class RQHTTPRequest;

class SiteAnswer {
public:
    // The answer as text: the engine's decoding (the answer's charset, else
    // the request's default), else the bytes as GB18030.
    static std::optional<std::string> text(const RQHTTPRequest& request);

    // The site writes raw control characters into its answers. Every U+0000
    // to U+001F becomes the six characters \uFFFD, which the JSON reader takes
    // as the escape of the replacement character; only the tab, line feed and
    // carriage return between values are left, so a pretty-printed answer
    // still parses.
    static std::string cleanControlCharacters(std::string_view json);
    // Cleaned, then parsed leniently into mutable containers.
    static std::optional<core::Value> parseCleaned(std::string_view json);
    static std::optional<core::Value> cleanedJSON(const RQHTTPRequest& request);

    // A field read as a number the way the site's own clients read one: a
    // number as it is (a fraction cut towards zero), a text by its leading
    // integer after blanks ("12ab" 12, "abc" 0), a boolean as 0 or 1, anything
    // else (missing, null, a list) 0.
    static int64_t intValue(const core::Value& value);

    // A query value, percent-encoded.
    static std::string queryValue(std::string_view value);
    // The site's token: the UTF-8 text in URL-safe Base64 with "=" padding,
    // every "-" then written "%2b" (the site reads it back as "+").
    static std::string token(std::string_view text);
    // The base address of a host followed by a path (and query).
    static std::string url(SiteHosts::Service host, std::string_view pathAndQuery);
};

} // namespace pw
