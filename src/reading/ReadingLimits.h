#pragma once

// Every bound a book file is held to, in one place: whatever a book holds
// (crafted, broken or only large), reading it costs what its page shows.
// Each limit says why it stands where it does. The platform's decoders know
// nothing of books: they take their limits as parameters, and the values a
// book's pictures get are the ones here.

#include <cstddef>
#include <cstdint>

namespace pw::limits {

// ---- The zip archive of an EPUB book ----

// ---- Markup (XHTML, the package, the contents) ----

// ---- One chapter: what its text and marks may become ----

// ---- Pictures: a page's budget and the decoders' ----

// ---- TXT and UMD books ----

// The chapters a TXT book's index or a UMD book's chapter list holds: rows of
// 60 points that a tap on the handle turns 200 at a time hold the few
// thousand chapters of the longest serials several times over; a list longer
// still is no way to find a place. A book with more lists its first ones.
inline constexpr size_t kBookChaptersListed = 20000;
// A TXT chapter title, in UTF-16 units from its match to its line end: a
// heading, not a line of the text that happens to begin like one.
inline constexpr size_t kTxtTitleUnits = 29;
// The most one index entry takes in its file: the title with every unit
// written as a character reference, two 64-bit numbers and the markup.
inline constexpr size_t kTxtIndexEntryBytes = kTxtTitleUnits * 8 + 2 * 20 + 128;
// An index file larger than the listed chapters can make was not written by
// the scan: it is not read, but made again.
inline constexpr uint64_t kTxtIndexBytes = kBookChaptersListed * kTxtIndexEntryBytes + 4096;
// The UMD titles read: each listed chapter's title is a length byte and at
// most 255 bytes, so titles past these bytes belong to chapters not listed.
inline constexpr int64_t kUmdTitlesBytes = static_cast<int64_t>(kBookChaptersListed) * 256;
// A UMD cover's bytes: a shelf tile's picture; a cover block stated larger is
// no cover, and the book keeps its text.
inline constexpr int64_t kUmdCoverBytes = int64_t{8} << 20;

} // namespace pw::limits
