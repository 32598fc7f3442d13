/*
 * Reads one store row from the site's JSON into the optional fields of StoreBookRow. Text and
 * numbers are both read leniently. It then fills RZCellBookInfo or RZCellBookInfoPlus display
 * lines: labelled text, placeholders for anything missing, the latest free or paid chapter chosen
 * by id, and a formatted update time.
 */
#include "store/StoreBookRow.h"

#include "platform/core/DateFormatter.h"

#include <charconv>

namespace pw {
namespace {

// The lines a row shows for what the store did not send.
constexpr const char* kNoAuthor = "小说作者：暂无数据";
constexpr const char* kNoChapterName = "最新章节：暂无数据";
constexpr const char* kNoUpdateTime = "更新时间：暂无数据";

// Strings are kept as they are and integers become decimal text. A missing key or any other kind
// of value gives nullopt.
std::optional<std::string> text(const core::Value& row, const char* key) {
    const core::Value* v = row.get(key);
    if (!v)
        return std::nullopt;
    if (v->isString())
        return v->asString();
    if (auto n = v->asInt())
        return std::to_string(*n);
    return std::nullopt;
}

// Numbers, and digits sent as text.
std::optional<int64_t> integer(const core::Value& row, const char* key) {
    const core::Value* v = row.get(key);
    if (!v)
        return std::nullopt;
    if (auto n = v->asInt())
        return n;
    // The whole string must be digits, with an optional leading minus. So "12a", "" and values too
    // large for int64_t all give nullopt.
    if (auto s = v->asString()) {
        int64_t n = 0;
        const auto [end, ec] = std::from_chars(s->data(), s->data() + s->size(), n);
        if (ec == std::errc() && end == s->data() + s->size() && !s->empty())
            return n;
    }
    return std::nullopt;
}

} // namespace

// Missing keys stay empty optionals, so fill can tell a missing value from zero.
StoreBookRow::StoreBookRow(const core::Value& row)
    : bookName(text(row, "BookName")), authorName(text(row, "AuthorName")),
      lastUpdateChapterID(integer(row, "LastUpdateChapterID")),
      lastVipUpdateChapterId(integer(row, "LastVipUpdateChapterId")),
      lastUpdateChapterName(text(row, "LastUpdateChapterName")),
      lastChapterUpdateTime(integer(row, "LastChapterUpdateTime")),
      lastVipUpdateChapterName(text(row, "LastVipUpdateChapterName")),
      lastVipChapterUpdateTime(integer(row, "LastVipChapterUpdateTime")), bookId(integer(row, "BookId")),
      imageStatus(integer(row, "ImageStatus")), extraName(text(row, "ExtraName")), extraValue(text(row, "ExtraValue")) {
}

void StoreBookRow::fill(RZCellBookInfo& info, const core::DateFormatter& format, Options options) const {
    info.bookName = bookName.value_or("");
    info.authorName = authorName ? "小说作者：" + *authorName : kNoAuthor;
    // Equal ids choose the paid chapter; a missing id counts as 0.
    const bool paid = lastVipUpdateChapterId.value_or(0) >= lastUpdateChapterID.value_or(0);
    const auto& name = paid ? lastVipUpdateChapterName : lastUpdateChapterName;
    const auto& time = paid ? lastVipChapterUpdateTime : lastChapterUpdateTime;
    info.chapterName = name ? "最新章节：" + *name : kNoChapterName;
    // With placeholders on, a time of 0 shows the placeholder; with them off, 0 is formatted like
    // any other time. The value is taken in milliseconds: 1999 becomes 1 second.
    if (!time || (options.placeholders && *time == 0))
        info.chapterUpdateTime = kNoUpdateTime;
    else // whole seconds: the milliseconds are cut, not rounded
        info.chapterUpdateTime = "更新时间：" + format.format(static_cast<double>(*time / 1000));
    // A missing book id becomes 0.
    info.bookId = static_cast<long>(bookId.value_or(0));
    // When not asked for, or when missing, the image status is left at the value info already had.
    if (options.readImageStatus && imageStatus)
        info.imageStatus = static_cast<int>(*imageStatus);
}

std::shared_ptr<RZCellBookInfo> StoreBookRow::cellBookInfo(const core::DateFormatter& format, Options options) const {
    auto info = std::make_shared<RZCellBookInfo>();
    fill(*info, format, options);
    return info;
}

std::shared_ptr<RZCellBookInfoPlus> StoreBookRow::cellBookInfoPlus(const core::DateFormatter& format) const {
    auto info = std::make_shared<RZCellBookInfoPlus>();
    // The Plus form always uses placeholders and never reads the image status.
    fill(*info, format, Options{.placeholders = true, .readImageStatus = false});
    // The extra line appears only when both parts are present, and they are joined with no
    // separator.
    if (extraName && extraValue)
        info->extraMsg = *extraName + *extraValue;
    return info;
}

} // namespace pw
