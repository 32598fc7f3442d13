#pragma once
// The records of the store interface's answers that the store's screens keep
// or read. They stay string-keyed records of the platform's plain values; the
// names say which answer an entry came from.
#include "platform/core/Value.h"

namespace pw {

// The book under "Data" of a detail answer: CategoryId, AuthorId, ChannelId,
// SubCategoryId, BookName, AuthorName, ClickAll, ClickWeek, RecommendAll,
// WordsCnt, Description.
using BookDetailReply = core::Value;
// The add-to-shelf answer: data (result code: -997 not logged in on the site,
// 0 and -3 the download may go on) and msg (the site's message).
using FavoriteAddReply = core::Value;

// One recommendation group of the home page: RecommendId, Name, Description,
// SiteType, ImageUrl, and on receipt imgName and imgPath (its cached icon).
using RecommendGroupEntry = core::Value;
// One book of the cover carousel: BookId, BookName, ImageStatus (0: no cover
// of its own).
using CoverRecommendEntry = core::Value;
// One top list of the category tab: TopId, Name, Description, ImageUrl, and
// on receipt imgName and imgPath.
using RankingIndexEntry = core::Value;
// One channel of the category tab: ChannelId, Name, Description, ImageUrl,
// and on receipt imgName and imgPath.
using ChannelIndexEntry = core::Value;

} // namespace pw
