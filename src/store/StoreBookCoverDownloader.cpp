#include "store/StoreBookCoverDownloader.h"

#include "foundation/config/KeptPictures.h"
#include "foundation/hosts/SiteHosts.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/FileManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OutsidePictures.h"
#include "site/SiteAnswer.h"
#include "store/StoreImageFetch.h"
#include "store/StoreImageNote.h"

#include <span>

namespace pw {
namespace {

// A cover kept is a file of the app's own making, which the screens decode as
// they draw; a file of any other making is fetched and made again.
bool isImageFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && gfx::isOwnPicture(path);
}

} // namespace

std::string StoreBookCoverDownloader::coverAddress(int64_t id) {
    const std::string path =
        id < 1 ? std::string("/books/1.jpg") : "/books/" + std::to_string(id) + "/" + std::to_string(id) + ".jpg";
    return SiteAnswer::url(SiteHosts::Service::Image, path);
}

std::filesystem::path StoreBookCoverDownloader::cachePath(int64_t downRZBookId) {
    return AppPaths::storeCache() / (std::to_string(downRZBookId) + ".jpg");
}

StoreBookCoverDownloader::StoreBookCoverDownloader(int64_t downRZBookId, int64_t rzBookId, int tag, int tag2,
                                                   std::optional<ui::IndexPath> indexPath)
    : m_downRZBookId(downRZBookId), m_rzBookId(rzBookId), m_tag(tag), m_tag2(tag2), m_indexPath(indexPath) {}

void StoreBookCoverDownloader::beginBookCoverDownloading(int64_t downRZBookId, int64_t rzBookId, int tag, int tag2,
                                                         std::optional<ui::IndexPath> indexPath) {
    const auto path = cachePath(downRZBookId);
    if (isImageFile(path)) {
        core::NotificationCenter::defaultCenter().post(
            kNotification, StoreImageNote::make(true, tag, tag2, rzBookId, path.string(), indexPath));
        return;
    }
    core::OperationQueue::shared().addOperation(
        std::make_shared<StoreBookCoverDownloader>(downRZBookId, rzBookId, tag, tag2, indexPath));
}

void StoreBookCoverDownloader::main() {
    if (isImageFile(cachePath(m_downRZBookId))) {
        postNotificationSuccess(true);
        return;
    }
    postNotificationSuccess(saveBookCover(fetchStoreImage(coverAddress(m_downRZBookId))));
}

bool StoreBookCoverDownloader::saveBookCover(const std::string& bytes) {
    const auto path = cachePath(m_downRZBookId);
    if (isImageFile(path))
        return true;
    // Decoded by a confined worker, never here, at the size of what it holds
    // and no larger than the largest place it is shown, the details' cover on
    // either device: what is kept is its checked pixels, as a JPEG of the
    // app's own making.
    gfx::Refusal refused = gfx::Refusal::None;
    const auto picture = gfx::outsidePictureWithin(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        keptBoxOf(KeptKind::StoreCover), false, &refused);
    if (!picture) {
        // Bytes the decoder refused are refused again: not asked for again.
        if (refused != gfx::Refusal::None)
            PictureFetch::noteUndecodable(coverAddress(m_downRZBookId));
        return false;
    }
    const KeptCover kept = keptCover(*picture);
    // Success means a cover the lists can show; a failed write is reported so
    // the row keeps its placeholder and asks again later.
    return gfx::writeOwnPicture(kept.image, path, gfx::OwnFormat::Jpeg, kept.jpegQuality, core::Durability::ContentsOnly) &&
           isImageFile(path);
}

void StoreBookCoverDownloader::postNotificationSuccess(bool success) {
    // The worker waits until the main thread has posted, so the operation outlives the call.
    core::RunLoop::runOnMain([this, success] { doPostNotificationSuccess(success); }, true);
}

void StoreBookCoverDownloader::doPostNotificationSuccess(bool success) {
    auto note =
        StoreImageNote::make(success, m_tag, m_tag2, m_rzBookId, cachePath(m_downRZBookId).string(), m_indexPath);
    core::NotificationCenter::defaultCenter().post(kNotification, std::move(note));
}

} // namespace pw
