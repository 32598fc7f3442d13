#include "site/PictureFetch.h"

#include "network/RQError.h"
#include "platform/core/Digest.h"
#include "platform/gfx/OutsidePictures.h"

#include <deque>
#include <mutex>
#include <unordered_set>

namespace pw {
namespace {

// The refused addresses, by digest (an address may be of any length), in the
// order they were refused. Asked from the store's queue, the avatar's queue
// and the main thread.
struct RefusedPictures {
    std::mutex mutex;
    std::unordered_set<std::string> digests;
    std::deque<std::string> order;
};

RefusedPictures& refusedPictures() {
    static auto* refused = new RefusedPictures(); // lives to the end of the process
    return *refused;
}

} // namespace

uint64_t PictureFetch::maxBytes() {
    return gfx::outsidePictureLimits().maxSourceBytes;
}

void PictureFetch::bound(RQHTTPRequest& request) {
    request.setMaxResponseBytes(maxBytes());
    request.setTotalTimeOutSeconds(kTotalSeconds);
}

bool PictureFetch::wasRefused(const std::string& address) {
    const std::string digest = core::Digest::sha1Hex(address);
    auto& refused = refusedPictures();
    std::lock_guard lock(refused.mutex);
    return refused.digests.count(digest) != 0;
}

bool PictureFetch::noteRefusal(const RQHTTPRequest& request) {
    const RQErrorPtr error = request.error();
    if (!error || (error->code != RQResponseTooLargeErrorType && error->code != RQRequestTookTooLongErrorType))
        return false;
    noteUndecodable(request.originalURL().empty() ? request.url() : request.originalURL());
    return true;
}

void PictureFetch::noteUndecodable(const std::string& address) {
    std::string digest = core::Digest::sha1Hex(address);
    auto& refused = refusedPictures();
    std::lock_guard lock(refused.mutex);
    if (!refused.digests.insert(digest).second)
        return;
    refused.order.push_back(std::move(digest));
    if (refused.order.size() > kMostKept) {
        refused.digests.erase(refused.order.front());
        refused.order.pop_front();
    }
}

} // namespace pw
