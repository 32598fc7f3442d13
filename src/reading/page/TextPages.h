#pragma once

// A text's pages as turning through it from its first page lays them out:
// where each one begins. A chapter entered going back shows these pages, the
// last first, rather than pages laid out back from its end, which fall
// elsewhere (the first page then shows again lines of the page after it).
// Found off the main thread (a chapter of a million characters takes
// seconds), in the layout of the page manager that made the paging: pages
// found in another layout (a font or canvas changed since) are not used.

#include "reading/page/TextMarks.h"

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace pw {

struct TextPages {
    // Each page's first index: 0 first, rising, every one within the text.
    std::vector<int64_t> starts;
    // The layout they were laid out in (PageManager::layout()).
    uint64_t layout = 0;
};

struct TextPaging {
    uint64_t layout = 0;
    // The pages of a text with its marks; none once `stopped` says so, or
    // past the bound of pages a text is paged for.
    std::function<std::vector<int64_t>(std::u16string_view text, const TextMarks& marks,
                                       const std::function<bool()>& stopped)>
        pages;
    explicit operator bool() const { return static_cast<bool>(pages); }
};

} // namespace pw
