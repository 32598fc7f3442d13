#include "account/LoginHelper.h"

#include "foundation/config/KeptPictures.h"
#include "foundation/db/SettingTB.h"
#include "foundation/paths/AppPaths.h"
#include "network/RQHTTPRequest.h"
#include "platform/core/DispatchQueue.h"
#include "platform/core/FileManager.h"
#include "platform/core/Value.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/OwnPictureLoads.h"
#include "site/AnswerBounds.h"
#include "site/PictureFetch.h"
#include "site/SiteAnswer.h"

#include <mutex>
#include <set>
#include <span>

namespace pw {

namespace {

const std::shared_ptr<core::DispatchQueue>& avatarQueue() {
    static const auto queue = core::DispatchQueue::create("pw.account.avatar");
    return queue;
}

// The head picture kept before it was kept as a picture of the app's own
// making: made again from its bytes by a confined worker, on the avatar's
// queue, once a process.
void remakeUserImage(const std::filesystem::path& file) {
    static std::mutex asked;
    static std::set<std::string> paths;
    {
        std::lock_guard lock(asked);
        if (!paths.insert(file.string()).second)
            return;
    }
    avatarQueue()->async([file] { gfx::remakeOwnPicture(file, gfx::OwnFormat::Png, 0.9, LoginHelper::userImageBox()); });
}

} // namespace

gfx::KeptBox LoginHelper::userImageBox() {
    // Shown 50 points square, in the settings and the store's profile alike.
    return keptBoxOf(KeptKind::HeadPicture);
}

namespace {

constexpr double kLoginTimeout = 30;

bool isWebAddress(const std::string& address) {
    return address.starts_with("http://") || address.starts_with("https://");
}

// A request of the head picture's, its answer held to maxAnswerBytes.
std::shared_ptr<RQHTTPRequest> headPictureRequest(const std::string& url, uint64_t maxAnswerBytes) {
    auto request = RQHTTPRequest::requestWithURL(url);
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(kLoginTimeout);
    request->setMaxResponseBytes(maxAnswerBytes);
    // The picture comes in the background once the login is done: nobody
    // waits for it, and the status bar's spinner stays still meanwhile.
    request->setShowsNetworkActivity(false);
    return request;
}

std::optional<std::string> answerOf(RQHTTPRequest& request) {
    request.startSynchronous();
    if (request.error() || request.responseStatusCode() != 200)
        return std::nullopt;
    return request.responseData();
}

std::string trimmed(std::string text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

bool LoginHelper::processLoginReturnData(const RQHTTPRequest& request, const Callback& callback) {
    auto text = SiteAnswer::text(request);
    if (!text)
        return false;
    return processLoginReturnText(*text, callback);
}

bool LoginHelper::processLoginReturnText(const std::string& text, const Callback& callback) {
    if (text.empty())
        return false;
    const std::optional<LoginValidateReply> reply = SiteAnswer::parseCleaned(text);
    if (!reply || !reply->isMap())
        return false;
    // A reply without a token leaves none behind, not an empty one.
    if (auto token = (*reply)["vemoToken"].asString())
        SettingTB::saveSettingWithKey("vemoToken", *token);
    else
        SettingTB::saveSettingWithKey("vemoToken", nullptr);
    auto info = (*reply)["UserInfo"].asString();
    if (!info)
        return false;
    if (callback)
        callback((*reply)["zelToken"], (*reply)["zelResultCode"]);
    std::vector<std::string> fields;
    size_t start = 0;
    for (size_t bar; (bar = info->find('|', start)) != std::string::npos; start = bar + 1)
        fields.push_back(info->substr(start, bar - start));
    fields.push_back(info->substr(start));
    if (fields.size() < 10)
        return true;
    SettingTB::saveSettingWithKey("user_nickName", fields[5]);
    SettingTB::saveSettingWithKey("user_imageCode", fields[8]);
    auto file = userImageFile(fields[8]);
    std::error_code ec;
    if (file && !std::filesystem::exists(*file, ec))
        fetchUserImageInBackground(fields[8]);
    return true;
}

std::optional<std::filesystem::path> LoginHelper::userImageFile(const std::string& imageCode) {
    if (imageCode.empty() || imageCode.find('/') != std::string::npos || imageCode.find("..") != std::string::npos ||
        imageCode.find('\0') != std::string::npos)
        return std::nullopt;
    return AppPaths::mainFolder().parent_path() / (imageCode + ".jpg");
}

bool LoginHelper::getUserImageUrl(const std::string& imageCode) {
    auto file = userImageFile(imageCode);
    if (!file)
        return false;
    auto addressRequest =
        headPictureRequest(SiteAnswer::url(SiteHosts::Service::Interface,
                                           "/api/GetHeadImage.ashx?imageid=" + SiteAnswer::queryValue(imageCode)),
                           AnswerBounds::kShort);
    auto address = answerOf(*addressRequest);
    if (!address)
        return false;
    const std::string url = trimmed(*address);
    // A picture refused for its size or its time, by this or any other of
    // the app's picture downloads, is not asked for again.
    if (!isWebAddress(url) || PictureFetch::wasRefused(url))
        return false;
    auto pictureRequest = headPictureRequest(url, PictureFetch::maxBytes());
    PictureFetch::bound(*pictureRequest);
    auto bytes = answerOf(*pictureRequest);
    PictureFetch::noteRefusal(*pictureRequest);
    if (!bytes)
        return false;
    // Decoded by a confined worker, never here, at the size of what it holds
    // and no larger than where it is shown: what is kept is its checked
    // pixels, as a picture of the app's own making (its transparency kept).
    gfx::Refusal refused = gfx::Refusal::None;
    const auto picture = gfx::outsidePictureWithin(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size()), userImageBox(),
        false, &refused);
    if (!picture) {
        // Bytes the decoder refused are refused again: not asked for again.
        if (refused != gfx::Refusal::None)
            PictureFetch::noteUndecodable(url);
        return false;
    }
    return gfx::writeOwnPicture(picture->image, *file, gfx::OwnFormat::Png);
}

void LoginHelper::fetchUserImageInBackground(const std::string& imageCode) {
    avatarQueue()->async([imageCode] { getUserImageUrl(imageCode); });
}

bool LoginHelper::hasLogin() {
    return SettingTB::readSettingWithKey("user_nickName").has_value();
}

std::optional<std::filesystem::path> LoginHelper::userImagePath() {
    auto code = SettingTB::readSettingWithKey("user_imageCode");
    if (!code)
        return std::nullopt;
    return userImageFile(*code);
}

std::optional<gfx::Image> LoginHelper::readUserImage(const std::string& path) {
    // Only a picture of the app's own making is decoded here; one kept
    // before is made again by a worker, on the avatar's queue.
    if (auto own = gfx::ownPictureFromFile(path))
        return own;
    std::error_code ec;
    if (std::filesystem::exists(path, ec))
        remakeUserImage(path);
    return std::nullopt;
}

core::Cancelable LoginHelper::getUserImage(std::function<void(std::optional<gfx::Image>)> done) {
    const auto file = userImagePath();
    return gfx::OwnPictureLoads::load(file ? file->string() : std::string(), std::move(done), &readUserImage);
}

std::string LoginHelper::getUserNickName() {
    return SettingTB::readSettingWithKey("user_nickName").value_or("");
}

void LoginHelper::processLogout() {
    auto code = SettingTB::readSettingWithKey("user_imageCode");
    SettingTB::deleteSettingWithKey("user_nickName");
    SettingTB::deleteSettingWithKey("user_imageCode");
    if (code) {
        if (auto file = userImageFile(*code)) {
            std::error_code ec;
            std::filesystem::remove(*file, ec);
        }
    }
}

} // namespace pw
