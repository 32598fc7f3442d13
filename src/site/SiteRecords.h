#pragma once
// The records the site's clients read from the site and hand to their callers
// and to the notification centre. They are string-keyed records and lists of
// the platform's plain values (or, for a caller's pack, any object); the names
// say which shape a value carries.
#include "platform/core/Value.h"

#include <any>

namespace pw {

// Whatever the caller of a login check wants back with the answer, unchanged
// (the reader: [VIP flag, chapter id]; the main screen: its pending site book id).
using LoginCheckPack = std::any;

// One downloaded chapter: bid, cid, vip (flag), cnt (a free chapter's text, a
// paid chapter's bytes as received). A null Value when the download failed.
using ChapterDownloadResult = core::Value;

// The site's chapter-list answer: ret (0 = found), BookId, BookName, Author,
// LastChapterId, LastChapterName, LastChapterTime (ms), Chapters (list of
// SiteChapterEntry), Volumes (list of SiteVolumeEntry).
using SiteChapterListReply = core::Value;

// What the book information client answers: [BookInfoSaveResult code, site
// book id, book name]; a null Value when the request failed or did not parse.
using BookInfoResult = core::Value;

// The answer of a bookmark download or upload: [success flag, answer text],
// [success flag] when the answer had no text, [false] when the request failed.
using BookmarkSyncResult = core::Value;

// The payload of the whole-book download notifications: rzbid (site book id),
// progress (0.01 queued .. 1.0 ended, success or failure), uid (user id text,
// absent when there is none).
using DownloadNote = core::Value;

// The update descriptor: versionCode, versionName, url, description.
using VersionDescriptorReply = core::Value;
// The payload of the new-version notification: versionName, url, description.
using VersionNote = core::Value;

// The update poll's answer: BookList (BookId, ChapterId, ChapterName) and
// NotifyList (list of SiteNotifyEntry).
using BookUpdateReply = core::Value;
// The payload of the new-message notification: notice id (as text) -> title.
using NewMessageNofity = core::Value;

// What a notice of the update poll asks for, by its Type.
enum SiteNotifyType : int {
    SiteNotifyUserMessage = 1,
    SiteNotifySetting = 2,
    SiteNotifySilentDownload = 3,
};

} // namespace pw
