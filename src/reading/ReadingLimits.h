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

// One picture is refused before anything of it is read past its size (its
// alt text shows) when what its file states passes these.
// Its file's bytes: inflated whole to decode it, so a picture of a pixel
// padded with megabytes of nothing is refused unread. A photograph for a
// tablet's page weighs a few MB, a 768 x 16,000 strip as PNG less than ten.
constexpr uint64_t kMaxPictureBytes = 16ull << 20;
// The pixels a bitmap states: decoded at that size before it is scaled to
// what the page shows, four bytes each. 16 M (64 MB) holds a 768 x 16,000
// strip and a 4,000 x 4,000 photograph; a GIF stating 65535 x 65535 is
// refused. A drawing (SVG) is drawn at the size shown, whatever it states.
constexpr uint64_t kMaxPicturePixels = 16ull << 20;
// A picture much taller than wide stands in the text as this many parts at
// most, however tall it states it is: its bands then grow instead.
constexpr int kMaxPictureParts = 1024;

// One page laid out (the shown one, or a neighbour preloaded) spends on its
// pictures at most: bytes of their files read, pixels decoded, pictures
// decoded. Each picture is charged once a page, in the page's order, whether
// its pixels are kept from before or not, so a page always shows the same
// pictures; a picture past what is left shows its alt text in its room.
// Twice the largest picture, so a page of two large ones shows both.
constexpr uint64_t kPageBytesRead = 2 * kMaxPictureBytes;
constexpr uint64_t kPagePixelsDecoded = 2 * kMaxPicturePixels;
// More pictures than a tablet's page has lines at the smallest font.
constexpr int kPagePicturesDecoded = 48;

// Decodes under way in the whole process (the shown page's, and the
// preloads' of every open book) hold at most this much at once, their files'
// bytes and their pixels counted: a decode past what is left waits for the
// others. One largest picture fits (16 MB read, 64 MB decoded, its scaled
// copy), so the heap stays well under 200 MB whatever a book holds.
constexpr uint64_t kDecodingBytes = 96ull << 20;

// A text's pages keep their pictures' pixels, scaled as shown, for this many
// text areas' worth: the page shown and its two neighbours.
constexpr double kPagesOfPictures = 3;
// A book keeps its last decodes (at the size shown) so a picture named on
// many pages or in many chapters (an ornament, a crafted book's thousands)
// is read and decoded once for a size, not once per page: this many, within
// these bytes (a tablet's page of pixels).
constexpr size_t kBookDecodesKept = 8;
constexpr uint64_t kBookDecodesBytes = 8ull << 20;
// What a chapter may inflate to learn the sizes of pictures no chapter read
// before it named: a picture whose size lies past that (a JPEG's frame
// header after megabytes of metadata, the thousandth picture of a chapter
// naming thousands) is refused, its alt text shown.
constexpr uint64_t kPictureSizingBytes = 8ull << 20;

// ---- TXT and UMD books ----

} // namespace pw::limits
