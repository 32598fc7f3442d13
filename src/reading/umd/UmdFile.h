#pragma once

#include "platform/core/Bytes.h"
#include "platform/core/FileHandle.h"
#include "platform/gfx/Image.h"
#include "reading/umd/UmdChapterBlock.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pw {

class UmdForwardReader;

// A UMD book read straight from its file, on demand. Positions are byte
// offsets into the book's whole uncompressed UTF-16LE content (content blocks
// of 32768 bytes); a chapter is named by the offset of its first character.
//
// A malformed file throws UmdException from the metadata and chapter-list
// reads and from a chapter offset that is not in the list; content requests
// answer false. Every length, count and offset read from the file is checked
// against the file before it is used.
class UmdFile {
public:
    static constexpr int64_t kContentBlockSize = 32768;
    static constexpr int kTextType = 1;

    UmdFile() = default;
    ~UmdFile();
    UmdFile(const UmdFile&) = delete;
    UmdFile& operator=(const UmdFile&) = delete;

    void loadUmdFile(const std::string& path);

    // Why the book cannot be opened at all, after loadUmdFile; nullopt when it
    // can. A book that opens shows every chapter its list states, each as far
    // as its text reads, a chapter whose text cannot be read as the damage
    // note; so the shelf takes a book (import) and opens it on the same
    // answer, and never refuses at opening a book it took.
    enum class Unreadable {
        NotUmd,  // not a UMD file
        NotText, // a UMD book of pictures
        Damaged, // its metadata or chapter list does not read, or it holds no chapter or no content
    };
    std::optional<Unreadable> unreadable();

    // Metadata: title, author, date, story type, publisher, retailer and
    // content length, each empty (0) when its block is missing.
    void getFileInfo();
    int64_t getFileTitle(int64_t offset, std::string& title);
    int64_t getFileAuthor(int64_t offset, std::string& author);
    int64_t getFileDate(int64_t offset, std::string& date);
    int64_t getFileStoryType(int64_t offset, std::string& storyType);
    int64_t getFilePublisher(int64_t offset, std::string& publisher);
    int64_t getFileRetailer(int64_t offset, std::string& retailer);
    int64_t getFileContentLength(int64_t offset, int64_t& contentLength);
    int64_t getFileInfo(int64_t offset, int type, std::string& result);
    int64_t getBlockLength(int64_t offset, int type);
    int64_t getFileInfoBlockLength();

    // Reads the chapter list; the offset after it (or after the metadata
    // when there is none, leaving chapters() null).
    int64_t getChapters();
    int64_t getChaptersBlockLength();

    // The text of the chapter an offset names (the last chapter that starts
    // there); throws UmdException for an offset that is not a chapter. A
    // chapter holding more than limits::kUmdChapterBytes is cut there, on a
    // whole character, and ends with a line of the damage note; a chapter
    // whose offset no content holds is the damage note; `cut` says so. False
    // where the content's blocks cannot be found or its blocks do not read.
    bool getChapterContent(int64_t chapterOffset, std::u16string& chapterContent);
    bool getChapterContent(int64_t chapterOffset, std::u16string& chapterContent, bool& cut);
    // The text of the chapter at a position in the list: an empty chapter
    // succeeds with empty text. Throws UmdException for a position outside
    // the list.
    bool getChapterContentAt(int64_t index, std::u16string& chapterContent, bool* cut = nullptr);
    // The text from byte offset `offset` to the end of its chapter, and the
    // chapter it lies in (named also when its text cannot be read).
    bool getContent(int64_t offset, std::u16string& content, int64_t& inChapter);
    // The text of the content blocks covering [offset, offset + length), cut
    // where the blocks the file holds end (false when it holds none of them);
    // `start` is the byte offset of `offset` inside the first of them. A
    // window longer than a chapter may be read (and one character) is read
    // that far.
    bool getEnoughContent(int64_t offset, int64_t length, int64_t& startOffset, std::u16string& content);
    // The text of the content blocks from the content's start, joined, as far
    // as a chapter may be read: the offset where the walk stopped.
    int64_t getAllContent(std::u16string& content);

    int64_t getNextBlockOffset(int64_t offset, int64_t& endBlock);
    int64_t getContentBlock(int64_t offset, std::u16string& content);
    int64_t getContentBlockLength(int64_t offset);
    int64_t getContentEndBlockLength(int64_t offset, int64_t& blockAmount);
    int64_t getContentEndBlockLength(int64_t offset);
    int64_t getAllContentBlockAmount();
    int64_t getAllContentBlockLength();

    // The cover image's bytes (nullopt when there is none, or when it is
    // stated larger than a cover can be); the offset after the cover, or
    // where it would start.
    int64_t getCoverImageData(std::optional<core::Bytes>& data);
    // The same, decoded: nullopt when there is no cover or its bytes are not
    // a picture.
    int64_t getCoverImage(std::optional<gfx::Image>& image);

    int umdType() const { return m_umdType; }
    bool isUmdFile() const { return m_isUmdFile; }
    const std::string& fileNameWithoutExtension() const { return m_fileNameWithoutExtension; }
    const std::string& filePath() const { return m_filePath; }
    const std::string& title() const { return m_title; }
    const std::string& author() const { return m_author; }
    const std::string& date() const { return m_date; }
    const std::string& storyType() const { return m_storyType; }
    const std::string& publisher() const { return m_publisher; }
    const std::string& retailer() const { return m_retailer; }
    int64_t contentLength() const { return m_contentLength; }
    const UmdChapterBlock* chapters() const { return m_chapters.get(); }

    // The bytes this reader's content blocks inflated to, in all.
    int64_t bytesInflated() const { return m_inflated; }

    // Where each content block lies, found by a scan of the content: the first
    // limits::kUmdContentBlocks blocks, all a chapter offset can reach (then
    // the end block is not looked for, and the blocks found are the count).
    struct ContentIndex {
        std::vector<std::pair<int64_t, int64_t>> blocks; // offset, length
        int64_t endBlock = -1;
        int64_t blockAmount = -1;
        int64_t afterEnd = -1;
    };
    // What reads of one file found of its layout: the chapter list, where the
    // content starts and where its blocks lie. A reader alone reads all but
    // the chapter list afresh for every request, so a file changed on disk is
    // read as it is now; one given the layout an earlier reader of the same
    // unchanged file found (useLayout) takes it instead of reading it again.
    // The text of the content block at `offset`.
    struct BlockText {
        int64_t offset = -1;
        std::u16string text;
    };
    struct Layout {
        std::shared_ptr<const UmdChapterBlock> chapters;
        int64_t contentStart = -1;
        std::shared_ptr<const ContentIndex> content;
        // The block inflated last: chapters read one after another mostly
        // lie in the same block.
        std::shared_ptr<const BlockText> lastBlock;
    };
    // Before the first read after loadUmdFile.
    void useLayout(const Layout& layout);
    // What this reader knows of the layout now.
    Layout layout() const;

private:
    // The content blocks found from `offset` on, and the end block after them.
    std::shared_ptr<const ContentIndex> contentIndex(int64_t offset);
    // Scans forward through one reader of the file of `size` bytes.
    int64_t nextBlockOffset(UmdForwardReader& reader, int64_t size, int64_t offset, int64_t& endBlock);
    int64_t contentBlockEnd(UmdForwardReader& reader, int64_t size, int64_t offset);
    bool lastBlockIsFull(int64_t blockAmount);
    bool haveChapters();
    // The block's text, from the block kept when it is that one.
    std::optional<std::u16string> inflateBlock(int64_t offset, int64_t length);
    std::optional<std::u16string> inflateBlockFromFile(int64_t offset, int64_t length);

    int m_umdType = 0;
    bool m_isUmdFile = false;
    std::string m_fileNameWithoutExtension;
    std::string m_filePath;
    std::string m_title;
    std::string m_author;
    std::string m_date;
    std::string m_storyType;
    std::string m_publisher;
    std::string m_retailer;
    int64_t m_contentLength = 0;
    std::shared_ptr<const UmdChapterBlock> m_chapters;
    // Kept only from a layout handed over.
    bool m_keepsLayout = false;
    int64_t m_contentStart = -1;
    std::shared_ptr<const ContentIndex> m_content;
    std::shared_ptr<const BlockText> m_lastBlock;
    int64_t m_inflated = 0;
};

} // namespace pw
