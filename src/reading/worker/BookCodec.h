#pragma once

// What a reading worker hands the reader of a book, written by the worker and
// read back by the reader, which keeps nothing of it until all of it has
// passed the checks a book's reading is held to: counts within the limits of
// reading/ReadingLimits.h, a chapter within its budget, every mark inside
// its text and in order, every picture standing on its characters.

#include "reading/epub/EpubBook.h"
#include "reading/worker/WorkerProtocol.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::worker {

// The book as it opened; its contents are asked for apart (NameItems).
struct OpenedBook {
    std::string title, author;
    std::vector<int64_t> weights; // each spine item's
    // The chapters its spine names (EpubBook::statedChapters), no fewer
    // than the weights.
    uint64_t stated = 0;
};

std::string encodeOpened(const EpubBook& book);
std::optional<OpenedBook> decodeOpened(std::string_view bytes, std::string* why);
// The same, as an answer's body comes (all of it read, or the answer refused).
std::optional<OpenedBook> decodeOpened(PayloadReader& in, std::string* why);

// Contents, and whether they were cut at a bound (EpubBook::contentsCut).
std::string encodeContents(const std::vector<EpubBook::ContentsEntry>& entries, bool cut = false);
std::optional<std::vector<EpubBook::ContentsEntry>> decodeContents(std::string_view bytes, size_t spineCount,
                                                                   std::string* why, bool* cut = nullptr);
std::optional<std::vector<EpubBook::ContentsEntry>> decodeContents(PayloadReader& in, size_t spineCount,
                                                                   std::string* why, bool* cut = nullptr);

// A chapter. Its pictures come without loaders: the reader gives each one
// that asks a worker for the entry its file id names (fileId - 1), a drawing
// of a page of its own drawn whole.
std::string encodeChapter(const EpubChapter& chapter);
// The same, written on into `out` (an answer's body on its way to the socket).
void encodeChapter(const EpubChapter& chapter, PayloadWriter& out);
std::optional<EpubChapter> decodeChapter(std::string_view bytes, std::string* why);
std::optional<EpubChapter> decodeChapter(PayloadReader& in, std::string* why);

// A name (a title, an author, a contents row's, an anchor's) cut to `most`
// bytes on a character's boundary.
std::string cutName(std::string_view name, size_t most);

} // namespace pw::worker
