/*
 * Serves a UMD book's chapters to the reader, each read through a fresh UmdFile. open() stats the
 * file, loads it and, under the lock, hands it the layout kept from an earlier read only when the
 * new stamp equals the kept one; keep() stores the file's layout after the read, again only when a
 * second stat still gives the stamp taken at open. neighbour, textAt and textAtOffset turn chapter
 * offsets into chapter text with its title, and contents lists every chapter. Exceptions thrown
 * inside a read are caught there and come out as a damaged read or an error on the contents.
 */
#include "reading/local/UmdLocalBook.h"

#include "platform/core/Text.h"
#include "reading/DamageNote.h"
#include "reading/ReadingLimits.h"
#include "reading/umd/UmdChapterBlock.h"
#include "reading/umd/UmdFile.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

namespace pw {

namespace {

// The chapter's id is its content offset; `position` is passed through unchanged and counts over
// the whole text, title and blank line included.
LocalBookText umdChapterText(const std::string& title, const std::u16string& text, int64_t offset, int64_t position) {
    LocalBookText t;
    t.text = core::text::toUtf16Lenient(title) + u"\n\n" + text;
    t.title = title;
    t.chapterId = offset;
    t.position = position;
    return t;
}

} // namespace

std::optional<UmdLocalBook::FileStamp> UmdLocalBook::stampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    FileStamp stamp;
    stamp.device = static_cast<uint64_t>(st.st_dev);
    stamp.inode = static_cast<uint64_t>(st.st_ino);
    stamp.size = static_cast<int64_t>(st.st_size);
    // Nanoseconds, so two changes within the same second still differ: 2 s and 5 ns give
    // 2'000'000'005.
    stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return stamp;
}

std::optional<UmdLocalBook::FileStamp> UmdLocalBook::open(UmdFile& file, const std::function<bool()>& stopped) {
    const auto stamp = stampOf(path());
    file.loadUmdFile(path());
    {
        std::lock_guard guard(m_keptLock);
        // When the stat failed, `stamp` is empty and the file starts from an empty layout, since
        // two empty stamps would otherwise compare equal.
        file.useLayout(stamp && stamp == m_keptStamp ? m_kept : UmdFile::Layout{});
    }
    // A read stopped while the file opened reads no further.
    if (!file.chapters() && !(stopped && stopped()))
        file.getChapters();
    return stamp;
}

void UmdLocalBook::keep(const UmdFile& file, const std::optional<FileStamp>& stamp) {
    // A file that changed while it was read keeps nothing of that read.
    if (!stamp || stampOf(path()) != stamp)
        return;
    std::lock_guard guard(m_keptLock);
    m_keptStamp = stamp;
    m_kept = file.layout();
}

LocalBookRead UmdLocalBook::neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>&, const Stop&) {
    LocalBookRead read;
    try {
        UmdFile file;
        const auto stamp = open(file);
        const UmdChapterBlock* chapters = file.chapters();
        if (!chapters)
            read.damaged = true;
        int64_t target = chapterId;
        // Each step moves one chapter on from `target`; the count of steps is bounded by the
        // chapter amount, so a walk over unreadable chapters ends even if the offsets never reach
        // -1.
        for (int tries = 0; chapters && !read.text && tries <= chapters->chapterAmount(); ++tries) {
            target = previous ? chapters->prevChapterContentOffset(target) : chapters->nextChapterContentOffset(target);
            if (target == -1)
                break;
            std::u16string text;
            bool ok = false, cut = false;
            try {
                // A throw from the chapter's content counts as a failed read of that chapter, not
                // of the whole turn.
                ok = file.getChapterContent(target, text, cut);
            } catch (const std::exception&) {
            }
            if (!ok) {
                read.damaged = true;
                // A turn inflates no more than this passing over chapters
                // that cannot be read: it stops at the one it reached, shown
                // as cut, and the next turn goes on from there.
                if (file.bytesInflated() > limits::kUmdPassOverBytes)
                    read.text = umdChapterText(chapters->getChapterTitle(target), std::u16string(kChapterDamageNote) + u'\n',
                                               target, -1);
                // `target` stays on the failed chapter, so the next step moves past it; when the
                // note was set, `read.text` ends the loop.
                continue;
            }
            read.damaged = read.damaged || cut;
            read.text = umdChapterText(chapters->getChapterTitle(target), text, target, -1);
        }
        // Kept even when no text was found, so the next turn reuses the chapter list.
        keep(file, stamp);
    } catch (const std::exception&) {
        read.damaged = true;
    }
    return read;
}

LocalBookRead UmdLocalBook::textAt(const LocalBookPlace& place, const Stop&) {
    LocalBookRead read;
    bool cut = false;
    try {
        UmdFile file;
        const auto stamp = open(file);
        const UmdChapterBlock* chapters = file.chapters();
        std::u16string text;
        if (chapters && file.getChapterContent(place.chapter, text, cut))
            read.text = umdChapterText(chapters->getChapterTitle(place.chapter), text, place.chapter, place.position);
        keep(file, stamp);
    } catch (const std::exception&) {
    }
    // Damaged when nothing was read or the chapter was cut short.
    read.damaged = !read.text || cut;
    return read;
}

LocalBookRead UmdLocalBook::textAtOffset(int64_t offset, const Stop&) {
    LocalBookRead read;
    bool cut = false;
    try {
        UmdFile file;
        const auto stamp = open(file);
        const UmdChapterBlock* chapters = file.chapters();
        const auto* list = chapters ? &chapters->listChapterOffset() : nullptr;
        if (list && !list->empty()) {
            // The chapter at the greatest offset not past this one; one before
            // the first chapter opens the first chapter at its start.
            const int64_t index = chapters->chapterIndexHolding(offset);
            const int64_t start = (*list)[static_cast<size_t>(index)];
            std::u16string whole;
            if (file.getChapterContentAt(index, whole, &cut)) {
                // The page that begins where the rest of the chapter does; in
                // a chapter cut short, past what it shows, the damage note.
                const auto note = static_cast<int64_t>(std::char_traits<char16_t>::length(kChapterDamageNote)) + 2;
                const auto shown = static_cast<int64_t>(whole.size()) - (cut ? note : 0);
                // Two content bytes to a UTF-16 unit: a chapter starting at 1000 and an offset of
                // 1010 give `from` 5, and position 4 below opens the page at unit 5; an offset at
                // or before the start gives position -1, the first page.
                int64_t from = offset <= start ? 0 : (offset - start) / 2;
                if (cut)
                    from = std::min(from, shown);
                // An offset past the chapter's end yields no text and a damaged read.
                if (from <= static_cast<int64_t>(whole.size()))
                    read.text = umdChapterText(chapters->getChapterTitleAt(index), whole, start, from - 1);
            }
        }
        keep(file, stamp);
    } catch (const std::exception&) {
    }
    read.damaged = !read.text || cut;
    return read;
}

LocalContents UmdLocalBook::contents(int64_t chapterId, int64_t, const std::function<bool()>& stopped) {
    LocalContents out;
    auto isStopped = [&] { return stopped && stopped(); };
    try {
        UmdFile file;
        const auto stamp = open(file, isStopped);
        // A stopped list returns empty rows with no error.
        if (isStopped())
            return {};
        const UmdChapterBlock* chapters = file.chapters();
        // Goes to the catch below, which reports the failure as the contents' error.
        if (!chapters)
            throw std::runtime_error("no chapter list");
        keep(file, stamp);
        // Each row its own chapter's title, also where empty chapters share
        // an offset.
        std::vector<std::string> titles = chapters->getAllChapterTitleInOrder();
        const auto& offsets = chapters->listChapterOffset();
        out.rows.reserve(offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            // Where empty chapters share the current offset, the last of them is marked.
            if (offsets[i] == chapterId)
                out.current = static_cast<int>(out.rows.size());
            // Rows past the titles read get an empty title.
            out.rows.push_back({i < titles.size() ? std::move(titles[i]) : std::string(), 0, {offsets[i], -1, {}}});
        }
        if (chapters->listsFirstChaptersOnly())
            out.notice = firstChaptersOnlyWord();
    } catch (const std::exception&) {
        // Any rows already built are dropped, so a failed list shows only its error.
        out = {};
        out.error = "章节读取失败";
    }
    return out;
}

} // namespace pw
