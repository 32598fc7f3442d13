/*
 * Turns hrefs written inside a book into zip entry paths. resolveHref trims the href, refuses one
 * with a scheme, and splits off a decoded fragment and any query. It then percent-decodes the path
 * and joins it onto the base entry's folder, folding "." and ".." segments. A path that is
 * absolute, holds a NUL, climbs above the root or names a folder resolves to nothing. stemOf is a
 * separate helper on entry names.
 */
#include "reading/epub/EpubPaths.h"

#include <vector>

namespace pw::epub {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool hasScheme(std::string_view href) {
    // scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ) ":"
    for (size_t i = 0; i < href.size(); ++i) {
        const char c = href[i];
        // A colon after at least one valid scheme character ends a scheme: "C:x" counts, while
        // "a/b:c" does not, because '/' stops the scan first.
        if (c == ':')
            return i > 0;
        const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!alpha && (i == 0 || !((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')))
            return false;
    }
    return false;
}

std::string_view trimmed(std::string_view s) {
    const char* space = " \t\r\n\f";
    const size_t first = s.find_first_not_of(space);
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(space) - first + 1);
}

} // namespace

std::string percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a '%' followed by two hex digits is decoded, so "%20" gives 2*16+0 = 32, a space.
        // "%zz" and a trailing "%4" are kept literally.
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::optional<ResolvedHref> resolveHref(std::string_view base, std::string_view href) {
    href = trimmed(href);
    if (hasScheme(href))
        return std::nullopt;
    ResolvedHref out;
    const size_t hash = href.find('#');
    if (hash != std::string_view::npos) {
        out.fragment = percentDecoded(href.substr(hash + 1));
        href = href.substr(0, hash);
    }
    const size_t query = href.find('?');
    if (query != std::string_view::npos)
        href = href.substr(0, query);
    if (href.empty()) {
        // "#id" alone resolves to the base itself with its fragment; an empty href, or one holding
        // only a query, names nothing.
        if (base.empty() || hash == std::string_view::npos)
            return std::nullopt;
        out.entry = std::string(base);
        return out;
    }
    if (href.front() == '/' || href.front() == '\\')
        return std::nullopt;
    const std::string path = percentDecoded(href);
    // The leading slash is checked again after decoding, because "%2Fetc" only becomes "/etc"
    // here.
    if (path.find('\0') != std::string::npos || path.front() == '/')
        return std::nullopt;

    std::vector<std::string_view> parts;
    const size_t slash = base.rfind('/');
    // The base's folder: "OEBPS/text/c1.xhtml" gives "OEBPS/text", and a base at the root gives an
    // empty folder.
    const std::string_view folder = slash == std::string_view::npos ? std::string_view() : base.substr(0, slash);
    auto push = [&parts](std::string_view from) {
        size_t start = 0;
        // Empty and "." segments are dropped, and ".." pops one, failing when nothing is left to
        // pop. Running while start <= size also visits the last segment after a final slash.
        while (start <= from.size()) {
            size_t end = from.find('/', start);
            if (end == std::string_view::npos)
                end = from.size();
            const std::string_view part = from.substr(start, end - start);
            if (part == "..") {
                if (parts.empty())
                    return false;
                parts.pop_back();
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            start = end + 1;
        }
        return true;
    };
    // With base "OEBPS/text/c1.xhtml" and href "../img/a%20b.png", the parts go [OEBPS, text],
    // then [OEBPS], then [OEBPS, img, a b.png], so the entry is "OEBPS/img/a b.png". "../../../x"
    // fails on its third "..".
    if (!folder.empty() && !push(folder))
        return std::nullopt;
    // A path to a folder names no entry.
    if (!push(path) || parts.empty() || path.back() == '/')
        return std::nullopt;
    const size_t lastSlash = path.rfind('/');
    const std::string_view last = std::string_view(path).substr(lastSlash == std::string::npos ? 0 : lastSlash + 1);
    // A path ending in "." or "..", such as "img/..", still names a folder.
    if (last == "." || last == "..")
        return std::nullopt;
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out.entry += '/';
        out.entry += parts[i];
    }
    return out;
}

std::string stemOf(std::string_view entry) {
    const size_t slash = entry.rfind('/');
    std::string_view name = slash == std::string_view::npos ? entry : entry.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // dot > 0 keeps a name like ".cover" whole.
    if (dot != std::string_view::npos && dot > 0)
        name = name.substr(0, dot);
    return std::string(name);
}

} // namespace pw::epub
