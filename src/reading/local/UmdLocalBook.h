#pragma once

// A UMD book as a local book: its chapters, each under its title and a blank
// line. The file is opened anew for every read, so a book replaced or damaged
// while it is read answers from what is on the disk now.

#include "reading/local/LocalBook.h"

namespace pw {

class UmdLocalBook : public LocalBook {
public:
    explicit UmdLocalBook(std::string path) : LocalBook(std::move(path)) {}

    int format() const override { return kUmd; }
    // A chapter whose text cannot be read is passed over for the one after
    // it (or before it).
    LocalBookRead neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>& seam,
                            const Stop& stopped = {}) override;
    LocalBookRead textAt(const LocalBookPlace& place, const Stop& stopped = {}) override;
    // The chapter that holds the content byte, at the page that shows it.
    LocalBookRead textAtOffset(int64_t offset, const Stop& stopped = {}) override;
    // One row a chapter, in file order; the chapter being read marked.
    LocalContents contents(int64_t chapterId, int64_t pageStart, const std::function<bool()>& stopped) override;
};

} // namespace pw
