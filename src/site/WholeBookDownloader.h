#pragma once
// Fetches one site book completely for one user through one request queue,
// step after step: the chapter list (putting the book on the shelf when
// needed), the cover, the list of bought paid chapters, every free chapter
// not yet stored, and the bought and zero-price paid chapters not yet stored.
// (The bought list is asked before the free chapters, so that a book ending
// short during them knows which paid chapters it still owes; its progress
// step is told after them, as the shelves expect.)
// Requests run one at a time in the order they were added; chapters are
// queued in batches of five, the next batch when the last of one has
// answered, and each chapter is stored as its answer arrives. It reports only by the whole-book notices
// (a DownloadNote with a progress value); progress 1.0 ends a book, whether
// it succeeded or failed.
//
// When the site gives no answer at all (no connection, or a time-out), the
// download waits for it: the rest of what was queued is dropped, and what
// got no answer is asked again, after 1, 2, then every 4 seconds, at once
// when the network comes back. It ends short only when the site has
// answered nothing for kGiveUpAfterSeconds; what it could not fetch is then
// counted as lost. A cover given up that way is left out, and the book goes
// on without it.
#include "network/RQHTTPRequestDelegate.h"
#include "platform/core/Cancelable.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw {

class BookChapterWriter;
class BookCoverDownloader;
class RQNetworkQueue;
class RQHTTPRequest;
class RZHTTPRequest;
class Reachability;

class WholeBookDownloader : public RQHTTPRequestDelegate, public std::enable_shared_from_this<WholeBookDownloader> {
public:
    // Stages of the running download.
    enum Stage : int {
        StageChapterList = 1001,
        StageCover = 1002,
        StageFreeChapters = 1003,
        StageBoughtList = 1004,
        StagePaidChapters = 1005,
    };
    static constexpr size_t kBatchSize = 5;
    static constexpr double kRequestTimeOutSeconds = 30;
    // How long the site may answer nothing before the book ends short: the
    // end then comes within a minute of the site's last answer, the last
    // try's time-out and the user's reading of it included.
    static constexpr double kGiveUpAfterSeconds = 55;

    static std::shared_ptr<WholeBookDownloader> create();
    WholeBookDownloader();
    ~WholeBookDownloader() override;

    void beginToDownloadByRZBookId(int64_t rzBookId, const std::string& userId);
    // Cancels every queued request; cancelled requests post nothing.
    void cancelDownloading();

    const std::shared_ptr<RQNetworkQueue>& queue() const { return m_queue; }
    // No book is running and nothing is queued.
    bool isIdle() const;
    // The site answered nothing lately and the book waits to ask again.
    bool isWaitingForSite() const { return static_cast<bool>(m_redo); }
    int currentDownloadingType() const { return m_currentDownloadingType; }
    bool shouldPostMessage() const { return m_shouldPostMessage; }
    void setShouldPostMessage(bool v) { m_shouldPostMessage = v; }
    bool shouldReloadAfterGetBookInfo() const { return m_shouldReloadAfterGetBookInfo; }
    void setShouldReloadAfterGetBookInfo(bool v) { m_shouldReloadAfterGetBookInfo = v; }

    // Request handlers (main thread).
    void downChapterListFinished(RZHTTPRequest& request);
    void downBookCoverFinished(RZHTTPRequest& request);
    void downBookCoverFailed(RZHTTPRequest& request);
    void downChapterContentFinished(RZHTTPRequest& request);
    void downChapterContentFailed(RZHTTPRequest& request);
    void downVipChapterListFinished(RZHTTPRequest& request);
    void downVipChapterContentFinished(RZHTTPRequest& request);
    void downVipChapterContentFailed(RZHTTPRequest& request);
    void requestFailed(RQHTTPRequest& request) override;

    // Stage steps: after the cover the bought list, after it the free
    // chapters, after them the paid ones.
    void beginToDownPurchasedVipChapterList(int64_t rzBookId, const std::string& userId);
    void beginToDownChaptersContent(int64_t rzBookId, const std::string& userId);
    void processLastCntDownInQueueFinished(RZHTTPRequest& request);
    void processVipLastCntDownInQueueFinished(RZHTTPRequest& request);

    // Posts one whole-book notice; an end notice (success or failure) also
    // carries "lost", the number of chapters the user may read that the
    // download could not store (the free ones and the paid ones the user
    // owns), and "asked", the number it set out to fetch.
    void postNotificationWithName(const std::string& name, double progress, int64_t rzBookId,
                                  const std::string& userId);

private:
    using Handler = void (WholeBookDownloader::*)(RZHTTPRequest&);
    std::shared_ptr<RZHTTPRequest> makeRequest(const std::string& url, int64_t rzBookId, const std::string& userId);
    // Made dependent on the request queued last, so requests run in the order added.
    void enqueue(const std::shared_ptr<RZHTTPRequest>& request, Handler finished, Handler failed);
    void queueChapterList(int64_t rzBookId, const std::string& userId);
    void queueCover(int64_t rzBookId, const std::string& userId);
    void queueBoughtList(int64_t rzBookId, const std::string& userId);
    void queueFreeBatch(int64_t rzBookId, const std::string& userId, const std::shared_ptr<std::vector<int64_t>>& ids,
                        size_t from);
    void queuePaidBatch(int64_t rzBookId, const std::string& userId, const std::shared_ptr<std::vector<int64_t>>& ids,
                        size_t from);
    // The free chapters are done: the bought list's step is told, then the paid chapters.
    void freeChaptersDone(int64_t rzBookId, const std::string& userId);
    void fail(RZHTTPRequest& request);
    // The running book's database, held open from its chapter list to its end.
    BookChapterWriter* writerFor(int64_t rzBookId);
    void listRequestFailed(RZHTTPRequest& request);

    // ---- waiting for the site
    // The site answered (whatever it said).
    void heard();
    // `request` got no answer at all: drops what is queued behind it and
    // waits to run `redo`, or ends the book short, `missing` more chapters
    // lost, once the site has been silent too long.
    void siteDidNotAnswer(RZHTTPRequest& request, std::function<void()> redo, int64_t missing);
    void waitForSite();
    void retryNow();
    void stopWaiting();
    // Free chapters of the book not stored yet, as its database tells.
    static int64_t freeChaptersMissing(int64_t rzBookId);
    int64_t paidChaptersOwed() const { return m_paidIds ? static_cast<int64_t>(m_paidIds->size()) : 0; }
    // A request sent while the site is silent waits no longer than the book will.
    double requestTimeOut() const;

    std::shared_ptr<RQNetworkQueue> m_queue;
    std::shared_ptr<BookCoverDownloader> m_bookCoverDownloader;
    int m_currentDownloadingType = 0;
    bool m_shouldPostMessage = false;
    bool m_shouldReloadAfterGetBookInfo = false;
    std::weak_ptr<RQHTTPRequest> m_lastQueued;
    uint64_t m_generation = 0; // moves on at every cancel
    bool m_running = false;    // from a book's start to its end notice
    int64_t m_bookId = 0;      // the running book and its user
    std::string m_bookUser;
    int64_t m_lost = 0;        // chapters of the running book that were not stored
    int64_t m_asked = 0;       // chapters of the running book it set out to fetch
    // The paid chapters to fetch, from the bought list; the list answered
    // with an error leaves them unknown.
    std::shared_ptr<std::vector<int64_t>> m_paidIds;
    bool m_boughtListUnknown = false;
    std::unique_ptr<BookChapterWriter> m_writer;

    double m_lastAnswerAt = 0;    // the clock's reading at the site's last answer (or the book's start)
    int m_tries = 0;              // tries since then
    std::function<void()> m_redo; // set while waiting: asks again what got no answer
    int64_t m_missingIfGivenUp = 0;
    core::Cancelable m_retry;
    std::string m_siteHost;
    std::unique_ptr<Reachability> m_reachability; // the site's host, watched while waiting
};

} // namespace pw
