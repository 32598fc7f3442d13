#pragma once
// Fetches site book covers from the image host, fits them to the shelf's tile
// on phones and saves them, then tells the shelves. A cover asked for while
// another is being fetched supersedes it: of several asked for in a row only
// the last arrives.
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

    // A new download supersedes the one in flight.
    void downloadBookCoverWithRZBookId(int64_t rzBookId);
    // Fits and saves, then tells the shelves even when the file could not be
    // written; false (and nothing posted) when the bytes are not an image or
    // the id is not above 0.
    static bool saveBookCover(const std::string& bytes, int64_t rzBookId);
    // The most a site book's cover is kept at, in pixels: the shelf's tile at
    // the screen's scale.
    static gfx::KeptBox keptBox();

    void requestFinished(RQHTTPRequest& request) override;
    void requestFailed(RQHTTPRequest& request) override;

protected:
    BookCoverDownloader() = default;
};

} // namespace pw
