#pragma once

// Internal to pw_gfx: which typographic quotes and apostrophes (U+2018,
// U+2019, U+201C, U+201D) of a text stand within text of a narrow script
// (Latin, Greek, Cyrillic, ...). A Chinese face draws them an em wide, as
// Chinese sets them; among narrow letters that em reads as a gap ("I’ m").
// They are told by their neighbours: the nearest letter before and after,
// within the paragraph, past spaces (the ideographic ones of a paragraph's
// indent too), digits, punctuation and other quotes.
// A quote takes the narrow width when a neighbour is such a letter and none
// is Chinese, Japanese or Korean (ideographs, kana, hangul, full-width forms
// and punctuation); a quote with no letter on either side keeps its em.

#include <cstddef>
#include <string_view>
#include <vector>

namespace pw::gfx::detail {

struct ByteSpan {
    size_t from = 0; // first byte
    size_t to = 0;   // one past the last
    friend bool operator==(const ByteSpan&, const ByteSpan&) = default;
};

// The byte spans of valid UTF-8 `text` whose quotes stand within narrow
// letters, in order.
std::vector<ByteSpan> latinQuotes(std::string_view text);

} // namespace pw::gfx::detail
