#pragma once
// Fetches one site book completely for one user through one request queue,
// step after step: the chapter list (putting the book on the shelf when
// needed), the list of bought paid chapters, every free chapter not yet
// stored, and the bought and zero-price paid chapters not yet stored; the
// cover, when the book has none yet, beside them.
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
// when the network comes back (AnswerWait). It ends short only when the site
// has answered nothing for AnswerWait::kGiveUpAfterSeconds; what it could not
// fetch is then counted as lost.
//
// The cover is no part of what the reader reads: it is asked for beside the
// chapters, which start at once, and it waits for its picture host on its
// own, a silence of the host counted for the cover alone. A cover that never
// comes is left out; one still on its way when the book ends may come after.
#include "network/RQHTTPRequestDelegate.h"
#include "site/AnswerWait.h"

#include <cstdint>
#include <functional>
#include <map>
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
    // How long the site may answer nothing before the book ends short (and a
    // picture host before its cover is left out).
    static constexpr double kGiveUpAfterSeconds = AnswerWait::kGiveUpAfterSeconds;

    static std::shared_ptr<WholeBookDownloader> create();
    WholeBookDownloader();
    ~WholeBookDownloader() override;

    void beginToDownloadByRZBookId(int64_t rzBookId, const std::string& userId);
    // Cancels every queued request, covers included; cancelled requests post nothing.
    void cancelDownloading();

    const std::shared_ptr<RQNetworkQueue>& queue() const { return m_queue; }
    // No book is running and nothing is queued (a cover on its way past its
    // book's end holds up no other book).
    bool isIdle() const;
    // The site answered nothing lately and the book waits to ask again.
    bool isWaitingForSite() const;
    // Covers asked for that have neither come nor been left out, whether
    // their book is still running or not.
    size_t coversUnderWay() const { return m_covers.size(); }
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

    // Stage steps: after the chapter list the bought list, after it the
    // free chapters, after them the paid ones.
    void beginToDownPurchasedVipChapterList(int64_t rzBookId, const std::string& userId);
    void beginToDownChaptersContent(int64_t rzBookId, const std::string& userId);
    void processLastCntDownInQueueFinished(RZHTTPRequest& request);
    void processVipLastCntDownInQueueFinished(RZHTTPRequest& request);

    // Posts one whole-book notice; an end notice (success or failure) also
    // carries "lost", the number of chapters the user may read that the
    // download could not store (the free ones and the paid ones the user
    // owns), "asked", the number it set out to fetch, and "boughtUnchecked",
    // true when the book's chapter list was read but the list of the paid
    // chapters the user bought was not: those are then in neither number.
    void postNotificationWithName(const std::string& name, double progress, int64_t rzBookId,
                                  const std::string& userId);

private:
    using Handler = void (WholeBookDownloader::*)(RZHTTPRequest&);
    // A request of the download, its answer held to maxAnswerBytes (AnswerBounds).
    std::shared_ptr<RZHTTPRequest> makeRequest(const std::string& url, int64_t rzBookId, const std::string& userId,
                                               double timeOut, uint64_t maxAnswerBytes);
    // The handlers run while no cancel (of what `generation` counts) came
    // between the request and its answer.
    void handle(RZHTTPRequest& request, Handler finished, Handler failed, uint64_t WholeBookDownloader::*generation);
    // Made dependent on the request queued last, so requests run in the order added.
    void enqueue(const std::shared_ptr<RZHTTPRequest>& request, Handler finished, Handler failed);
    void queueChapterList(int64_t rzBookId, const std::string& userId);
    // The cover is asked for beside the book's queue, with a wait of its own.
    void beginCover(int64_t rzBookId, const std::string& userId);
    void queueCover(int64_t rzBookId, const std::string& userId);
    void stopCovers();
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
    void endShort(int64_t missing);
    // The chapter list was read, the bought list was not.
    bool boughtUnchecked() const;
    // Free chapters of the book not stored yet, as its database tells.
    static int64_t freeChaptersMissing(int64_t rzBookId);
    int64_t paidChaptersOwed() const { return m_paidIds ? static_cast<int64_t>(m_paidIds->size()) : 0; }
    // A request sent while the site is silent waits no longer than the book will.
    double requestTimeOut() const;
    // For `rzBookId`'s cover.
    double coverTimeOut(int64_t rzBookId) const;

    std::shared_ptr<RQNetworkQueue> m_queue;
    std::shared_ptr<RQNetworkQueue> m_coverQueue; // covers, beside the book's requests
    std::shared_ptr<BookCoverDownloader> m_bookCoverDownloader;
    int m_currentDownloadingType = 0;
    bool m_shouldPostMessage = false;
    bool m_shouldReloadAfterGetBookInfo = false;
    std::weak_ptr<RQHTTPRequest> m_lastQueued;
    uint64_t m_generation = 0;      // moves on at every cancel of the book's requests
    uint64_t m_coverGeneration = 0; // and of the covers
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

    std::shared_ptr<AnswerWait> m_wait; // for the site, counted from the book's start
    // The covers on their way, each with the wait for its picture host.
    std::map<int64_t, std::shared_ptr<AnswerWait>> m_covers;
};

} // namespace pw
