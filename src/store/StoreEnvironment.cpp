/*
 * Keeps the store's outside links in one function-local static record. A download manager and a
 * main navigation set here win over the application delegate's, and makers set here win over the
 * default chapter list and reader screens. Each getter returns the set value first and otherwise
 * falls back to the application. reset returns everything to the defaults and resets the site
 * watch as well.
 */
#include "store/StoreEnvironment.h"

#include "foundation/frame/PagewellAppDelegate.h"
#include "platform/core/Text.h"
#include "reader/PageViewController.h"
#include "reader/RZChapterListViewController.h"
#include "store/StoreSiteWatch.h"

namespace pw {
namespace {

struct Links {
    DownManager* downManager = nullptr;
    std::weak_ptr<ui::NavigationController> mainNavigation;
    // Tells a set navigation that has since gone apart from none being set: once set, an expired
    // stack yields null instead of the application's.
    bool mainNavigationSet = false;
    StoreEnvironment::ChapterListMaker chapterList;
    StoreEnvironment::ReaderMaker reader;
};

// Hands a pick in the chapter list on as the store's chapter record.
struct PickForwarder : RZChapterListViewDelegate {
    StoreEnvironment::ChapterPicked picked;
    void rzChapterDidSelected(const ChapterListEntry& chapter, int64_t rzBookId) override {
        core::Value::Map m;
        m.append("cid", chapter.cid);
        // The record carries vip and down as integers 0 or 1, not as booleans.
        m.append("vip", static_cast<int64_t>(chapter.vip ? 1 : 0));
        m.append("down", static_cast<int64_t>(chapter.down ? 1 : 0));
        // With no callback given, a pick is dropped.
        if (picked)
            picked(core::Value(std::move(m)), rzBookId);
    }
};

// Main thread only, as every screen of the store.
Links& links() {
    // Built on first use and lives until the program ends; reset replaces its contents.
    static Links l;
    return l;
}

} // namespace

DownManager* StoreEnvironment::downManager() {
    if (links().downManager)
        return links().downManager;
    auto* app = PagewellAppDelegate::shared();
    return app ? app->downManager() : nullptr;
}

void StoreEnvironment::setDownManager(DownManager* manager) {
    links().downManager = manager;
}

ui::NavigationController* StoreEnvironment::mainNavigation() {
    if (links().mainNavigationSet)
        return links().mainNavigation.lock().get();
    auto* app = PagewellAppDelegate::shared();
    return app ? app->navController().get() : nullptr;
}

void StoreEnvironment::setMainNavigation(std::weak_ptr<ui::NavigationController> nav) {
    links().mainNavigation = std::move(nav);
    links().mainNavigationSet = true;
}

void StoreEnvironment::setChapterListMaker(ChapterListMaker maker) {
    links().chapterList = std::move(maker);
}
void StoreEnvironment::setReaderMaker(ReaderMaker maker) {
    links().reader = std::move(maker);
}

std::shared_ptr<ui::ViewController> StoreEnvironment::makeChapterList(int64_t rzBookId, const std::string& title,
                                                                      ChapterPicked picked) {
    if (links().chapterList)
        return links().chapterList(rzBookId, title, std::move(picked));
    auto list = RZChapterListViewController::create();
    list->rzBookId = rzBookId;
    list->setTitle(title);
    // The forwarder turns the list's typed chapter into the store's Value record; delegateOwner
    // also holds it, tying its life to the list's.
    auto forwarder = std::make_shared<PickForwarder>();
    forwarder->picked = std::move(picked);
    list->setDidSelectDelegate(forwarder);
    list->delegateOwner = forwarder;
    return list;
}

std::shared_ptr<ui::ViewController> StoreEnvironment::makeReader(const StoreChapterOpening& opening) {
    if (links().reader)
        return links().reader(opening);
    auto reader = PageViewController::create();
    reader->bookId = opening.bookId;
    reader->rzBookId = opening.rzBookId;
    reader->contentTitle = opening.contentTitle;
    // The reader takes its text as UTF-16, converted here from the opening's string by the text
    // helper.
    reader->content = core::text::toUtf16Lenient(opening.content);
    reader->bookFormat = opening.bookFormat;
    reader->chapterId = opening.chapterId;
    return reader;
}

void StoreEnvironment::reset() {
    // A fresh record drops every override, including the flag that pins the main navigation.
    links() = Links{};
    StoreSiteWatch::shared().reset();
}

} // namespace pw
