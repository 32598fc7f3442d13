#include "foundation/db/BookChapterWriter.h"

#include "foundation/db/BookDB.h"
#include "foundation/db/SQLDatabase.h"
#include "foundation/db/SQLResultSet.h"
#include "platform/core/FileManager.h"

#include <map>
#include <mutex>

namespace pw {

namespace {

std::mutex g_writingMutex;
std::map<int64_t, int> g_writing; // book -> writers open

void countWriter(int64_t rzBookId, int step) {
    std::lock_guard lock(g_writingMutex);
    if ((g_writing[rzBookId] += step) <= 0)
        g_writing.erase(rzBookId);
}

} // namespace

bool BookChapterWriter::isWriting(int64_t rzBookId) {
    std::lock_guard lock(g_writingMutex);
    return g_writing.count(rzBookId) != 0;
}

std::unique_ptr<BookChapterWriter> BookChapterWriter::open(int64_t rzBookId) {
    return hold(rzBookId, false);
}

std::unique_ptr<BookChapterWriter> BookChapterWriter::create(int64_t rzBookId) {
    return hold(rzBookId, true);
}

std::unique_ptr<BookChapterWriter> BookChapterWriter::hold(int64_t rzBookId, bool createIfNotExists) {
    // Counted before the file turns to its log, so that no other connection
    // letting go meanwhile turns it back.
    countWriter(rzBookId, 1);
    std::optional<SQLDatabase> db = BookDB::openWriteAhead(rzBookId, createIfNotExists);
    if (!db) {
        countWriter(rzBookId, -1);
        return nullptr;
    }
    auto held = std::make_unique<SQLDatabase>(std::move(*db));
    held->setShouldCacheStatements(true);
    return std::unique_ptr<BookChapterWriter>(new BookChapterWriter(rzBookId, std::move(held)));
}

BookChapterWriter::BookChapterWriter(int64_t rzBookId, std::unique_ptr<SQLDatabase> db)
    : m_rzBookId(rzBookId), m_db(std::move(db)) {}

BookChapterWriter::~BookChapterWriter() {
    m_db->clearCachedStatements();
    countWriter(m_rzBookId, -1);
    if (fileStillThere()) {
        // Flushed to the disk here at the latest, and back in the rollback
        // journal. Another connection open just now keeps the file as it is:
        // the log is folded in at least, and that connection, letting go,
        // turns the file back.
        m_db->executeUpdate("PRAGMA synchronous = FULL");
        if (!isWriting(m_rzBookId) && !BookDB::leaveWriteAhead(*m_db)) {
            if (auto rs = m_db->executeQuery("PRAGMA wal_checkpoint"); rs && rs->next())
                rs->close();
        }
    }
    m_db->close();
}

bool BookChapterWriter::fileStillThere() const {
    return core::FileManager::exists(BookDB::bookDBPath(m_rzBookId));
}

bool BookChapterWriter::addChapters(const core::Value::Array& chapters) {
    return fileStillThere() && BookDB::addChapters(*m_db, chapters);
}

bool BookChapterWriter::addVolumes(const core::Value::Array& volumes) {
    return fileStillThere() && BookDB::addVolumes(*m_db, volumes);
}

bool BookChapterWriter::saveChapters(const std::vector<std::pair<int64_t, std::string>>& chapters) {
    return fileStillThere() && BookDB::saveChapters(*m_db, chapters);
}

bool BookChapterWriter::saveVipChapters(const std::vector<std::pair<int64_t, std::string>>& chapters,
                                        const core::Value& userId) {
    return fileStillThere() && BookDB::saveVipChapters(*m_db, chapters, userId);
}

} // namespace pw
