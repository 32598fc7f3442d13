#pragma once
// The application-wide list of site books waiting for a whole-book download.
// One WholeBookDownloader fetches one book at a time; the manager decides
// which book goes next, tells the shelves when books are queued and tells the
// user in the status bar when a book and when the whole list is done.
#include "platform/core/ObserverToken.h"
#include "platform/core/Value.h"
#include "site/SiteRecords.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace pw {

namespace core {
struct Notification;
}
class WholeBookDownloader;

class DownManager {
public:
    DownManager();
    ~DownManager();
    DownManager(const DownManager&) = delete;
    DownManager& operator=(const DownManager&) = delete;

    // Queues one book, or several (the caller has left out books already queued).
    void beginToDownloadWithRZBookId(int64_t rzBookId, const std::string& userId);
    void beginToDownloadMultiRZBookIds(const std::vector<int64_t>& rzBookIds, const std::string& userId);

    // Queued or running.
    bool isBookDownloadingNow(int64_t rzBookId) const;
    bool isBookDownloadingNowWithRZBookIdNumber(const core::Value& rzBookId) const;

    // Empties the list and stops the downloader; posts nothing.
    void cancelAllDownload();
    // Stops the book being downloaded, its database written out, the list
    // kept; posts nothing (the application ends).
    void stopDownloading();
    // Restarts the downloader on the book queued last.
    void continueUnFinishedDownload();

    void addNewDownloadingWithRZBookId(int64_t rzBookId);
    void addNewDownloadingWithRZBookIdNumber(const core::Value& rzBookId);
    void addMultiNewDownloadingWithRZBookIds(const std::vector<int64_t>& rzBookIds);
    void addMultiNewDownloadingWithRZBookIdsWithoutCheckFirst(const std::vector<int64_t>& rzBookIds);
    void removeDownloadingWithRZBookId(int64_t rzBookId);

    // The end-of-book step, run for every whole-book notice. When the list
    // is done, "书籍全部下载完成" is said only if every book since it was
    // last empty ended whole; a book that ended short has said so by its
    // name, and "书籍下载未完成" stands for those without one.
    void processBookDown(const core::Notification& notification);
    // The status-bar message of a book's end: "《name》下载完成" only for a
    // book that ended whole, else "《name》下载未完成" with the number of
    // chapters not fetched; when the list of the paid chapters the user
    // bought could not be read, "《name》下载未完成，缺N章及已购章节", or
    // "《name》下载未完成，已购章节未核对" with no other chapter missing. The
    // bar message of a book that ended short (and
    // "书籍下载未完成") carries "failed" beside "msg".
    static std::string endMessage(const std::string& bookName, bool failed, int64_t lost, bool boughtUnchecked = false);

    // The payload of the whole-book notices: "rzbid", "progress" and, when
    // there is a user id, "uid".
    static DownloadNote createNoteWithRZBookId(int64_t rzBookId, const std::optional<std::string>& userId,
                                               double progress);

    const std::string& userId() const { return m_userId; }
    void setUserId(std::string userId) { m_userId = std::move(userId); }

    // The ids in the order they were queued.
    std::vector<int64_t> downloadingBookIds() const;
    WholeBookDownloader& wholeBookDownloader() { return *m_wholeBookDownloader; }

private:
    bool containsLocked(int64_t rzBookId) const;
    void startLocked(int64_t rzBookId);

    mutable std::recursive_mutex m_lock;
    std::vector<int64_t> m_bookInDownloading;
    std::shared_ptr<WholeBookDownloader> m_wholeBookDownloader;
    std::string m_userId;
    // Books that ended short since the list was last empty, and whether one
    // of them had no name to be told by (under m_lock).
    int m_shortInRun = 0;
    bool m_shortUntoldInRun = false;
    std::vector<core::ObserverToken> m_tokens;
};

} // namespace pw
