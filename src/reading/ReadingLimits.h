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

// The most one entry is inflated to when read whole: a chapter or a picture
// of any real book is far below it, and a read never holds more.
inline constexpr uint64_t kMaxZipEntryBytes = 64ull << 20;
// Entries a book's zip may list: the largest real books (a comic of tens of
// thousands of pages) hold under 100,000; each costs its index a few dozen bytes.
inline constexpr uint64_t kMaxZipEntries = 1ull << 18;
// The central directory's bytes, read whole at open: 2^18 entries of names
// over 100 bytes long; a larger one is no book's.
inline constexpr uint64_t kMaxZipDirectoryBytes = 32ull << 20;
// Distinct central directories walked while choosing among end records:
// every record naming a place on a directory already walked is checked
// against that walk, so a comment of false records costs a few walks at most.
inline constexpr size_t kMaxZipDirectoryWalks = 4;
// Deflate makes at most 258 bytes of two bits (a one-bit length and a one-bit
// distance code): an entry stating more than this many times its compressed
// bytes states a lie.
inline constexpr uint64_t kMaxDeflateRatio = 1032;
// What one read from the book's file takes at a time while an entry inflates:
// large enough that a chapter costs one or two reads, small enough that many
// streams open at once cost little.
inline constexpr size_t kZipReadPiece = 64 * 1024;

// ---- Markup (XHTML, the package, the contents) ----

// ---- One chapter: what its text and marks may become ----

// ---- Pictures: a page's budget and the decoders' ----

// What one chapter may inflate to learn the sizes of the pictures it names
// that no chapter read before it named: a picture whose size lies past that
// (a JPEG's frame header after megabytes of metadata, the thousandth picture
// of a chapter naming thousands) is still laid out, at the size its page
// decodes.
inline constexpr uint64_t kPictureSizingBytes = 8ull << 20;
// The first piece of a picture read for its size: a PNG's and a GIF's size
// lie in it, and most JPEGs' and SVGs'; the rest comes only as far as the
// size lies.
inline constexpr size_t kPictureFirstPiece = 4 * 1024;
// An SVG page in the spine is read for the one bitmap it may only wrap (a
// cover page) when it is no larger than this: such a wrapper is a few hundred
// bytes, and a larger drawing draws itself.
inline constexpr uint64_t kSvgWrapperBytes = 1ull << 20;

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
