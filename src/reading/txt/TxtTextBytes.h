#pragma once

#include "platform/core/Bytes.h"
#include "reading/txt/TxtFile.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// How a chunk's text stands in the file's bytes: the width of its text in the
// book's encoding, and which character stands at a given byte.
namespace pw::core {
class FileHandle;
}

namespace pw::txtbytes {

// UTF-16 in either byte order: units of two bytes at even offsets.
constexpr bool isUtf16(TxtFile::Encoding encoding) {
    return encoding == TxtFile::Encoding::Utf16Le || encoding == TxtFile::Encoding::Utf16Be;
}

// Up to `length` bytes of the file at `offset`, counted as read
// (reading/LocalBookWork.h); empty on a read error.
core::Bytes readCounted(core::FileHandle& file, int64_t offset, int64_t length);

// The first line end at or after file offset `from` inside `bytes`, whose
// first byte is file offset `base`, as the file offset of its first byte, or
// -1. In UTF-16 a line end is a whole unit U+000A at an even offset.
int64_t lineEndIn(const core::Bytes& bytes, int64_t base, int64_t from, TxtFile::Encoding encoding);

// Bytes U+FFFD takes when the text is written back in the encoding.
int64_t replacementWidth(TxtFile::Encoding encoding);

// Bytes `text` takes in the encoding; nullopt when it cannot be written in it.
std::optional<int64_t> encodedLength(std::u16string_view text, TxtFile::Encoding encoding);

// The index of the character of `chunk` where a jump to file byte `offset`
// lands: the first line that starts at or after the offset, or, when the
// offset lies in the chunk's last line, the first character at or after it
// (the text's length when the offset is past the text). `chunkStart` is the
// file offset of the chunk's first byte and `repairs` its damaged spots, each
// U+FFFD standing for its own bytes. A chunk other than the file's first
// begins with the line end before its first line.
int64_t landingIndex(std::u16string_view chunk, int64_t chunkStart, const std::vector<TxtFile::Repair>& repairs,
                     int64_t offset, TxtFile::Encoding encoding);

// Lines longer than a chunk are read in pieces that end and begin on
// characters.
//
// The length of the longest start of `bytes`, which begin on a character,
// that ends where a character does: where such a piece is cut.
int64_t wholeCharactersLength(std::string_view bytes, TxtFile::Encoding encoding);
// The index of the first character that begins in `bytes`, bytes taken from
// inside a line at no known character that end where a character does (a
// piece read backwards ends where the page after it begins). UTF-8 and UTF-16
// tell a character's start by its own bytes; in GB18030 a byte that stands
// only for itself does, and where none is near, a run of two- and four-byte
// characters is read in step with its end.
int64_t firstCharacterStart(std::string_view bytes, TxtFile::Encoding encoding);
// The index of the first character that begins at or after `at` in `bytes`,
// bytes from inside a line at no known character (a jump's offset with some
// bytes around it, the first at an even offset of the file). In GB18030 the
// nearest byte before `at` that stands only for itself is read on from, or,
// failing one, the first after it; in a run of two- and four-byte characters
// with neither, `at` is taken as a start.
int64_t characterStartFrom(std::string_view bytes, int64_t at, TxtFile::Encoding encoding);

} // namespace pw::txtbytes
