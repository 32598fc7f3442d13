#pragma once
// An EPUB book made in the test, standing in for the reading library: spine
// items given as chapters (or as items that cannot be read), their weights,
// and the contents. Books of the classics of the chinese-poetry package are
// made the way the library lays a chapter out: a heading, a blank line, and
// paragraphs that start with the page's indent and end in a line end.

#include "reading/epub/EpubBook.h"
#include "support/PoetryBooks.h"

#include <atomic>
#include <functional>
#include <map>
#include <optional>

namespace pw::test {

class FakeEpubBook : public EpubBook {
public:
    struct Item {
        std::optional<EpubChapter> chapter; // none: the item cannot be read
        int64_t weight = 0;
    };
    std::string bookTitle = "论语孟子";
    std::string bookAuthor = "孔孟";
    std::vector<Item> items;
    // Items' first pages, as chapterStart gives them (`continues` set), by
    // item; chapterStart gives the whole of any other.
    std::map<size_t, EpubChapter> starts;
    std::vector<ContentsEntry> entries;
    // How many times an item was read.
    mutable std::atomic<int> reads{0};
    // Called as a read begins, on the reading thread, with the item and the
    // read's stop check: a test holds the read here (until it lets it go)
    // and sees whether the reader asked it to stop. A read stopped by then
    // hands back nothing.
    std::function<void(size_t index, const Stop& stopped)> beforeRead;

    const std::string& title() const override { return bookTitle; }
    const std::string& author() const override { return bookAuthor; }
    std::optional<gfx::Size> coverSize() const override { return std::nullopt; }
    std::optional<gfx::Image> cover(gfx::Size) const override { return std::nullopt; }
    size_t spineCount() const override { return items.size(); }
    int64_t spineWeight(size_t index) const override { return index < items.size() ? items[index].weight : 0; }
    int64_t totalWeight() const override;
    std::vector<ContentsEntry> contents(const Stop& = {}) const override { return entries; }
    std::shared_ptr<const EpubChapter> chapter(size_t index, std::string* error = nullptr,
                                               const Stop& stopped = {}) const override;
    std::shared_ptr<const EpubChapter> chapterStart(size_t index, std::string* error = nullptr,
                                                    const Stop& stopped = {}) const override;
    // How many times an item's start alone was read.
    mutable std::atomic<int> startReads{0};
};

// One chapter as the library gives it: the heading (its anchor "h"), a blank
// line, then each line of `text` as a paragraph (anchors "p0", "p1", ...).
EpubChapter epubChapterOf(const PoetryChapter& chapter);

// The classics as an EPUB book: an empty navigation item first (nothing to
// show), then one item per chapter, weighed by its UTF-8 size with a little
// markup. The contents nest: a part ("卷N", depth 0) for every five chapters,
// its chapters (depth 1, at their start) and the middle paragraph of every
// third chapter (depth 2, an anchor).
std::shared_ptr<FakeEpubBook> poetryEpub(const std::vector<PoetryChapter>& chapters);

} // namespace pw::test
