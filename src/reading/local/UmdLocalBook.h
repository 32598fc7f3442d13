#pragma once

// A UMD book as a local book: its chapters, each under its title and a blank
// line. The file is opened anew for every read, so a book replaced or damaged
// while it is read answers from what is on the disk now; what a read found of
// the file's layout (its chapter list, where its content blocks lie) serves
// the next read while the file stays the same file of the same size and
// times, so reading a long book chapter after chapter does not read its list
// and walk its blocks again for every chapter.

#include "reading/local/LocalBook.h"
#include "reading/umd/UmdFile.h"

#include <mutex>

namespace pw {

class UmdLocalBook : public LocalBook {
public:
    explicit UmdLocalBook(std::string path) : LocalBook(std::move(path)) {}

    int format() const override { return kUmd; }
    // A chapter whose text cannot be read is passed over for the one after
    // it (or before it).
    LocalBookRead neighbour(bool previous, int64_t chapterId, const std::optional<SeamData>& seam,
                            const Stop& stopped = {}) override;
    LocalBookRead textAt(const LocalBookPlace& place, const Stop& stopped = {}) override;
    // The chapter that holds the content byte, at the page that shows it.
    LocalBookRead textAtOffset(int64_t offset, const Stop& stopped = {}) override;
    // One row a chapter, in file order; the chapter being read marked.
    LocalContents contents(int64_t chapterId, int64_t pageStart, const std::function<bool()>& stopped) override;

private:
    // What identifies the file as it is: its device and inode, size and times.
    struct FileStamp {
        uint64_t device = 0, inode = 0;
        int64_t size = -1, modified = 0, changed = 0;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    static std::optional<FileStamp> stampOf(const std::string& path);
    // Opens the file for a read, with the layout kept from the last read of
    // the same file, and reads its chapter list when that is not kept (unless
    // the read was stopped meanwhile).
    std::optional<FileStamp> open(UmdFile& file, const std::function<bool()>& stopped = {});
    // Keeps what the read found for the next one.
    void keep(const UmdFile& file, const std::optional<FileStamp>& stamp);

    // Reads on other threads (the contents list's) share the book: the kept
    // layout is taken and put back under the lock, and only read between.
    std::mutex m_keptLock;
    std::optional<FileStamp> m_keptStamp;
    UmdFile::Layout m_kept;
};

} // namespace pw
