#pragma once
// Fetches site book covers from the image host, keeps them at the largest
// place the device shows a shelf's cover, off the main thread, then tells the
// shelves. A
// cover asked for while another is being fetched supersedes it: of several
// asked for in a row only the last arrives.
#include "platform/gfx/OutsidePictures.h"
#include "site/SiteAPIBase.h"

#include <cstdint>
#include <deque>
#include <string>

namespace pw {

class BookCoverDownloader : public SiteAPIBase {
public:
    static std::shared_ptr<BookCoverDownloader> create() {
        return std::shared_ptr<BookCoverDownloader>(new BookCoverDownloader());
    }

    // A new download supersedes the one in flight; a cover refused earlier
    // for its size or its time (PictureFetch) is not asked for again.
    void downloadBookCoverWithRZBookId(int64_t rzBookId);
    // The book's cover on the site's image host.
    static std::string coverAddress(int64_t rzBookId);
    // Fits and saves, then tells the shelves (on the main thread) even when
    // the file could not be written; false (and nothing posted) when the
    // bytes are not an image or the id is not above 0. It waits for the
    // bytes' decode in a confined worker: never called on the main thread
    // but by tests of its steps.
    static bool saveBookCover(const std::string& bytes, int64_t rzBookId);
    // saveBookCover on the queue of downloaded pictures
    // (core::OperationQueue::outsidePictures()): what a finished download
    // does, so the window never waits for a cover's decode.
    static void saveBookCoverInBackground(std::string bytes, int64_t rzBookId);
    // The most a site book's cover is kept at, in pixels: the largest place
    // the device shows a shelf's cover, at the screen's scale.
    static gfx::KeptBox keptBox();

    void requestFinished(RQHTTPRequest& request) override;
    void requestFailed(RQHTTPRequest& request) override;

protected:
    BookCoverDownloader() = default;
};

} // namespace pw
