#pragma once

// The reader's side of moving between chapters and chunks: answers the engine
// at a seam, opens the chapters and chunks of a book read from a file (UMD,
// TXT, EPUB) through the one interface they share, opens stored site
// chapters and asks before downloading one that is missing. Keeps the text,
// title and chapter id in step with the engine, which saves the reading place.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "reader/ChapterGrouping.h"
#include "reader/ReaderAction.h"
#include "reader/SiteChapterStore.h"
#include "reading/local/LocalBook.h"
#include "reading/turn/PageManagerDelegate.h"

namespace pw {

class ReaderEngine;
class ReaderHost;

class ReaderChapters {
public:
    // The word for a chapter or chunk that could not be read, where it is
    // passed over or where nothing opens, and how long it stays.
    static constexpr const char* kReadFailed = "读取章节失败";
    static constexpr double kReadFailedSeconds = 2.0;

    ReaderChapters(ReaderEngine& engine, ReaderHost& host, SiteChapterStore* store = nullptr)
        : m_engine(engine), m_host(host), m_store(store) {}

    void setStore(SiteChapterStore* store) { m_store = store; }
    // The book read from a file: the one given (an EPUB book stays open),
    // else one made from the opening properties for each read.
    void setLocalBook(std::shared_ptr<LocalBook> book) { m_local = std::move(book); }
    std::shared_ptr<LocalBook> localBook() const;

    // The opening properties.
    int bookFormat = 0;
    int64_t rzBookId = -999;
    int64_t chapterId = 0;
    std::string filePath;
    int64_t txtContentTotalLength = 0;
    std::u16string content;
    std::string contentTitle;
    std::string userId;

    // Engine seams.
    bool canLoadAnotherChapter(bool previous, const std::optional<SeamData>& data);
    bool tryGoToNextChapter(const std::optional<SeamData>& data);
    bool tryGoToPrevChapterTail(const std::optional<SeamData>& data);
    void atLastPage();
    void atFirstPage();
    void loadContentWithOffset(int64_t offset);

    bool goToNextChapter();
    bool goToPrevChapter();
    bool goToPrevChapterTail();
    void loadChapterWithChapterInfo(const ChapterNavInfo& info, bool fromTail = false);
    void downloadPromptConfirmed(bool isVip, int64_t chapterId);

    bool openChapterWithRZBookId(int64_t rzBookId, int64_t chapterId, bool isVip, int64_t position = -1);
    // A chapter picked in the chapter list: opened when stored, else fetched
    // after the login check (the pick was the user's yes). Nullopt: no record.
    void openChapterWithChapterInfo(const std::optional<ChapterListEntry>& record, int64_t rzBookId);
    bool openUmdFile(int direction, int64_t position);
    bool openUmdFileWithChapterOffset(int64_t offset, int64_t position);
    bool openTxtFile(int direction, int64_t offset, int64_t position);
    // A place of a book read from a file (a contents row, a bookmark); what
    // cannot be read keeps the page shown and says so.
    bool openLocalPlace(const LocalBookPlace& place);

    // From the bookmark list.
    void bookmarkDidSelected(int64_t chapterOrChunk, int64_t storedStart);
    // The site bookmark's chapter, once downloaded from the site.
    void openBookmarkChapter(int64_t chapterId);

    // The pending action: the last one asked for.
    const std::optional<ReaderAction>& downType() const { return m_downType; }
    // The action now waiting for the login check; the next one overwrites it.
    void setDownType(const ReaderAction& action) { m_downType = action; }

private:
    void takeChapter(std::u16string title, std::u16string text, int64_t id);
    // A local book's chapter (with its title and id) or TXT chunk (alone).
    void takeText(LocalBookText text);
    // The chapter or chunk on either side at a seam or from the menu; what
    // could not be read on the way is said once.
    bool openLocalNeighbour(bool previous, const std::optional<SeamData>& seam, int64_t position);
    bool showLocalRead(LocalBookRead read);
    // openChapterWithRZBookId without the failure tip: at a seam the engine
    // then calls atLastPage or atFirstPage, whose own opening says it once.
    bool loadStoredChapter(int64_t rzBookId, int64_t chapterId, bool isVip, int64_t position);
    void position(int64_t position);
    // "读取章节失败", remembered so that the engine's end-of-text call that
    // follows a failed seam does not tell the user the book ended.
    void sayReadFailed();
    bool takeSeamFailureSaid();

    ReaderEngine& m_engine;
    ReaderHost& m_host;
    SiteChapterStore* m_store = nullptr;
    std::shared_ptr<LocalBook> m_local;
    std::optional<ReaderAction> m_downType;
    bool m_seamFailureSaid = false;
};

} // namespace pw
