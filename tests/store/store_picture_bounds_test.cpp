// A picture from outside is held to its bounds where it arrives: its answer
// to the bytes its decode may take, its whole fetch to a total time. One
// refused for either is not asked for again in the run, by any of the app's
// picture downloads, and the pictures queued after it come as ever.

#include "site/SiteTest.h"

#include "account/LoginHelper.h"
#include "fakesite/RawServer.h"
#include "foundation/config/DeviceKind.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/device/Device.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OutsidePictures.h"
#include "reading/worker/OutsidePictureWorkers.h"
#include "site/BookCoverDownloader.h"
#include "site/PictureFetch.h"
#include "store/StoreBookCoverDownloader.h"
#include "store/StoreImageDownloader.h"

namespace pw::test {
namespace {

using fakesite::RawReply;
using fakesite::RawRequest;
using fakesite::RawServer;
using standin::Host;

constexpr uint64_t kHugePicture = 200ull << 20;
// What the loopback connection's buffers may hold past what the app read
// when it let go (the kernel's largest windows, with room).
constexpr uint64_t kSocketSlack = 32ull << 20;

std::string pictureHead(std::optional<uint64_t> length) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\n";
    if (length)
        head += "Content-Length: " + std::to_string(*length) + "\r\n";
    return head + "Connection: close\r\n\r\n";
}

std::string smallPng() {
    auto bytes = gfx::Image::filled(40, 50, gfx::Pixel{20, 90, 160, 255}).encodePNG();
    return std::string(bytes->begin(), bytes->end());
}

class StorePictureBoundsTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        setDeviceKindProvider([] { return DeviceKind::Phone; });
        for (const char* name : {StoreImageDownloader::kNotification, StoreBookCoverDownloader::kNotification})
            m_tokens.push_back(core::NotificationCenter::defaultCenter().addObserver(
                name, [this](const core::Notification& n) { m_notes.push_back(n.payload); }));
    }
    void TearDown() override {
        m_tokens.clear();
        setDeviceKindProvider(nullptr);
        SiteTest::TearDown();
    }
    std::vector<core::Value> m_notes;
    std::vector<core::ObserverToken> m_tokens;
};

} // namespace

// A "picture" of 200 MB, its length stated or not, asked for by each of the
// app's picture downloads: read no further than the 16 MB a picture may
// take (the server gets no further than the sockets' buffers), refused with
// the placeholder left, and asked for again: no request goes out.
TEST_F(StorePictureBoundsTest, AHugePictureIsReadToItsBoundAndNeverAskedForAgain) {
    RawServer server([](const RawRequest& req) {
        RawReply reply = RawReply::bytes(
            pictureHead(req.target.find("stated") != std::string::npos ? std::optional(kHugePicture) : std::nullopt),
            true);
        reply.fillerBytes = kHugePicture;
        return reply;
    });
    SiteHosts::set(SiteHosts::Service::Image, server.url(""));
    // Each asks for its address and answers once the downloader has given up on it.
    const struct {
        const char* name;
        std::string address;
        std::function<bool()> ask;
    } cases[] = {
        {"a store picture by address", server.url("/icons/unstated.png"),
         [&] {
             const size_t notes = m_notes.size();
             StoreImageDownloader::beginDownloading(server.url("/icons/unstated.png"), 7, -1);
             return waitFor([&] { return m_notes.size() > notes; }) && m_notes.back()["success"].asBool() == false;
         }},
        {"a store cover", BookCoverDownloader::coverAddress(7001),
         [&] {
             const size_t notes = m_notes.size();
             StoreBookCoverDownloader::beginBookCoverDownloading(7001, 7001, 4, -1);
             return waitFor([&] { return m_notes.size() > notes; }) && m_notes.back()["success"].asBool() == false;
         }},
        {"a site book's cover", BookCoverDownloader::coverAddress(7002),
         [&] {
             auto client = BookCoverDownloader::create();
             client->downloadBookCoverWithRZBookId(7002);
             auto request = client->request();
             if (!request)
                 return true;
             // Its reports are queued by the time it counts as finished.
             const bool ended = waitFor([&] { return request->isFinished(); });
             core::RunLoop::current().runPending();
             return ended && request->error() != nullptr;
         }},
        {"the head picture", server.url("/head/stated.png"),
         [&] {
             m_site->script(Host::Interface, "/api/GetHeadImage.ashx",
                            standin::Reply::text(200, server.url("/head/stated.png")));
             return !LoginHelper::getUserImageUrl("head7003");
         }},
    };
    for (const auto& c : cases) {
        const size_t asked = server.requestCount();
        const uint64_t sent = server.bytesSent();
        ASSERT_TRUE(c.ask()) << c.name << ": taken as a picture";
        EXPECT_EQ(server.requestCount(), asked + 1) << c.name;
        EXPECT_LE(server.bytesSent() - sent, PictureFetch::maxBytes() + kSocketSlack)
            << c.name << ": read past the bound";
        EXPECT_TRUE(PictureFetch::wasRefused(c.address)) << c.name;
        ASSERT_TRUE(c.ask()) << c.name << ": taken as a picture the second time";
        EXPECT_EQ(server.requestCount(), asked + 1) << c.name << ": asked for again";
    }
    EXPECT_FALSE(std::filesystem::exists(StoreImageDownloader::cachePath(server.url("/icons/unstated.png"))));
    EXPECT_FALSE(std::filesystem::exists(StoreBookCoverDownloader::cachePath(7001)));
    EXPECT_FALSE(std::filesystem::exists(AppPaths::coverFile(7002)));
}

// What the decoder refuses of an address's answer (no picture at all, a
// picture cut short, a GIF with no frame) it refuses again: each of the
// app's picture downloads asks for such an address once in the run, as it
// does for one refused for its size, and the placeholder stays.
TEST_F(StorePictureBoundsTest, APictureTheDecoderRefusedIsNeverAskedForAgain) {
    const auto png = gfx::Image::filled(4, 4, gfx::Pixel{200, 10, 10, 255}).encodePNG();
    const std::string cutPng(png->begin(), png->begin() + 40);
    const std::string frameless = std::string("GIF89a") + std::string("\x04\x00\x04\x00\x00\x00\x00", 7) + ";";
    const std::string text = "<html><body>no picture here</body></html>";
    const struct {
        const char* name;
        const std::string& bytes;
        const char* key;
    } answers[] = {{"no picture", text, "text"}, {"a PNG cut short", cutPng, "cut"}, {"a GIF of no frame", frameless, "gif"}};
    RawServer server([&](const RawRequest& req) {
        // By its key, or the book: 7400 + its index for the store, 7410 + it for the shelf.
        for (const auto& a : answers) {
            const int64_t index = &a - answers;
            for (const std::string& mark : {std::string(a.key), "/" + std::to_string(7400 + index) + ".jpg",
                                            "/" + std::to_string(7410 + index) + ".jpg"})
                if (req.target.find(mark) != std::string::npos)
                    return RawReply::bytes(fakesite::httpResponse(200, "OK", {{"Content-Type", "image/png"}}, a.bytes));
        }
        return RawReply::bytes(fakesite::httpResponse(404, "Not Found", {}, ""));
    });
    SiteHosts::set(SiteHosts::Service::Image, server.url(""));
    for (const auto& a : answers) {
        const int64_t index = &a - answers;
        // Each asks for its address and answers once the downloader has given up on it.
        const struct {
            const char* name;
            std::string address;
            std::function<bool()> ask;
        } cases[] = {
            {"a store picture by address", server.url(std::string("/icons/") + a.key + ".png"),
             [&] {
                 const size_t notes = m_notes.size();
                 StoreImageDownloader::beginDownloading(server.url(std::string("/icons/") + a.key + ".png"), 7, -1);
                 return waitFor([&] { return m_notes.size() > notes; }) && m_notes.back()["success"].asBool() == false;
             }},
            {"a store cover", BookCoverDownloader::coverAddress(7400 + index),
             [&] {
                 const size_t notes = m_notes.size();
                 StoreBookCoverDownloader::beginBookCoverDownloading(7400 + index, 7400 + index, 4, -1);
                 return waitFor([&] { return m_notes.size() > notes; }) && m_notes.back()["success"].asBool() == false;
             }},
            {"a site book's cover", BookCoverDownloader::coverAddress(7410 + index),
             [&] {
                 const uint64_t decodes = worker::outsideCounts().decodes;
                 auto client = BookCoverDownloader::create();
                 client->downloadBookCoverWithRZBookId(7410 + index);
                 auto request = client->request();
                 if (!request)
                     return true;
                 // Its bytes go to a background thread for the decoder.
                 const bool ended = waitFor([&] {
                     return request->isFinished() && worker::outsideCounts().decodes > decodes &&
                            core::OperationQueue::outsidePictures().operationCount() == 0;
                 });
                 return ended && !std::filesystem::exists(AppPaths::coverFile(7410 + index));
             }},
            {"the head picture", server.url(std::string("/head/") + a.key + ".png"),
             [&] {
                 m_site->script(Host::Interface, "/api/GetHeadImage.ashx",
                                standin::Reply::text(200, server.url(std::string("/head/") + a.key + ".png")));
                 return !LoginHelper::getUserImageUrl(std::string("head74") + a.key);
             }},
        };
        for (const auto& c : cases) {
            const std::string what = std::string(c.name) + ", " + a.name;
            const size_t asked = server.requestCount();
            ASSERT_TRUE(c.ask()) << what << ": taken as a picture";
            ASSERT_EQ(server.requestCount(), asked + 1) << what;
            EXPECT_TRUE(PictureFetch::wasRefused(c.address)) << what << ": not kept as refused";
            ASSERT_TRUE(c.ask()) << what << ": taken as a picture the second time";
            EXPECT_EQ(server.requestCount(), asked + 1) << what << ": asked for again";
        }
    }
}

// The store's pictures come one at a time. One that drips a byte at a time
// never goes idle for its time-out (20 s), but its whole fetch ends at its
// total time, 10 s from its start however steadily its bytes come: the
// test's clock is stepped a second at a time with bytes read between the
// steps (so neither the time-out nor a total counted from the last byte
// could end it), refused like a broken one once past 10 s and not before;
// the picture queued after it comes, and the dripping one is not asked for
// again.
TEST_F(StorePictureBoundsTest, ADrippingPictureHoldsNoOtherPastItsTotalTime) {
    const std::string good = smallPng();
    RawServer server([&](const RawRequest& req) {
        if (req.target == "/good.png")
            return RawReply::bytes(fakesite::httpResponse(200, "OK", {{"Content-Type", "image/png"}}, good));
        RawReply reply = RawReply::bytes(pictureHead(100000));
        for (int i = 0; i < 100000; ++i)
            reply.pieces.emplace_back(0.01, "x");
        return reply;
    });
    StoreImageDownloader::beginDownloading(server.url("/drip.png"), 1, -1);
    StoreImageDownloader::beginDownloading(server.url("/good.png"), 2, -1);
    // The clock moves once it is dripping.
    const uint64_t head = pictureHead(100000).size();
    ASSERT_TRUE(waitFor([&] { return server.bytesSent() > head; }));
    for (int second = 1; second <= 11; ++second) {
        // Bytes go on coming at each second of the clock.
        const uint64_t sent = server.bytesSent();
        ASSERT_TRUE(waitFor([&] { return server.bytesSent() > sent + 3 || !m_notes.empty(); }));
        ASSERT_TRUE(m_notes.empty()) << "refused at " << second - 1 << " s, before its total time of 10 s";
        advance(1);
    }
    // 11 s from its start: refused at once, or still dripping 500 bytes later.
    const uint64_t mark = server.bytesSent();
    ASSERT_TRUE(waitFor([&] { return !m_notes.empty() || server.bytesSent() > mark + 500; }));
    ASSERT_FALSE(m_notes.empty()) << "the dripping picture went on past its total time of 10 s";
    EXPECT_EQ(m_notes[0]["tag"].asInt(), 1);
    EXPECT_EQ(m_notes[0]["success"].asBool(), false);
    ASSERT_TRUE(waitFor([&] { return m_notes.size() >= 2; }));
    EXPECT_EQ(m_notes[1]["tag"].asInt(), 2);
    EXPECT_EQ(m_notes[1]["success"].asBool(), true);
    EXPECT_TRUE(gfx::isOwnPicture(StoreImageDownloader::cachePath(server.url("/good.png"))));

    StoreImageDownloader::beginDownloading(server.url("/drip.png"), 3, -1);
    ASSERT_TRUE(waitFor([&] { return m_notes.size() >= 3 || server.requestCount() > 2; }));
    ASSERT_EQ(server.requestCount(), 2u) << "asked for again";
    ASSERT_TRUE(waitFor([&] { return m_notes.size() >= 3; }));
    EXPECT_EQ(m_notes[2]["success"].asBool(), false);
}

} // namespace pw::test
