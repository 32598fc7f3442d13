#pragma once

// How a TXT book's encoding is told, once, when it is opened.

#include "reading/txt/TxtFile.h"

#include <cstdint>

namespace pw::core {
class FileHandle;
}

namespace pw::txtguess {

struct Guess {
    TxtFile::Encoding encoding = TxtFile::Encoding::Utf8;
    // The sample it was told from reads in it, but for a few damaged spots.
    bool canDecode = false;
};

// The encoding of a book of `totalLength` bytes, told where its text begins:
// its first bytes that are not NUL (a hole of a sparse file is passed over
// unread, and real NUL bytes are read up to limits::kTxtEncodingProbeBytes).
// A byte-order mark at the file's start says UTF-16 and its order; zero bytes
// among the text say UTF-16 too, their places the order; otherwise UTF-8 when
// the text's first bytes outside ASCII read as UTF-8, else GB18030. The guess
// is checked on a sample, up to the first line end 2048 bytes on, which may
// hold a few damaged spots as any chunk may.
Guess guess(core::FileHandle& file, int64_t totalLength);

} // namespace pw::txtguess
