/*
 * Answers chapter navigation, VIP status and chapter text for a site book by forwarding each call
 * to the book database or the file helper, keeping no state of its own.
 */
#pragma once

#include "reader/SiteChapterStore.h"

namespace pw {

// A site book's chapters as its own database holds them.
class BookDBChapterStore : public SiteChapterStore {
public:
    std::optional<ChapterNavInfo> nextChapter(int64_t rzBookId, int64_t chapterId) override;
    std::optional<ChapterNavInfo> prevChapter(int64_t rzBookId, int64_t chapterId) override;
    std::optional<ChapterNavInfo> chapterInfo(int64_t rzBookId, int64_t chapterId) override;
    int isVipChapterByRZBookId(int64_t rzBookId, int64_t chapterId) override;
    int loadChapter(int64_t rzBookId, int64_t chapterId, bool isVip, const std::string& userId, std::string& title,
                    std::string& text) override;
};

} // namespace pw
