/*
 * Fetches the user's site shelves and stores them. One request per shelf number runs on a serial
 * queue, and each answer that is a list of books goes into a map keyed by the shelf number as
 * text. When the queue ends, the map is handed to the caller's selector if its target still lives.
 * A progress overlay, when given, shows how each shelf went. saveBookcaseWithUserId later writes
 * that map's shelves into the book table, each under the shelf's shown name.
 */
#include "site/GetBookCaseBooks.h"

#include "foundation/codec/JSONCodec.h"
#include "foundation/db/BookTB.h"
#include "foundation/db/CategoryTB.h"
#include "foundation/hosts/SiteHosts.h"
#include "foundation/widgets/ProgressHUD.h"
#include "network/RQNetworkQueue.h"
#include "site/AnswerBounds.h"
#include "site/SiteAnswer.h"

namespace pw {

namespace {
// What the overlay says about each site shelf, by shelf number, and the
// category the shelf is stored under.
struct ShelfTexts {
    // Besides being shown, name is the category a shelf's books are saved under and what
    // categoryName returns.
    const char* name;
    const char* synced;
    const char* syncFailed;
    const char* saving;
    const char* saveFailed;
};
constexpr ShelfTexts kShelfTexts[GetBookCaseBooks::kShelfCount] = {
    {"VIP书架", "同步 VIP 书架", "同步 VIP 书架失败", "正在保存 VIP书架 ...", "保存 VIP书架 信息失败"},
    {"书架1", "同步 书架1", "同步 书架1 失败", "正在保存 书架1 ...", "保存 书架1 信息失败"},
    {"书架2", "同步 书架2", "同步 书架2 失败", "正在保存 书架2 ...", "保存 书架2 信息失败"},
    {"书架3", "同步 书架3", "同步 书架3 失败", "正在保存 书架3 ...", "保存 书架3 信息失败"},
};

// Shelf numbers outside the table get built texts instead, so shelf 7 reads "同步 书架7" and its
// failure reads "同步 书架7 失败".
const ShelfTexts* textsOf(int t) {
    return t >= 0 && t < GetBookCaseBooks::kShelfCount ? &kShelfTexts[t] : nullptr;
}
std::string progressText(int t) {
    const auto* texts = textsOf(t);
    return texts ? texts->synced : "同步 书架" + std::to_string(t);
}
std::string failureText(int t) {
    const auto* texts = textsOf(t);
    return texts ? texts->syncFailed : "同步 书架" + std::to_string(t) + " 失败";
}
std::string shownName(int t) {
    const auto* texts = textsOf(t);
    return texts ? texts->name : "书架" + std::to_string(t);
}
} // namespace

std::string GetBookCaseBooks::categoryName(int t) {
    return shownName(t);
}

GetBookCaseBooks::~GetBookCaseBooks() {
    dropQueue();
}

void GetBookCaseBooks::setLabel(const std::string& text) {
    if (m_pProgressHUD)
        m_pProgressHUD->setLabelText(text);
}

void GetBookCaseBooks::dropQueue() {
    if (!m_networkQueue)
        return;
    // A superseded fetch reports nothing: neither its shelves nor its end.
    m_networkQueue->setDelegate({});
    m_networkQueue->setRequestDidFinishSelector({});
    m_networkQueue->setRequestDidFailSelector({});
    m_networkQueue->setQueueDidFinishSelector({});
    m_networkQueue->setUserInfo({});
    // The callbacks are cleared before cancelling, so failures the cancel raises reach no handler.
    m_networkQueue->cancelAllOperations();
    m_networkQueue.reset();
}

// Each call starts over: the previous queue is dropped, the map is emptied and the byte count is
// reset. The target is held weakly and only decides whether the selector runs.
void GetBookCaseBooks::getBookCaseBookWithTarget(std::weak_ptr<void> target, SiteSelector selector,
                                                 std::shared_ptr<ProgressHUD> hud) {
    m_pProgressHUD = std::move(hud);
    m_hasReceived = 0;
    if (m_pProgressHUD) {
        m_pProgressHUD->hide(false);
        m_pProgressHUD->setLabelText(std::string("正在同步书架信息"));
        m_pProgressHUD->show(false);
    }
    dropQueue();
    m_bookCaseDict = core::Value::map();

    auto queue = RQNetworkQueue::queue();
    queue->setMaxConcurrentOperationCount(1);
    // One shelf failing does not cancel the rest, so the map can lack that shelf's key while the
    // others still arrive.
    queue->setShouldCancelAllRequestsOnFailure(false);
    queue->setShowAccurateProgress(false);
    queue->setDelegate(weak_from_this());
    // Each call holds this object: a target told of the end may let it go.
    std::weak_ptr<GetBookCaseBooks> weakSelf = weak_from_this();
    queue->setRequestDidFinishSelector([weakSelf](RQHTTPRequest& r) {
        if (auto me = weakSelf.lock())
            me->requestFinished(r);
    });
    queue->setRequestDidFailSelector([weakSelf](RQHTTPRequest& r) {
        if (auto me = weakSelf.lock())
            me->requestFailed(r);
    });
    queue->setQueueDidFinishSelector([weakSelf](RQNetworkQueue& q) {
        if (auto me = weakSelf.lock())
            me->queueFinished(q);
    });
    // Target and selector ride in the queue's user info until queueFinished reads them back.
    queue->setUserInfo({{"target", std::any(std::move(target))}, {"selector", std::any(std::move(selector))}});
    m_networkQueue = queue;

    const std::string base = SiteHosts::baseUrl(SiteHosts::Service::Interface) + "/api/GetBookCaseBooks.ashx?t=";
    for (int t = 0; t < kShelfCount; ++t) {
        auto request = RQHTTPRequest::requestWithURL(base + std::to_string(t));
        request->setShowAccurateProgress(false);
        request->setDefaultResponseEncoding("UTF-8");
        request->setShouldContinueWhenAppEntersBackground(true);
        request->setTimeOutSeconds(30);
        request->setMaxResponseBytes(AnswerBounds::kPage);
        // The tag carries the shelf number to requestFinished and requestFailed.
        request->setTag(t);
        queue->addOperation(request);
    }
    queue->go();
}

void GetBookCaseBooks::requestFinished(RQHTTPRequest& request) {
    const int t = request.tag();
    // Only a list of books counts as a shelf; anything else is left out, and
    // the shelf's label still shows it was read.
    std::optional<core::Value> shelf;
    if (auto text = SiteAnswer::text(request))
        shelf = objectFromJSONString(*text);
    if (shelf && shelf->isArray())
        m_bookCaseDict.set(std::to_string(t), std::move(*shelf));
    setLabel(progressText(t));
}

void GetBookCaseBooks::requestFailed(RQHTTPRequest& request) {
    setLabel(failureText(request.tag()));
}

void GetBookCaseBooks::queueFinished(RQNetworkQueue& queue) {
    setLabel("同步书架信息完毕");
    // The user info is taken and cleared first, so a second end of the same queue finds no target
    // and calls nothing.
    RQUserInfo info = queue.userInfo();
    queue.setUserInfo({});
    auto target = info.find("target");
    auto selector = info.find("selector");
    if (target == info.end() || selector == info.end())
        return;
    const auto* receiver = std::any_cast<std::weak_ptr<void>>(&target->second);
    const auto* operation = std::any_cast<SiteSelector>(&selector->second);
    // The selector gets the map even when some shelves failed; it is skipped when the target is
    // gone or the selector is empty.
    if (receiver && operation && *operation && receiver->lock())
        (*operation)(m_bookCaseDict);
}

bool GetBookCaseBooks::saveBookcaseWithUserId(const std::string& userId, const core::Value& bookcaseData,
                                              const std::shared_ptr<ProgressHUD>& hud) {
    // Only a failed category sync returns false; a shelf whose books could not be added shows its
    // saveFailed text, and the call still returns true.
    if (!CategoryTB::syncBookCases()) {
        if (hud)
            hud->showTipsWithLoadingHideDelay("保存书架信息失败", 2.0f);
        return false;
    }
    for (int t = 0; t < kShelfCount; ++t) {
        const auto* books = bookcaseData[std::to_string(t)].asArray();
        // Shelves that are missing from the map, are not a list or are empty are skipped, so their
        // overlay text never appears.
        if (!books || books->empty())
            continue;
        const ShelfTexts& texts = kShelfTexts[t];
        if (hud)
            hud->setLabelText(texts.saving);
        if (BookTB::addBookCaseBooksWith(*books, core::Value(userId), texts.name) != 0 && hud)
            hud->setLabelText(texts.saveFailed);
    }
    return true;
}

} // namespace pw
