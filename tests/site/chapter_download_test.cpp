#include "SiteTest.h"

#include "foundation/db/BookDB.h"
#include "platform/core/Text.h"
#include "platform/device/Device.h"
#include "site/BookContentDownloader.h"
#include "site/IGetBookInfo.h"

namespace pw::test {
namespace {

using standin::Catalogue;
using standin::Host;
using standin::Reply;
using standin::StandinSite;

class ChapterTest : public SiteTest {
protected:
    // The book's chapter list stored, as before any chapter is opened.
    void storeList(int64_t id) {
        // Answers collects what is sent to its receiver and selector; the test goes on only when
        // the first answer's first element is 1.
        Answers answers;
        auto info = IGetBookInfo::create();
        info->getBookInfoByRZBookId(id, answers.receiver, answers.selector(), nullptr, "1000001", false);
        ASSERT_TRUE(waitFor([&] { return !answers.values.empty(); }));
        ASSERT_EQ(answers.values[0][0].asInt(), 1);
    }
    // Sends the paid or the free request by vip and returns the first answer. The result is a null
    // Value when nothing arrived in time, which is also what the failure tests below expect a
    // declined download to deliver.
    core::Value download(int64_t book, int64_t chapter, bool vip) {
        Answers answers;
        if (vip)
            m_downloader->downloadBookVipContentByRZBookId(book, chapter, answers.receiver, answers.selector());
        else
            m_downloader->downloadBookContentByRZBookId(book, chapter, answers.receiver, answers.selector());
        EXPECT_TRUE(waitFor([&] { return !answers.values.empty(); }));
        return answers.values.empty() ? core::Value() : answers.values[0];
    }
    // at() throws for an index past the book's chapter list, so a test naming a chapter the
    // catalogue lacks stops there.
    const standin::Chapter& nth(int64_t book, size_t index) { return this->book(book).chapters.at(index); }

    // One downloader serves every request in a test, which lets the last test start a second
    // download while the first is in flight.
    std::shared_ptr<BookContentDownloader> m_downloader = BookContentDownloader::create();
};

TEST_F(ChapterTest, FreeChapterDownloadedAndStored) {
    storeList(Catalogue::kLunyu);
    const auto& first = nth(Catalogue::kLunyu, 0);
    const core::Value r = download(Catalogue::kLunyu, first.id, false);
    ASSERT_TRUE(r.isMap());
    EXPECT_EQ(r["bid"].asInt(), Catalogue::kLunyu);
    EXPECT_EQ(r["cid"].asInt(), first.id);
    EXPECT_EQ(r["vip"].asBool(), false);
    EXPECT_EQ(r["cnt"].asString(), first.text); // paragraphs on lines of their own
    // Only the first file-host request's target is checked, so any retry made after it would go
    // unnoticed.
    EXPECT_EQ(m_site->requests(Host::File)[0].target, "/Author3/1002/1.txt");

    // storeChapter takes the user as a Value; the stored record has two entries, with the chapter
    // text second.
    ASSERT_TRUE(BookContentDownloader::storeChapter(r, core::Value("1000001")));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Catalogue::kLunyu, first.id), 1);
    auto stored = BookDB::getChapterContentWithRZBookId(Catalogue::kLunyu, first.id);
    ASSERT_TRUE(stored && stored->size() == 2);
    EXPECT_EQ((*stored)[1].asString(), first.text);
}

TEST_F(ChapterTest, FreeFilesAreDeliveredAsTheFileHostSentThem) {
    storeList(Catalogue::kLunyu);
    const auto& first = nth(Catalogue::kLunyu, 0);
    // The path the scripted replies below stand in for, so each case replaces only this chapter's
    // file.
    const std::string path = BookContentDownloader::freeChapterPath(Catalogue::kLunyu, first.id);
    const std::string whole = *core::text::encodeFromUtf8("document.write('子曰<p>学而时习之');", "GB18030");
    struct Case {
        Reply reply;
        std::string text;
    };
    // Each case pairs a file-host reply with the text the answer must carry: a bare GB18030 file,
    // an HTML error page passed through as is, the wrapper cut three bytes short of its end, and
    // the whole wrapper under a header that names UTF-8.
    const Case cases[] = {
        // A file without the wrapper is the chapter as it stands.
        {Reply::text(200, *core::text::encodeFromUtf8("子曰<p>学而时习之", "GB18030")), "子曰\n学而时习之"},
        {Reply::text(200, "<html><body>Server Error</body></html>", "text/html"),
         "<html><body>Server Error</body></html>"},
        {Reply::text(200, whole.substr(0, whole.size() - 3)), "子曰\n学而时习之"},
        // The charset the header names does not matter: the file is GB18030.
        {Reply::text(200, whole, "text/plain; charset=utf-8"), "子曰\n学而时习之"},
    };
    for (const auto& c : cases) {
        m_site->script(Host::File, path, c.reply);
        const core::Value r = download(Catalogue::kLunyu, first.id, false);
        // Scripts are cleared after each case so the next case's reply is the only one for the
        // path.
        m_site->clearScripts();
        ASSERT_TRUE(r.isMap()) << c.reply.body;
        EXPECT_EQ(r["vip"].asBool(), false);
        EXPECT_EQ(r["cnt"].asString(), c.text) << c.reply.body;
    }

    // What the file host sent without the wrapper is what the chapter holds.
    m_site->script(Host::File, path, Reply::text(200, *core::text::encodeFromUtf8("有朋<p>自远方来", "GB18030")));
    // An empty user Value still stores a free chapter, unlike the reader id the paid test passes.
    ASSERT_TRUE(BookContentDownloader::storeChapter(download(Catalogue::kLunyu, first.id, false), core::Value()));
    auto stored = BookDB::getChapterContentWithRZBookId(Catalogue::kLunyu, first.id);
    ASSERT_TRUE(stored && stored->size() == 2);
    EXPECT_EQ((*stored)[1].asString(), "有朋\n自远方来");
}

TEST_F(ChapterTest, UndecodableFileGivesARecordWithoutContent) {
    storeList(Catalogue::kLunyu);
    const auto& first = nth(Catalogue::kLunyu, 0);
    m_site->script(Host::File, BookContentDownloader::freeChapterPath(Catalogue::kLunyu, first.id),
                   Reply::text(200, "document.write('\x81\x20');"));
    const core::Value r = download(Catalogue::kLunyu, first.id, false);
    ASSERT_TRUE(r.isMap());
    EXPECT_EQ(r.size(), 2u); // bid and cid alone
    EXPECT_EQ(r["bid"].asInt(), Catalogue::kLunyu);
    EXPECT_EQ(r["cid"].asInt(), first.id);
    EXPECT_EQ(r.get("cnt"), nullptr);
    // A record without cnt is refused, so the chapter is still not counted as downloaded.
    EXPECT_FALSE(BookContentDownloader::storeChapter(r, core::Value()));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Catalogue::kLunyu, first.id), 0);
}

TEST_F(ChapterTest, DeclinedAndBrokenAnswersAreFailures) {
    storeList(Catalogue::kLunyu);
    const auto& first = nth(Catalogue::kLunyu, 0);
    const std::string path = BookContentDownloader::freeChapterPath(Catalogue::kLunyu, first.id);
    const std::string whole = *core::text::encodeFromUtf8("document.write('子曰<p>学而时习之');", "GB18030");
    // A 404 page, a 500 carrying the full wrapper, and a reply whose connection drops part way;
    // each must give a null answer and leave nothing stored.
    const Reply failed[] = {
        Reply::text(404, "<html><body>404 Not Found</body></html>", "text/html"),
        Reply::text(500, whole), // the whole wrapper, but the site did not answer with it
        Reply::drop(whole, 12),
    };
    for (const auto& reply : failed) {
        m_site->script(Host::File, path, reply, 3); // the engine may retry a dropped connection
        EXPECT_TRUE(download(Catalogue::kLunyu, first.id, false).isNull()) << reply.status << " " << reply.body;
        m_site->clearScripts();
    }
    // Checked once after all the failures, so no one of them stored the chapter.
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Catalogue::kLunyu, first.id), 0);
    // A chapter the file host has no file for (a paid one) fails too.
    EXPECT_TRUE(download(Catalogue::kLunyu, nth(Catalogue::kLunyu, 3).id, false).isNull());
}

TEST_F(ChapterTest, PaidChaptersForTheReader) {
    storeList(Catalogue::kLunyu);
    const auto& bought = nth(Catalogue::kLunyu, 3);     // paid, bought by the reader
    const auto& notBought = nth(Catalogue::kLunyu, 11); // paid, not bought
    const auto& zeroPrice = nth(Catalogue::kLunyu, 19); // paid at 0
    ASSERT_TRUE(bought.vip && notBought.vip && zeroPrice.vip);
    ASSERT_EQ(zeroPrice.price, 0);

    // Not logged in: the site refuses.
    EXPECT_TRUE(download(Catalogue::kLunyu, bought.id, true).isNull());

    // From here on the site knows the reader, so the bought chapter is delivered as bytes.
    logInAsReader();
    core::Value r = download(Catalogue::kLunyu, bought.id, true);
    ASSERT_TRUE(r.isMap());
    EXPECT_EQ(r["vip"].asBool(), true);
    ASSERT_TRUE(r["cnt"].isBytes());
    EXPECT_EQ(core::toString(core::ByteView(*r["cnt"].bytesPtr())), bought.text);
    ASSERT_TRUE(BookContentDownloader::storeChapter(r, core::Value(std::to_string(StandinSite::kReaderId))));
    auto stored = BookDB::getVipChapterContentWithRZBookId(Catalogue::kLunyu, bought.id, core::Value("1000001"));
    ASSERT_TRUE(stored && stored->size() == 2);
    // The stored record's second entry holds the very bytes delivered.
    EXPECT_EQ((*stored)[1].asBytes(), r["cnt"].asBytes());

    // The site declines a chapter not bought with a status of its own.
    EXPECT_TRUE(download(Catalogue::kLunyu, notBought.id, true).isNull());
    // The zero-priced chapter is delivered although not bought, and its request is the last one
    // sent to the interface host.
    EXPECT_TRUE(download(Catalogue::kLunyu, zeroPrice.id, true).isMap());

    // The token named the book, the chapter and this device.
    auto sent = m_site->requests(Host::Interface, "/api/IGetVipContent.ashx");
    // The last request belongs to the zero-priced chapter, so its target must carry the token
    // built from that book, that chapter and this device's identifier.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.back().target, "/api/IGetVipContent.ashx?k=" +
                                      BookContentDownloader::vipToken(Catalogue::kLunyu, zeroPrice.id,
                                                                      device::Device::current().identifierForVendor()));
}

TEST_F(ChapterTest, PaidAnswersAreDeliveredUnread) {
    logInAsReader();
    storeList(Catalogue::kLunyu);
    const auto& paid = nth(Catalogue::kLunyu, 3);
    const std::string user = std::to_string(StandinSite::kReaderId);
    // Whatever the site sends with 200 is the chapter's bytes, byte for byte:
    // no wrapper is looked for, no <p> replaced, no charset applied.
    const std::string bodies[] = {
        std::string("document.write('a<p>b');"),
        std::string("\x00\xff\x81\x20\r\n", 6),
        *core::text::encodeFromUtf8("子曰<p>学而", "GB18030"),
    };
    // Each body is scripted with a 200 status and must come back unchanged as bytes in cnt.
    for (const auto& body : bodies) {
        m_site->script(Host::Interface, "/api/IGetVipContent.ashx", Reply::text(200, body, "application/octet-stream"));
        const core::Value r = download(Catalogue::kLunyu, paid.id, true);
        m_site->clearScripts();
        ASSERT_TRUE(r.isMap());
        EXPECT_EQ(r["vip"].asBool(), true);
        ASSERT_TRUE(r["cnt"].isBytes());
        EXPECT_EQ(core::toString(core::ByteView(*r["cnt"].bytesPtr())), body);
    }

    // An empty answer is delivered empty, and holds nothing worth storing:
    // stored, the chapter would count as downloaded and never open.
    m_site->script(Host::Interface, "/api/IGetVipContent.ashx", Reply::text(200, "", "application/octet-stream"));
    // The empty reply still gives a map whose cnt is an empty byte string.
    const core::Value empty = download(Catalogue::kLunyu, paid.id, true);
    ASSERT_TRUE(empty.isMap());
    ASSERT_TRUE(empty["cnt"].isBytes());
    EXPECT_TRUE(empty["cnt"].bytesPtr()->empty());
    // storeChapter refuses empty content, which keeps the chapter from counting as downloaded.
    EXPECT_FALSE(BookContentDownloader::storeChapter(empty, core::Value(user)));
    EXPECT_EQ(BookDB::chapterHasDownloadByRZBookId(Catalogue::kLunyu, paid.id), 0);
}

TEST_F(ChapterTest, ANewDownloadSupersedesTheOneInFlight) {
    logInAsReader();
    const auto& free = nth(Catalogue::kLunyu, 0);
    const auto& paid = nth(Catalogue::kLunyu, 3);
    // The free chapter's file is held back for 0.3 seconds, long enough for the paid request to
    // overtake it.
    m_site->script(Host::File, BookContentDownloader::freeChapterPath(Catalogue::kLunyu, free.id), Reply::stall(0.3));
    Answers answers;
    m_downloader->downloadBookContentByRZBookId(Catalogue::kLunyu, free.id, answers.receiver, answers.selector());
    // Waiting until the stalled request has reached the site makes sure the paid download replaces
    // one truly in flight.
    ASSERT_TRUE(waitFor([&] { return m_site->requests(Host::File).size() == 1; }));
    m_downloader->downloadBookVipContentByRZBookId(Catalogue::kLunyu, paid.id, answers.receiver, answers.selector());
    ASSERT_TRUE(waitFor([&] { return !answers.values.empty(); }));
    // Once every request has ended, the stalled free chapter would already have answered had it
    // not been superseded.
    ASSERT_TRUE(waitUntilRequestsEnded()); // the stalled answer would be told by then
    // Exactly one answer, and it is the paid chapter's: the superseded download told its receiver
    // nothing.
    ASSERT_EQ(answers.values.size(), 1u);
    EXPECT_EQ(answers.values[0]["cid"].asInt(), paid.id);
}

} // namespace
} // namespace pw::test
