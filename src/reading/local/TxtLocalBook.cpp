#include "reading/local/TxtLocalBook.h"

#include "reading/ReadingLimits.h"
#include "reading/txt/TxtChapterParser.h"
#include "reading/txt/TxtFile.h"

namespace pw {

LocalBookRead TxtLocalBook::chunk(std::optional<std::u16string> text, int64_t position) const {
    LocalBookRead read;
    // An empty chunk is no text: the page shown stays rather than an empty
    // text handed over as if it were the book.
    if (text && !text->empty()) {
        read.text.emplace();
        read.text->text = std::move(*text);
        read.text->position = position;
    } else {
        read.damaged = true;
    }
    return read;
}

LocalBookRead TxtLocalBook::neighbour(bool previous, int64_t, const std::optional<SeamData>& seam, const Stop&) {
    if (!seam)
        return {};
    if (previous ? seam->bStart <= 0 : seam->bEnd >= m_totalLength - 1)
        return {};
    return readOn(previous, previous ? seam->bStart - 1 : seam->bEnd + 1);
}

LocalBookRead TxtLocalBook::readOn(bool previous, int64_t offset) {
    LocalBookRead read;
    // Chunks of nothing but NUL bytes (stored ones past what one read reads)
    // are passed over, as many as a tap may read; past them the read says
    // the text on the way could not be reached.
    constexpr int kMostPassedOver = 4;
    int passed = 0;
    for (int64_t at = offset;;) {
        TxtFile file;
        std::optional<std::u16string> text;
        const int64_t next = previous ? file.getPrevBlockContentWithStart(at, m_totalLength, path(), text)
                                      : file.getNextBlockContentWithStart(at, m_totalLength, path(), text);
        if (text && !text->empty()) {
            read.text.emplace();
            read.text->text = std::move(*text);
            return read;
        }
        // Nothing but NULs to the book's end (or its start): it ends there.
        const bool nulsOnly = text.has_value();
        if (nulsOnly && (previous ? next <= 0 : next >= m_totalLength))
            return read;
        read.damaged = read.damaged || !nulsOnly;
        // Past the chunk that could not be read, while the book goes on.
        const bool onward = previous ? next > 0 && next < at : next > at && next < m_totalLength;
        if (!onward)
            break;
        if (++passed >= kMostPassedOver) {
            read.damaged = true;
            break;
        }
        at = next;
    }
    return read;
}

LocalBookRead TxtLocalBook::textAt(const LocalBookPlace& place, const Stop&) {
    TxtFile file;
    std::optional<std::u16string> text;
    const int64_t next = file.getNextBlockContentWithStart(place.chapter, m_totalLength, path(), text);
    // A place in a run of NUL bytes longer than one read reads: the text
    // after it, from its first page.
    if (text && text->empty() && next > place.chapter && next < m_totalLength)
        return readOn(false, next);
    return chunk(std::move(text), place.position);
}

LocalBookRead TxtLocalBook::chunkEndingAt(int64_t offset, int64_t position) {
    TxtFile file;
    std::optional<std::u16string> text;
    file.getPrevBlockContentWithStart(offset, m_totalLength, path(), text);
    return chunk(std::move(text), position);
}

LocalBookRead TxtLocalBook::textAtOffset(int64_t offset, const Stop&) {
    TxtFile file;
    std::optional<std::u16string> text;
    int64_t position = -1;
    file.goToContent(offset, path(), m_totalLength, text, position);
    // A chunk from the file's first byte has no line end before its text to
    // leave out: position 0 would open the page at the second character, so
    // the first page is asked for instead.
    if (position == 0 && TxtFile::getChunkStartOffset(path()) == 0)
        position = -1;
    return chunk(std::move(text), position);
}

LocalContents TxtLocalBook::contents(int64_t, int64_t, const std::function<bool()>&) {
    LocalContents out;
    if (auto entries = TxtChapterParser::readIndex(TxtFile::indexPathFor(path()), m_totalLength)) {
        if (TxtChapterParser::listsFirstChaptersOnly(entries->size()))
            out.notice = firstChaptersOnlyWord();
        // The chapter past the listed ones only says there are more.
        if (entries->size() > limits::kBookChaptersListed)
            entries->resize(limits::kBookChaptersListed);
        out.rows.reserve(entries->size());
        for (auto& e : *entries)
            out.rows.push_back({std::move(e.title), 0, {e.chunkOffset, e.index - 1, {}}});
    }
    return out;
}

} // namespace pw
