#include "site/DownManager.h"

#include "foundation/db/BookTB.h"
#include "network/RQNetworkQueue.h"
#include "platform/core/NotificationCenter.h"
#include "site/SiteAnswer.h"
#include "site/WholeBookDownloader.h"
#include "site/WholeBookShortfall.h"

#include <algorithm>

namespace pw {

namespace {
constexpr const char* kProgress = "NSNotificationCenter_BookAllDownProgress";
constexpr const char* kFailed = "NSNotificationCenter_BookAllDownFailed";
constexpr const char* kSuccess = "NSNotificationCenter_BookAllDownSuccess";

std::optional<int64_t> idOf(const core::Value& v) {
    if (auto i = v.asInt())
        return *i;
    if (auto s = v.asString()) {
        try {
            size_t used = 0;
            int64_t id = std::stoll(*s, &used);
            if (used == s->size())
                return id;
        } catch (...) {}
    }
    return std::nullopt;
}

// A word of something that did not come whole carries "failed", so that it
// is shown as a failure.
void postBarMessage(const std::string& text, bool failed = false) {
    core::Value info = core::Value::map();
    info.set("msg", text);
    if (failed)
        info.set("failed", true);
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BarMessage", std::move(info));
}
} // namespace

std::string DownManager::endMessage(const std::string& bookName, bool failed, int64_t lost, bool boughtUnchecked) {
    const std::string book = "《" + bookName + "》";
    // Short enough to stand whole in the phone's status bar. A count that
    // leaves the bought chapters out, their list not read, does not pass for
    // all that is missing.
    if (boughtUnchecked && lost > 0)
        return book + "下载未完成，缺" + std::to_string(lost) + "章及已购章节";
    if (boughtUnchecked)
        return book + "下载未完成，已购章节未核对";
    if (lost > 0)
        return book + "下载未完成，" + std::to_string(lost) + "章未能下载";
    if (failed)
        return book + "下载未完成";
    return book + "下载完成";
}

DownManager::DownManager() : m_wholeBookDownloader(WholeBookDownloader::create()) {
    auto& nc = core::NotificationCenter::defaultCenter();
    for (const char* name : {kProgress, kFailed, kSuccess})
        m_tokens.push_back(nc.addObserver(name, [this](const core::Notification& n) { processBookDown(n); }));
}

DownManager::~DownManager() {
    stopDownloading();
}

void DownManager::stopDownloading() {
    m_tokens.clear();
    m_wholeBookDownloader->cancelDownloading();
}

DownloadNote DownManager::createNoteWithRZBookId(int64_t rzBookId, const std::optional<std::string>& userId,
                                                 double progress) {
    DownloadNote note = core::Value::map();
    note.set("rzbid", rzBookId);
    note.set("progress", progress);
    if (userId)
        note.set("uid", *userId);
    return note;
}

bool DownManager::containsLocked(int64_t rzBookId) const {
    return std::find(m_bookInDownloading.begin(), m_bookInDownloading.end(), rzBookId) != m_bookInDownloading.end();
}

void DownManager::startLocked(int64_t rzBookId) {
    m_wholeBookDownloader->beginToDownloadByRZBookId(rzBookId, m_userId);
}

void DownManager::beginToDownloadWithRZBookId(int64_t rzBookId, const std::string& userId) {
    m_userId = userId;
    addNewDownloadingWithRZBookId(rzBookId);
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BookAllDownBegin",
                                                   createNoteWithRZBookId(rzBookId, userId, 0.01));
    std::lock_guard lock(m_lock);
    if (m_wholeBookDownloader->isIdle())
        startLocked(rzBookId);
}

void DownManager::beginToDownloadMultiRZBookIds(const std::vector<int64_t>& rzBookIds, const std::string& userId) {
    m_userId = userId;
    addMultiNewDownloadingWithRZBookIdsWithoutCheckFirst(rzBookIds);
    core::Value dict = core::Value::map();
    {
        std::lock_guard lock(m_lock);
        for (int64_t id : rzBookIds) {
            dict.set(std::to_string(id), 0.01);
            // Starting adds an operation at once, so only the first id starts.
            if (m_wholeBookDownloader->isIdle())
                startLocked(id);
        }
    }
    core::Value info = core::Value::map();
    info.set("dictBids", std::move(dict));
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_MultiBookAllDownBegin", std::move(info));
}

bool DownManager::isBookDownloadingNow(int64_t rzBookId) const {
    std::lock_guard lock(m_lock);
    return containsLocked(rzBookId);
}

bool DownManager::isBookDownloadingNowWithRZBookIdNumber(const core::Value& rzBookId) const {
    auto id = idOf(rzBookId);
    return id && isBookDownloadingNow(*id);
}

void DownManager::cancelAllDownload() {
    std::lock_guard lock(m_lock);
    m_bookInDownloading.clear();
    m_shortInRun = 0;
    m_shortUntoldInRun = false;
    m_wholeBookDownloader->cancelDownloading();
}

void DownManager::continueUnFinishedDownload() {
    std::lock_guard lock(m_lock);
    m_wholeBookDownloader->cancelDownloading();
    if (!m_bookInDownloading.empty())
        startLocked(m_bookInDownloading.back());
}

void DownManager::addNewDownloadingWithRZBookId(int64_t rzBookId) {
    std::lock_guard lock(m_lock);
    if (!containsLocked(rzBookId))
        m_bookInDownloading.push_back(rzBookId);
}

void DownManager::addNewDownloadingWithRZBookIdNumber(const core::Value& rzBookId) {
    if (auto id = idOf(rzBookId))
        addNewDownloadingWithRZBookId(*id);
}

void DownManager::addMultiNewDownloadingWithRZBookIds(const std::vector<int64_t>& rzBookIds) {
    std::lock_guard lock(m_lock);
    for (int64_t id : rzBookIds)
        if (!containsLocked(id))
            m_bookInDownloading.push_back(id);
}

void DownManager::addMultiNewDownloadingWithRZBookIdsWithoutCheckFirst(const std::vector<int64_t>& rzBookIds) {
    std::lock_guard lock(m_lock);
    m_bookInDownloading.insert(m_bookInDownloading.end(), rzBookIds.begin(), rzBookIds.end());
}

void DownManager::removeDownloadingWithRZBookId(int64_t rzBookId) {
    std::lock_guard lock(m_lock);
    auto it = std::find(m_bookInDownloading.rbegin(), m_bookInDownloading.rend(), rzBookId);
    if (it != m_bookInDownloading.rend())
        m_bookInDownloading.erase(std::next(it).base());
}

std::vector<int64_t> DownManager::downloadingBookIds() const {
    std::lock_guard lock(m_lock);
    return m_bookInDownloading;
}

void DownManager::processBookDown(const core::Notification& notification) {
    const DownloadNote& info = notification.payload;
    // Read as numbers: a notice without a readable id ends book 0, which is
    // in no list, and still moves the list on.
    const int64_t id = SiteAnswer::intValue(info["rzbid"]);
    if (info["progress"].asDouble().value_or(0) < 1.0)
        return;
    removeDownloadingWithRZBookId(id);

    // A failed book ends like a finished one, so the list moves on; but the
    // user is told when a book ended short (a failed step, or chapters that
    // could not be fetched), which a later whole-book update fills in.
    const bool failed = notification.name == kFailed;
    const int64_t lost = SiteAnswer::intValue(info["lost"]);
    const bool unchecked = info["boughtUnchecked"].asBool().value_or(false);
    const auto name = BookTB::getBookNameByRZBookId(id);
    const bool named = name && !name->empty();
    if (named)
        postBarMessage(endMessage(*name, failed, lost, unchecked), failed || lost > 0 || unchecked);
    // A book that ended short keeps saying so on the shelf, after a restart
    // too, until a whole-book download ends whole.
    WholeBookShortfall::noteEnd(notification);

    bool allDone = false;
    bool shortUntold = false, anyShort = false;
    {
        std::lock_guard lock(m_lock);
        if (failed || lost > 0 || unchecked) {
            ++m_shortInRun;
            m_shortUntoldInRun = m_shortUntoldInRun || !named;
        }
        if (!m_bookInDownloading.empty()) {
            startLocked(m_bookInDownloading.back());
        } else {
            allDone = true;
            anyShort = m_shortInRun > 0;
            shortUntold = m_shortUntoldInRun;
            m_shortInRun = 0;
            m_shortUntoldInRun = false;
        }
    }
    if (allDone) {
        core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BookReload");
        // "All downloaded" only when it is true: a book that ended short has
        // said so by its name, once; one that has no name to say it by is
        // told here.
        if (!anyShort)
            postBarMessage("书籍全部下载完成");
        else if (shortUntold)
            postBarMessage("书籍下载未完成", true);
    }
}

} // namespace pw
