#pragma once

// Runs of NUL bytes in a TXT book. They are no text: a sparse file's holes
// (bytes the file system does not keep), a file padded or zeroed by a crash.
// A read passes over them: a hole unread, by asking the file system where
// its data lies, and stored NUL bytes read up to a bound, so that no read of
// a book costs more than its text does, however large or many its runs.
// In UTF-16 a NUL is a whole unit of two zero bytes.

#include <cstdint>
#include <utility>
#include <vector>

namespace pw::core {
class FileHandle;
}

namespace pw::txtnul {

// The first offset at or after `offset` that the file system holds data for
// (`offset` itself where it tells no holes), or -1 where only holes follow.
// Counted as a seek (reading/LocalBookWork.h).
int64_t dataAt(core::FileHandle& file, int64_t offset);
// The first offset at or after `offset` where a hole begins: `total` where
// none does before the end, or the file system tells no holes.
int64_t holeAt(core::FileHandle& file, int64_t offset, int64_t total);

enum class Stop {
    Text,   // text found: `at` is its first (forward) or last (backward) byte
    End,    // nothing but NULs to the end (forward, `at` = total) or the start (backward, `at` = -1)
    Budget, // the stored NULs read reached the bound: `at` is where the read stopped
};

struct Skip {
    int64_t at = 0;
    Stop stop = Stop::Text;
};

// Past the NULs from `from` on: the first byte of text at or after it (of a
// UTF-16 unit that is not NUL, `from` at a unit's start). Holes are passed
// over unread; stored NUL bytes are read up to `budget` bytes.
Skip forward(core::FileHandle& file, int64_t from, int64_t total, bool utf16, int64_t budget);
// Back past the NULs that end at `end`: the last byte of text at or before
// it (of a UTF-16 unit that is not NUL, `end` at a unit's last byte), or
// -1. Holes are passed over unread; stored NULs read up to `budget` bytes.
Skip backward(core::FileHandle& file, int64_t end, bool utf16, int64_t budget);
// Where the run of data that holds `end` begins: the end of the last hole
// before it, not below `floor` (looked for only that far back).
int64_t runStart(core::FileHandle& file, int64_t end, int64_t floor);

// The NUL runs a book is known to hold, found when it is opened: every hole
// (up to limits::kTxtHolesMapped of them; the rest of the file counts as
// text) and the stored NULs at its start and its end. A percent and a jump by
// percent weigh the book's text without them. Stored NULs in the middle of
// the text are not looked for (that would read the whole book); they count.
class NulMap {
public:
    NulMap() = default;
    // `from`: the bytes of a mark at the file's start that NULs follow,
    // which count with them.
    static NulMap of(core::FileHandle& file, int64_t total, bool utf16, int64_t from = 0);

    // The text bytes before file offset `offset` (every byte of the file
    // that is no known NUL run).
    int64_t textBefore(int64_t offset) const;
    // The file offset of text byte `text`: past the runs before it.
    int64_t fileOffsetOf(int64_t text) const;
    // The file offset just past the book's last byte of text.
    int64_t textEnd() const { return m_textEnd; }
    const std::vector<std::pair<int64_t, int64_t>>& runs() const { return m_runs; }

private:
    // [start, end) in file offsets, in order, apart.
    std::vector<std::pair<int64_t, int64_t>> m_runs;
    int64_t m_total = 0;
    int64_t m_textEnd = 0;
};

} // namespace pw::txtnul
