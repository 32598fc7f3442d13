#include "site/BookCoverDownloader.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/config/KeptPictures.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/FileManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OutsidePictures.h"
#include "site/SiteAnswer.h"

#include <span>

namespace pw {

gfx::KeptBox BookCoverDownloader::keptBox() {
    // The shelf's tile is the largest place a site book's cover is shown (the
    // list's rows, the update reminders and the purchase screen show it at
    // 74 x 92 points, as a phone's tile does).
    return keptBoxFor(currentDeviceKind() == DeviceKind::Tablet ? gfx::Size{120, 150} : gfx::Size{74, 92});
}

void BookCoverDownloader::downloadBookCoverWithRZBookId(int64_t rzBookId) {
    auto request = newRequest(SiteAnswer::url(SiteHosts::Service::Image, "/books/" + std::to_string(rzBookId) + "/" +
                                                                             std::to_string(rzBookId) + ".jpg"),
                              30, false);
    // Like the chapter list's, the cover's request keeps the engine's accurate progress.
    request->setShowAccurateProgress(true);
    request->setLrzBookId(rzBookId);
    request->startAsynchronous();
}

bool BookCoverDownloader::saveBookCover(const std::string& bytes, int64_t rzBookId) {
    if (rzBookId <= 0)
        return false;
    // Decoded by a confined worker, never here, at the size of what it holds
    // and no larger than the shelf's tile: what the shelf keeps is its
    // checked pixels, as a JPEG of the app's own making, which the shelf
    // decodes as it draws.
    const auto picture = gfx::outsidePictureWithin(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), keptBox());
    if (!picture)
        return false;
    const KeptCover kept = keptCover(*picture);
    gfx::writeOwnPicture(kept.image, AppPaths::coverFile(rzBookId), gfx::OwnFormat::Jpeg, kept.jpegQuality);
    core::Value::Map note;
    note.append("rzbid", rzBookId);
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BookCoverReload",
                                                   core::Value(std::move(note)));
    return true;
}

void BookCoverDownloader::requestFinished(RQHTTPRequest& r) {
    auto* request = asSiteRequest(r);
    if (!request)
        return;
    if (auto bytes = r.responseData())
        saveBookCover(*bytes, request->lrzBookId());
}

void BookCoverDownloader::requestFailed(RQHTTPRequest&) {}

} // namespace pw
