#pragma once

// A book's pictures decoded for the pages that show them, at the sizes shown:
// the one step from a picture's zip entry to its pixels. The worker process
// that reads a book calls it for each picture a page asks of it; the
// in-process book (tests, the worker's own) hands it to its pictures' loaders.

#include "platform/gfx/Image.h"
#include "platform/gfx/Picture.h"
#include "reading/page/TextMarks.h"

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

namespace pw::epub {

class EpubArchive;

// The pixels a page asks of the picture in entry `index`: a drawing drawn at
// the size shown (a page that is the drawing alone holds what it puts past
// its edges, fitted and centred), a bitmap decoded at most at that size and
// only to the band's last row, within what a book's picture may cost
// (limits::bookPictureLimits). Exactly request.width x (toRow - fromRow)
// pixels at scale 1, else nullopt with what refused it in `why` when given.
std::optional<gfx::Image> shownPixels(const EpubArchive& archive, uint64_t index, const PictureRequest& request,
                                      bool drawing, bool wholeDrawing, gfx::Decoded* why = nullptr);

// The pictures decoded for the book's pages. The last few are kept (and
// those that would not decode), so a picture named many times over a few
// pages or chapters (an ornament between sections, a crafted chapter's
// thousands) is read and decoded once for a size, not once for each time it
// stands there.
class PictureDecodes {
public:
    explicit PictureDecodes(std::shared_ptr<const EpubArchive> archive) : m_archive(std::move(archive)) {}

    std::optional<gfx::Image> decode(uint64_t index, const PictureRequest& request, bool drawing, bool wholeDrawing,
                                     gfx::Decoded* why = nullptr);
    // What is kept now (for tests).
    size_t keptBytes() const;

private:
    struct Key {
        uint64_t index = 0;
        bool wholeDrawing = false;
        PictureRequest request;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct Kept {
        Key key;
        std::optional<gfx::Image> image; // none: the file would not decode, for any size
    };
    static uint64_t bytesOf(const std::optional<gfx::Image>& image);

    std::shared_ptr<const EpubArchive> m_archive;
    mutable std::mutex m_mutex;
    std::list<Kept> m_kept; // most recently used first
    uint64_t m_keptBytes = 0;
};

} // namespace pw::epub
