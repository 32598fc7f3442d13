#pragma once
// Downloads one chapter of a site book: a free one as a text file from the
// file host, a paid one from the site's interface with a token naming the
// book, the chapter and the device. The caller receives a
// ChapterDownloadResult {bid, cid, cnt, vip} (cnt: a free chapter's text, a
// paid chapter's bytes as received) or a null Value on failure; storeChapter
// saves one in the book's database.
//
// Only a status 200 answer carries a chapter: any other status is the site
// declining, answered as a failure so that its page never reaches the
// database. A free file without the document.write('...'); wrapper is
// delivered as it stands; one that is not GB18030 gives a record of bid and
// cid alone. A paid answer's bytes are delivered unread.
#include "site/SiteAPIBase.h"
#include "site/SiteRecords.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pw {

class BookContentDownloader : public SiteAPIBase {
public:
    static std::shared_ptr<BookContentDownloader> create() {
        return std::shared_ptr<BookContentDownloader>(new BookContentDownloader());
    }

    void downloadBookContentByRZBookId(int64_t rzBookId, int64_t chapterId, std::weak_ptr<void> target,
                                       SiteSelector selector);
    void downloadBookVipContentByRZBookId(int64_t rzBookId, int64_t chapterId, std::weak_ptr<void> target,
                                          SiteSelector selector);

    void requestFinished(RQHTTPRequest& request) override;
    void requestFailed(RQHTTPRequest& request) override;

    // The file host's path of a free chapter: /Author<id % 8 + 1>/<id>/<chapter>.txt.
    static std::string freeChapterPath(int64_t rzBookId, int64_t chapterId);
    // The paid chapter's query token for "<book>|<chapter>|<device>".
    static std::string vipToken(int64_t rzBookId, int64_t chapterId, const std::string& deviceId);
    // A free chapter's text from the file's bytes: the wrapper taken off where
    // there is one and every <p> a line break; nullopt when the bytes are not GB18030.
    static std::optional<std::string> freeChapterText(const std::string& bytes);
    // Saves a ChapterDownloadResult in the book's database (a paid one for the
    // user); an empty free text is stored as two spaces, an empty paid answer not at all.
    static bool storeChapter(const ChapterDownloadResult& result, const core::Value& userId);

protected:
    BookContentDownloader() = default;

private:
    void start(const std::string& url, int64_t rzBookId, int64_t chapterId, bool vip, std::weak_ptr<void> target,
               SiteSelector selector);
};

} // namespace pw
