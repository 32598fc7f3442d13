#include "reading/local/EpubLocalBook.h"

#include "reading/DamageNote.h"

#include <algorithm>
#include <tuple>

namespace pw {

namespace {

constexpr int64_t kLastPage = -100;
// Spine items kept read: the one shown, its neighbours and a jump's.
constexpr size_t kRecentChapters = 3;

bool isBlank(char16_t c) {
    return c == u'\n' || c == u'\r' || c == u' ' || c == u'\t' || c == u'\u3000' || c == u'\u00a0';
}

// Whether anything but blanks stands at or after `from`.
bool showsFrom(const std::u16string& text, size_t from) {
    for (size_t i = from; i < text.size(); ++i)
        if (!isBlank(text[i]))
            return true;
    return false;
}

} // namespace

EpubLocalBook::EpubLocalBook(std::string path, std::shared_ptr<const EpubBook> book)
    : LocalBook(std::move(path)), m_book(std::move(book)) {
    const size_t n = m_book->spineCount();
    // The book's weights, all scaled down together where their sum would
    // pass kMaxTotalWeight: the share of each item stays, and no sum or
    // product of the percent's arithmetic can overflow, whatever sizes the
    // book states.
    std::vector<uint64_t> stated(n);
    unsigned __int128 total = 0;
    for (size_t i = 0; i < n; ++i) {
        stated[i] = static_cast<uint64_t>(std::max<int64_t>(0, m_book->spineWeight(i)));
        total += stated[i];
    }
    int shift = 0;
    while ((total >> shift) > static_cast<unsigned __int128>(kMaxTotalWeight))
        ++shift;
    m_shift = shift;
    m_weights.reserve(n);
    m_before.reserve(n + 1);
    int64_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        // An item that weighs something keeps a unit at least.
        const auto w = static_cast<int64_t>(std::max<uint64_t>(stated[i] >> shift, stated[i] > 0 ? 1 : 0));
        m_weights.push_back(w);
        m_before.push_back(sum);
        sum += w;
    }
    m_before.push_back(sum);
}

std::shared_ptr<const EpubChapter> EpubLocalBook::chapter(size_t index, const Stop& stopped, bool start) {
    {
        std::lock_guard lock(m_mutex);
        for (const auto& [i, c] : m_recent)
            if (i == index && (start || !c->continues))
                return c;
    }
    // Read outside the lock: the book serialises its own reads, and a
    // contents read on a worker does not hold the reader's turn back.
    auto c = start ? m_book->chapterStart(index, nullptr, stopped) : m_book->chapter(index, nullptr, stopped);
    if (!c || stops(stopped))
        return nullptr;
    std::lock_guard lock(m_mutex);
    if (c->damaged)
        weighCut(index, *c);
    m_recent.erase(std::remove_if(m_recent.begin(), m_recent.end(), [index](const auto& r) { return r.first == index; }),
                   m_recent.end());
    m_recent.emplace_back(index, c);
    if (m_recent.size() > kRecentChapters)
        m_recent.erase(m_recent.begin());
    return c;
}

void EpubLocalBook::weighCut(size_t index, const EpubChapter& chapter) {
    if (index >= m_weights.size())
        return;
    // What it shows as the book would hold it: its text in UTF-8.
    uint64_t shown = 0;
    for (size_t i = 0; i < chapter.text.size(); ++i) {
        const char16_t c = chapter.text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < chapter.text.size() && chapter.text[i + 1] >= 0xDC00 &&
            chapter.text[i + 1] <= 0xDFFF) {
            shown += 4;
            ++i;
        } else {
            shown += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    const auto weight = static_cast<int64_t>(std::max<uint64_t>(shown >> m_shift, 1));
    if (weight >= m_weights[index])
        return; // it shows no less than it was weighed at (entities expanded, say)
    const int64_t less = m_weights[index] - weight;
    m_weights[index] = weight;
    for (size_t i = index + 1; i < m_before.size(); ++i)
        m_before[i] -= less;
    ++m_weighings;
}

std::vector<int64_t> EpubLocalBook::chapterWeights() const {
    std::lock_guard lock(m_mutex);
    return m_weights;
}

std::optional<std::string> EpubLocalBook::chaptersCutWord() const {
    const size_t readable = m_book->spineCount();
    const size_t stated = m_book->statedChapters();
    if (stated <= readable)
        return std::nullopt;
    return firstChaptersReadableWord(readable, stated);
}

int64_t EpubLocalBook::weightBefore(size_t i) const {
    std::lock_guard lock(m_mutex);
    return m_before[i];
}

int64_t EpubLocalBook::totalWeight() const {
    std::lock_guard lock(m_mutex);
    return m_before.back();
}

bool EpubLocalBook::showsSomething(const EpubChapter& chapter) {
    return !chapter.marks.pictures.empty() || showsFrom(chapter.text, 0);
}

LocalBookText EpubLocalBook::textOf(size_t index, const EpubChapter& chapter, int64_t position) const {
    LocalBookText t;
    t.text = chapter.text;
    t.marks = chapter.marks;
    t.chapterId = static_cast<int64_t>(index);
    t.title = chapter.title.empty() ? m_book->title() : chapter.title;
    t.continues = chapter.continues;
    // A place past the text (a book replaced since it was kept) is the
    // item's first page rather than none.
    const auto length = static_cast<int64_t>(chapter.text.size());
    t.position = position >= length - 1 ? -1 : position;
    return t;
}

LocalBookRead EpubLocalBook::unreadable(size_t index) const {
    LocalBookRead read;
    read.damaged = true;
    LocalBookText t;
    t.text = std::u16string(kChapterDamageNote) + u'\n';
    t.chapterId = static_cast<int64_t>(index);
    t.title = m_book->title();
    read.text = std::move(t);
    return read;
}

LocalBookRead EpubLocalBook::firstShowing(int64_t from, int step, int64_t position, const Stop& stopped) {
    LocalBookRead read;
    const auto n = static_cast<int64_t>(m_book->spineCount());
    // A first page needs the item's start only: its pictures past the
    // first pages are sized when the rest of it is read.
    const bool start = step > 0 && position == -1;
    for (int64_t i = from; i >= 0 && i < n; i += step) {
        auto c = chapter(static_cast<size_t>(i), stopped, start);
        // Stopped: nothing, not even what was passed over on the way.
        if (stops(stopped))
            return {};
        // An item that cannot be read is turned to like any other: the
        // turn after it goes on past it, and nothing is passed unseen.
        if (!c)
            return unreadable(static_cast<size_t>(i));
        if (!showsSomething(*c))
            continue;
        read.text = textOf(static_cast<size_t>(i), *c, position);
        break;
    }
    return read;
}

LocalBookRead EpubLocalBook::neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>&,
                                       const Stop& stopped) {
    return firstShowing(chapterId + (previous ? -1 : 1), previous ? -1 : 1, -1, stopped);
}

LocalBookRead EpubLocalBook::firstText(const Stop& stopped) {
    return firstShowing(0, 1, -1, stopped);
}

LocalBookRead EpubLocalBook::continuation(int64_t chapterId, const Stop& stopped) {
    const auto n = static_cast<int64_t>(m_book->spineCount());
    if (chapterId < 0 || chapterId >= n)
        return {};
    auto c = chapter(static_cast<size_t>(chapterId), stopped);
    if (stops(stopped))
        return {};
    if (!c) {
        // Its start was read, its rest cannot be: the item after it, said.
        LocalBookRead read = firstShowing(chapterId + 1, 1, -1, stopped);
        read.damaged = !stops(stopped);
        return read;
    }
    LocalBookRead read;
    read.text = textOf(static_cast<size_t>(chapterId), *c, -1);
    return read;
}

LocalBookRead EpubLocalBook::textAt(const LocalBookPlace& place, const Stop& stopped) {
    const auto n = static_cast<int64_t>(m_book->spineCount());
    LocalBookRead read;
    if (place.chapter < 0 || place.chapter >= n) {
        read.damaged = true;
        return read;
    }
    // The item's start, where the page asked for begins in it (the rest of
    // the item comes as the reader reaches it); else the whole item.
    auto c = chapter(static_cast<size_t>(place.chapter), stopped, true);
    if (stops(stopped))
        return {};
    if (c && c->continues) {
        int64_t at = place.position;
        if (!place.anchor.empty()) {
            const auto it = c->anchors.find(place.anchor);
            at = it == c->anchors.end() ? static_cast<int64_t>(c->text.size()) : it->second - 1;
        }
        if (at >= static_cast<int64_t>(c->text.size()) - 1) {
            c = chapter(static_cast<size_t>(place.chapter), stopped);
            if (stops(stopped))
                return {};
        }
    }
    if (!c)
        return unreadable(static_cast<size_t>(place.chapter));
    if (!showsSomething(*c))
        return firstShowing(place.chapter + 1, 1, -1, stopped);
    int64_t position = place.position;
    if (!place.anchor.empty()) {
        const auto it = c->anchors.find(place.anchor);
        position = it == c->anchors.end() ? -1 : it->second - 1;
    }
    read.text = textOf(static_cast<size_t>(place.chapter), *c, position);
    return read;
}

LocalBookRead EpubLocalBook::textAtOffset(int64_t offset, const Stop& stopped) {
    const auto n = static_cast<int64_t>(m_book->spineCount());
    for (;;) {
        // The weights the offset was reckoned in: the reader's, which are
        // the book's as the last text was taken.
        std::vector<int64_t> before, weights;
        uint64_t weighings = 0;
        {
            std::lock_guard lock(m_mutex);
            before = m_before;
            weights = m_weights;
            weighings = m_weighings;
        }
        const int64_t total = before.back();
        offset = std::clamp<int64_t>(offset, 0, total);
        // The item whose share holds the offset (items of no weight hold none).
        const auto i =
            static_cast<int64_t>(std::upper_bound(before.begin(), before.end(), offset) - before.begin()) - 1;
        if (i >= n || total == 0) {
            // The book's end: its last page.
            return firstShowing(n - 1, -1, kLastPage, stopped);
        }
        LocalBookRead read;
        auto c = chapter(static_cast<size_t>(i), stopped);
        if (stops(stopped))
            return {};
        {
            std::lock_guard lock(m_mutex);
            if (m_weighings != weighings) {
                // The item turned out cut and now weighs what it shows: the
                // same share of the book, in the weights as they now stand.
                const int64_t now = m_before.back();
                offset = total > 0 ? static_cast<int64_t>((static_cast<__int128>(offset) * now + total - 1) / total)
                                   : 0;
                continue;
            }
        }
        if (!c)
            return unreadable(static_cast<size_t>(i));
        if (showsSomething(*c) && weights[i] > 0) {
            const auto length = static_cast<int64_t>(c->text.size());
            // The first index whose place is at or past the offset.
            const auto at = static_cast<int64_t>(
                (static_cast<__int128>(offset - before[i]) * length + weights[i] - 1) / weights[i]);
            if (at == 0) {
                read.text = textOf(static_cast<size_t>(i), *c, -1);
                return read;
            }
            // The page begins at the first paragraph that begins there or later.
            const size_t end = c->text.find(u'\n', static_cast<size_t>(at - 1));
            if (end != std::u16string::npos && showsFrom(c->text, end + 1)) {
                read.text = textOf(static_cast<size_t>(i), *c, static_cast<int64_t>(end));
                return read;
            }
        }
        // Nothing of this item at or after the offset: the next item's start,
        // else the book's last page.
        LocalBookRead next = firstShowing(i + 1, 1, -1, stopped);
        if (!next.text)
            next = firstShowing(i, -1, kLastPage, stopped);
        if (stops(stopped))
            return {};
        return next;
    }
}

LocalContents EpubLocalBook::contents(int64_t chapterId, int64_t pageStart, const std::function<bool()>& stopped) {
    LocalContents out;
    if (stopped && stopped())
        return out;
    const auto entries = m_book->contents(stopped);
    if (stopped && stopped())
        return {};
    std::shared_ptr<const EpubChapter> current;
    bool currentRead = false;
    // The place of an entry in the item being read: where its anchor begins.
    auto anchorAt = [&](const std::string& anchor) -> int64_t {
        if (anchor.empty())
            return 0;
        if (!currentRead && chapterId >= 0) {
            current = chapter(static_cast<size_t>(chapterId), stopped, true);
            currentRead = true;
        }
        if (!current)
            return 0;
        auto it = current->anchors.find(anchor);
        if (it == current->anchors.end() && current->continues) {
            // An anchor past its start: the whole item.
            if (auto whole = chapter(static_cast<size_t>(chapterId), stopped))
                current = std::move(whole);
            it = current->anchors.find(anchor);
        }
        return it == current->anchors.end() ? 0 : it->second;
    };
    // The row read is the first whose place is the last at or before the
    // page. Of rows at that place, a part and its first chapter stand one
    // inside the other and the inner one is marked; any other row that names
    // the same place again (a sibling, or one further down: contents that
    // name a chapter many times over) is not the one read, or a long list
    // would open far from it.
    std::tuple<int64_t, int64_t> best{-1, -1};
    int bestDepth = 0;
    for (const auto& e : entries) {
        const auto spine = static_cast<int64_t>(e.spineIndex);
        if (spine <= chapterId) {
            const std::tuple<int64_t, int64_t> at{spine, spine == chapterId ? anchorAt(e.anchor) : 0};
            if ((spine < chapterId || std::get<1>(at) <= pageStart) &&
                (at > best || (e.depth > bestDepth && static_cast<size_t>(out.current) + 1 == out.rows.size() &&
                               at == best))) {
                best = at;
                bestDepth = e.depth;
                out.current = static_cast<int>(out.rows.size());
            }
        }
        out.rows.push_back({e.title, e.depth, {spine, -1, e.anchor}});
    }
    if (stops(stopped))
        return {};
    // Past a bound the book keeps its first rows, as a TXT book's list its
    // first chapters, and says so: the chapters they reach, however many
    // rows name each (parts, chapters and their sections).
    if (m_book->contentsCut() && !out.rows.empty()) {
        int64_t reached = 0;
        for (const auto& row : out.rows)
            reached = std::max(reached, row.place.chapter + 1);
        out.notice = firstChaptersOnlyWord(static_cast<size_t>(reached));
    }
    return out;
}

} // namespace pw
