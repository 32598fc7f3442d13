/*
 * Hands each pick from a list screen to ReaderChapters, always running willOpenPick first when one
 * is set.
 */
#include "reader/ReaderListAnswers.h"

#include "reader/ReaderChapters.h"
#include "reader/ReaderLogic.h"

namespace pw {

void ReaderListAnswers::rzChapterDidSelected(const ChapterListEntry& chapter, int64_t rzBookId) {
    if (willOpenPick)
        willOpenPick();
    m_chapters.openChapterWithChapterInfo(chapter, rzBookId);
}

void ReaderListAnswers::chapterDidSelected(const ContentsEntry& entry) {
    if (willOpenPick)
        willOpenPick();
    // A contents row is ignored unless the book is in a local format, though willOpenPick has
    // already run.
    if (!LocalBook::isLocalFormat(m_chapters.bookFormat))
        return;
    // A TXT entry opens its chunk at its title, a UMD offset its chapter at
    // the first page.
    if (const auto* txt = std::get_if<TxtChapterEntry>(&entry))
        m_chapters.openLocalPlace({txt->chunkOffset, txt->index - 1, {}});
    else if (const auto* umd = std::get_if<int64_t>(&entry))
        m_chapters.openLocalPlace({*umd, kPositionFirstPage, {}});
    else if (const auto* place = std::get_if<LocalBookPlace>(&entry))
        m_chapters.openLocalPlace(*place);
}

// The book id is dropped, and the chapter id and position become the chapter-or-chunk and its
// stored start.
void ReaderListAnswers::bookmarkDidSelectedWithBookId(int64_t, int64_t chapterId, int64_t position) {
    if (willOpenPick)
        willOpenPick();
    m_chapters.bookmarkDidSelected(chapterId, position);
}

} // namespace pw
