#pragma once

// The covers the local shelf keeps for the user's own books. A book's cover
// picture is read by a reading worker (a crafted picture costs the worker,
// never the shelf) and kept as a small JPEG made here from the worker's
// pixels, at the size the device's shelf shows it: the shelf then decodes
// only files of its own making, on the main thread, as it draws. A file of
// another making in the covers' folders (kept before covers were made this
// way) is not decoded there: it is made again by a worker, off the main
// thread.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace pw {

class EpubBook;

class LocalCovers {
public:
    // The size a cover is kept at, from its picture's own: no side past the
    // largest place the device shows it at, at the screen's scale (the
    // tablet's tile, 120 x 150 points; 74 x 92 on a phone), nor past the
    // picture's own (KeptPictures.h).
    static gfx::Size keptSize(gfx::Size natural);

    // Makes the cover of an EPUB book, or of a picture's bytes (a UMD book's
    // cover), and writes it at `path`. False when there is no picture that
    // can be shown (nothing is written).
    static bool makeFromBook(const EpubBook& book, const std::filesystem::path& path);
    static bool makeFromBytes(std::span<const uint8_t> bytes, const std::filesystem::path& path);
    // Makes the cover at `path` again from what it holds (a file of another
    // making), in place; false (and the file removed) when it is no picture
    // that can be shown; false and the file kept when no worker was started
    // to read it (their starts held back after failed ones), which
    // `keptForLater` then says.
    static bool remake(const std::filesystem::path& path, bool* keptForLater = nullptr);

    // Whether the file is a cover this class made.
    static bool isOurs(const std::filesystem::path& path);
    // Whether the path lies in the local covers' folders.
    static bool isLocalCover(const std::filesystem::path& path);

private:
    static bool write(const gfx::Image& pixels, const std::filesystem::path& path);
};

} // namespace pw
