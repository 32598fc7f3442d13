#include "site/BookContentDownloader.h"

#include "foundation/db/BookDB.h"
#include "platform/core/Text.h"
#include "platform/device/Device.h"
#include "site/AnswerBounds.h"
#include "site/SiteAnswer.h"

namespace pw {
namespace {

constexpr std::string_view kOpening = "document.write('";
constexpr std::string_view kClosing = "');";

} // namespace

std::string BookContentDownloader::freeChapterPath(int64_t rzBookId, int64_t chapterId) {
    return "/Author" + std::to_string(rzBookId % 8 + 1) + "/" + std::to_string(rzBookId) + "/" +
           std::to_string(chapterId) + ".txt";
}

std::string BookContentDownloader::vipToken(int64_t rzBookId, int64_t chapterId, const std::string& deviceId) {
    return SiteAnswer::token(std::to_string(rzBookId) + "|" + std::to_string(chapterId) + "|" + deviceId);
}

void BookContentDownloader::downloadBookContentByRZBookId(int64_t rzBookId, int64_t chapterId,
                                                          std::weak_ptr<void> target, SiteSelector selector) {
    start(SiteAnswer::url(SiteHosts::Service::File, freeChapterPath(rzBookId, chapterId)), rzBookId, chapterId, false,
          std::move(target), std::move(selector));
}

void BookContentDownloader::downloadBookVipContentByRZBookId(int64_t rzBookId, int64_t chapterId,
                                                             std::weak_ptr<void> target, SiteSelector selector) {
    const std::string k = vipToken(rzBookId, chapterId, device::Device::current().identifierForVendor());
    start(SiteAnswer::url(SiteHosts::Service::Interface, "/api/IGetVipContent.ashx?k=" + k), rzBookId, chapterId, true,
          std::move(target), std::move(selector));
}

void BookContentDownloader::start(const std::string& url, int64_t rzBookId, int64_t chapterId, bool vip,
                                  std::weak_ptr<void> target, SiteSelector selector) {
    auto request = newRequest(url, 30, AnswerBounds::kChapterText);
    request->setShouldContinueWhenAppEntersBackground(true);
    request->setTarget(std::move(target));
    request->setASelector(std::move(selector));
    request->setLrzBookId(rzBookId);
    request->setChapterId(chapterId);
    request->setIsVip(vip);
    request->startAsynchronous();
}

std::optional<std::string> BookContentDownloader::freeChapterText(const std::string& bytes) {
    // The file host serves GB18030 whatever charset its header names.
    auto decoded = core::text::decodeToUtf8(bytes, "GB18030");
    if (!decoded)
        return std::nullopt;
    std::string_view text = *decoded;
    // A text without the wrapper is the file as it stands; the bare opening
    // alone is not taken for a wrapper.
    bool opened = false;
    if (text.size() > kOpening.size() && text.starts_with(kOpening)) {
        text.remove_prefix(kOpening.size());
        opened = true;
    }
    // Once the opening is gone even a lone closing belongs to the wrapper, so
    // document.write(''); is an empty chapter rather than the text "');".
    if (text.ends_with(kClosing) && (opened || text.size() > kClosing.size()))
        text.remove_suffix(kClosing.size());
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        if (text.compare(i, 3, "<p>") == 0) {
            out += '\n';
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

void BookContentDownloader::requestFinished(RQHTTPRequest& r) {
    auto* request = asSiteRequest(r);
    if (!request)
        return;
    // Any status but 200 is the site declining (no such file, not logged in,
    // not bought): its page is no chapter and must not be stored as one.
    if (r.responseStatusCode() != 200) {
        request->answer(core::Value());
        return;
    }
    const std::string bytes = r.responseData().value_or(std::string());
    core::Value::Map result;
    result.append("bid", request->lrzBookId());
    result.append("cid", request->chapterId());
    if (request->isVip()) {
        // The paid chapter's bytes as the site sent them; the reader decodes them.
        result.append("cnt", core::Bytes(bytes.begin(), bytes.end()));
    } else if (auto text = freeChapterText(bytes)) {
        result.append("cnt", std::move(*text));
    } else {
        // Bytes that are not GB18030 give no text: the receiver finds no content.
        request->answer(core::Value(std::move(result)));
        return;
    }
    result.append("vip", request->isVip());
    request->answer(core::Value(std::move(result)));
}

void BookContentDownloader::requestFailed(RQHTTPRequest& r) {
    if (auto* request = asSiteRequest(r))
        request->answer(core::Value());
}

bool BookContentDownloader::storeChapter(const ChapterDownloadResult& result, const core::Value& userId) {
    const auto bid = result["bid"].asInt();
    const auto cid = result["cid"].asInt();
    if (!bid || !cid)
        return false;
    const core::Value& vip = result["vip"];
    const core::Value& cnt = result["cnt"];
    if (vip.asBool().value_or(vip.asInt().value_or(0) != 0)) {
        // The bytes as the site sent them (a text where a caller made the
        // record by hand). Nothing to read back: an empty paid chapter would
        // stay marked downloaded and never open.
        const auto* bytes = cnt.bytesPtr();
        const auto* text = cnt.stringPtr();
        const core::ByteView content =
            bytes ? core::ByteView(*bytes) : text ? core::asByteView(*text) : core::ByteView();
        const auto user = userId.asString();
        return !content.empty() && user && !user->empty() &&
               BookDB::saveVipChapterWithRZBookId(*bid, *cid, content, userId);
    }
    // An empty free chapter is stored as two spaces, so it counts as downloaded and opens.
    const auto* text = cnt.stringPtr();
    return text && BookDB::saveChapterWithRZBookId(*bid, *cid, text->empty() ? "  " : *text);
}

} // namespace pw
