/*
 * Reads a user's site bookmark for one book, or uploads one. Both calls send requests whose
 * delegate is this object, and the tag set on each tells requestFinished which reader to use.
 * Every outcome answers the caller with an array whose first element is the success flag.
 */
#include "site/BookmarkSync.h"

#include "foundation/codec/JSONCodec.h"
#include "foundation/hosts/SiteHosts.h"
#include "site/AnswerBounds.h"
#include "site/RZHTTPRequest.h"

#include <charconv>

namespace pw {

namespace {
// Strips spaces, CR, LF and tabs from both ends. The result is a view into the caller's buffer, so
// that buffer must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\r' || s.front() == '\n' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}
} // namespace

bool BookmarkSync::downloadAnswerSucceeded(const std::string& text) {
    // The leading digits (after blanks and a sign) as a number; none reads as 0.
    const std::string_view s = trimmed(text);
    int64_t id = 0;
    const char* from = s.data();
    // from_chars accepts a leading '-' but not a '+', so a plus is stepped over here; a minus
    // parses and then fails the id > 0 test.
    if (!s.empty() && s.front() == '+')
        ++from;
    auto [end, ec] = std::from_chars(from, s.data() + s.size(), id);
    // Text after the digits is ignored: " 42\r\n" and "42abc" both give 42 and succeed, while "0",
    // "abc" or a value past the int64 range fail.
    return ec == std::errc() && end != from && id > 0;
}

bool BookmarkSync::uploadAnswerSucceeded(const std::string& text) {
    auto reply = mutableObjectFromJSONStringWithParseOptions(text, 4);
    if (!reply || !reply->isMap())
        return false;
    const core::Value& data = (*reply)["data"];
    // Either a number 0 or a string that reads "0" once trimmed counts, e.g. {"data":"0 "}. A
    // reply that is not an object, or data of any other type, fails.
    if (auto i = data.asInt())
        return *i == 0;
    if (auto s = data.asString())
        return trimmed(*s) == "0";
    return false;
}

void BookmarkSync::bookmarkSyncWithTarget(std::weak_ptr<void> target, SiteSelector selector, int64_t rzBookId) {
    auto request = newRequest(SiteHosts::baseUrl(SiteHosts::Service::Interface) +
                                  "/api/GetBookMark.ashx?BookId=" + std::to_string(rzBookId),
                              30, AnswerBounds::kShort);
    request->setTag(DownloadTag);
    request->setTarget(std::move(target));
    request->setASelector(std::move(selector));
    request->setLrzBookId(rzBookId);
    request->startAsynchronous();
}

void BookmarkSync::bookmarkUploadWithTarget(std::weak_ptr<void> target, SiteSelector selector, int64_t rzBookId,
                                            int64_t chapterId, bool isVip) {
    auto request = newRequest(SiteHosts::baseUrl(SiteHosts::Service::Interface) +
                                  "/api/AddFavoriteBookMark.ashx?BookId=" + std::to_string(rzBookId) +
                                  "&ChapterId=" + std::to_string(chapterId) + "&IsVipBook=" + (isVip ? "1" : "0"),
                              30, AnswerBounds::kShort);
    request->setTag(UploadTag);
    request->setTarget(std::move(target));
    request->setASelector(std::move(selector));
    request->setLrzBookId(rzBookId);
    request->setChapterId(chapterId);
    request->setIsVip(isVip);
    request->startAsynchronous();
}

void BookmarkSync::requestFinished(RQHTTPRequest& r) {
    auto& request = static_cast<RZHTTPRequest&>(r);
    auto text = request.responseString();
    bool ok = false;
    if (request.responseStatusCode() == 200 && text)
        ok = request.tag() == DownloadTag ? downloadAnswerSucceeded(*text) : uploadAnswerSucceeded(*text);
    BookmarkSyncResult result = core::Value::array();
    result.push(ok);
    // An empty body is left out, so even a 200 answer can give a one-element array.
    if (text && !text->empty())
        result.push(*text);
    request.answer(result);
}

void BookmarkSync::requestFailed(RQHTTPRequest& r) {
    auto& request = static_cast<RZHTTPRequest&>(r);
    BookmarkSyncResult result = core::Value::array();
    result.push(false);
    request.answer(result);
}

} // namespace pw
