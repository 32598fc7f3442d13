#pragma once

// An EPUB book as a local book: its chapters are the spine items, each item's
// text as the book gives it (its headings, paragraphs and pictures; no title
// of ours above it). An item that shows nothing (no text, no picture) is
// passed over as if it were not there; one that cannot be read (after its
// worker was asked again, where it was lost) is shown in its own place as the
// damage note, and said: a turn lands on it, the next goes past it.
//
// Offsets of the whole book (percent jumps) count in the items' weights: item
// i covers [before(i), before(i) + weight(i)), and a page that begins at
// index s of a text of n units stands at before(i) + weight(i) * s / n. The
// weights are the book's, scaled down together where they would sum past
// kMaxTotalWeight (sizes near 2^62 a crafted zip states), so a hundred times
// the total still fits 64 bits. An item found cut when it is read (damaged,
// or stopped at a bound) weighs from then on what it shows, the size of its
// text, where that is less than its stated size: its pages then stand as far
// apart in the percent as any other item's.

#include "reading/epub/EpubBook.h"
#include "reading/local/LocalBook.h"

#include <mutex>

namespace pw {

class EpubLocalBook : public LocalBook {
public:
    static constexpr int64_t kMaxTotalWeight = int64_t(1) << 53;

    EpubLocalBook(std::string path, std::shared_ptr<const EpubBook> book);

    int format() const override { return kEpub; }
    const EpubBook& book() const { return *m_book; }

    LocalBookRead neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>& seam,
                            const Stop& stopped = {}) override;
    // The item at the place's anchor or position; an item that shows nothing
    // gives the first page of the next one that does.
    LocalBookRead textAt(const LocalBookPlace& place, const Stop& stopped = {}) override;
    // The first page of the first item that shows something. A first page
    // is read from its item's start (EpubBook::chapterStart): an item of
    // thousands of pictures gives the text of its first pages, which
    // `continues`.
    LocalBookRead firstText(const Stop& stopped = {}) override;
    // The whole item whose start was given (its text `continued`); where
    // the rest cannot be read, the next item that shows, said.
    LocalBookRead continuation(int64_t chapterId, const Stop& stopped = {}) override;
    // The item that holds the offset, at the first paragraph that begins at
    // or after it: its percent is never below the one asked for.
    LocalBookRead textAtOffset(int64_t offset, const Stop& stopped = {}) override;
    // The book's own contents; the row marked is the last one at or before
    // the page being read.
    LocalContents contents(int64_t chapterId, int64_t pageStart, const std::function<bool()>& stopped) override;
    // As the book weighs its items now: an item found cut since weighs less.
    std::vector<int64_t> chapterWeights() const override;
    std::optional<std::string> chaptersCutWord() const override;

    // The weight of the items before item i.
    int64_t weightBefore(size_t i) const;
    int64_t totalWeight() const;

private:
    // A spine item, kept while it is one of the last few read; one found
    // cut is weighed by what it shows. Null when it cannot be read, or when
    // the read was stopped (see stops()). `start`: its first pages will do
    // (EpubBook::chapterStart), the whole when it was read before.
    std::shared_ptr<const EpubChapter> chapter(size_t index, const Stop& stopped, bool start = false);
    void weighCut(size_t index, const EpubChapter& chapter);
    static bool stops(const Stop& stopped) { return stopped && stopped(); }
    static bool showsSomething(const EpubChapter& chapter);
    LocalBookText textOf(size_t index, const EpubChapter& chapter, int64_t position) const;
    // An item that cannot be read, in its own place: the damage note under
    // the book's title, said as damage.
    LocalBookRead unreadable(size_t index) const;
    // The first item from `from` on (or back) that shows something.
    LocalBookRead firstShowing(int64_t from, int step, int64_t position, const Stop& stopped);

    std::shared_ptr<const EpubBook> m_book;
    int m_shift = 0; // how far the stated weights were scaled down
    mutable std::mutex m_mutex;
    // Under m_mutex: the weights change as cut items are found.
    std::vector<int64_t> m_weights;
    std::vector<int64_t> m_before; // one more than the items: the last is the total
    uint64_t m_weighings = 0;      // how many times a weight changed
    std::vector<std::pair<size_t, std::shared_ptr<const EpubChapter>>> m_recent;
};

} // namespace pw
