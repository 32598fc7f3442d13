/*
 * Builds the format's book behind the shared LocalBook interface and gives the user-facing words
 * for contents lists and spines cut short by a bound.
 */
#include "reading/local/LocalBook.h"

#include "reading/local/EpubLocalBook.h"
#include "reading/local/TxtLocalBook.h"
#include "reading/local/UmdLocalBook.h"
#include "reading/ReadingLimits.h"

namespace pw {

// The bound TXT and UMD lists keep, limits::kBookChaptersListed; an EPUB book passes its own row
// count instead.
std::string LocalBook::firstChaptersOnlyWord() {
    return firstChaptersOnlyWord(limits::kBookChaptersListed);
}

std::string LocalBook::firstChaptersOnlyWord(size_t listed) {
    return "章节过多，目录仅列出前" + std::to_string(listed) + "章";
}

std::string LocalBook::firstChaptersReadableWord(size_t readable, size_t stated) {
    return "章节过多，仅能阅读前" + std::to_string(readable) + "章（共" + std::to_string(stated) + "章）";
}

// Only EPUB does work here, opening its package and contents now; UMD and TXT defer every read.
std::shared_ptr<LocalBook> LocalBook::forFile(int format, const std::string& path, int64_t txtTotalLength,
                                              std::string* error) {
    switch (format) {
    case kUmd:
        return std::make_shared<UmdLocalBook>(path);
    case kTxt:
        return std::make_shared<TxtLocalBook>(path, txtTotalLength);
    case kEpub: {
        std::string word;
        std::shared_ptr<const EpubBook> book = EpubBook::open(path, &word);
        if (!book) {
            // Error may be null; a failed open that gave no word reports kNotEpub.
            if (error)
                *error = word.empty() ? EpubBook::kNotEpub : word;
            return nullptr;
        }
        return std::make_shared<EpubLocalBook>(path, std::move(book));
    }
    // Any format but kUmd, kTxt or kEpub gives null.
    default:
        return nullptr;
    }
}

} // namespace pw
