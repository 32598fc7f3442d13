/*
 * Polls the site for new chapters of followed books and for site notices. A timer on the current
 * run loop calls fireMethod every kInterval, and fireMethod starts a detached thread. That thread
 * builds the URL from the followed book ids and the stored notice id and request time, saves a new
 * request time, and hands the request to the main thread. The reply's BookList raises each book's
 * newest known chapter and posts shelf notifications. Its NotifyList stores settings, starts
 * silent downloads, saves user messages and records the highest notice id. Each hop holds only a
 * weak pointer.
 */
#include "site/CheckRZBookUpdate.h"

#include "foundation/db/BookTB.h"
#include "foundation/db/MessageTB.h"
#include "foundation/db/SettingTB.h"
#include "foundation/hosts/SiteHosts.h"
#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Thread.h"
#include "platform/core/Timer.h"
#include "site/AnswerBounds.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"

#include <charconv>

namespace pw {

namespace {
// A missing setting reads as 0. The parse result is not checked, so "12x" gives 12 and text
// without leading digits leaves 0.
int64_t settingNumber(const char* key) {
    auto text = SettingTB::readSettingWithKey(key);
    if (!text)
        return 0;
    int64_t v = 0;
    std::from_chars(text->data(), text->data() + text->size(), v);
    return v;
}

// A string as it stands, an integer in decimal, anything else empty.
std::string textOf(const core::Value& v) {
    if (auto s = v.asString())
        return *s;
    if (auto i = v.asInt())
        return std::to_string(*i);
    return {};
}
} // namespace

CheckRZBookUpdate::~CheckRZBookUpdate() {
    stopToCheckRZBookUpdate();
}

void CheckRZBookUpdate::startToCheckRZBookUpdate() {
    // Stopping first keeps a second start from leaving two timers. The timer holds only a weak
    // pointer, so it does not keep this object alive.
    stopToCheckRZBookUpdate();
    std::weak_ptr<SiteAPIBase> weak = weak_from_this();
    m_timer = core::RunLoop::current().scheduleTimer(kInterval, true, [weak](core::Timer&) {
        if (auto self = std::static_pointer_cast<CheckRZBookUpdate>(weak.lock()))
            self->fireMethod();
    });
}

void CheckRZBookUpdate::stopToCheckRZBookUpdate() {
    if (m_timer && m_timer->isValid())
        m_timer->invalidate();
    m_timer.reset();
}

void CheckRZBookUpdate::fireMethod() {
    std::weak_ptr<SiteAPIBase> weak = weak_from_this();
    core::Thread::detach(
        [weak] {
            if (auto self = std::static_pointer_cast<CheckRZBookUpdate>(weak.lock()))
                self->doWork();
        },
        "book-update");
}

// For lastNotifyId 7, lastRequestTime 0 and books {12, 34} this gives
// ...?id=7&t=0&c=2&v=<kVersionCode>&b=12,34. With no books the &b= part is left out.
std::string CheckRZBookUpdate::pollURL(int64_t lastNotifyId, int64_t lastRequestTime,
                                       const std::vector<int64_t>& books) {
    std::string url = SiteHosts::baseUrl(SiteHosts::Service::Interface) +
                      "/api/GetBookUpdate.ashx?id=" + std::to_string(lastNotifyId) +
                      "&t=" + std::to_string(lastRequestTime) + "&c=2&v=" + std::to_string(kVersionCode);
    if (!books.empty()) {
        url += "&b=";
        for (size_t i = 0; i < books.size(); ++i)
            url += (i ? "," : "") + std::to_string(books[i]);
    }
    return url;
}

void CheckRZBookUpdate::doWork() {
    // No stored list counts as no books, and the poll still goes out for notices.
    const std::vector<int64_t> books = BookTB::getAllNotifyRZBookIds().value_or(std::vector<int64_t>{});
    const std::string url =
        pollURL(settingNumber("k_MessageLastRequestNId"), settingNumber("k_MessageLastRequestTime"), books);
    // Stored before the request goes out, whatever its outcome.
    SettingTB::saveSettingWithKey("k_MessageLastRequestTime",
                                  std::to_string(static_cast<int64_t>(core::Clock::shared().now())));
    std::weak_ptr<SiteAPIBase> weak = weak_from_this();
    // The request starts on the main thread; the URL is captured by value because doWork's locals
    // end when it returns.
    core::RunLoop::runOnMain(
        [weak, url] {
            if (auto self = std::static_pointer_cast<CheckRZBookUpdate>(weak.lock()))
                self->startPoll(url);
        },
        false);
}

void CheckRZBookUpdate::startPoll(const std::string& url) {
    auto request = newRequest(url, 30, AnswerBounds::kPage);
    // Nobody waits for the poll, and its failure is told to no one: on a site
    // that hangs it waits out its time-out, and the status bar's spinner
    // would turn all that while with nothing said.
    request->setShowsNetworkActivity(false);
    request->startAsynchronous();
}

void CheckRZBookUpdate::requestFinished(RQHTTPRequest& request) {
    // A status other than 200, or a reply that is not a JSON object, changes nothing, not even the
    // last notice id.
    if (request.responseStatusCode() != 200)
        return;
    const std::optional<BookUpdateReply> reply = SiteAnswer::cleanedJSON(request);
    if (!reply || !reply->isMap())
        return;
    if (const auto* books = reply->get("BookList"))
        readBookList(*books);
    if (const auto* notices = reply->get("NotifyList"))
        readNotifyList(*notices);
}

void CheckRZBookUpdate::readBookList(const core::Value& books) {
    core::Value names = core::Value::map();
    core::Value newest = core::Value::map();
    if (const auto* list = books.asArray()) {
        for (const auto& entry : *list) {
            // Read as numbers; a book without a row (id 0 among them) is skipped below.
            const int64_t bookId = SiteAnswer::intValue(entry["BookId"]);
            const int64_t chapterId = SiteAnswer::intValue(entry["ChapterId"]);
            // [seen chapter id, book name, newest known chapter id]
            auto stored = BookTB::getLocalLastChapterIdByRZBookId(bookId);
            if (!stored || stored->size() < 3)
                continue;
            // A book whose stored newest chapter is already at or past the reply's is skipped, so
            // an update is announced once; the call below raises that stored value.
            if ((*stored)[2].asInt().value_or(0) >= chapterId)
                continue;
            BookTB::updateServerLstChapterId(chapterId, bookId);
            // Both maps are keyed by the book id as text and filled together, so the two
            // notifications carry the same books.
            const std::string key = std::to_string(bookId);
            names.set(key, "《" + (*stored)[1].asString().value_or("") + "》有更新：" +
                               entry["ChapterName"].asString().value_or(""));
            newest.set(key, chapterId);
        }
    }
    auto& nc = core::NotificationCenter::defaultCenter();
    if (names.size() > 0)
        nc.post("NSNotificationCenter_UpdateBooks", names);
    if (newest.size() > 0)
        nc.post("NSNotificationCenter_UpdateBooksNewImage", newest);
}

void CheckRZBookUpdate::readNotifyList(const core::Value& notices) {
    const auto* list = notices.asArray();
    // An empty or missing list returns before the last notice id is saved, so the next poll sends
    // the same id.
    if (!list || list->empty())
        return;
    auto& nc = core::NotificationCenter::defaultCenter();
    int64_t maxId = 0;
    core::Value messages = core::Value::array();
    NewMessageNofity titles = core::Value::map();
    for (const auto& entry : *list) {
        const int64_t notifyId = SiteAnswer::intValue(entry["NotifyId"]);
        // The highest id in this reply alone, starting from 0, is saved after the loop, whatever
        // each entry's type.
        maxId = std::max(maxId, notifyId);
        switch (SiteAnswer::intValue(entry["Type"])) {
        case SiteNotifySetting:
            // Any key the site names.
            SettingTB::saveSettingWithKey(textOf(entry["Key"]), textOf(entry["Value"]));
            break;
        case SiteNotifySilentDownload: {
            core::Value info = core::Value::map();
            info.set("rzbid", SiteAnswer::intValue(entry["value"]));
            nc.post("NSNotificationCenter_DownAllBook_Silent", std::move(info));
            break;
        }
        case SiteNotifyUserMessage:
            messages.push(entry);
            titles.set(std::to_string(notifyId), MessageTB::titleForMessage(entry["Message"].asString().value_or("")));
            break;
        default:
            break;
        }
    }
    SettingTB::saveSettingWithKey("k_MessageLastRequestNId", std::to_string(maxId));
    if (titles.size() > 0)
        nc.post("NSNotificationCenter_NewMessageNofity", titles);
    if (const auto* m = messages.asArray(); m && !m->empty())
        MessageTB::saveMessage(*m);
}

// A failed poll does nothing; doWork already saved the request time, so the next tick asks from
// that time.
void CheckRZBookUpdate::requestFailed(RQHTTPRequest&) {}

} // namespace pw
