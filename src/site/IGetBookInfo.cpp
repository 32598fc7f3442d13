/*
 * Fetches one book's chapter list from the site and stores it locally: the book's database, its
 * shelf row, its chapters and volumes, and its cover when none exists. The request carries the
 * caller's target, selector and user id. requestFinished answers it with an array of result code,
 * book id and name, or with an empty value when nothing could be parsed or the request failed.
 * While the list arrives, the overlay shows progress and a byte count.
 */
#include "site/IGetBookInfo.h"

#include "foundation/db/BookDB.h"
#include "foundation/db/BookTB.h"
#include "foundation/paths/AppPaths.h"
#include "foundation/util/FileHelper.h"
#include "foundation/widgets/ProgressHUD.h"
#include "platform/core/NotificationCenter.h"
#include "site/AnswerBounds.h"
#include "site/SiteAnswer.h"

namespace pw {

void IGetBookInfo::getBookInfoByRZBookId(int64_t rzBookId, std::weak_ptr<void> target, SiteSelector selector,
                                         std::shared_ptr<ProgressHUD> tips, std::string userId, bool incremental) {
    m_pProgressHUD = std::move(tips);
    m_hasReceived = 0;
    if (m_pProgressHUD) {
        m_pProgressHUD->hide(false);
        m_pProgressHUD->setMode(1);
        m_pProgressHUD->setLabelText(std::string("正在获取章节信息"));
        m_pProgressHUD->show(false);
    }
    // An incremental fetch asks from the chapter id that getLocalSecondMaxChapterIdWithRZBookId
    // returns; otherwise 0 asks for the whole list.
    const int64_t from = incremental ? BookDB::getLocalSecondMaxChapterIdWithRZBookId(rzBookId) : 0;
    auto request = newRequest(
        SiteAnswer::url(SiteHosts::Service::Interface, "/Client/IGetBookInfo.aspx?bookid=" + std::to_string(rzBookId) +
                                                           "&chapterId=" + std::to_string(from)),
        30, AnswerBounds::kChapterList);
    // The engine's default (accurate progress): the overlay follows the list as it arrives.
    request->setShowAccurateProgress(true);
    // The overlay follows the download through setProgress and requestDidReceiveBytes; the
    // delegate is held weakly, so the request does not keep this object alive.
    request->setDownloadProgressDelegate(
        std::weak_ptr<RQProgressDelegate>(std::static_pointer_cast<IGetBookInfo>(shared_from_this())));
    request->setTarget(std::move(target));
    request->setASelector(std::move(selector));
    request->setUserId(std::move(userId));
    request->startAsynchronous();
}

std::string IGetBookInfo::progressText(int64_t received, int64_t total) {
    // Both figures switch unit together: 800 of 12000 reads "800B/12000B", while 2500 of 12000
    // reads "2kB/12kB", the division dropping the remainder.
    if (received <= 1000 || total <= 1000)
        return std::to_string(received) + "B/" + std::to_string(total) + "B";
    return std::to_string(received / 1000) + "kB/" + std::to_string(total / 1000) + "kB";
}

void IGetBookInfo::requestDidReceiveBytes(RQHTTPRequest& request, int64_t bytes) {
    if (!m_pProgressHUD)
        return;
    // The count grows across calls and is reset only by a new fetch; without a readable
    // Content-Length the details label is left unchanged.
    m_hasReceived += bytes;
    const auto& headers = request.responseHeaders();
    auto it = headers.find("Content-Length");
    if (it == headers.end())
        return;
    int64_t total = 0;
    try {
        total = std::stoll(it->second);
    } catch (...) {
        return;
    }
    m_pProgressHUD->setDetailsLabelText(progressText(m_hasReceived, total));
}

void IGetBookInfo::setProgress(float progress) {
    if (m_pProgressHUD)
        m_pProgressHUD->setProgress(progress);
}

void IGetBookInfo::tip(const std::string& text) {
    if (m_pProgressHUD)
        m_pProgressHUD->showTipsWithoutHideFirst(text);
}

void IGetBookInfo::requestFinished(RQHTTPRequest& r) {
    auto* request = asSiteRequest(r);
    // A request that is not a site request is ignored, and its caller gets no answer.
    if (!request)
        return;
    // Whatever the status, the text decides: an error page does not parse.
    std::optional<SiteChapterListReply> reply = SiteAnswer::cleanedJSON(r);
    if (!reply || !reply->isMap()) {
        tip("无法解析章节信息");
        request->answer(core::Value());
        return;
    }
    int64_t id = 0;
    std::string name;
    const BookInfoSaveResult code = saveChapterList(*reply, &id, &name, request->userId());
    // When the reply was unusable, saveChapterList returned before writing the id and name, so the
    // answer carries 0 and an empty name.
    const BookInfoResult result(core::Value::Array{static_cast<int>(code), id, name});
    request->answer(result);
}

void IGetBookInfo::requestFailed(RQHTTPRequest& r) {
    if (auto* request = asSiteRequest(r))
        request->answer(core::Value());
}

IGetBookInfo::BookInfoSaveResult IGetBookInfo::saveChapterList(const SiteChapterListReply& reply, int64_t* rzBookId,
                                                               std::string* bookName, const std::string& userId) {
    const auto* chapters = reply["Chapters"].asArray();
    // A non-zero ret, or a missing or empty chapter list, stops the save before anything is
    // written.
    if (SiteAnswer::intValue(reply["ret"]) != 0 || !chapters || chapters->empty())
        return Unusable;
    const std::string author = reply["Author"].asString().value_or("");
    // A reply without a numeric BookId is saved as book 0.
    const int64_t id = reply["BookId"].asInt().value_or(0);
    const std::string name = reply["BookName"].asString().value_or("");
    if (rzBookId)
        *rzBookId = id;
    if (bookName)
        *bookName = name;
    // Each step below that fails returns its own code and skips the rest, except the volumes,
    // whose failure only shows a tip before Saved is returned.
    if (!BookDB::createBookDBIfNotExists(id)) {
        tip("创建本地数据失败(0)");
        return NoBookDB;
    }
    // The shelf row first, and the shelves reload before the chapters are
    // stored; the row stays when a later step fails.
    if (BookTB::addBookWithRZBookId(id, name, AppPaths::coverFile(id).string(), AppPaths::bookDatabase(id).string(),
                                    "RZ", author, core::Value(userId), reply["LastChapterId"], reply["LastChapterName"],
                                    reply["LastChapterTime"], BookStatusChapterListStored) != 0) {
        tip("创建本地数据失败(1)");
        return NoBookRow;
    }
    BookTB::updateBookDBStateByRZBookId(id);
    core::NotificationCenter::defaultCenter().post("NSNotificationCenter_BookReload");
    if (!BookDB::addChapters(*chapters, id)) {
        tip("保存章节列表失败");
        return NoChapters;
    }
    const auto* volumes = reply["Volumes"].asArray();
    if (volumes && !BookDB::addVolumes(*volumes, id))
        tip("保存分卷信息失败");
    if (!FileHelper::isBookCoverImageExistByRZBookId(id))
        m_bookCoverDownloader->downloadBookCoverWithRZBookId(id);
    tip("保存章节列表成功");
    return Saved;
}

} // namespace pw
