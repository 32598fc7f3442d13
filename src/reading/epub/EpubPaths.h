#pragma once

// Names inside the book. A book names its parts by URLs relative to the
// document that names them (percent-encoded, perhaps with a fragment); the
// zip names them by paths from its root. Nothing outside the book is ever
// named: an absolute path, a URL with a scheme or a "../" above the root
// resolves to nothing.

#include <optional>
#include <string>
#include <string_view>

namespace pw::epub {

std::string percentDecoded(std::string_view text);

struct ResolvedHref {
    std::string entry;    // the zip entry (the base itself for "#id")
    std::string fragment; // decoded, empty when there is none
};

// href as written in the document whose entry is base.
std::optional<ResolvedHref> resolveHref(std::string_view base, std::string_view href);

// The file name without folders and extension ("OEBPS/a b.xhtml" -> "a b").
std::string stemOf(std::string_view entry);

} // namespace pw::epub
