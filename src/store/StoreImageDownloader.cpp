#include "store/StoreImageDownloader.h"

#include "foundation/config/KeptPictures.h"
#include "foundation/paths/AppPaths.h"
#include "platform/core/Digest.h"
#include "platform/core/FileManager.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/OutsidePictures.h"
#include "store/StoreImageFetch.h"
#include "store/StoreImageNote.h"

#include <algorithm>
#include <cctype>
#include <span>

namespace pw {
namespace {

// A picture kept is a file of the app's own making, which the screens decode
// as they draw; a file of any other making is fetched and made again.
bool isKeptPictureFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && gfx::isOwnPicture(path);
}

} // namespace

std::string StoreImageDownloader::cacheName(std::string_view address) {
    std::string_view path = address;
    if (const size_t cut = path.find_first_of("?#"); cut != std::string_view::npos)
        path = path.substr(0, cut);
    if (const size_t scheme = path.find("://"); scheme != std::string_view::npos) {
        path = path.substr(scheme + 3);
        const size_t slash = path.find('/');
        path = slash == std::string_view::npos ? std::string_view() : path.substr(slash);
    }
    std::string last(path.substr(path.find_last_of('/') == std::string_view::npos ? 0 : path.find_last_of('/') + 1));
    const bool plain = !last.empty() && last != "." && last != ".." && last.size() <= 128 &&
                       std::all_of(last.begin(), last.end(),
                                   [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_' || c == '-'; });
    const std::string digest = core::Digest::sha1Hex(address).substr(0, 16);
    return plain ? digest + "-" + last : digest;
}

std::filesystem::path StoreImageDownloader::cachePath(std::string_view address) {
    return AppPaths::storeCache() / cacheName(address);
}

StoreImageDownloader::StoreImageDownloader(std::string address, int tag, int tag2,
                                           std::optional<ui::IndexPath> indexPath)
    : m_requestUrl(std::move(address)), m_imageName(cacheName(m_requestUrl)), m_tag(tag), m_tag2(tag2),
      m_indexPath(indexPath) {}

void StoreImageDownloader::beginDownloading(const std::string& address, int tag, int tag2,
                                            std::optional<ui::IndexPath> indexPath) {
    const auto path = cachePath(address);
    if (isKeptPictureFile(path)) {
        core::NotificationCenter::defaultCenter().post(
            kNotification, StoreImageNote::make(true, tag, tag2, std::nullopt, path.string(), indexPath));
        return;
    }
    core::OperationQueue::shared().addOperation(std::make_shared<StoreImageDownloader>(address, tag, tag2, indexPath));
}

void StoreImageDownloader::main() {
    if (isKeptPictureFile(AppPaths::storeCache() / m_imageName)) {
        postNotificationSuccess(true);
        return;
    }
    postNotificationSuccess(saveBookCover(fetchStoreImage(m_requestUrl)));
}

bool StoreImageDownloader::saveBookCover(const std::string& bytes) {
    const auto path = AppPaths::storeCache() / m_imageName;
    if (isKeptPictureFile(path))
        return true;
    // The downloaded bytes are decoded by a confined worker, never here, at
    // the size of what they hold and no larger than the largest place it is
    // shown; what is kept is its checked pixels, as a PNG of the app's own
    // making (a picture's transparency kept).
    gfx::Refusal refused = gfx::Refusal::None;
    const auto picture = gfx::outsidePictureWithin(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
        keptBoxOf(KeptKind::StorePicture), false, &refused);
    if (!picture) {
        // Bytes the decoder refused are refused again: not asked for again.
        if (refused != gfx::Refusal::None)
            PictureFetch::noteUndecodable(m_requestUrl);
        return false;
    }
    // A write that fails is a failure, so the asker keeps its placeholder and
    // asks again later.
    return gfx::writeOwnPicture(picture->image, path, gfx::OwnFormat::Png, core::Durability::ContentsOnly) &&
           isKeptPictureFile(path);
}

void StoreImageDownloader::postNotificationSuccess(bool success) {
    // The worker waits until the main thread has posted, so the operation outlives the call.
    core::RunLoop::runOnMain([this, success] { doPostNotificationSuccess(success); }, true);
}

void StoreImageDownloader::doPostNotificationSuccess(bool success) {
    auto note = StoreImageNote::make(success, m_tag, m_tag2, std::nullopt,
                                     (AppPaths::storeCache() / m_imageName).string(), m_indexPath);
    core::NotificationCenter::defaultCenter().post(kNotification, std::move(note));
}

} // namespace pw
