/*
 * Serves prepared chapters as an EPUB book and builds such books from poetry chapters. Each read
 * runs the same steps: count it, call `beforeRead`, then check the stop callback. This order lets
 * a test hold a read in the hook and stop it before anything is handed back. A stopped read
 * returns null and leaves `error` untouched. `poetryEpub` puts an empty navigation item first, so
 * chapter i sits at spine index i + 1.
 */
#include "reading/local/FakeEpubBook.h"

#include "platform/core/Text.h"

namespace pw::test {

int64_t FakeEpubBook::totalWeight() const {
    int64_t sum = 0;
    for (const auto& item : items)
        sum += item.weight;
    return sum;
}

std::shared_ptr<const EpubChapter> FakeEpubBook::chapter(size_t index, std::string* error, const Stop& stopped) const {
    // Counted before the stop check, so stopped reads count too.
    ++reads;
    if (beforeRead)
        beforeRead(index, stopped);
    // Checked after the hook, so a stop set while the read was held still ends it.
    if (stopped && stopped())
        return nullptr;
    if (index >= items.size() || !items[index].chapter) {
        if (error)
            *error = "读取章节失败";
        return nullptr;
    }
    return std::make_shared<EpubChapter>(*items[index].chapter);
}

std::shared_ptr<const EpubChapter> FakeEpubBook::chapterStart(size_t index, std::string* error,
                                                             const Stop& stopped) const {
    const auto start = starts.find(index);
    // An item with no prepared start is read whole and counted in `reads`, not `startReads`.
    if (start == starts.end())
        return chapter(index, error, stopped);
    ++startReads;
    if (beforeRead)
        beforeRead(index, stopped);
    if (stopped && stopped())
        return nullptr;
    return std::make_shared<EpubChapter>(start->second);
}

EpubChapter epubChapterOf(const PoetryChapter& chapter) {
    EpubChapter c;
    c.title = chapter.title;
    c.anchors["h"] = 0;
    c.text = core::text::toUtf16Lenient(chapter.title) + u"\n\n";
    size_t from = 0;
    int paragraph = 0;
    while (from < chapter.text.size()) {
        size_t end = chapter.text.find('\n', from);
        if (end == std::string::npos)
            end = chapter.text.size();
        const std::string line = chapter.text.substr(from, end - from);
        from = end + 1;
        // Blank lines use no paragraph number, so anchors run p0, p1, ... without gaps.
        if (line.empty())
            continue;
        // The anchor is the UTF-16 offset of the indent. For example, title "学而" makes "学而\n\n", 4
        // units, so p0 = 4.
        c.anchors["p" + std::to_string(paragraph++)] = static_cast<int64_t>(c.text.size());
        c.text += u"\u3000\u3000" + core::text::toUtf16Lenient(line) + u"\n";
    }
    return c;
}

std::shared_ptr<FakeEpubBook> poetryEpub(const std::vector<PoetryChapter>& chapters) {
    auto book = std::make_shared<FakeEpubBook>();
    EpubChapter nav;
    book->items.push_back({nav, 300});
    for (size_t i = 0; i < chapters.size(); ++i) {
        const size_t spine = book->items.size();
        EpubChapter c = epubChapterOf(chapters[i]);
        // One fewer than the anchors, since "h" is not a paragraph.
        const auto paragraphs = static_cast<int>(c.anchors.size()) - 1;
        book->items.push_back({c, static_cast<int64_t>(chapters[i].title.size() + chapters[i].text.size()) + 400});
        if (i % 5 == 0)
            book->entries.push_back({"卷" + std::to_string(i / 5 + 1), 0, spine, ""});
        book->entries.push_back({chapters[i].title, 1, spine, ""});
        // A chapter of 5 paragraphs gets an entry at p2.
        if (i % 3 == 0 && paragraphs > 2)
            book->entries.push_back({chapters[i].title + " 中", 2, spine, "p" + std::to_string(paragraphs / 2)});
    }
    return book;
}

} // namespace pw::test
