#pragma once

#include "platform/core/Operation.h"
#include "reading/txt/TxtChapterEntry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw {

// Builds a TXT book's chapter index in the background and keeps it beside the
// book (the book's path with ".index" appended, a property list). Progress
// and the result are posted on the main thread, which the scan waits for,
// with the parser as their sender (the payloads name no book).
// An index that exists already is never rebuilt. A book with more titles
// than a contents list holds is indexed by its first ones, and its scan ends
// there.
class TxtChapterParser : public core::Operation {
public:
    static constexpr const char* kParsingNotification = "NSNotificationCenter_ParsingTxtChapters";
    static constexpr const char* kDoneNotification = "NSNotificationCenter_ParsingTxtChaptersDone";
    static constexpr const char* kProcessKey = "txt_process";
    static constexpr const char* kChaptersKey = "txt_chapters";
    // The one entry of a book without any chapter title.
    static constexpr const char* kWholeBookTitle = "正文首页";

    TxtChapterParser(std::string filePath, int64_t fileTotalLength);

    // Queues a scan on the application's shared one-at-a-time queue.
    static std::shared_ptr<TxtChapterParser> enqueue(const std::string& filePath, int64_t fileTotalLength);

    // The index holds the book's first chapters, as many as a list holds.
    static bool writeIndex(const std::string& indexPath, const std::vector<TxtChapterEntry>& chapters);
    // nullopt when there is no index or it is damaged, or is not one the
    // scan could have written (for a book of `bookLength` bytes when that is
    // known): larger, with more entries or longer titles than it writes.
    static std::optional<std::vector<TxtChapterEntry>> readIndex(const std::string& indexPath,
                                                                 int64_t bookLength = -1);
    // An index of that many entries holds one past those a list shows: the
    // book has more chapters than its list names.
    static bool listsFirstChaptersOnly(size_t entries);

    const std::string& filePath() const { return m_filePath; }
    int64_t fileTotalLength() const { return m_fileTotalLength; }

protected:
    void main() override;

private:
    void postParsingNotify(float percent);
    void doPostParsingNotify(float percent);
    void postDoneNotify(const std::vector<TxtChapterEntry>& chapters);
    void doPostDoneNotify(const std::vector<TxtChapterEntry>& chapters);

    std::string m_filePath;
    int64_t m_fileTotalLength = 0;
};

} // namespace pw
