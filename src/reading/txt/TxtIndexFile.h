#pragma once

// A TXT book's chapter index as it lies beside the book: an XML property list
// of an array of entries, each an array of the title, the chunk's byte offset
// and the title's index in the chunk's text.
//
// The file is a cache anyone could have put there, so it is read only as far
// as the scan could have written it: no larger than the listed chapters make,
// no more entries than are listed, titles no longer than the scan takes, and
// places inside the book. Anything else is no index (the caller removes it
// and the scan makes it again). It is read by a reader of exactly this shape
// rather than by a general property-list parser, whose trees cost many times
// the file's size and whose binary form can make one object of many.

#include "reading/txt/TxtChapterEntry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw {

class TxtIndexFile {
public:
    // The entries of the index at `path`; nullopt when there is none or it is
    // not one the scan could have written for a book of `bookLength` bytes
    // (a negative length leaves the places unchecked against the book).
    static std::optional<std::vector<TxtChapterEntry>> read(const std::string& path, int64_t bookLength = -1);
    // The same, from the file's bytes.
    static std::optional<std::vector<TxtChapterEntry>> parse(std::string_view bytes, int64_t bookLength = -1);
    // Writes at most the listed number of entries, atomically.
    static bool write(const std::string& path, const std::vector<TxtChapterEntry>& chapters);
};

} // namespace pw
