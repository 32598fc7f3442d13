#include "reading/local/UmdLocalBook.h"

#include "platform/core/Text.h"
#include "reading/umd/UmdChapterBlock.h"
#include "reading/umd/UmdFile.h"

#include <sys/stat.h>

#include <exception>
#include <stdexcept>

namespace pw {

namespace {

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
    stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    stamp.changed = static_cast<int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec;
    return stamp;
}

std::optional<UmdLocalBook::FileStamp> UmdLocalBook::open(UmdFile& file, const std::function<bool()>& stopped) {
    const auto stamp = stampOf(path());
    file.loadUmdFile(path());
    {
        std::lock_guard guard(m_keptLock);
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

LocalBookRead UmdLocalBook::neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>&) {
    LocalBookRead read;
    try {
        UmdFile file;
        const auto stamp = open(file);
        const UmdChapterBlock* chapters = file.chapters();
        if (!chapters)
            read.damaged = true;
        int64_t target = chapterId;
        for (int tries = 0; chapters && !read.text && tries <= chapters->chapterAmount(); ++tries) {
            target = previous ? chapters->prevChapterContentOffset(target) : chapters->nextChapterContentOffset(target);
            if (target == -1)
                break;
            std::u16string text;
            bool ok = false;
            try {
                ok = file.getChapterContent(target, text);
            } catch (const std::exception&) {
            }
            if (!ok) {
                read.damaged = true;
                continue;
            }
            read.text = umdChapterText(chapters->getChapterTitle(target), text, target, -1);
        }
        keep(file, stamp);
    } catch (const std::exception&) {
        read.damaged = true;
    }
    return read;
}

LocalBookRead UmdLocalBook::textAt(const LocalBookPlace& place) {
    LocalBookRead read;
    try {
        UmdFile file;
        const auto stamp = open(file);
        const UmdChapterBlock* chapters = file.chapters();
        std::u16string text;
        if (chapters && file.getChapterContent(place.chapter, text))
            read.text = umdChapterText(chapters->getChapterTitle(place.chapter), text, place.chapter, place.position);
        keep(file, stamp);
    } catch (const std::exception&) {
    }
    read.damaged = !read.text;
    return read;
}

LocalBookRead UmdLocalBook::textAtOffset(int64_t offset) {
    LocalBookRead read;
    try {
        UmdFile file;
        const auto stamp = open(file);
        const UmdChapterBlock* chapters = file.chapters();
        int64_t start = 0;
        std::u16string rest, whole;
        if (chapters && file.getContent(offset, rest, start) && file.getChapterContent(start, whole)) {
            // The page that begins where the rest of the chapter does.
            const auto position = static_cast<int64_t>(whole.size()) - 1 - static_cast<int64_t>(rest.size());
            read.text = umdChapterText(chapters->getChapterTitle(start), whole, start, position);
        }
        keep(file, stamp);
    } catch (const std::exception&) {
    }
    read.damaged = !read.text;
    return read;
}

LocalContents UmdLocalBook::contents(int64_t chapterId, int64_t, const std::function<bool()>& stopped) {
    LocalContents out;
    auto isStopped = [&] { return stopped && stopped(); };
    try {
        UmdFile file;
        const auto stamp = open(file, isStopped);
        if (isStopped())
            return {};
        const UmdChapterBlock* chapters = file.chapters();
        if (!chapters)
            throw std::runtime_error("no chapter list");
        keep(file, stamp);
        // Each row its own chapter's title, also where empty chapters share
        // an offset.
        std::vector<std::string> titles = chapters->getAllChapterTitleInOrder();
        const auto& offsets = chapters->listChapterOffset();
        out.rows.reserve(offsets.size());
        for (size_t i = 0; i < offsets.size(); ++i) {
            if (offsets[i] == chapterId)
                out.current = static_cast<int>(out.rows.size());
            out.rows.push_back({i < titles.size() ? std::move(titles[i]) : std::string(), 0, {offsets[i], -1, {}}});
        }
        if (chapters->listsFirstChaptersOnly())
            out.notice = firstChaptersOnlyWord();
    } catch (const std::exception&) {
        out = {};
        out.error = "章节读取失败";
    }
    return out;
}

} // namespace pw
