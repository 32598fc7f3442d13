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

} // namespace pw::limits
