#pragma once
// The user's own book files (TXT, UMD, EPUB) put on the local shelf. The
// import screen's tap and the desktop's ways in (a file named on the command
// line or dropped on the window) go through the same steps here, so a book
// reaches the shelf the same way, with the same refusals, whichever way it
// came.
#include "platform/core/Value.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pw {

class LocalBooks {
public:
    // The word for a file of a type no reader here takes.
    static constexpr const char* kUnsupported = "暂不支持该格式";
    // The words for a TXT book that cannot be read at all.
    static constexpr const char* kUnreadable = "无法读取文件";
    static constexpr const char* kUndecodable = "不支持的编码";
    // The word for a shelf that refused the row.
    static constexpr const char* kAddFailed = "添加失败，请再尝试下";

    // The book table's type text of a book file by its extension, in any
    // letter case ("TXT", "UMD", "EPUB"); empty for any other file.
    static std::string typeOfFile(std::string_view fileName);

    // Puts the book file lying in Documents on the local shelf: a UMD or
    // EPUB book with the title, author and cover its file holds (an EPUB
    // book's package alone is read, never a chapter), a TXT book under its
    // file name. A file that cannot be read as its type is refused, so the
    // shelf never gains a book it cannot open. The new row id, or nullopt
    // with the word for the user in `word` (an EPUB book's is the reading
    // library's: "不是有效的 EPUB格式", "该书已加密，无法阅读").
    // It waits for reading workers: never on the main thread. It is the
    // three steps below, one after another.
    static std::optional<int64_t> addLocalBook(const std::string& filePath, std::string* word);

    // A book on its way to the shelf.
    struct Arriving {
        std::string fileName; // its name in Documents, as the shelf stores it
        std::string filePath;
        std::string type;     // the book table's type text
        std::string bookName, author;
        std::string cover;    // the cover's path the row names (empty: none)
        // A UMD book's cover picture, as its file holds it.
        std::optional<core::Bytes> umdCover;
        // Whether the book still waits for a reading worker: an EPUB book's
        // package and cover, a UMD book's cover.
        bool awaitsWorker() const;
    };
    // First, on any thread (the import screen's tap, on the main thread):
    // the checks of the book's own text that need no worker (a TXT book's,
    // a UMD book's head, title, author and cover bytes). Nullopt with the
    // word for the user when the file is refused.
    static std::optional<Arriving> checkBook(const std::string& filePath, std::string* word);
    // Then, off the main thread: what reading workers make of it, an EPUB
    // book's package (its title and author; refused with the reading
    // library's word) and the cover of either, at the size the shelf shows
    // it. False with the word when the book is refused; a cover that cannot
    // be made leaves the book without one.
    static bool readByWorkers(Arriving& book, std::string* word);
    // Last: the shelf's row. The new row id, or nullopt with kAddFailed.
    static std::optional<int64_t> shelve(const Arriving& book, std::string* word);

    // Writes a book's cover picture where the shelf looks for it, at the
    // size the device's shelf shows it (LocalCovers: read by a reading
    // worker, kept as a picture of the shelf's own making).
    static void saveCover(const core::Bytes& data, const std::filesystem::path& coverPath);

    // A book file from elsewhere on the computer, put on the local shelf.
    struct Taken {
        int64_t bookId = 0;
        std::string fileName; // its name in Documents, as the shelf stores it
    };
    // Copies the file into Documents and adds it as addLocalBook does. A
    // different file already there under that name is kept, and the new one
    // takes a free name ("name (2).txt"); the same file (the same bytes)
    // is not copied again, and when it is on the shelf already, its row is
    // the answer. A file refused leaves no copy behind.
    static std::optional<Taken> takeBookFile(const std::filesystem::path& source, std::string* word);
};

} // namespace pw
