#pragma once

// A book's own table of contents: the EPUB 3 navigation document's toc, or
// the EPUB 2 NCX's navMap, as entries in document order.

#include <string>
#include <string_view>
#include <vector>

namespace pw::epub {

struct ListedEntry {
    std::string title;
    std::string entry;    // the zip entry it points into
    std::string fragment; // the anchor inside it, empty for its start
    int parent = -1;      // index of the entry it stands under, -1 at the top
};

// Entries whose target lies outside the book are left out (their children
// are kept); a group heading without a link points where its first child does.
// The first limits::kMaxContentsRows entries are kept; `cut`, when given, says
// whether there were more.
std::vector<ListedEntry> navigationEntries(std::string_view bytes, const std::string& navEntry, bool* cut = nullptr);
std::vector<ListedEntry> ncxEntries(std::string_view bytes, const std::string& ncxEntry, bool* cut = nullptr);

} // namespace pw::epub
