#include "site/BookCoverDownloader.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/config/KeptPictures.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/FileManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OutsidePictures.h"
#include "site/PictureFetch.h"
#include "site/SiteAnswer.h"

#include <span>

namespace pw {

gfx::KeptBox BookCoverDownloader::keptBox() {
    // The largest place the device shows a shelf's cover: the tablet's tile,
    // or on a phone its tile, the list's rows, the update reminders and the
    // purchase screen, 74 x 92 points each.
    return keptBoxOf(KeptKind::ShelfCover);
}

std::string BookCoverDownloader::coverAddress(int64_t rzBookId) {
    return SiteAnswer::url(SiteHosts::Service::Image,
                           "/books/" + std::to_string(rzBookId) + "/" + std::to_string(rzBookId) + ".jpg");
}

void BookCoverDownloader::downloadBookCoverWithRZBookId(int64_t rzBookId) {
    const std::string address = coverAddress(rzBookId);
    // A cover refused for its size or its time is not asked for again; the
    // download in flight, if any, goes on.
    if (PictureFetch::wasRefused(address))
        return;
    auto request = newRequest(address, 30, PictureFetch::maxBytes(), false);
    PictureFetch::bound(*request);
    // Like the chapter list's, the cover's request keeps the engine's accurate progress.
    request->setShowAccurateProgress(true);
    request->setLrzBookId(rzBookId);
    request->startAsynchronous();
}

bool BookCoverDownloader::saveBookCover(const std::string& bytes, int64_t rzBookId) {
    if (rzBookId <= 0)
        return false;
    // Decoded by a confined worker, never here, at the size of what it holds
    // and no larger than where the shelf shows it: what the shelf keeps is its
    // checked pixels, as a JPEG of the app's own making, which the shelf
    // decodes as it draws.
    gfx::Refusal refused = gfx::Refusal::None;
    const auto picture = gfx::outsidePictureWithin(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), keptBox(), false,
        &refused);
    if (!picture) {
        // Bytes the decoder refused are refused again: not asked for again,
        // by the shelf or a whole-book download.
        if (refused != gfx::Refusal::None)
            PictureFetch::noteUndecodable(coverAddress(rzBookId));
        return false;
    }
    const KeptCover kept = keptCover(*picture);
    gfx::writeOwnPicture(kept.image, AppPaths::coverFile(rzBookId), gfx::OwnFormat::Jpeg, kept.jpegQuality);
    // The shelves hear of it on the main thread, as of every other change.
    core::RunLoop::runOnMain(
        [rzBookId] {
            core::Value::Map note;
            note.append("rzbid", rzBookId);
            core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BookCoverReload",
                                                           core::Value(std::move(note)));
        },
        false);
    return true;
}

void BookCoverDownloader::saveBookCoverInBackground(std::string bytes, int64_t rzBookId) {
    if (rzBookId <= 0 || bytes.empty())
        return;
    core::OperationQueue::outsidePictures().addOperation(
        [bytes = std::move(bytes), rzBookId] { saveBookCover(bytes, rzBookId); });
}

void BookCoverDownloader::requestFinished(RQHTTPRequest& r) {
    auto* request = asSiteRequest(r);
    if (!request)
        return;
    // The decode waits for a worker, which a crafted cover keeps for
    // seconds: not on the main thread, where this is called.
    if (auto bytes = r.responseData())
        saveBookCoverInBackground(std::move(*bytes), request->lrzBookId());
}

void BookCoverDownloader::requestFailed(RQHTTPRequest& r) {
    PictureFetch::noteRefusal(r);
}

} // namespace pw
