/*
 * Builds the screen that the reading screen's contents command opens: the chapter list for format
 * 1, the contents-and-bookmarks screen for a local format, and nothing otherwise. Each screen gets
 * a ReaderListAnswers that passes picks on to the reader's ReaderChapters. The list holds it
 * through delegateOwner, and it keeps the reader alive. install registers make as the reader's
 * maker.
 */
#include "reader/ReaderContentsScreens.h"

#include "platform/ui/NavigationController.h"
#include "reader/ChptsBookmarksViewController.h"
#include "reader/PageViewController.h"
#include "reader/RZChapterListViewController.h"
#include "reader/ReaderListAnswers.h"
#include "reading/local/LocalBook.h"
#include "reading/turn/PageManager.h"

namespace pw {

namespace {
// The answers live as long as the list that holds them and keep the reader
// they answer to alive that long.
std::shared_ptr<ReaderListAnswers> answersFor(PageViewController& reader) {
    // Only the deleter holds this strong handle, so the reader lives exactly as long as the
    // answers do.
    auto keep = std::static_pointer_cast<PageViewController>(reader.shared_from_this());
    auto answers = std::shared_ptr<ReaderListAnswers>(new ReaderListAnswers(reader.chapters()),
                                                      [keep](ReaderListAnswers* a) { delete a; });
    std::weak_ptr<PageViewController> weak = keep;
    // A weak handle here, so the callback itself adds nothing to the reader's lifetime.
    answers->willOpenPick = [weak] {
        auto r = weak.lock();
        if (r && r->navigationController())
            r->navigationController()->setNavigationBarHidden(true, false);
    };
    return answers;
}
} // namespace

std::shared_ptr<ui::ViewController> ReaderContentsScreens::make(PageViewController& reader) {
    const auto& chapters = reader.chapters();
    if (reader.bookFormat == 1) {
        auto list = RZChapterListViewController::create();
        list->rzBookId = reader.rzBookId;
        list->setTitle(chapters.contentTitle);
        list->chapterId = chapters.chapterId;
        list->useCustomNavAnimate = true;
        auto answers = answersFor(reader);
        list->setDidSelectDelegate(answers);
        // The list holds the answers through delegateOwner; the delegate alone does not keep them
        // alive.
        list->delegateOwner = answers;
        return list;
    }
    if (!LocalBook::isLocalFormat(reader.bookFormat))
        return nullptr;
    auto screen = ChptsBookmarksViewController::create();
    screen->bookId = reader.bookId;
    screen->setTitle(chapters.contentTitle);
    screen->bookFormat = reader.bookFormat;
    screen->filePath = reader.filePath;
    screen->localBook = chapters.localBook();
    // The place being read, for the row marked (a TXT book's chunk marks none).
    screen->chapterId = chapters.chapterId;
    // pageStart is left unset when no page manager or current page exists.
    if (const auto* mgr = reader.pageMgr(); mgr && mgr->currPage())
        screen->pageStart = mgr->currPage()->start;
    screen->setFileTotalLength(reader.txtContentTotalLength);
    auto answers = answersFor(reader);
    screen->didSelectDelegate = answers;
    screen->delegateOwner = answers;
    return screen;
}

void ReaderContentsScreens::install() {
    // Every later contents command builds its screen through make.
    PageViewController::setContentsScreenMaker([](PageViewController& reader) { return make(reader); });
}

} // namespace pw
