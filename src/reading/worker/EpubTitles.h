#pragma once

// The titles of many EPUB books read one after another (the import screen's
// list of the books in Documents), by one reading worker that takes each
// book in turn, rather than a worker started for each.

#include "reading/worker/BookWorker.h"

#include <memory>
#include <optional>
#include <string>

namespace pw::worker {

class EpubTitles {
public:
    EpubTitles();
    // The book's title as its package gives it (else its file's name);
    // nullopt when it is no book that opens.
    std::optional<std::string> titleOf(const std::string& path);

private:
    std::unique_ptr<BookWorker> m_worker;
};

} // namespace pw::worker
