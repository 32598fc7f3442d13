#pragma once

#include "reading/txt/TxtFile.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// How a chunk's text stands in the file's bytes: the width of its text in the
// book's encoding, and which character stands at a given byte.
namespace pw::txtbytes {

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

} // namespace pw::txtbytes
