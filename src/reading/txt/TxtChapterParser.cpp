/*
 * Runs one TXT book's chapter scan as a queued operation. main returns at once when the index file
 * already exists. Otherwise it scans through TxtFile, writes the index through TxtIndexFile, and
 * posts progress and then the chapter list on the main thread, with the parser as sender. The
 * static index helpers only forward to TxtIndexFile.
 */
#include "reading/txt/TxtChapterParser.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Value.h"
#include "reading/ReadingLimits.h"
#include "reading/txt/TxtFile.h"
#include "reading/txt/TxtIndexFile.h"

#include <cmath>
#include <filesystem>

namespace pw {

namespace {

// Each chapter becomes a three-element array of title, chunk offset and index, so the fields are
// told apart only by their order.
core::Value toValue(const std::vector<TxtChapterEntry>& chapters) {
    core::Value list = core::Value::array();
    for (const auto& c : chapters) {
        core::Value entry = core::Value::array();
        entry.push(c.title);
        entry.push(c.chunkOffset);
        entry.push(c.index);
        list.push(std::move(entry));
    }
    return list;
}

} // namespace

TxtChapterParser::TxtChapterParser(std::string filePath, int64_t fileTotalLength)
    : m_filePath(std::move(filePath)), m_fileTotalLength(fileTotalLength) {}

std::shared_ptr<TxtChapterParser> TxtChapterParser::enqueue(const std::string& filePath, int64_t fileTotalLength) {
    auto parser = std::make_shared<TxtChapterParser>(filePath, fileTotalLength);
    core::OperationQueue::shared().addOperation(parser);
    return parser;
}

bool TxtChapterParser::writeIndex(const std::string& indexPath, const std::vector<TxtChapterEntry>& chapters) {
    return TxtIndexFile::write(indexPath, chapters);
}

std::optional<std::vector<TxtChapterEntry>> TxtChapterParser::readIndex(const std::string& indexPath,
                                                                        int64_t bookLength) {
    return TxtIndexFile::read(indexPath, bookLength);
}

// With a limit of N, N entries is a full list, while N+1 means the scan kept one past what the
// list shows.
bool TxtChapterParser::listsFirstChaptersOnly(size_t entries) {
    return entries > limits::kBookChaptersListed;
}

void TxtChapterParser::main() {
    const std::string indexPath = TxtFile::indexPathFor(m_filePath);
    std::error_code ec;
    // An existing index ends the operation without any notification, neither progress nor done.
    if (std::filesystem::exists(indexPath, ec))
        return;
    TxtFile file;
    auto chapters = file.parseChaptersWithTxtFilePath(m_filePath, m_fileTotalLength, [this](float fraction) {
        const float percent = 100.f * fraction;
        // Posts whenever the floored percent is a multiple of 5: fractions 0.051 and 0.059 both
        // post, while 0.07 posts nothing.
        if (static_cast<int64_t>(std::floor(percent)) % 5 == 0)
            postParsingNotify(percent);
    });
    // A book with no titles gets one whole-book entry at offset 0, index 0.
    if (chapters.empty())
        chapters.push_back({kWholeBookTitle, 0, 0});
    // Checked again so that an index written while the scan ran is kept, not overwritten.
    if (!std::filesystem::exists(indexPath, ec))
        writeIndex(indexPath, chapters);
    postDoneNotify(chapters);
}

void TxtChapterParser::postParsingNotify(float percent) {
    core::RunLoop::runOnMain([this, percent] { doPostParsingNotify(percent); }, true);
}

void TxtChapterParser::doPostParsingNotify(float percent) {
    core::Value payload = core::Value::map();
    payload.set(kProcessKey, static_cast<double>(percent));
    core::NotificationCenter::defaultCenter().post(kParsingNotification, std::move(payload), this);
}

void TxtChapterParser::postDoneNotify(const std::vector<TxtChapterEntry>& chapters) {
    // The chapters are captured by reference, which holds only because runOnMain is told to wait
    // until the post has run.
    core::RunLoop::runOnMain([this, &chapters] { doPostDoneNotify(chapters); }, true);
}

void TxtChapterParser::doPostDoneNotify(const std::vector<TxtChapterEntry>& chapters) {
    core::Value payload = core::Value::map();
    payload.set(kChaptersKey, toValue(chapters));
    core::NotificationCenter::defaultCenter().post(kDoneNotification, std::move(payload), this);
}

} // namespace pw
