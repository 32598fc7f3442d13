#pragma once
// The records the table classes take and hand out. They are string-keyed
// records (and flat value lists) of the platform's plain values, newly made
// and the caller's to change; the names say which shape a list holds.
#include "platform/core/Value.h"

#include <vector>

namespace pw {

// The Status column of a book row (the shelf records' status).
enum BookStatus : int {
    // A site book whose chapter list is stored, and every local book.
    BookStatusChapterListStored = 0,
    // A site book the site-shelf synchronisation added, its chapter list not
    // fetched yet.
    BookStatusChapterListPending = 1,
};

// A book with an update reminder: bid, rzId, bname, cover, file, author,
// usrId, newchptname, newchpttime (ms), currLstChapterId, lstChapterId.
using NotifyBookRecord = core::Value;
// bid, rzId, file, status (or file, bid): where a book's file is.
using BookFileRecord = core::Value;
// Reading place values in the statement's column order: Position2,
// LastReadTime, LastReadChapter, ReadPercent[, Position[, BookName]].
using ReadingInfo = std::vector<core::Value>;
// 1 the book belongs to the user (an unclaimed installed book is claimed), 0
// it does not, -2 the file could not be opened.
using BookOwnershipResult = int;
// One book of a site shelf answer: BookId, BookName, AuthorName,
// LastChapterId, LastChapterName, LastChapterTime.
using BookcaseReplyEntry = core::Value;
// One chapter of the site's chapter list: c, n, v, p, t, w, vc.
using SiteChapterEntry = core::Value;
// One volume of the site's chapter list: VolumeCode, VolumeName.
using SiteVolumeEntry = core::Value;
// One chapter of a book's own database: cid, cname, vip, down, price, t,
// words, vc.
using ChapterRecord = core::Value;
// One bookmark: id, bid, desc, pos, pos2, t, percent.
using BookmarkRecord = core::Value;
// One notice of the site's message answer, stored as a message row.
using SiteNotifyEntry = core::Value;

} // namespace pw
