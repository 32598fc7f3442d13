/*
 * Downloads a whole book from the site in stages. The stages are the chapter list, the list of
 * bought paid chapters, batches of free chapters, then batches of paid chapters, with the cover
 * fetched beside them on its own queue. Each stage is started from the previous stage's answer
 * handler. m_currentDownloadingType guards every entry, so a stage begins only from the one before
 * it. Chapter requests run one at a time on a serial queue, and a generation counter drops the
 * answers of anything cancelled. Progress goes out as notifications, and every book ends with one
 * notice at 1.0 carrying its lost and asked counts.
 */
#include "site/WholeBookDownloader.h"

#include "foundation/db/BookChapterWriter.h"
#include "foundation/db/BookDB.h"
#include "foundation/db/BookTB.h"
#include "foundation/hosts/SiteHosts.h"
#include "foundation/paths/AppPaths.h"
#include "foundation/util/FileHelper.h"
#include "network/RQError.h"
#include "network/RQNetworkQueue.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Text.h"
#include "platform/device/Device.h"
#include "site/AnswerBounds.h"
#include "site/BookContentDownloader.h"
#include "site/BookCoverDownloader.h"
#include "site/DownManager.h"
#include "site/PictureFetch.h"
#include "site/RZHTTPRequest.h"
#include "site/SiteAnswer.h"

#include <algorithm>
#include <charconv>
#include <set>

namespace pw {

namespace {
constexpr const char* kWholeBookProgress = "NSNotificationCenter_BookAllDownProgress";
constexpr const char* kWholeBookFailed = "NSNotificationCenter_BookAllDownFailed";
constexpr const char* kWholeBookSuccess = "NSNotificationCenter_BookAllDownSuccess";

using IdList = std::vector<int64_t>;

// Only spaces, line feeds and carriage returns are trimmed. from_chars refuses a sign of "+" and
// any trailing text, so " 12\r\n" gives 12 while "12a", "+3" and "" give nothing.
std::optional<int64_t> parseId(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n' || text.front() == '\r'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r'))
        text.remove_suffix(1);
    int64_t id = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return id;
}

// A chapter request carries the whole id list of its stage; its tag is its
// index in that list.
std::shared_ptr<IdList> idsOf(RZHTTPRequest& request) {
    // The pointer form of any_cast yields null rather than throwing. That happens for an empty
    // pack, such as one cleared on cancel, or a pack of another type.
    const auto* ids = std::any_cast<std::shared_ptr<IdList>>(&request.userPack());
    return ids ? *ids : nullptr;
}

// A request the site did not answer at all: no connection, or its time-out
// before any answer came. (A connection lost half-way through an answer
// means the site is there.)
bool unanswered(RQHTTPRequest& request) {
    // Any status at all means some answer arrived, so the site is there.
    if (request.responseStatusCode() != 0)
        return false;
    const RQErrorPtr error = request.error();
    return error && (error->code == RQConnectionFailureErrorType || error->code == RQRequestTimedOutErrorType);
}

// The index after the batch that `request` ended, or nullopt when the list is done.
std::optional<size_t> nextBatchStart(RZHTTPRequest& request) {
    auto ids = idsOf(request);
    if (!ids || ids->empty())
        return std::nullopt;
    // The tag is the index of the batch's last request. With 25 ids and a batch size of 10, tags 9
    // and 19 lead on to 10 and 20, and tag 24 gives 25, which ends the list.
    const size_t next = static_cast<size_t>(request.tag()) + 1;
    if (next >= ids->size())
        return std::nullopt;
    return next;
}
} // namespace

std::shared_ptr<WholeBookDownloader> WholeBookDownloader::create() {
    return std::make_shared<WholeBookDownloader>();
}

WholeBookDownloader::WholeBookDownloader()
    : m_queue(RQNetworkQueue::queue()), m_coverQueue(RQNetworkQueue::queue()),
      m_bookCoverDownloader(BookCoverDownloader::create()), m_wait(AnswerWait::create()) {
    // One request at a time, strictly in the order they were added.
    m_queue->setMaxConcurrentOperationCount(1);
    // A failed chapter must not cancel the rest of its queue. That is why cancel-on-failure is off
    // for both queues before they start.
    for (const auto& queue : {m_queue, m_coverQueue}) {
        queue->setShouldCancelAllRequestsOnFailure(false);
        queue->setShowAccurateProgress(false);
        queue->go();
    }
}

WholeBookDownloader::~WholeBookDownloader() {
    // The waits are stopped first because their pending callbacks capture this object's raw
    // pointer.
    m_wait->stop();
    stopCovers();
    m_queue->cancelAllOperations();
}

bool WholeBookDownloader::isIdle() const {
    // A request that has ended may still wait for its answer to be handled on
    // the main thread; the book is running until its end notice.
    return !m_running && m_queue->operationCount() == 0;
}

void WholeBookDownloader::cancelDownloading() {
    // Answers that were already on their way are dropped too: a cancelled
    // download must not go on from one of them.
    ++m_generation;
    m_running = false;
    // Resetting the writer closes the book's database mid-download. The next book, or a restart,
    // opens it afresh.
    m_writer.reset();
    m_wait->stop();
    m_queue->cancelAllOperations();
    // Without this reset, the next request queued would depend on a cancelled one.
    m_lastQueued.reset();
    stopCovers();
}

void WholeBookDownloader::stopCovers() {
    // Cover answers are dropped by their own generation. Stopping covers leaves chapter answers
    // untouched, and the reverse holds too.
    ++m_coverGeneration;
    for (const auto& [id, wait] : m_covers)
        wait->stop();
    m_covers.clear();
    m_coverQueue->cancelAllOperations();
}

BookChapterWriter* WholeBookDownloader::writerFor(int64_t rzBookId) {
    // The open writer is reused while it belongs to the same book. A failed open returns null,
    // which callers count as a lost chapter.
    if (!m_writer || m_writer->rzBookId() != rzBookId)
        m_writer = BookChapterWriter::open(rzBookId);
    return m_writer.get();
}

std::shared_ptr<RZHTTPRequest> WholeBookDownloader::makeRequest(const std::string& url, int64_t rzBookId,
                                                                const std::string& userId, double timeOut,
                                                                uint64_t maxAnswerBytes) {
    auto request = RZHTTPRequest::requestWithURL(url);
    // No delegate is set here; handle() attaches it when the request is queued or the cover is
    // fetched.
    request->setShouldContinueWhenAppEntersBackground(true);
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(timeOut);
    request->setMaxResponseBytes(maxAnswerBytes);
    request->setDefaultResponseEncoding("UTF-8");
    request->setLrzBookId(rzBookId);
    request->setUserId(userId);
    return request;
}

void WholeBookDownloader::handle(RZHTTPRequest& request, Handler finished, Handler failed,
                                 uint64_t WholeBookDownloader::*generation) {
    // The generation is read when the request is queued and compared when it answers. For example,
    // a request queued at generation 3 is ignored if cancelDownloading raised it to 4 meanwhile.
    // The static_cast is sound only because the delegate is this object.
    request.setDelegate(weak_from_this());
    const uint64_t at = this->*generation;
    request.setDidFinishSelector([finished, generation, at](RQHTTPRequestDelegate& d, RQHTTPRequest& r) {
        auto& self = static_cast<WholeBookDownloader&>(d);
        if (self.*generation == at)
            (self.*finished)(static_cast<RZHTTPRequest&>(r));
    });
    request.setDidFailSelector([failed, generation, at](RQHTTPRequestDelegate& d, RQHTTPRequest& r) {
        auto& self = static_cast<WholeBookDownloader&>(d);
        if (self.*generation == at)
            (self.*failed)(static_cast<RZHTTPRequest&>(r));
    });
}

void WholeBookDownloader::enqueue(const std::shared_ptr<RZHTTPRequest>& request, Handler finished, Handler failed) {
    handle(*request, finished, failed, &WholeBookDownloader::m_generation);
    // Each request waits for the one queued before it.
    if (auto last = m_lastQueued.lock(); last && !last->isFinished())
        request->addDependency(last);
    m_lastQueued = request;
    m_queue->addOperation(request);
}

void WholeBookDownloader::postNotificationWithName(const std::string& name, double progress, int64_t rzBookId,
                                                   const std::string& userId) {
    // An end, whether success or failure, stops the run, the silence wait and the writer before
    // the note goes out.
    if (progress >= 1.0) {
        m_running = false;
        m_wait->stop();
        m_writer.reset(); // everything the book stored is on the disk before it is announced
    }
    DownloadNote note = DownManager::createNoteWithRZBookId(rzBookId, userId, progress);
    if (progress >= 1.0) {
        // Only the ending note carries the counts, so a progress listener never sees them
        // half-made.
        note.set("lost", m_lost);
        note.set("asked", m_asked);
        note.set("boughtUnchecked", boughtUnchecked());
    }
    core::NotificationCenter::defaultCenter().post(name, std::move(note));
}

void WholeBookDownloader::fail(RZHTTPRequest& request) {
    // Any failure found in an answer ends the whole book at once.
    postNotificationWithName(kWholeBookFailed, 1.0, request.lrzBookId(), request.userId());
}

// ---- waiting for the site

double WholeBookDownloader::requestTimeOut() const {
    return m_wait->requestTimeOut(kRequestTimeOutSeconds);
}

double WholeBookDownloader::coverTimeOut(int64_t rzBookId) const {
    auto it = m_covers.find(rzBookId);
    // A cover with no wait of its own falls back to the plain time-out.
    return it == m_covers.end() ? kRequestTimeOutSeconds : it->second->requestTimeOut(kRequestTimeOutSeconds);
}

bool WholeBookDownloader::isWaitingForSite() const {
    return m_wait->isWaiting();
}

void WholeBookDownloader::heard() {
    m_wait->heard();
}

int64_t WholeBookDownloader::freeChaptersMissing(int64_t rzBookId) {
    auto ids = BookDB::getAllNotDownloadedChapterIdsByRZBookId(rzBookId);
    // A failed database read counts as nothing missing.
    return ids ? static_cast<int64_t>(ids->size()) : 0;
}

bool WholeBookDownloader::boughtUnchecked() const {
    // Past the chapter list, this is true until the bought list has been read, or when the site
    // declined it or lost it on its way.
    return m_currentDownloadingType != StageChapterList && (!m_paidIds || m_boughtListUnknown);
}

void WholeBookDownloader::siteDidNotAnswer(RZHTTPRequest& request, std::function<void()> redo, int64_t missing) {
    // What is queued behind it would only wait out its own time-out, one
    // after another: it is asked again with the request, once the site answers.
    ++m_generation;
    // The generation bump drops the answers of the cancelled queue. Without it, their failure
    // handlers would count each as lost.
    m_queue->cancelAllOperations();
    m_lastQueued.reset();
    // The redo requeues only the remainder once the site answers. Giving up ends the book short by
    // `missing`.
    m_wait->askAgainLater(request.url(), std::move(redo), [this, missing] { endShort(missing); });
}

void WholeBookDownloader::endShort(int64_t missing) {
    // Before its chapter lists the book had not counted what it set out to fetch.
    if (m_currentDownloadingType != StageFreeChapters && m_currentDownloadingType != StagePaidChapters)
        m_asked += missing;
    m_lost += missing;
    postNotificationWithName(kWholeBookFailed, 1.0, m_bookId, m_bookUser);
}

// ---- 1. the chapter list

void WholeBookDownloader::beginToDownloadByRZBookId(int64_t rzBookId, const std::string& userId) {
    m_wait->stop();
    m_wait->heard(); // the silence is counted from the book's start
    m_running = true;
    m_bookId = rzBookId;
    m_bookUser = userId;
    m_lost = 0;
    m_asked = 0;
    // With no bought list read yet, boughtUnchecked() holds until the list answers.
    m_paidIds.reset();
    m_boughtListUnknown = false;
    m_currentDownloadingType = StageChapterList;
    queueChapterList(rzBookId, userId);
}

void WholeBookDownloader::queueChapterList(int64_t rzBookId, const std::string& userId) {
    // The list is asked for from the book's second-highest stored chapter id onward.
    const int64_t from = BookDB::getLocalSecondMaxChapterIdWithRZBookId(rzBookId);
    auto request = makeRequest(SiteHosts::baseUrl(SiteHosts::Service::Interface) + "/Client/IGetBookInfo.aspx?bookid=" +
                                   std::to_string(rzBookId) + "&chapterId=" + std::to_string(from),
                               rzBookId, userId, requestTimeOut(), AnswerBounds::kChapterList);
    enqueue(request, &WholeBookDownloader::downChapterListFinished, &WholeBookDownloader::listRequestFailed);
}

void WholeBookDownloader::downChapterListFinished(RZHTTPRequest& request) {
    heard();
    const int64_t id = request.lrzBookId();
    const std::string userId = request.userId();
    // This returns an integer code, and only 1 counts as on the shelf.
    const bool onShelf = BookTB::isBookExistsByRZBookId(id) == 1;
    // A book on the shelf that belongs to another user is not touched.
    if (onShelf && BookTB::isBookBelongWithRZBookId(id, core::Value(userId)) == 0)
        return fail(request);
    postNotificationWithName(kWholeBookProgress, 0.2, id, userId);

    auto reply = SiteAnswer::cleanedJSON(request);
    // ret must be present and 0. A ret that is not an integer fails too, because an empty optional
    // compares unequal to 0.
    if (!reply || !reply->isMap() || reply->get("ret") == nullptr || (*reply)["ret"].asInt() != 0)
        return fail(request);
    const auto* chapters = (*reply)["Chapters"].asArray();
    if (!chapters || chapters->empty())
        return fail(request);
    // The book's database stays open from here to the book's end: it is made
    // when missing, and the list and every batch are stored without a flush of
    // their own (see BookChapterWriter).
    if (!m_writer || m_writer->rzBookId() != id)
        m_writer = BookChapterWriter::create(id);
    if (!m_writer)
        return fail(request);

    const SiteChapterListReply& r = *reply;
    if (onShelf) {
        BookTB::updateLastChapterId(r["LastChapterId"], r["LastChapterName"], r["LastChapterTime"], id);
    } else {
        const std::string cover = AppPaths::coverFile(id).string();
        const std::string file = AppPaths::bookDatabase(id).string();
        if (BookTB::addBookWithRZBookId(id, r["BookName"].asString().value_or(""), cover, file, "RZ",
                                        r["Author"].asString().value_or(""), core::Value(userId), r["LastChapterId"],
                                        r["LastChapterName"], r["LastChapterTime"], BookStatusChapterListStored) != 0)
            return fail(request);
        // The flag is raised only for a newly added book and is lowered once the reload notice is
        // posted.
        m_shouldReloadAfterGetBookInfo = true;
    }
    BookTB::updateBookDBStateByRZBookId(id);
    if (m_shouldReloadAfterGetBookInfo) {
        m_shouldReloadAfterGetBookInfo = false;
        core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BookReload");
    }
    if (!m_writer->addChapters(*chapters))
        return fail(request);
    if (const auto* volumes = r["Volumes"].asArray())
        m_writer->addVolumes(*volumes);

    // The bought list follows at once; the cover is fetched beside it without holding the stages
    // up.
    m_currentDownloadingType = StageCover;
    if (!FileHelper::isBookCoverImageExistByRZBookId(id))
        beginCover(id, userId);
    beginToDownPurchasedVipChapterList(id, userId);
}

// ---- the cover, beside the rest

void WholeBookDownloader::beginCover(int64_t rzBookId, const std::string& userId) {
    // One still on its way from an earlier download of the book goes on; one
    // refused for its size or its time is not asked for again.
    if (m_covers.count(rzBookId) || PictureFetch::wasRefused(BookCoverDownloader::coverAddress(rzBookId)))
        return;
    // Each cover gets its own wait, so its host's silence is counted apart from the site's.
    m_covers.emplace(rzBookId, AnswerWait::create());
    queueCover(rzBookId, userId);
}

void WholeBookDownloader::queueCover(int64_t rzBookId, const std::string& userId) {
    auto cover = makeRequest(BookCoverDownloader::coverAddress(rzBookId), rzBookId, userId, coverTimeOut(rzBookId),
                             PictureFetch::maxBytes());
    PictureFetch::bound(*cover);
    // Cover answers go through their own generation, which stopCovers raises.
    handle(*cover, &WholeBookDownloader::downBookCoverFinished, &WholeBookDownloader::downBookCoverFailed,
           &WholeBookDownloader::m_coverGeneration);
    m_coverQueue->addOperation(cover);
}

void WholeBookDownloader::downBookCoverFinished(RZHTTPRequest& request) {
    // Erasing first lets a later download ask for the cover again. A status other than 200 saves
    // nothing and asks no more.
    m_covers.erase(request.lrzBookId());
    // Decoded off the main thread: a crafted cover keeps its worker for
    // seconds, and the download's page answers taps meanwhile.
    if (request.responseStatusCode() == 200)
        if (auto bytes = request.responseData())
            m_bookCoverDownloader->saveBookCoverInBackground(std::move(*bytes), request.lrzBookId());
}

void WholeBookDownloader::downBookCoverFailed(RZHTTPRequest& request) {
    // A cancelled cover came from stopCovers, which already cleared its entry.
    if (request.isRequestCancelled())
        return;
    const int64_t id = request.lrzBookId();
    const std::string userId = request.userId();
    // The refusal is recorded even when the entry is gone, so wasRefused still skips that address
    // later.
    const bool refused = PictureFetch::noteRefusal(request);
    auto it = m_covers.find(id);
    if (it == m_covers.end())
        return;
    if (refused) {
        m_covers.erase(it);
        return;
    }
    // A picture host that answers nothing is waited for as the site is, on
    // the cover's own count; given up, the cover is left out, as one the
    // host refused is at once.
    if (unanswered(request))
        return it->second->askAgainLater(
            request.url(), [this, id, userId] { queueCover(id, userId); }, [this, id] { m_covers.erase(id); });
    m_covers.erase(it);
}

// ---- 2. bought paid chapters (asked before the free chapters)

void WholeBookDownloader::beginToDownPurchasedVipChapterList(int64_t rzBookId, const std::string& userId) {
    // Only a book whose chapter list was stored moves on to the bought list.
    if (m_currentDownloadingType != StageCover)
        return;
    m_currentDownloadingType = StageBoughtList;
    queueBoughtList(rzBookId, userId);
}

void WholeBookDownloader::queueBoughtList(int64_t rzBookId, const std::string& userId) {
    auto request = makeRequest(SiteHosts::baseUrl(SiteHosts::Service::Interface) +
                                   "/Client/IGetBuyedChapterList.aspx?bookid=" + std::to_string(rzBookId),
                               rzBookId, userId, requestTimeOut(), AnswerBounds::kChapterList);
    enqueue(request, &WholeBookDownloader::downVipChapterListFinished, &WholeBookDownloader::listRequestFailed);
}

void WholeBookDownloader::downVipChapterListFinished(RZHTTPRequest& request) {
    heard();
    const int64_t id = request.lrzBookId();
    const std::string userId = request.userId();
    auto list = std::make_shared<IdList>();
    // Setting an empty list here, before the answer is read, is what lets boughtUnchecked() turn
    // false.
    m_paidIds = list;
    // The site declining the list: the free chapters are still fetched, and
    // the book ends short after them.
    if (request.responseStatusCode() != 200) {
        m_boughtListUnknown = true;
        return beginToDownChaptersContent(id, userId);
    }
    auto text = SiteAnswer::text(request);
    // Nothing bought: no paid chapter is fetched, not even a zero-price one.
    if (!text || text->empty())
        return beginToDownChaptersContent(id, userId);

    std::set<int64_t> bought;
    std::vector<int64_t> boughtInOrder;
    size_t start = 0;
    // The loop runs to the end of the text so the last piece is read. For example, "12, 15,12,,x"
    // gives 12 and 15: the repeat is skipped, and the empty and "x" pieces parse to nothing.
    while (start <= text->size()) {
        size_t comma = text->find(',', start);
        if (comma == std::string::npos)
            comma = text->size();
        if (auto cid = parseId(std::string_view(*text).substr(start, comma - start)))
            if (bought.insert(*cid).second)
                boughtInOrder.push_back(*cid);
        start = comma + 1;
    }
    // Zero-price paid chapters not in the bought list go first. Bought chapters not yet stored
    // follow in the site's order.
    if (auto zero = BookDB::getAllPriceZeroVipChapterIdByRZBookId(id))
        for (int64_t cid : *zero)
            if (!bought.count(cid))
                list->push_back(cid);
    std::set<int64_t> stored;
    if (auto downloaded = BookDB::getAllDownloadedVipChapterIdsByRZBookId(id))
        stored.insert(downloaded->begin(), downloaded->end());
    for (int64_t cid : boughtInOrder)
        if (!stored.count(cid))
            list->push_back(cid);
    m_asked += static_cast<int64_t>(list->size());
    beginToDownChaptersContent(id, userId);
}

// ---- 3. free chapters

void WholeBookDownloader::beginToDownChaptersContent(int64_t rzBookId, const std::string& userId) {
    // The bought-list stage must have run, even when it failed, before free chapters start.
    if (m_currentDownloadingType != StageBoughtList)
        return;
    auto ids = BookDB::getAllNotDownloadedChapterIdsByRZBookId(rzBookId);
    if (!ids) {
        // A failed database read ends the book, counting the paid chapters owed as lost.
        m_lost += paidChaptersOwed();
        return postNotificationWithName(kWholeBookFailed, 1.0, rzBookId, userId);
    }
    m_currentDownloadingType = StageFreeChapters;
    m_asked += static_cast<int64_t>(ids->size());
    // With no free chapter missing, the stage ends at once and paid chapters may follow.
    if (ids->empty())
        return freeChaptersDone(rzBookId, userId);
    queueFreeBatch(rzBookId, userId, std::make_shared<IdList>(std::move(*ids)), 0);
}

void WholeBookDownloader::queueFreeBatch(int64_t rzBookId, const std::string& userId,
                                         const std::shared_ptr<IdList>& ids, size_t from) {
    // Each batch is queued only when the previous one ends. For example, with 25 ids and a batch
    // size of 10, the batches are 0–9, 10–19, then 20–24.
    const size_t end = std::min(from + kBatchSize, ids->size());
    const std::string base = SiteHosts::baseUrl(SiteHosts::Service::File);
    for (size_t i = from; i < end; ++i) {
        const int64_t cid = (*ids)[i];
        auto request = makeRequest(base + BookContentDownloader::freeChapterPath(rzBookId, cid), rzBookId, userId,
                                   requestTimeOut(), AnswerBounds::kChapterText);
        request->setCategoryId(cid);
        request->setTag(static_cast<int>(i));
        request->setUserPack(ids);
        // Only the batch's last request leads on to the next batch.
        request->setIsLastInQueue(i + 1 == end);
        enqueue(request, &WholeBookDownloader::downChapterContentFinished,
                &WholeBookDownloader::downChapterContentFailed);
    }
}

void WholeBookDownloader::downChapterContentFinished(RZHTTPRequest& request) {
    heard();
    const int64_t id = request.lrzBookId();
    // Every answered chapter posts 0.5, whether it is stored or lost.
    postNotificationWithName(kWholeBookProgress, 0.5, id, request.userId());
    // A status other than 200 is the file host declining: its page is never
    // stored as a chapter. Bytes that are not GB18030 give no text either.
    std::optional<std::string> text;
    if (request.responseStatusCode() == 200)
        if (auto bytes = request.responseData())
            text = BookContentDownloader::freeChapterText(*bytes);
    if (text) {
        auto* writer = writerFor(id);
        // An empty chapter is stored as two spaces rather than as nothing. A failed save counts as
        // lost.
        if (!writer || !writer->saveChapters({{request.categoryId(), text->empty() ? std::string("  ") : *text}}))
            ++m_lost;
    } else {
        ++m_lost;
    }
    if (request.isLastInQueue())
        processLastCntDownInQueueFinished(request);
}

void WholeBookDownloader::downChapterContentFailed(RZHTTPRequest& request) {
    if (request.isRequestCancelled()) {
        // Dropping the pack releases the shared id list; a cancelled request counts as neither
        // lost nor asked.
        request.setUserPack({});
        return;
    }
    if (auto ids = idsOf(request); ids && unanswered(request)) {
        const int64_t id = request.lrzBookId();
        const std::string userId = request.userId();
        const size_t from = static_cast<size_t>(request.tag());
        // The remainder runs from the failing index. For example, 25 ids failing at 12 leave 13,
        // plus the paid chapters still owed.
        const int64_t missing = static_cast<int64_t>(ids->size() - std::min(from, ids->size())) + paidChaptersOwed();
        return siteDidNotAnswer(
            request, [this, id, userId, ids, from] { queueFreeBatch(id, userId, ids, from); }, missing);
    }
    // Any other failure loses just this chapter, and the batch chain goes on.
    heard();
    ++m_lost;
    if (request.isLastInQueue())
        processLastCntDownInQueueFinished(request);
}

void WholeBookDownloader::processLastCntDownInQueueFinished(RZHTTPRequest& request) {
    if (auto next = nextBatchStart(request))
        queueFreeBatch(request.lrzBookId(), request.userId(), idsOf(request), *next);
    else
        freeChaptersDone(request.lrzBookId(), request.userId());
}

void WholeBookDownloader::freeChaptersDone(int64_t rzBookId, const std::string& userId) {
    // The stage guard stops a second end of the free stage from starting paid chapters twice.
    if (m_currentDownloadingType != StageFreeChapters)
        return;
    postNotificationWithName(kWholeBookProgress, 0.6, rzBookId, userId);
    // With the bought list unknown, the book ends short after its free chapters.
    if (m_boughtListUnknown)
        return postNotificationWithName(kWholeBookFailed, 1.0, rzBookId, userId);
    if (!m_paidIds || m_paidIds->empty())
        return postNotificationWithName(kWholeBookSuccess, 1.0, rzBookId, userId);
    m_currentDownloadingType = StagePaidChapters;
    queuePaidBatch(rzBookId, userId, m_paidIds, 0);
}

// ---- 4. paid chapters

void WholeBookDownloader::queuePaidBatch(int64_t rzBookId, const std::string& userId,
                                         const std::shared_ptr<IdList>& ids, size_t from) {
    const size_t end = std::min(from + kBatchSize, ids->size());
    // A paid chapter is addressed only by a token built from the book, the chapter and this
    // device's vendor id.
    const std::string base = SiteHosts::baseUrl(SiteHosts::Service::Interface) + "/api/IGetVipContent.ashx?k=";
    const std::string device = device::Device::current().identifierForVendor();
    for (size_t i = from; i < end; ++i) {
        const int64_t cid = (*ids)[i];
        auto request = makeRequest(base + BookContentDownloader::vipToken(rzBookId, cid, device), rzBookId, userId,
                                   requestTimeOut(), AnswerBounds::kChapterText);
        request->setChapterId(cid);
        request->setTag(static_cast<int>(i));
        request->setUserPack(ids);
        request->setIsLastInQueue(i + 1 == end);
        enqueue(request, &WholeBookDownloader::downVipChapterContentFinished,
                &WholeBookDownloader::downVipChapterContentFailed);
    }
}

void WholeBookDownloader::downVipChapterContentFinished(RZHTTPRequest& request) {
    heard();
    const int64_t id = request.lrzBookId();
    std::optional<std::string> body;
    // Only a 200 answer with a non-empty body is stored; anything else is lost.
    if (request.responseStatusCode() == 200)
        body = request.responseData();
    if (body && !body->empty()) {
        postNotificationWithName(kWholeBookProgress, 0.8, id, request.userId());
        auto* writer = writerFor(id);
        // A paid chapter is stored under the user who bought it.
        if (!writer || !writer->saveVipChapters({{request.chapterId(), std::move(*body)}}, core::Value(request.userId())))
            ++m_lost;
    } else {
        ++m_lost;
    }
    if (request.isLastInQueue())
        processVipLastCntDownInQueueFinished(request);
}

void WholeBookDownloader::downVipChapterContentFailed(RZHTTPRequest& request) {
    if (request.isRequestCancelled()) {
        request.setUserPack({});
        return;
    }
    if (auto ids = idsOf(request); ids && unanswered(request)) {
        const int64_t id = request.lrzBookId();
        const std::string userId = request.userId();
        const size_t from = static_cast<size_t>(request.tag());
        // Only paid chapters are left, so nothing is added for owed ones.
        const int64_t missing = static_cast<int64_t>(ids->size() - std::min(from, ids->size()));
        return siteDidNotAnswer(
            request, [this, id, userId, ids, from] { queuePaidBatch(id, userId, ids, from); }, missing);
    }
    heard();
    ++m_lost;
    if (request.isLastInQueue())
        processVipLastCntDownInQueueFinished(request);
}

void WholeBookDownloader::processVipLastCntDownInQueueFinished(RZHTTPRequest& request) {
    // The last paid batch ends with the success notice whatever m_lost counted; the note carries
    // lost and asked.
    if (auto next = nextBatchStart(request))
        queuePaidBatch(request.lrzBookId(), request.userId(), idsOf(request), *next);
    else
        postNotificationWithName(kWholeBookSuccess, 1.0, request.lrzBookId(), request.userId());
}

void WholeBookDownloader::listRequestFailed(RZHTTPRequest& request) {
    // This adapts the list handlers' RZHTTPRequest& to requestFailed's wider parameter.
    requestFailed(request);
}

void WholeBookDownloader::requestFailed(RQHTTPRequest& r) {
    if (r.isRequestCancelled())
        return;
    auto& request = static_cast<RZHTTPRequest&>(r);
    const int64_t id = request.lrzBookId();
    const std::string userId = request.userId();
    // The chapter list or the bought list got no answer: asked again when the site is back.
    if (unanswered(request)) {
        // Both retries count the free chapters the database still lacks as the loss if the site
        // never comes back.
        if (m_currentDownloadingType == StageChapterList)
            return siteDidNotAnswer(
                request, [this, id, userId] { queueChapterList(id, userId); }, freeChaptersMissing(id));
        if (m_currentDownloadingType == StageBoughtList)
            return siteDidNotAnswer(
                request, [this, id, userId] { queueBoughtList(id, userId); }, freeChaptersMissing(id));
    }
    heard();
    // A bought list lost on its way: as when the site declines it.
    if (m_currentDownloadingType == StageBoughtList) {
        m_paidIds = std::make_shared<IdList>();
        m_boughtListUnknown = true;
        return beginToDownChaptersContent(id, userId);
    }
    // A chapter list that failed for any other reason ends the book.
    fail(request);
}

} // namespace pw
