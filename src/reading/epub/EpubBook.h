#pragma once

// An EPUB book (EPUB 2 and 3) opened for reading. Opening reads only the zip's
// central directory, the container and the package document; the table of
// contents is read when it is first asked for, and a chapter (one spine
// item) is read and turned into text with its marks when it is asked for. The book's file stays open while the object lives.
//
// Damage never escapes as a crash: a book that cannot be opened gives null and
// a word for the user; a chapter that cannot be read gives null and a word, and
// a chapter that is partly damaged is read as far as it can be, with the damage
// marked in its text.
//
// Safe from any thread: the reader's reads and the page preloads share one
// book.
//
// The reader opens a book with open(): every byte of it that a C library
// reads (inflated, parsed, decoded, drawn) is read in a confined worker
// process the reader ends when a read is no longer wanted or passes its
// limits (reading/worker). openHere() reads it in the calling process: the
// worker's own way in, and that of tests of the reading itself.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"
#include "reading/page/TextMarks.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace pw::epub {
class EpubArchive;
}

namespace pw {

// One spine item as text for the page layout.
struct EpubChapter {
    // Paragraphs end in "\n"; a paragraph of running text starts with the same
    // indent a TXT page shows ("　　"); headings stand between blank lines.
    std::u16string text;
    TextMarks marks;
    // Element ids (anchors) of the item, each at the UTF-16 index of the first
    // character at or after the element.
    std::unordered_map<std::string, int64_t> anchors;
    // The item's first heading, empty when it has none.
    std::string title;
    // Some of the item could not be read; what could is in `text`.
    bool damaged = false;
    // The text stops before the first picture past those a chapter's first
    // pages size (EpubBook::chapterStart): the item goes on past it, and is
    // read whole when its pages past there are wanted. The text is the
    // whole item's as far as it goes.
    bool continues = false;
};

class EpubBook {
public:
    // The words a failed open or read gives (shown to the user as they stand).
    static constexpr const char* kNotEpub = "不是有效的 EPUB格式";
    static constexpr const char* kEncrypted = "该书已加密，无法阅读";
    // Its package (the list of its chapters and files) is past what a book's
    // may be (limits::kMaxPackageBytes): a book of hundreds of thousands of
    // parts, which is read no further.
    static constexpr const char* kTooManyChapters = "该书章节过多，无法阅读";
    // The book could not be read (its file could not be opened, or its
    // reading worker was lost, twice, or ended at the open's bounds): no word
    // on what the file is.
    static constexpr const char* kNotRead = "书籍打开失败";

    // Null when the file is not a readable EPUB; `error` then holds the word:
    // also for chapters under zip encryption, and for a book none of whose
    // spine items can be read. Read by a confined worker (reading/worker).
    static std::shared_ptr<EpubBook> open(const std::string& path, std::string* error = nullptr);
    // The same, read here. `descriptor` is the book's open file, which the
    // book then owns; `name` its file name (the title of a book without one).
    static std::shared_ptr<EpubBook> openHere(const std::string& path, std::string* error = nullptr);
    static std::shared_ptr<EpubBook> openHere(int descriptor, const std::string& name, std::string* error = nullptr);
    // The same over a zip already open (a reading worker's, which its
    // pictures are read from too: the book's file is held once).
    static std::shared_ptr<EpubBook> openHere(std::shared_ptr<epub::EpubArchive> archive, const std::string& name,
                                              std::string* error = nullptr);

    virtual ~EpubBook() = default;

    virtual const std::string& title() const = 0;
    virtual const std::string& author() const = 0;
    // The cover picture the package names (JPEG, PNG, GIF or SVG): its size
    // as its file states it, nullopt when there is none that can be shown.
    virtual std::optional<gfx::Size> coverSize() const = 0;
    // Its pixels at exactly `size` (scale 1; a drawing drawn to fit it),
    // within what a book's picture may cost; nullopt when it cannot be made.
    virtual std::optional<gfx::Image> cover(gfx::Size size) const = 0;

    // Every item the spine names, also one the book lacks: that one stays in
    // its place, weighs nothing and cannot be read.
    virtual size_t spineCount() const = 0;
    // The chapters the book's spine names, those past limits::kMaxSpineItems
    // included, of which it keeps none: more than spineCount() where the book
    // holds more chapters than can be read.
    virtual size_t statedChapters() const { return spineCount(); }
    // A spine item's share of the book, from the zip's central directory (its
    // uncompressed size): the percent rises with it through the book. An item
    // the directory says cannot be read (stated past the limit of a read)
    // has none.
    virtual int64_t spineWeight(size_t index) const = 0;
    virtual int64_t totalWeight() const = 0;

    struct ContentsEntry {
        std::string title;
        int depth = 0; // 0 for a top-level entry
        size_t spineIndex = 0;
        std::string anchor; // empty: the item's start
    };
    // Whether a read should end where it stands: the reader that asked for
    // it has left the book. Asked between the read's steps (the chapter's
    // elements and runs of text, each picture sized), from the reading
    // thread.
    using Stop = std::function<bool()>;

    // The navigation document's entries, else the NCX's, else one per spine
    // item named by its first heading (each read when first asked for; a read
    // stopped gives what it found, and the next read names them again).
    virtual std::vector<ContentsEntry> contents(const Stop& stopped = {}) const = 0;
    // The contents hold the book's first entries only: its own contents, or
    // its spine, went past what a book keeps (limits::kMaxContentsBytes,
    // kMaxContentsRows, kMaxSpineItems, kMaxManifestItems), and the rest was
    // left out. Asked after contents(): a book read by a worker knows it
    // only once its contents came.
    virtual bool contentsCut() const { return false; }

    // Null when the item cannot be read at all; `error` then holds the word.
    // Null too, with no word, when `stopped` said so before the read ended.
    virtual std::shared_ptr<const EpubChapter> chapter(size_t index, std::string* error = nullptr,
                                                       const Stop& stopped = {}) const = 0;
    // The item for its first pages: read as chapter() reads it, but sizing
    // no more than limits::kFirstTextPictures of its pictures not sized
    // before (a picture's size is read from its file): the text stops before
    // the first picture past them (`continues`). A chapter of a hundred
    // thousand pictures shows its first page after sizing a page's worth.
    virtual std::shared_ptr<const EpubChapter> chapterStart(size_t index, std::string* error = nullptr,
                                                            const Stop& stopped = {}) const {
        return chapter(index, error, stopped);
    }
};

} // namespace pw
