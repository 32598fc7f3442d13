#pragma once

#include "platform/core/Value.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pw {

class SQLDatabase;

// Keeps one book's database open while a download stores its chapter list
// and then its chapters one after another. Meanwhile the file writes ahead to
// a log that nothing flushes until the writer closes: a stored chapter
// survives a crash of the application at once (its pages are with the
// system), and a power loss can cost only what this download stored, chapter
// and mark together, which the next download fetches again; a book's file
// holds nothing else. Closing folds the log in, flushes and puts the file back
// in its rollback journal; when another connection has the file open just
// then, the last of them to let go does that instead (BookDB::
// leaveWriteAheadIfLeft).
class BookChapterWriter {
public:
    // Null when the book has no database or it cannot be opened.
    static std::unique_ptr<BookChapterWriter> open(int64_t rzBookId);
    // Creates the book's database when it is missing, as
    // BookDB::createBookDBIfNotExists does; null when that fails.
    static std::unique_ptr<BookChapterWriter> create(int64_t rzBookId);
    ~BookChapterWriter();
    BookChapterWriter(const BookChapterWriter&) = delete;
    BookChapterWriter& operator=(const BookChapterWriter&) = delete;

    int64_t rzBookId() const { return m_rzBookId; }
    // Whether a writer of this process holds the book now.
    static bool isWriting(int64_t rzBookId);
    // As BookDB::addChapters and addVolumes.
    bool addChapters(const core::Value::Array& chapters);
    bool addVolumes(const core::Value::Array& volumes);
    // As BookDB::saveChapterWithRZBookId and saveVipChapterWithRZBookId, for
    // several chapters in one transaction: all stored or none. False as well
    // when the file has been removed since it was opened.
    bool saveChapters(const std::vector<std::pair<int64_t, std::string>>& chapters);
    bool saveVipChapters(const std::vector<std::pair<int64_t, std::string>>& chapters, const core::Value& userId);

private:
    BookChapterWriter(int64_t rzBookId, std::unique_ptr<SQLDatabase> db);
    static std::unique_ptr<BookChapterWriter> hold(int64_t rzBookId, bool createIfNotExists);
    bool fileStillThere() const;

    int64_t m_rzBookId = 0;
    std::unique_ptr<SQLDatabase> m_db;
};

} // namespace pw
