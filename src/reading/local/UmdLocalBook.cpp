#include "reading/local/UmdLocalBook.h"

#include "platform/core/Text.h"
#include "reading/umd/UmdChapterBlock.h"
#include "reading/umd/UmdFile.h"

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

LocalBookRead UmdLocalBook::neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>&, const Stop&) {
    LocalBookRead read;
    try {
        UmdFile file;
        file.loadUmdFile(path());
        file.getChapters();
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
    } catch (const std::exception&) {
        read.damaged = true;
    }
    return read;
}

LocalBookRead UmdLocalBook::textAt(const LocalBookPlace& place, const Stop&) {
    LocalBookRead read;
    try {
        UmdFile file;
        file.loadUmdFile(path());
        file.getChapters();
        const UmdChapterBlock* chapters = file.chapters();
        std::u16string text;
        if (chapters && file.getChapterContent(place.chapter, text))
            read.text = umdChapterText(chapters->getChapterTitle(place.chapter), text, place.chapter, place.position);
    } catch (const std::exception&) {
    }
    read.damaged = !read.text;
    return read;
}

LocalBookRead UmdLocalBook::textAtOffset(int64_t offset, const Stop&) {
    LocalBookRead read;
    try {
        UmdFile file;
        file.loadUmdFile(path());
        file.getChapters();
        const UmdChapterBlock* chapters = file.chapters();
        int64_t start = 0;
        std::u16string rest, whole;
        if (chapters && file.getContent(offset, rest, start) && file.getChapterContent(start, whole)) {
            // The page that begins where the rest of the chapter does.
            const auto position = static_cast<int64_t>(whole.size()) - 1 - static_cast<int64_t>(rest.size());
            read.text = umdChapterText(chapters->getChapterTitle(start), whole, start, position);
        }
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
        file.loadUmdFile(path());
        if (isStopped())
            return {};
        file.getChapters();
        if (isStopped())
            return {};
        const UmdChapterBlock* chapters = file.chapters();
        if (!chapters)
            throw std::runtime_error("no chapter list");
        const auto titles = chapters->getAllChapterTitle();
        for (const int64_t offset : chapters->listChapterOffset()) {
            const auto it = titles.find(offset);
            if (offset == chapterId)
                out.current = static_cast<int>(out.rows.size());
            out.rows.push_back({it == titles.end() ? std::string() : it->second, 0, {offset, -1, {}}});
        }
    } catch (const std::exception&) {
        out = {};
        out.error = "章节读取失败";
    }
    return out;
}

} // namespace pw
