#include "reading/local/LocalCovers.h"

#include "foundation/config/KeptPictures.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/FileManager.h"
#include "platform/gfx/OutsidePictures.h"
#include "reading/epub/EpubBook.h"
#include "reading/worker/WorkerPictures.h"

#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/mman.h>
#include <unistd.h>

namespace pw {

gfx::Size LocalCovers::keptSize(gfx::Size natural) {
    // The largest place the device shows a shelf's cover, at the screen's
    // scale: a side past it is made the place's, none larger than it came.
    const gfx::KeptBox box = keptBoxOf(KeptKind::ShelfCover);
    return {std::min(natural.width, double(box.width)), std::min(natural.height, double(box.height))};
}

bool LocalCovers::write(const gfx::Image& pixels, const std::filesystem::path& path) {
    return gfx::writeOwnPicture(pixels, path, gfx::OwnFormat::Jpeg, 0.5);
}

bool LocalCovers::makeFromBook(const EpubBook& book, const std::filesystem::path& path) {
    const auto natural = book.coverSize();
    if (!natural)
        return false;
    const auto pixels = book.cover(keptSize(*natural));
    return pixels && write(*pixels, path);
}

bool LocalCovers::makeFromBytes(std::span<const uint8_t> bytes, const std::filesystem::path& path) {
    if (bytes.empty())
        return false;
    // The bytes reach the worker in a memfd of their own.
    const int fd = memfd_create("pagewell-cover", MFD_CLOEXEC);
    if (fd < 0)
        return false;
    auto file = worker::WorkerFile::adopt(fd, "cover");
    size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    const auto size = worker::readPictureFile(file, {0, 0}).size;
    if (!size)
        return false;
    const auto pixels = worker::readPictureFile(file, keptSize(*size)).image;
    return pixels && write(*pixels, path);
}

bool LocalCovers::remake(const std::filesystem::path& path, bool* keptForLater) {
    if (keptForLater)
        *keptForLater = false;
    auto file = worker::WorkerFile::open(path.string());
    std::optional<gfx::Image> pixels;
    bool heldBack = false;
    if (file) {
        const auto sized = worker::readPictureFile(file, {0, 0});
        heldBack = sized.heldBack;
        if (sized.size) {
            const auto made = worker::readPictureFile(file, keptSize(*sized.size));
            pixels = made.image;
            heldBack = made.heldBack;
        }
    }
    if (pixels && write(*pixels, path))
        return true;
    // No worker was started for it (the workers' starts held back): the
    // picture said nothing, and is kept for a later try.
    if (heldBack) {
        if (keptForLater)
            *keptForLater = true;
        return false;
    }
    std::error_code ec;
    std::filesystem::remove(path, ec);
    return false;
}

bool LocalCovers::isOurs(const std::filesystem::path& path) {
    // Covers kept under the shelf's earlier mark (a fixed comment anyone
    // could write) are made again, as any file of another making is.
    return gfx::isOwnPicture(path);
}

bool LocalCovers::isLocalCover(const std::filesystem::path& path) {
    const auto within = [&](const std::filesystem::path& folder) {
        const auto p = path.lexically_normal().string();
        const auto f = folder.lexically_normal().string();
        return p.size() > f.size() && p.compare(0, f.size(), f) == 0 && p[f.size()] == '/';
    };
    return within(AppPaths::epubCoverFolder()) || within(AppPaths::umdCoverFolder());
}

} // namespace pw
