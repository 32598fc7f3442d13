#pragma once

// Pictures of this program's own making (OutsidePictures.h) loaded for the
// screens off the main thread, and kept decoded for a while.
//
// The main thread decodes no picture file: a screen asks for one with
// load(), which reads and decodes it on the process's queue of picture loads
// (core::OperationQueue::pictures()) and hands it back on the main thread,
// where the asker (a weak handle of its own in `done`) shows it; meanwhile it
// shows its placeholder. What was loaded is kept in a small memory cache
// under the file's path and identity (device, inode, size, time written), so
// a row scrolled back into view, or a file asked for by many rows, is shown
// at once (cached(), a look at the file's identity and no read) and decoded
// once; a file written anew is a file of another identity, loaded again.
//
// The views' setters (ui::ImageView::setOwnPicture, ui::Button::
// setBackgroundOwnPicture) are made of these two.

#include "platform/core/Cancelable.h"
#include "platform/gfx/Image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace pw::gfx {

class OwnPictureLoads {
public:
    // What was loaded: nullopt when the file is missing or holds no picture
    // of this program's own making (its placeholder stays).
    using Done = std::function<void(std::optional<Image>)>;
    // How the file is read, off the main thread: ownPictureFromFile unless a
    // caller that knows more of its files gives its own (a shelf's cover kept
    // in an older mark of the program's own).
    using Loader = std::function<std::optional<Image>(const std::string& path)>;

    // The memory the kept pictures' pixels may take together; one picture
    // past a quarter of it is shown but not kept (a picture of 2,048 a side
    // would push out a screen's worth of rows for one look).
    static constexpr uint64_t kKeptBytes = 32ull << 20;

    // The picture kept for the file as it stands now; no read, no decode.
    static std::optional<Image> cached(const std::string& path);

    // Loads the file off the calling thread and runs `done` with what it
    // held on the main thread, unless cancelled before. Several asking for
    // one file while it is being loaded share its one decode. `done` is
    // never run on the calling thread before load() returns.
    static core::Cancelable load(const std::string& path, Done done, Loader loader = {});

    // What is kept now (tests, and the settings' cache clearing).
    static size_t keptCount();
    static uint64_t keptBytes();
    static void clear();
};

} // namespace pw::gfx
