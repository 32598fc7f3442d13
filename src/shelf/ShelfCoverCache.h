#pragma once

#include "platform/gfx/Image.h"
#include "platform/ui/ImageView.h"

#include <optional>
#include <string>

namespace pw {

// The covers the shelf shows, read and decoded off the main thread and kept
// decoded for the rows that scroll back into view (gfx::OwnPictureLoads). A
// cover file written anew (a later download) is read again. A cover of
// another making is made again by a worker and shown once made.
class ShelfCoverCache {
public:
    // Shows the cover at `path` in the view: at once when it is kept
    // decoded, else `placeholder` until it has been read.
    static void show(ui::ImageView& view, const std::string& path, gfx::Image placeholder);
    // How a cover's file is read, off the main thread: a file of the app's
    // own making (of a user's book: its own mark, or one of the older one)
    // is decoded; one of another making is left for a worker to make again,
    // and nothing is shown meanwhile.
    static std::optional<gfx::Image> readCover(const std::string& path);
    // The cover kept decoded for the file as it stands; a null image when
    // none is (nothing is read).
    static gfx::Image coverAt(const std::string& path);
    static void clear();
};

} // namespace pw
