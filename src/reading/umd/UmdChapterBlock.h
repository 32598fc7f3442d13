#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pw {

// The chapter list of a UMD book: the chapter offsets (byte offsets into the
// whole uncompressed content, in chapter order) and where each title lies in
// the file. An empty chapter starts where the next one does, so several
// chapters may share an offset: each chapter is its position in the list, and
// an offset names the last chapter that starts there (the one that holds the
// text from that offset on); the others at that offset are empty.
//
// A damaged list may state its offsets out of order (a later chapter before
// an earlier one), below zero or past the content. The chapters stay in the
// order stated, and each holds the text from its offset to the next offset
// the list states anywhere (to the end of the content after the greatest), so
// every byte of the content is shown once; a chapter whose offset no content
// holds is read as the damage note (UmdFile).
class UmdChapterBlock {
public:
    // (file offset of the title's first byte, title length in bytes)
    using TitleRange = std::pair<int64_t, int64_t>;

    // The list at `offset` (the offsets pair, then the titles pair, read when
    // the offsets pair's check values agree), or null when no offsets block
    // starts there. A list whose lengths or counts do not fit the file throws
    // UmdException. Of a list longer than a contents list holds, the first
    // chapters are read and their titles; the last of them holds the text to
    // the end of the content.
    static std::unique_ptr<UmdChapterBlock> getBlock(const std::string& path, int64_t offset);
    // The offset after the offsets pair and the titles pair that follow
    // `offset` (each only when present with matching check values).
    static int64_t getBlockLength(const std::string& path, int64_t offset);

    // The next offset the list states after this one minus this one, 0 for
    // an empty chapter, -1 for the chapter at the greatest offset; throws
    // UmdException for an offset that is not a chapter.
    int64_t getChapterContentLength(int64_t chapterOffset) const;
    int64_t nextChapterContentOffset(int64_t chapterOffset) const;
    int64_t prevChapterContentOffset(int64_t chapterOffset) const;
    // UTF-8; empty for a chapter without a title.
    std::string getChapterTitle(int64_t chapterOffset) const;
    // Every chapter's title with one read of the file, by offset.
    std::map<int64_t, std::string> getAllChapterTitle() const;

    // By position in the list. The position of the chapter an offset names,
    // or -1 when no chapter starts there.
    int64_t chapterIndexOf(int64_t chapterOffset) const;
    // The position of the chapter whose text holds the content byte: the one
    // at the greatest offset not past it (the first in the content for a byte
    // before every chapter). 0 for a list without any offset in the content.
    int64_t chapterIndexHolding(int64_t contentOffset) const;
    // 0 for an empty chapter, -1 for the one at the greatest offset; throws
    // UmdException for a position outside the list.
    int64_t getChapterContentLengthAt(int64_t index) const;
    std::string getChapterTitleAt(int64_t index) const;
    // Every chapter's title in list order, with one read of the file.
    std::vector<std::string> getAllChapterTitleInOrder() const;

    const std::string& filePath() const { return m_filePath; }
    bool isValid() const { return m_isValid; }
    int chapterAmount() const { return m_chapterAmount; }
    // The chapters the offsets block states; more than chapterAmount() when
    // only the first of them were read.
    int64_t chaptersStated() const { return m_chaptersStated; }
    bool listsFirstChaptersOnly() const { return m_chaptersStated > m_chapterAmount; }
    const std::vector<int64_t>& listChapterOffset() const { return m_listChapterOffset; }
    // The title ranges by the decimal text of a chapter offset; of chapters
    // that share an offset, the last one's.
    std::map<std::string, TitleRange> dictChapterTitlesRange() const;
    int64_t offset() const { return m_offset; }

private:
    explicit UmdChapterBlock(std::string path) : m_filePath(std::move(path)) {}
    // Sorts the offsets into the content's order and marks the named chapters.
    void orderByContent();

    std::string m_filePath;
    bool m_isValid = false;
    int m_chapterAmount = 0;
    int64_t m_chaptersStated = 0;
    std::vector<int64_t> m_listChapterOffset;
    // (offset, position) of every chapter, in the content's order: where a
    // chapter's text ends, and which chapter an offset names.
    std::vector<std::pair<int64_t, int64_t>> m_contentOrder;
    // Whether the chapter at each position is the one its offset names; the
    // others are empty, and the turns from chapter to chapter pass them.
    std::vector<bool> m_named;
    // One entry per chapter, in list order (none for a chapter without a
    // title), so chapters that share an offset keep their own titles.
    std::vector<std::optional<TitleRange>> m_listChapterTitlesRange;
    int64_t m_offset = 0;
};

} // namespace pw
