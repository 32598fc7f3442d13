#pragma once

// A book read from a file of the user's own (UMD, TXT or EPUB), as the reader
// screen, its contents list and the shelf reach it whatever its format: the
// text to page at a place, the text on either side of the one shown (a seam),
// the text that holds an offset of the whole book (a percent jump), the
// book's contents, and each chapter's share of the book.
//
// A place names a chapter (a UMD chapter's content offset, an EPUB spine
// item's index) or a TXT chunk (its first byte in the file), and a page
// position in its text: the page shown begins at position + 1 (-1 the first
// page, -100 the last). Reads never throw: what cannot be read is passed over
// where the book goes on, and the answer says so.
//
// Reads are safe from any thread. An EPUB book's may take long (a chapter
// of thousands of pictures): the reader makes them on a worker, and a read
// whose `stopped` says so (the reader left the book, or asked for another
// place) ends between its steps and answers nothing, neither text nor
// damage. A UMD or TXT book's reads are quick and never stop early.

#include "reading/page/TextMarks.h"
#include "reading/page/TextPages.h"
#include "reading/turn/PageManagerDelegate.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw {

struct LocalBookPlace {
    int64_t chapter = 0;
    int64_t position = -1;
    // An element of an EPUB spine item: its page, whatever the position.
    std::string anchor;
    friend bool operator==(const LocalBookPlace&, const LocalBookPlace&) = default;
};

// One text for the page manager.
struct LocalBookText {
    // A chapter's whole text (a UMD chapter under its title and a blank line)
    // or a TXT chunk.
    std::u16string text;
    TextMarks marks;
    // Chapters only: the chapter and the title the status line and the
    // reading place show. A TXT chunk keeps the book's.
    std::optional<int64_t> chapterId;
    std::optional<std::string> title;
    // Where the page asked for begins: position + 1.
    int64_t position = -1;
    // The text is the chapter's first pages only (an EPUB item of thousands
    // of pictures): the rest comes by continuation(), the text before it
    // unchanged.
    bool continues = false;
    // Its pages as the reader lays them out, where the reader found them
    // while it read the text ahead (a chapter before the one shown); never
    // from the book's own reads.
    std::optional<TextPages> pages;
};

struct LocalBookRead {
    std::optional<LocalBookText> text;
    // Some of the book on the way could not be read (passed over, or the
    // reason there is no text).
    bool damaged = false;
};

struct LocalContentsRow {
    std::string title;
    int depth = 0; // 0 for a top-level entry
    LocalBookPlace place;
};

struct LocalContents {
    std::vector<LocalContentsRow> rows;
    // The row of the place being read, -1 for none.
    int current = -1;
    // The contents could not be read: the word for the user.
    std::optional<std::string> error;
    // The rows are the book's first chapters only: the word for the user.
    std::optional<std::string> notice;
};

class LocalBook {
public:
    // The stored formats of books read from files.
    static constexpr int kUmd = 2;
    static constexpr int kTxt = 3;
    static constexpr int kEpub = 4;
    static bool isLocalFormat(int format) { return format == kUmd || format == kTxt || format == kEpub; }
    // Read by chapters (previous and next chapter from the menu), rather
    // than in chunks of a file.
    static bool hasChapters(int format) { return format == kUmd || format == kEpub; }
    // What a contents list says of a book with more chapters than it holds:
    // a TXT or UMD book's lists its first limits::kBookChaptersListed, an
    // EPUB book's the `listed` rows its contents kept.
    static std::string firstChaptersOnlyWord();
    static std::string firstChaptersOnlyWord(size_t listed);
    // What the reader says of a book that holds more chapters than it can
    // read (its first `readable` of `stated`): as it opens, and at the end
    // of the last one it reads, where it would say the book ends.
    static std::string firstChaptersReadableWord(size_t readable, size_t stated);

    // The book of a file, read on demand; null for a format not read from a
    // file. No check is made: a damaged file answers its reads with nothing.
    // An EPUB book is opened here (its package and contents); null when it
    // cannot be, with the word for the user in `error`.
    static std::shared_ptr<LocalBook> forFile(int format, const std::string& path, int64_t txtTotalLength = 0,
                                              std::string* error = nullptr);

    virtual ~LocalBook() = default;

    using Stop = std::function<bool()>;

    virtual int format() const = 0;
    const std::string& path() const { return m_path; }

    // The text after (or before) the one shown: the chapter after `chapterId`,
    // or for a TXT book the chunk after the page's last byte (before its first
    // byte) given in `seam`. Nothing at the book's end.
    virtual LocalBookRead neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>& seam,
                                    const Stop& stopped = {}) = 0;
    // The text of a place (a contents row, a bookmark, the stored place).
    virtual LocalBookRead textAt(const LocalBookPlace& place, const Stop& stopped = {}) = 0;
    // The whole chapter whose text `continues`: the same text and more.
    // None but an EPUB book's texts continue.
    virtual LocalBookRead continuation(int64_t /*chapterId*/, const Stop& /*stopped*/ = {}) { return {}; }
    // The first page of the book that shows something.
    virtual LocalBookRead firstText(const Stop& stopped = {}) { return textAt({}, stopped); }
    // The text that holds an offset of the whole book, positioned at the
    // first page the jump shows (percent jumps: TXT bytes, UMD content bytes,
    // EPUB weight).
    virtual LocalBookRead textAtOffset(int64_t offset, const Stop& stopped = {}) = 0;
    // The book's contents with the row of the place being read. A long read
    // stops between its steps once `stopped` says so, answering nothing.
    virtual LocalContents contents(int64_t chapterId, int64_t pageStart, const std::function<bool()>& stopped) = 0;
    // Each chapter's share of the book, by chapter id, for a percent that
    // rises with the text; empty where the page manager reckons it itself.
    virtual std::vector<int64_t> chapterWeights() const { return {}; }
    // The book holds more chapters than are read of it (an EPUB spine past
    // limits::kMaxSpineItems): the word for the user (firstChaptersReadableWord).
    virtual std::optional<std::string> chaptersCutWord() const { return std::nullopt; }

protected:
    explicit LocalBook(std::string path) : m_path(std::move(path)) {}

private:
    std::string m_path;
};

} // namespace pw
