#include "site/BookCoverDownloader.h"

#include "foundation/config/DeviceKind.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/FileManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/device/Device.h"
#include "platform/gfx/BitmapContext.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OutsidePictures.h"
#include "site/PictureFetch.h"
#include "site/SiteAnswer.h"


namespace pw {

namespace {

// A cover kept at the size it came (a tablet's, or one that fits a phone's
// tile in a side) is encoded again from its checked pixels, near what came.
constexpr double kKeptSiteCoverQuality = 0.9;

} // namespace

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
    // Decoded by a confined worker, never here: what the shelf keeps is its
    // checked pixels, as a JPEG of the app's own making, which the shelf
    // decodes as it draws.
    auto image =
        gfx::outsidePicture(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
    if (!image)
        return false;
    gfx::Image kept = *image;
    double quality = kKeptSiteCoverQuality;
    if (currentDeviceKind() == DeviceKind::Phone) {
        const auto screen = device::Device::current().screen();
        const bool retina = screen.width * screen.scale == 640 && screen.height * screen.scale == 960;
        const double tw = retina ? 148 : 74, th = retina ? 184 : 92;
        // Redrawn only when neither side already fits.
        if (image->pixelWidth() != tw && image->pixelHeight() != th) {
            gfx::BitmapContext ctx({tw, th}, 1, true);
            ctx.drawImage(*image, gfx::Rect(0, 0, tw, th));
            kept = ctx.snapshot();
            quality = 0.5;
        }
    }
    gfx::writeOwnPicture(kept, AppPaths::coverFile(rzBookId), gfx::OwnFormat::Jpeg, quality);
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
