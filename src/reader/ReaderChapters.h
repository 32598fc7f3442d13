#pragma once

// The reader's side of moving between chapters and chunks: answers the engine
// at a seam, opens the chapters and chunks of a book read from a file (UMD,
// TXT, EPUB) through the one interface they share, opens stored site
// chapters and asks before downloading one that is missing. Keeps the text,
// title and chapter id in step with the engine, which saves the reading place.
//
// An EPUB book is read off the main thread (ReaderLocalReads): its chapters
// on either side of the one shown are read ahead, a turn past the chapter's
// end takes the neighbour at once when it is read and otherwise waits for it
// (no turn now, the overlay saying that it reads, the neighbour shown when
// it arrives unless the user turned meanwhile), and a jump (contents,
// bookmark, percent) shows its text when it arrives unless another text came
// first. UMD, TXT and site books are read where they are asked for, as always.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/ChapterGrouping.h"
#include "reader/ReaderAction.h"
#include "reader/ReaderLocalReads.h"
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
    // The words for the ends of the book: at a seam, and from the menu.
    static constexpr const char* kLastPageWord = "已到达末尾";
    static constexpr const char* kFirstPageWord = "已到达第一页";
    static constexpr double kEndWordSeconds = 1.0;
    static constexpr const char* kNoMoreChapters = "无更多章节";
    static constexpr double kNoMoreChaptersSeconds = 2.0;
    // How long the word of a book with more chapters than are read of it
    // stays (LocalBook::chaptersCutWord), as the book opens and at the end
    // of the last chapter read.
    static constexpr double kChaptersCutSeconds = 2.0;

    ReaderChapters(ReaderEngine& engine, ReaderHost& host, SiteChapterStore* store = nullptr);

    void setStore(SiteChapterStore* store) { m_store = store; }
    // The book read from a file: the one given (an EPUB book stays open),
    // else one made from the opening properties for each read.
    void setLocalBook(std::shared_ptr<LocalBook> book);
    // The book as it is open; for an EPUB book only once opened (never
    // opened here: a read opens it on its worker).
    std::shared_ptr<LocalBook> localBook() const;

    // The reads of an EPUB book, off the main thread.
    ReaderLocalReads& reads() { return m_reads; }
    // The first text shows: an EPUB book's neighbouring chapters are read ahead.
    void started();
    // The screen leaves the book: every read is cancelled and none answers.
    void leave();
    // A read the user waits for is under way (a jump, or a turn waiting
    // for its neighbour).
    bool reading() const { return m_reads.waitedUnderWay() || m_neighbourWait.has_value(); }
    // The text the screen opens with, handed to the engine as takeText
    // hands a read's (bookFormat set first); `continues`: its chapter's
    // first pages only (LocalBookText::continues).
    void takeOpeningText(std::u16string text, TextMarks marks, bool continues = false);

    // The opening properties.
    int bookFormat = 0;
    int64_t rzBookId = -999;
    int64_t chapterId = 0;
    std::string filePath;
    int64_t txtContentTotalLength = 0;
    // The text handed to the engine. An EPUB chapter's (beyond the site's,
    // UMD's and TXT's texts, and up to tens of megabytes) is handed over
    // whole rather than also kept here: a copy on the main thread, its pages
    // touched afresh, held the tap's answer back. `content` is then empty.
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
    // The automatic scroll past an EPUB chapter's last page: the next
    // chapter read ahead is taken; one still being read is waited for (the
    // overlay says so once it takes a moment); past the book's last chapter
    // there is none (and what could not be read on the way is said).
    PageManagerDelegate::NextChapter nextChapterForAutoScroll();
    // The scroll ended: a wait for the next chapter ends with it.
    void autoScrollEnded();
    // Nothing of the book can be read after the chapter shown: an EPUB
    // book's next chapter was read and none came (UMD, TXT and site books:
    // never known here).
    bool nothingReadAfter() const;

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
    // The engine's text handed over, kept or not (see `content`); its
    // length places a stored position.
    void handOver(std::u16string text, TextMarks marks);
    int64_t m_contentLength = 0;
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
    // "读取章节失败" where a turn or a jump went on past what could not be
    // read: over the page it reached, letting every touch through, as the
    // user reads on.
    void sayPassedOver();
    // At the end of the last chapter read: the book's end, or, where the
    // book holds more chapters than are read of it, that (`fromMenu`: the
    // menu's next chapter, whose own word is that there is none).
    void sayNothingAfter(bool fromMenu);
    // "读取章节失败" where nothing could be read on that side (the page
    // stays): the overlay's tip, said once for each place; a turn there
    // again says nothing more.
    void sayReadFailed(bool previous);
    // The same at a seam, where the engine's end-of-text call that follows
    // says nothing either (the book did not end there).
    void saySeamFailed(bool previous);
    bool takeSeamFailureSaid();

    bool readsOffMain() const { return bookFormat == LocalBook::kEpub; }
    // The reads know the book (or how to open it).
    void prepareReads();
    // The neighbour read ahead, shown at `p` (none at a seam: the engine
    // positions) when read; else waited for.
    bool openReadNeighbour(bool previous, int64_t p);
    void neighbourArrived();
    // The rest of the chapter whose first pages are shown (or, where it
    // cannot be read, the chapter after it): taken, and the page after
    // `shownEnd` shown from it.
    void takeRest(LocalBookRead read, std::optional<int64_t> shownEnd);
    // A jump's text, read off the main thread and shown when it arrives.
    void readAndShow(ReaderLocalReads::Read read);

    ReaderEngine& m_engine;
    ReaderHost& m_host;
    SiteChapterStore* m_store = nullptr;
    std::shared_ptr<LocalBook> m_local;
    std::optional<ReaderAction> m_downType;
    bool m_seamFailureSaid = false;
    // The places (chapter, page, side) where nothing could be read that
    // have been said.
    struct DeadEnd {
        int64_t chapter = 0;
        std::optional<int64_t> pageStart;
        bool previous = false;
        friend bool operator==(const DeadEnd&, const DeadEnd&) = default;
    };
    std::vector<DeadEnd> m_deadEndsSaid;
    // The automatic scroll waits for the next chapter.
    bool m_autoScrollWaits = false;
    // The text shown is its chapter's first pages: the rest comes as the
    // read after it.
    bool m_textContinues = false;
    // The chapter before the one shown is paged as it is read ahead (see
    // LocalBookText::pages): once the reader goes from chapter to chapter.
    // A book opened, or a jump, leaves it to a turn back (paging a chapter
    // costs a tenth of reading it through, far more than a jump's read).
    bool m_pageBefore = false;
    TextPaging pagingAhead() const;
    ReaderLocalReads m_reads;
    // A turn (or the menu's chapter button) waiting for a neighbour still
    // being read: from which chapter and page, and where it opens.
    struct NeighbourWait {
        bool previous = false;
        int64_t from = 0;
        std::optional<int64_t> pageStart;
        int64_t position = 0;
        bool seam = false;
        // The rest of the chapter shown, from after the page that ends here.
        bool rest = false;
        std::optional<int64_t> pageEnd;
    };
    std::optional<NeighbourWait> m_neighbourWait;
};

} // namespace pw
