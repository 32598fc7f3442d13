#include "reader/ReaderChapters.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "platform/core/Text.h"
#include "reader/ReaderEngine.h"
#include "reader/ReaderHost.h"
#include "reader/ReaderLogic.h"
#include "reader/SiteChapterStore.h"
#include "reading/local/TxtLocalBook.h"

namespace pw {

namespace {
constexpr int kFormatSite = 1;
} // namespace

ReaderChapters::ReaderChapters(ReaderEngine& engine, ReaderHost& host, SiteChapterStore* store)
    : m_engine(engine), m_host(host), m_store(store) {
    // Both run on the main thread, and only while the reads (and so this
    // object, which owns them) are there.
    m_reads.setAheadArrived([this] { neighbourArrived(); });
    m_reads.setOpened([this](std::shared_ptr<LocalBook> book) {
        m_local = book;
        m_engine.setChapterWeights(book->chapterWeights());
    });
}

void ReaderChapters::setLocalBook(std::shared_ptr<LocalBook> book) {
    m_local = std::move(book);
    // The reads share it (none: they let it go, and open it from the file
    // should another read be asked for).
    m_reads.setBook(m_local, m_local ? m_local->format() : bookFormat, m_local ? m_local->path() : filePath);
}

std::shared_ptr<LocalBook> ReaderChapters::localBook() const {
    if (m_local)
        return m_local;
    if (readsOffMain())
        return nullptr;
    return LocalBook::forFile(bookFormat, filePath, txtContentTotalLength);
}

void ReaderChapters::prepareReads() {
    if (!m_reads.book())
        m_reads.setBook(m_local, bookFormat, filePath);
}

void ReaderChapters::started() {
    if (!readsOffMain())
        return;
    prepareReads();
    m_reads.readAhead(chapterId, m_textContinues, pagingAhead());
}

void ReaderChapters::leave() {
    m_neighbourWait.reset();
    m_reads.cancelAll();
}

bool ReaderChapters::canLoadAnotherChapter(bool previous, const std::optional<SeamData>& data) {
    m_seamFailureSaid = false;
    return previous ? tryGoToPrevChapterTail(data) : tryGoToNextChapter(data);
}

void ReaderChapters::sayPassedOver() {
    m_host.showPassingTip(kReadFailed, kReadFailedSeconds);
}

void ReaderChapters::sayNothingAfter(bool fromMenu) {
    if (auto cut = m_local ? m_local->chaptersCutWord() : std::nullopt) {
        m_host.showTip(*cut, kChaptersCutSeconds);
        return;
    }
    if (fromMenu)
        m_host.showTip(kNoMoreChapters, kNoMoreChaptersSeconds);
    else
        m_host.showTip(kLastPageWord, kEndWordSeconds);
}

void ReaderChapters::sayReadFailed(bool previous) {
    const DeadEnd here{chapterId, m_engine.shownPageStart(), previous};
    if (std::find(m_deadEndsSaid.begin(), m_deadEndsSaid.end(), here) != m_deadEndsSaid.end())
        return;
    m_deadEndsSaid.push_back(here);
    m_host.showTip(kReadFailed, kReadFailedSeconds);
}

void ReaderChapters::saySeamFailed(bool previous) {
    // The engine's end-of-text call that follows says nothing either way.
    m_seamFailureSaid = true;
    sayReadFailed(previous);
}

bool ReaderChapters::takeSeamFailureSaid() {
    const bool said = m_seamFailureSaid;
    m_seamFailureSaid = false;
    return said;
}

bool ReaderChapters::tryGoToNextChapter(const std::optional<SeamData>& data) {
    if (LocalBook::isLocalFormat(bookFormat))
        return openLocalNeighbour(false, data, kPositionNone);
    if (bookFormat != kFormatSite || !m_store)
        return false;
    auto next = m_store->nextChapter(rzBookId, chapterId);
    if (!next || !next->downloaded)
        return false;
    return loadStoredChapter(rzBookId, next->chapterId, next->isVip, kPositionNone);
}

bool ReaderChapters::tryGoToPrevChapterTail(const std::optional<SeamData>& data) {
    if (LocalBook::isLocalFormat(bookFormat))
        return openLocalNeighbour(true, data, kPositionNone);
    if (bookFormat != kFormatSite || !m_store)
        return false;
    auto prev = m_store->prevChapter(rzBookId, chapterId);
    if (!prev || !prev->downloaded)
        return false;
    return loadStoredChapter(rzBookId, prev->chapterId, prev->isVip, kPositionNone);
}

// After a seam that could read nothing the user has been told so; the book
// has not ended there, so no word of its end follows.
void ReaderChapters::atLastPage() {
    if (takeSeamFailureSaid())
        return;
    if (bookFormat == kFormatSite && goToNextChapter())
        return;
    sayNothingAfter(false);
}

void ReaderChapters::atFirstPage() {
    if (takeSeamFailureSaid())
        return;
    if (bookFormat == kFormatSite && goToPrevChapterTail())
        return;
    m_host.showTip(kFirstPageWord, kEndWordSeconds);
}

PageManagerDelegate::NextChapter ReaderChapters::nextChapterForAutoScroll() {
    using Next = PageManagerDelegate::NextChapter;
    if (!readsOffMain())
        return Next::None;
    prepareReads();
    auto read = m_reads.takeAhead(false, chapterId);
    if (!read) {
        m_reads.readAhead(chapterId, m_textContinues, pagingAhead());
        if (!m_autoScrollWaits) {
            m_autoScrollWaits = true;
            m_host.showReading();
        }
        return Next::Coming;
    }
    if (std::exchange(m_autoScrollWaits, false))
        m_host.hideProgress(false);
    if (m_textContinues && read->text) {
        // The rest of this chapter: the scroll goes on from the page after
        // the one it completed.
        takeRest(std::move(*read), m_engine.shownPageEnd());
        return Next::Coming;
    }
    if (!read->text) {
        if (read->damaged)
            sayReadFailed(false);
        return Next::None;
    }
    m_pageBefore = true; // from chapter to chapter
    takeText(std::move(*read->text));
    if (read->damaged)
        sayPassedOver();
    return Next::Given;
}

void ReaderChapters::autoScrollEnded() {
    if (std::exchange(m_autoScrollWaits, false))
        m_host.hideProgress(false);
}

bool ReaderChapters::nothingReadAfter() const {
    return readsOffMain() && m_reads.nothingAhead(false, chapterId);
}

bool ReaderChapters::goToNextChapter() {
    if (LocalBook::hasChapters(bookFormat))
        return openLocalNeighbour(false, std::nullopt, kPositionFirstPage);
    if (bookFormat != kFormatSite || !m_store)
        return false;
    auto next = m_store->nextChapter(rzBookId, chapterId);
    if (!next)
        return false;
    loadChapterWithChapterInfo(*next);
    return true;
}

bool ReaderChapters::goToPrevChapter() {
    if (LocalBook::hasChapters(bookFormat))
        return openLocalNeighbour(true, std::nullopt, kPositionFirstPage);
    if (bookFormat != kFormatSite || !m_store)
        return false;
    auto prev = m_store->prevChapter(rzBookId, chapterId);
    if (!prev)
        return false;
    loadChapterWithChapterInfo(*prev);
    return true;
}

bool ReaderChapters::goToPrevChapterTail() {
    if (bookFormat != kFormatSite || !m_store)
        return false;
    auto prev = m_store->prevChapter(rzBookId, chapterId);
    if (!prev)
        return false;
    loadChapterWithChapterInfo(*prev, prev->downloaded);
    return true;
}

void ReaderChapters::loadChapterWithChapterInfo(const ChapterNavInfo& info, bool fromTail) {
    if (info.downloaded) {
        openChapterWithRZBookId(rzBookId, info.chapterId, info.isVip,
                                fromTail ? kPositionLastPage : kPositionFirstPage);
        return;
    }
    m_downType = ReaderAction{ReaderActionDownloadChapter, info.isVip, info.chapterId};
    m_host.showDownloadPrompt(info.title, info.isVip, info.chapterId);
}

void ReaderChapters::downloadPromptConfirmed(bool isVip, int64_t id) {
    ReaderAction action{ReaderActionDownloadChapter, isVip, id};
    m_downType = action;
    m_host.checkIsLoginWithInfo(action);
}

void ReaderChapters::openChapterWithChapterInfo(const std::optional<ChapterListEntry>& record, int64_t book) {
    m_host.showSpinnerTip("", 0);
    if (!record) {
        m_host.showTip("打开章节失败", 2.0);
        return;
    }
    if (!record->down) {
        downloadPromptConfirmed(record->vip, record->cid);
        return;
    }
    m_host.showTip("正在读取章节", 0);
    openChapterWithRZBookId(book, record->cid, record->vip, kPositionFirstPage);
}

void ReaderChapters::takeChapter(std::u16string title, std::u16string text, int64_t id) {
    LocalBookText t;
    t.title = core::text::toUtf8Lenient(title);
    t.text = chapterText(title, text);
    t.chapterId = id;
    takeText(std::move(t));
}

void ReaderChapters::position(int64_t p) {
    const auto step = positionStepFor(p, m_contentLength);
    if (step.kind == PositionKind::LastPage)
        m_engine.getPageToPosition(step.value);
    else if (step.kind == PositionKind::FromPosition)
        m_engine.getPageFromPosition(step.value);
}

bool ReaderChapters::openChapterWithRZBookId(int64_t book, int64_t id, bool isVip, int64_t p) {
    if (!m_store)
        return false;
    if (!loadStoredChapter(book, id, isVip, p)) {
        m_host.showTip(kReadFailed, kReadFailedSeconds);
        return false;
    }
    return true;
}

bool ReaderChapters::loadStoredChapter(int64_t book, int64_t id, bool isVip, int64_t p) {
    std::string title, text;
    if (!m_store || m_store->loadChapter(book, id, isVip, userId, title, text) != 1)
        return false;
    takeChapter(core::text::toUtf16Lenient(title), core::text::toUtf16Lenient(text), id);
    position(p);
    return true;
}

void ReaderChapters::takeText(LocalBookText t) {
    if (!t.chapterId) {
        handOver(std::move(t.text), {});
        return;
    }
    m_host.hideProgress(false);
    contentTitle = t.title.value_or(contentTitle);
    chapterId = *t.chapterId;
    // The read may have found an item cut: the percent weighs it as the book
    // now does, as the next jump's offset will be read.
    if (m_local)
        if (auto weights = m_local->chapterWeights(); !weights.empty())
            m_engine.setChapterWeights(std::move(weights));
    m_engine.setChapterId(chapterId);
    m_textContinues = t.continues;
    handOver(std::move(t.text), std::move(t.marks));
    if (t.pages)
        m_engine.setTextPages(std::move(*t.pages));
    m_engine.setTitle(contentTitle);
    m_host.setStatusName(contentTitle);
    if (readsOffMain()) {
        // Whatever the user waited for (a neighbour, a jump), this text is
        // what he now reads.
        m_neighbourWait.reset();
        m_reads.cancelWaited();
        m_reads.readAhead(chapterId, m_textContinues, pagingAhead());
    }
}

TextPaging ReaderChapters::pagingAhead() const {
    return m_pageBefore ? m_engine.textPaging() : TextPaging{};
}

void ReaderChapters::takeOpeningText(std::u16string text, TextMarks marks, bool continues) {
    m_textContinues = continues;
    handOver(std::move(text), std::move(marks));
}

void ReaderChapters::takeRest(LocalBookRead read, std::optional<int64_t> shownEnd) {
    if (!read.text) {
        if (read.damaged)
            sayReadFailed(false);
        return;
    }
    const bool rest = read.text->chapterId == chapterId;
    m_pageBefore = true; // from chapter to chapter
    takeText(std::move(*read.text));
    // The same text as far as the page shown: the page after it. Else the
    // chapter after it, its rest unread.
    position(rest ? shownEnd.value_or(kPositionFirstPage) : kPositionFirstPage);
    m_host.readShown();
    if (read.damaged)
        sayPassedOver();
}

void ReaderChapters::handOver(std::u16string text, TextMarks marks) {
    m_contentLength = static_cast<int64_t>(text.size());
    if (readsOffMain()) {
        m_engine.setTextContinues(m_textContinues);
        content.clear();
        if (marks.empty())
            m_engine.setData(std::move(text));
        else
            m_engine.setData(std::move(text), std::move(marks));
        return;
    }
    content = std::move(text);
    if (marks.empty())
        m_engine.setData(content);
    else
        m_engine.setData(content, std::move(marks));
}

// What could not be read on the way is said after the text is taken: taking
// it puts the overlay away, word and all.
bool ReaderChapters::showLocalRead(LocalBookRead read) {
    if (!read.text) {
        m_host.showTip(kReadFailed, kReadFailedSeconds);
        return false;
    }
    // A jump: its chapter before is paged once a turn back asks for it.
    m_pageBefore = false;
    const int64_t p = read.text->position;
    takeText(std::move(*read.text));
    position(p);
    if (read.damaged)
        sayPassedOver();
    return true;
}

// A chapter or chunk that cannot be read is passed over for the one after it
// (or before it), and the user is told once that something could not be read.
bool ReaderChapters::openLocalNeighbour(bool previous, const std::optional<SeamData>& seam, int64_t p) {
    if (readsOffMain())
        return openReadNeighbour(previous, p);
    const auto book = localBook();
    if (!book)
        return false;
    LocalBookRead read = book->neighbour(previous, chapterId, seam);
    const bool opened = read.text.has_value();
    if (opened) {
        takeText(std::move(*read.text));
        position(p);
    }
    if (read.damaged && opened)
        sayPassedOver();
    else if (read.damaged)
        saySeamFailed(previous);
    return opened;
}

bool ReaderChapters::openReadNeighbour(bool previous, int64_t p) {
    prepareReads();
    // Going from chapter to chapter, the chapter before the one shown is
    // paged as it is read ahead. Turned back onto and not paged yet (the
    // text shown came by a jump), or paged in a layout since changed, it is
    // paged now: the turn back waits for it as for a chapter being read.
    if (previous) {
        m_pageBefore = true;
        m_reads.readAhead(chapterId, m_textContinues, pagingAhead());
    }
    const bool seam = p == kPositionNone;
    if (!previous && m_textContinues) {
        if (!seam) {
            // The menu's next chapter: the chapter after this one, not its rest.
            const int64_t from = chapterId;
            readAndShow([from](LocalBook& book, const LocalBook::Stop& stopped) {
                return book.neighbour(false, from, std::nullopt, stopped);
            });
            return true;
        }
        // A turn past its first pages: the rest of the chapter, shown from
        // the page after this one (a jump where the turn would have been).
        m_seamFailureSaid = true;
        if (auto read = m_reads.takeAhead(false, chapterId)) {
            takeRest(std::move(*read), m_engine.shownPageEnd());
            return false;
        }
    }
    if (auto read = m_reads.takeAhead(previous, chapterId)) {
        const bool opened = read->text.has_value();
        if (opened) {
            m_pageBefore = true; // from chapter to chapter
            takeText(std::move(*read->text));
            position(p);
        }
        if (read->damaged && opened)
            sayPassedOver();
        else if (read->damaged)
            saySeamFailed(previous);
        return opened;
    }
    // Still being read: no turn now. The engine's end-of-text call that
    // follows says nothing (the book has not ended here); the neighbour
    // opens when it arrives, on its first page going on, its last going back.
    NeighbourWait wait;
    wait.previous = previous;
    wait.from = chapterId;
    wait.pageStart = m_engine.shownPageStart();
    wait.position = seam ? (previous ? kPositionLastPage : kPositionFirstPage) : p;
    wait.seam = seam;
    wait.rest = !previous && m_textContinues;
    wait.pageEnd = m_engine.shownPageEnd();
    m_neighbourWait = wait;
    if (seam)
        m_seamFailureSaid = true;
    m_host.showReading();
    m_reads.readAhead(chapterId, m_textContinues, pagingAhead());
    // The menu's chapter button has done what it can: the chapter comes.
    return !seam;
}

void ReaderChapters::neighbourArrived() {
    if (!m_neighbourWait)
        return;
    const NeighbourWait wait = *m_neighbourWait;
    // The user turned to another page meanwhile (or another chapter came):
    // that page stays, and the neighbour read waits for the next turn.
    if (wait.from != chapterId || m_engine.shownPageStart() != wait.pageStart) {
        m_neighbourWait.reset();
        m_host.hideProgress(false);
        return;
    }
    auto read = m_reads.takeAhead(wait.previous, chapterId);
    if (!read)
        return; // the other side's
    m_neighbourWait.reset();
    m_host.hideProgress(false);
    if (wait.rest) {
        takeRest(std::move(*read), wait.pageEnd);
        return;
    }
    if (read->text) {
        m_pageBefore = true; // from chapter to chapter
        takeText(std::move(*read->text));
        position(wait.position);
        m_host.readShown();
    }
    if (read->damaged && read->text)
        sayPassedOver();
    else if (read->damaged)
        sayReadFailed(wait.previous);
    else if (!read->text && wait.previous)
        m_host.showTip(wait.seam ? kFirstPageWord : kNoMoreChapters,
                       wait.seam ? kEndWordSeconds : kNoMoreChaptersSeconds);
    else if (!read->text)
        sayNothingAfter(!wait.seam);
}

void ReaderChapters::readAndShow(ReaderLocalReads::Read read) {
    prepareReads();
    m_neighbourWait.reset();
    m_host.showReading();
    m_reads.startWaited(std::move(read), [this](LocalBookRead answer) {
        m_host.hideProgress(false);
        if (showLocalRead(std::move(answer)))
            m_host.readShown();
    });
}

bool ReaderChapters::openLocalPlace(const LocalBookPlace& place) {
    if (readsOffMain()) {
        readAndShow([place](LocalBook& book, const LocalBook::Stop& stopped) { return book.textAt(place, stopped); });
        return true;
    }
    const auto book = localBook();
    if (!book)
        return false;
    return showLocalRead(book->textAt(place));
}

bool ReaderChapters::openUmdFile(int direction, int64_t p) {
    return openLocalNeighbour(direction == 1, std::nullopt, p);
}

bool ReaderChapters::openUmdFileWithChapterOffset(int64_t offset, int64_t p) {
    return openLocalPlace({offset, p, {}});
}

bool ReaderChapters::openTxtFile(int direction, int64_t offset, int64_t p) {
    if (direction == 2)
        return openLocalPlace({offset, p, {}});
    return showLocalRead(TxtLocalBook(filePath, txtContentTotalLength).chunkEndingAt(offset, p));
}

void ReaderChapters::loadContentWithOffset(int64_t offset) {
    if (readsOffMain()) {
        readAndShow([offset](LocalBook& book, const LocalBook::Stop& stopped) {
            return book.textAtOffset(offset, stopped);
        });
        return;
    }
    const auto book = localBook();
    if (!book)
        return;
    // Shown past what could not be read, and said.
    showLocalRead(book->textAtOffset(offset));
}

void ReaderChapters::bookmarkDidSelected(int64_t chapterOrChunk, int64_t storedStart) {
    const int64_t p = storedStart - 1;
    if (LocalBook::isLocalFormat(bookFormat))
        openLocalPlace({chapterOrChunk, p, {}});
    else if (bookFormat == kFormatSite) {
        const int vip = m_store && rzBookId >= 0 ? m_store->isVipChapterByRZBookId(rzBookId, chapterOrChunk) : -1;
        if (vip < 0) {
            m_host.showTip("未能打开章节", 2.0);
            return;
        }
        openChapterWithRZBookId(rzBookId, chapterOrChunk, vip == 1, p);
    }
}

void ReaderChapters::openBookmarkChapter(int64_t id) {
    const auto info = m_store ? m_store->chapterInfo(rzBookId, id) : std::nullopt;
    if (!info)
        return;
    if (!info->downloaded) {
        m_host.showTip("书签所在章节尚未下载", 2.0);
        return;
    }
    openChapterWithRZBookId(rzBookId, id, info->isVip, kPositionFirstPage);
}

} // namespace pw
