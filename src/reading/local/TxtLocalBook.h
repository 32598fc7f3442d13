#pragma once

// A TXT book as a local book: chunks of the file that end at line ends, read
// anew for every request. Its contents are the chapter index beside the book,
// which the chapter scan writes.

#include "reading/local/LocalBook.h"

namespace pw {

class TxtLocalBook : public LocalBook {
public:
    TxtLocalBook(std::string path, int64_t totalLength) : LocalBook(std::move(path)), m_totalLength(totalLength) {}

    int format() const override { return kTxt; }
    // The chunk that begins after the page's last byte (or ends before its
    // first byte); a chunk that cannot be read is passed over for the next
    // while the book goes on.
    LocalBookRead neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>& seam,
                            const Stop& stopped = {}) override;
    // The chunk that begins at the place's byte.
    LocalBookRead textAt(const LocalBookPlace& place, const Stop& stopped = {}) override;
    // The chunk that ends at byte `offset`.
    LocalBookRead chunkEndingAt(int64_t offset, int64_t position);
    // The chunk that holds the byte, at the first line that starts at or after it.
    LocalBookRead textAtOffset(int64_t offset, const Stop& stopped = {}) override;
    LocalContents contents(int64_t chapterId, int64_t pageStart, const std::function<bool()>& stopped) override;

private:
    LocalBookRead chunk(std::optional<std::u16string> text, int64_t position) const;
    // The first chunk with text from `offset` on (back from it), past chunks
    // that hold nothing but NUL bytes.
    LocalBookRead readOn(bool previous, int64_t offset);
    int64_t m_totalLength = 0;
};

} // namespace pw
