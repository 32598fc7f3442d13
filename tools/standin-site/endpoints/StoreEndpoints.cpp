/*
 * Registers the store host's catalogue, ranking, search, user and bookshelf endpoints, plus two
 * picture paths on the image host. Every listing draws only from the books in storeBooks that the
 * catalogue holds, and a book's channel is derived from its id alone. Rows are built as
 * core::Value maps, usually wrapped in a Result/Data envelope by dataAnswer and turned into JSON
 * text by text(). Paged answers cut pages of kPageSize rows starting at page 1. Balance and
 * shelves come from the account data under site.lock(). Icon and head addresses point at the image
 * host.
 */
#include "Catalogue.h"
#include "StandinSite.h"
#include "endpoints/AccountData.h"
#include "endpoints/EndpointHelpers.h"
#include "endpoints/Endpoints.h"

#include "foundation/codec/JSONCodec.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace pw::standin {
namespace {

// The store lists the catalogue's small books; the complete Tang poems take
// seconds to read, so they are only served when asked for by id.
const std::vector<int64_t>& storeBooks() {
    // The order of this list is the store's listing order, and through the stable sorts it also
    // decides ties between books with the same word count.
    static const std::vector<int64_t> ids = {Catalogue::kShijing, Catalogue::kLunyu,  Catalogue::kSishu,
                                             Catalogue::kChuci,   Catalogue::kSongci, Catalogue::kTangThousand};
    return ids;
}

// Channels of the store: 1 poems, 2 classics, 3 lyrics.
int64_t channelOf(int64_t bookId) {
    // Lunyu and Sishu are classics and Songci is lyrics. Every other id, unknown ones and 0
    // included, falls into channel 1.
    switch (bookId) {
    case Catalogue::kLunyu:
    case Catalogue::kSishu:
        return 2;
    case Catalogue::kSongci:
        return 3;
    default:
        return 1;
    }
}

// Any channel outside 1 to 3 gets the fallback name.
const char* channelName(int64_t channel) {
    switch (channel) {
    case 1:
        return "诗歌";
    case 2:
        return "经典";
    case 3:
        return "词曲";
    default:
        return "其他";
    }
}

// Rows per page for both the store listings and the search. The at most six store books always fit
// on page 1.
constexpr int kPageSize = 10;

// A cover counts only when coversFolder is set and holds <id>.jpg. A filesystem error reads as no
// cover, because the error_code overload of exists does not throw.
bool hasCover(const StandinSite& site, int64_t bookId) {
    std::error_code ec;
    return !site.coversFolder().empty() &&
           std::filesystem::exists(site.coversFolder() / (std::to_string(bookId) + ".jpg"), ec);
}

int64_t wordsOf(const Book& book) {
    int64_t words = 0;
    for (const auto& c : book.chapters)
        words += c.words;
    return words;
}

// A book-list row: the newest free and the newest paid chapter, each with
// its id, name and time.
core::Value bookRow(const StandinSite& site, const Book& book, bool withImageStatus = true) {
    // Walking the chapters in order leaves free and vip pointing at the last chapter of each kind.
    // A book with no chapter of a kind gets id 0, an empty name and time 0 for that kind.
    const Chapter* free = nullptr;
    const Chapter* vip = nullptr;
    for (const auto& c : book.chapters)
        (c.vip ? vip : free) = &c;
    core::Value::Map m;
    m.append("BookId", book.id);
    m.append("BookName", book.name);
    m.append("AuthorName", book.author);
    m.append("LastUpdateChapterID", free ? free->id : 0);
    m.append("LastUpdateChapterName", free ? free->name : std::string());
    m.append("LastChapterUpdateTime", free ? free->time : 0);
    m.append("LastVipUpdateChapterId", vip ? vip->id : 0);
    m.append("LastVipUpdateChapterName", vip ? vip->name : std::string());
    m.append("LastVipChapterUpdateTime", vip ? vip->time : 0);
    // Bookcase rows pass false here and leave ImageStatus out.
    if (withImageStatus)
        m.append("ImageStatus", hasCover(site, book.id) ? 1 : 0);
    return core::Value(std::move(m));
}

std::string text(const core::Value& v) {
    // A value that cannot be serialized answers an empty object instead of failing.
    return JSONString(v).value_or("{}");
}

core::Value dataAnswer(core::Value data, int result = 0) {
    core::Value::Map m;
    m.append("Result", result);
    m.append("Data", std::move(data));
    return core::Value(std::move(m));
}

// Ids in storeBooks that the catalogue lacks are skipped, and the rest keep the list's order.
std::vector<const Book*> books(const StandinSite& site) {
    std::vector<const Book*> out;
    for (int64_t id : storeBooks())
        if (const Book* b = site.catalogue().book(id))
            out.push_back(b);
    return out;
}

// A page (from 1) of rows; an empty array past the end.
core::Value page(const StandinSite& site, const std::vector<const Book*>& all, int64_t pageIndex) {
    core::Value rows = core::Value::array();
    // A pageIndex below 1, including a missing PageIndex read as 0, gives an empty array.
    if (pageIndex < 1)
        return rows;
    // Page 2 starts at index 10, so with six books it comes back empty.
    const size_t from = static_cast<size_t>(pageIndex - 1) * kPageSize;
    for (size_t i = from; i < all.size() && i < from + kPageSize; ++i)
        rows.push(bookRow(site, *all[i]));
    return rows;
}

// Lowers ASCII letters only. Bytes of other scripts stay as they are, so a Chinese key matches
// only by exact bytes.
std::string lowerAscii(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Words, book names, authors and chapter names the key is found in (ASCII
// letters in any case).
bool matches(const Book& book, const std::string& key) {
    const std::string k = lowerAscii(key);
    if (lowerAscii(book.name).find(k) != std::string::npos || lowerAscii(book.author).find(k) != std::string::npos)
        return true;
    // Chapters are searched by their names only.
    return std::any_of(book.chapters.begin(), book.chapters.end(),
                       [&](const Chapter& c) { return lowerAscii(c.name).find(k) != std::string::npos; });
}

// An address on the image host, as the answers give it.
std::string imageUrl(const StandinSite& site, const std::string& path) {
    return site.baseUrl(Host::Image) + path;
}

// The icon address carries the key name and the id, e.g. TopId 2 gives /store/icons/TopId-2.jpg on
// the image host, which the getMatching handler at the end answers.
core::Value indexEntry(const StandinSite& site, const char* idKey, int64_t id, std::string name,
                       std::string description) {
    core::Value::Map m;
    m.append(idKey, id);
    m.append("Name", std::move(name));
    m.append("Description", std::move(description));
    m.append("ImageUrl", imageUrl(site, "/store/icons/" + std::string(idKey) + "-" + std::to_string(id) + ".jpg"));
    return core::Value(std::move(m));
}

const std::vector<std::pair<int64_t, const char*>>& rankings() {
    // Only ranking 2 changes GetTopBooks' order and extra field; rankings 1 and 3 list the same
    // rows.
    static const std::vector<std::pair<int64_t, const char*>> r = {{1, "总点击榜"}, {2, "字数榜"}, {3, "更新榜"}};
    return r;
}

} // namespace

void registerStoreEndpoints(StandinSite& site) {
    site.get(Host::Store, "/BookStoreAPI/GetRecommendList.ashx",
             [](const StandinSite::Call& call, httplib::Response& res) {
                 core::Value data = core::Value::array();
                 for (int64_t channel = 1; channel <= 3; ++channel) {
                     core::Value e =
                         indexEntry(call.site, "RecommendId", channel, std::string(channelName(channel)) + "精选",
                                    "编辑推荐的" + std::string(channelName(channel)));
                     // SiteType is the channel number counted from 0.
                     e.set("SiteType", channel - 1);
                     data.push(std::move(e));
                 }
                 json(res, text(dataAnswer(std::move(data))));
             });

    site.get(Host::Store, "/BookStoreAPI/CoverRecommend.ashx",
             [](const StandinSite::Call& call, httplib::Response& res) {
                 core::Value data = core::Value::array();
                 // One entry per store book, carrying only the id, the name and the cover flag.
                 for (const Book* b : books(call.site)) {
                     core::Value::Map m;
                     m.append("BookId", b->id);
                     m.append("BookName", b->name);
                     m.append("ImageStatus", hasCover(call.site, b->id) ? 1 : 0);
                     data.push(core::Value(std::move(m)));
                 }
                 json(res, text(dataAnswer(std::move(data))));
             });

    // type=0 the rankings, type=1 the channels.
    site.get(Host::Store, "/BookStoreAPI/GetIndex.ashx", [](const StandinSite::Call& call, httplib::Response& res) {
        const auto type = number(call.param("type"));
        core::Value data = core::Value::array();
        // The optional compares unequal to both 0 and 1 when type is missing or not a number, so
        // such a call falls through to the Result -1 answer.
        if (type == 0)
            for (const auto& [id, name] : rankings())
                data.push(indexEntry(call.site, "TopId", id, name, "书库排行"));
        else if (type == 1)
            for (int64_t channel = 1; channel <= 3; ++channel)
                data.push(indexEntry(call.site, "ChannelId", channel, channelName(channel), "分类书籍"));
        else {
            json(res, R"({"Result":-1,"Data":[]})");
            return;
        }
        json(res, text(dataAnswer(std::move(data))));
    });

    site.get(Host::Store, "/BookStoreAPI/GetTopBooks.ashx", [](const StandinSite::Call& call, httplib::Response& res) {
        const int64_t top = number(call.param("TopId")).value_or(0);
        auto all = books(call.site);
        // Only TopId 2 reorders, by total words from most to fewest, and stable_sort keeps
        // storeBooks order among equal totals. Every other TopId, a missing one included, keeps
        // that order.
        if (top == 2)
            std::stable_sort(all.begin(), all.end(), [](auto a, auto b) { return wordsOf(*a) > wordsOf(*b); });
        core::Value rows = page(call.site, all, number(call.param("PageIndex")).value_or(0));
        const size_t n = rows.asArray() ? rows.asArray()->size() : 0;
        core::Value::Array withExtra;
        for (size_t i = 0; i < n; ++i) {
            // Each row is copied and given an ExtraName and ExtraValue. The book is looked up
            // again by the row's BookId, which came from books().
            core::Value row = (*rows.asArray())[i];
            const int64_t id = row["BookId"].asInt().value_or(0);
            const Book* b = call.site.catalogue().book(id);
            row.set("ExtraName", top == 2 ? "字数：" : "章节：");
            row.set("ExtraValue", std::to_string(top == 2 ? wordsOf(*b) : static_cast<int64_t>(b->chapters.size())));
            withExtra.push_back(std::move(row));
        }
        json(res, text(dataAnswer(core::Value(std::move(withExtra)))));
    });

    site.get(Host::Store, "/BookStoreAPI/GetCategoryBooks.ashx",
             [](const StandinSite::Call& call, httplib::Response& res) {
                 // Not paged: every store book of the channel is listed, and a missing or unknown
                 // channel gives an empty array.
                 const int64_t channel = number(call.param("ChannelId")).value_or(0);
                 core::Value rows = core::Value::array();
                 for (const Book* b : books(call.site))
                     if (channelOf(b->id) == channel)
                         rows.push(bookRow(call.site, *b));
                 json(res, text(dataAnswer(std::move(rows))));
             });

    site.get(Host::Store, "/BookStoreAPI/GetRecommendDetail.ashx",
             [](const StandinSite::Call& call, httplib::Response& res) {
                 // GroupId is matched against channel numbers, so group n lists channel n's books,
                 // paged.
                 const int64_t group = number(call.param("GroupId")).value_or(0);
                 std::vector<const Book*> in;
                 for (const Book* b : books(call.site))
                     if (channelOf(b->id) == group)
                         in.push_back(b);
                 json(res, text(dataAnswer(page(call.site, in, number(call.param("PageIndex")).value_or(0)))));
             });

    site.get(Host::Store, "/BookStoreAPI/GetSearchTops.ashx",
             [](const StandinSite::Call& call, httplib::Response& res) {
                 core::Value data = core::Value::array();
                 for (const Book* b : books(call.site)) {
                     // Each book gives two labels, its name and then its author, so an author
                     // shared by two books appears twice.
                     for (const std::string& word : {b->name, b->author}) {
                         core::Value::Map m;
                         m.append("LabelName", word);
                         data.push(core::Value(std::move(m)));
                     }
                 }
                 json(res, text(dataAnswer(std::move(data))));
             });

    // The filter's listing: channel=&size=&action=&order=&update=&p=&vipBoutiqueSignstatus=&pageindex=.
    // A numeric channel narrows to it (anything else, "其他" included, lists
    // every channel); order=1 sorts by words.
    site.get(Host::Store, "/BookStoreAPI/GetBookStore.ashx", [](const StandinSite::Call& call, httplib::Response& res) {
        const auto channel = number(call.param("channel"));
        std::vector<const Book*> in;
        // A missing, non-numeric or non-positive channel keeps every book. A channel above 3 keeps
        // none.
        for (const Book* b : books(call.site))
            if (!channel || *channel <= 0 || channelOf(b->id) == *channel)
                in.push_back(b);
        // order is compared as text, so only exactly "1" sorts by words.
        if (call.param("order") == "1")
            std::stable_sort(in.begin(), in.end(), [](auto a, auto b) { return wordsOf(*a) > wordsOf(*b); });
        json(res, text(dataAnswer(page(call.site, in, number(call.param("pageindex")).value_or(0)))));
    });

    site.get(Host::Store, "/BookStoreAPI/GetBookDetail.ashx",
             [](const StandinSite::Call& call, httplib::Response& res) {
                 const auto id = number(call.param("BookId"));
                 const Book* b = id ? call.site.catalogue().book(*id) : nullptr;
                 if (!b) {
                     json(res, R"({"Result":-1})");
                     return;
                 }
                 core::Value::Map m;
                 m.append("BookId", b->id);
                 m.append("BookName", b->name);
                 m.append("AuthorName", b->author);
                 // These values are derived rather than stored: AuthorId is the id modulo 100, and
                 // a book with 10 chapters shows ClickAll "370", ClickWeek "30" and RecommendAll
                 // "10", all sent as strings.
                 m.append("AuthorId", b->id % 100);
                 m.append("CategoryId", channelOf(b->id));
                 m.append("ChannelId", channelOf(b->id));
                 m.append("SubCategoryId", channelOf(b->id) * 10);
                 m.append("ClickAll", std::to_string(b->chapters.size() * 37));
                 m.append("ClickWeek", std::to_string(b->chapters.size() * 3));
                 m.append("RecommendAll", std::to_string(b->chapters.size()));
                 m.append("WordsCnt", std::to_string(wordsOf(*b)));
                 m.append("Description",
                          b->name + "<br>" + b->author + "&nbsp;著<br/>共" + std::to_string(b->chapters.size()) + "章");
                 json(res, text(dataAnswer(core::Value(std::move(m)))));
             });

    site.get(Host::Store, "/BookStoreAPI/GetRelatedBooks.ashx",
             [](const StandinSite::Call& call, httplib::Response& res) {
                 // A missing BookId reads as 0, whose channel is 1, so the call lists the poems
                 // channel's books. The asked-for book itself is always left out.
                 const int64_t id = number(call.param("BookId")).value_or(0);
                 core::Value rows = core::Value::array();
                 for (const Book* b : books(call.site))
                     if (b->id != id && channelOf(b->id) == channelOf(id))
                         rows.push(bookRow(call.site, *b));
                 json(res, text(dataAnswer(std::move(rows))));
             });

    site.get(Host::Store, "/BookStoreAPI/GetUserInfo.ashx", [](const StandinSite::Call& call, httplib::Response& res) {
        if (!call.userId) {
            json(res, R"({"Result":-1,"Data":null})");
            return;
        }
        core::Value::Map m;
        m.append("NickName", StandinSite::nickNameOf(*call.userId));
        {
            // The balance is read under the lock, like the purchase endpoints, and sent as a
            // string.
            std::lock_guard lock(call.site.lock());
            m.append("Balance", std::to_string(accountData(call.site).balanceOf(*call.userId)));
        }
        m.append("HeadImage", imageUrl(call.site, "/heads/" + std::to_string(*call.userId) + ".jpg"));
        json(res, text(dataAnswer(core::Value(std::move(m)))));
    });

    site.get(Host::Store, "/BookStoreAPI/GetBookCase.ashx", [](const StandinSite::Call& call, httplib::Response& res) {
        if (!call.userId) {
            json(res, R"({"Result":-1,"Data":[]})");
            return;
        }
        // Shelves 0 to 3 are served; any other t, or none, answers an empty array. The ids are
        // copied under the lock, and the rows are built after it is released.
        const auto t = number(call.param("t"));
        std::vector<int64_t> ids;
        if (t && *t >= 0 && *t <= 3) {
            std::lock_guard lock(call.site.lock());
            ids = accountData(call.site).shelves[*call.userId][*t];
        }
        core::Value rows = core::Value::array();
        // Ids missing from the catalogue are skipped. Shelved books outside storeBooks are still
        // listed.
        for (int64_t id : ids)
            if (const Book* b = call.site.catalogue().book(id))
                rows.push(bookRow(call.site, *b, false));
        json(res, text(dataAnswer(std::move(rows))));
    });

    // A top-level array whose first element holds the page's rows; times are
    // "/Date(ms)/" texts and matches are marked with <b>.
    site.get(Host::Store, "/api/SearchBooks.ashx", [](const StandinSite::Call& call, httplib::Response& res) {
        const std::string key = call.param("key");
        std::vector<const Book*> found;
        if (!key.empty())
            for (const Book* b : books(call.site))
                if (matches(*b, key))
                    found.push_back(b);
        // The complete Tang poems are not listed, but their whole name finds them.
        if (key == "全唐诗")
            if (const Book* b = call.site.catalogue().book(Catalogue::kTang))
                found.push_back(b);
        core::Value rows = core::Value::array();
        const int64_t p = number(call.param("p")).value_or(0);
        // A missing or non-positive p starts past the end, which gives an empty row list. p=2
        // starts at the eleventh match.
        const size_t from = p >= 1 ? static_cast<size_t>(p - 1) * kPageSize : found.size();
        for (size_t i = from; i < found.size() && i < from + kPageSize; ++i) {
            const Book& b = *found[i];
            const Chapter& last = b.chapters.back();
            std::string name = b.name;
            // Only the first occurrence in the name is wrapped in <b>, found byte for byte. A key
            // that matched in a different ASCII case, or only in the author or a chapter name,
            // leaves the name unmarked.
            if (const size_t at = name.find(key); at != std::string::npos)
                name = name.substr(0, at) + "<b>" + key + "</b>" + name.substr(at + key.size());
            core::Value::Map m;
            m.append("BookId", b.id);
            m.append("BookName", name);
            m.append("AuthorName", b.author);
            m.append("NewChapterName", last.name);
            m.append("NewChapterTime", "/Date(" + std::to_string(last.time) + ")/");
            m.append("ImageStatus", hasCover(call.site, b.id) ? 1 : 0);
            rows.push(core::Value(std::move(m)));
        }
        // The rows are nested in a one-element top-level array, with no Result envelope.
        core::Value answer = core::Value::array();
        answer.push(std::move(rows));
        json(res, text(answer));
    });

    // 0 added to the favourites shelf, -3 already on it, -997 not logged in, -1 no such book.
    site.get(Host::Store, "/api/AddFavoriteBook.ashx", [](const StandinSite::Call& call, httplib::Response& res) {
        // The login is checked before the book, so a call without a login gets -997 even for an
        // unknown id.
        const auto id = number(call.param("bid"));
        if (!call.userId) {
            json(res, R"({"data":-997,"msg":"请先登录"})");
            return;
        }
        if (!id || !call.site.catalogue().book(*id)) {
            json(res, R"({"data":-1,"msg":"无此书籍"})");
            return;
        }
        std::lock_guard lock(call.site.lock());
        // Shelf 2 holds the favourites. The duplicate check and the append happen under one hold
        // of the lock, so a book is added at most once.
        auto& favourites = accountData(call.site).shelves[*call.userId][2];
        const bool added = std::find(favourites.begin(), favourites.end(), *id) == favourites.end();
        if (added)
            favourites.push_back(*id);
        json(res, added ? R"({"data":0,"msg":"已加入书架"})" : R"({"data":-3,"msg":"书架中已有此书"})");
    });

    // The site's generic cover, for books without one of their own.
    site.get(Host::Image, "/books/1.jpg", [](const StandinSite::Call& call, httplib::Response& res) {
        // Answered with generic.jpg from the covers folder.
        servePicture(res, call.site.coversFolder() / "generic.jpg");
    });

    // Icons of the index entries: absolute addresses the answers give.
    site.getMatching(Host::Image, R"(/store/icons/([A-Za-z]+)-([0-9]+)\.jpg)",
                     [](const StandinSite::Call& call, httplib::Response& res) {
                         // Every icon address, whatever its key and id, gets the same avatar.jpg;
                         // the regex groups are not read.
                         servePicture(res, call.site.coversFolder() / "avatar.jpg");
                     });
}

} // namespace pw::standin
