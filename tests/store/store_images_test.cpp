/*
 * Exercises the store's two downloaders: StoreBookCoverDownloader, which keeps a file per cache
 * id, and StoreImageDownloader, which keeps a file per address. The fixture pins a phone at twice
 * scale and appends the payload of every notification of either kind to m_notes, in arrival order,
 * so tests read results by count through waitNote. Tests drive the asynchronous begin entry points
 * against the site fixture's image host, and call saveBookCover and doPostNotificationSuccess
 * directly. They check the note's fields, the size each kept file was fitted to, that a cached
 * entry is answered with no request, and how cache names are formed.
 */
#include "site/SiteTest.h"

#include "foundation/config/DeviceKind.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/Device.h"
#include "platform/gfx/Image.h"
#include "store/StoreBookCoverDownloader.h"
#include "store/StoreImageDownloader.h"

#include <fstream>

namespace pw::test {
namespace {

using standin::Catalogue;
using standin::Host;

// Builds a solid-colour JPEG (quality 0.8) of the given pixel size and returns its bytes as a
// string, the form the saveBookCover calls here are given.
std::string jpegOf(int w, int h) {
    auto bytes = gfx::Image::filled(w, h, gfx::Pixel{200, 30, 30, 255}).encodeJPEG(0.8);
    return std::string(bytes->begin(), bytes->end());
}

class StoreImagesTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        // Fitting depends on the device kind, so each test starts from a phone; the fitting test
        // swaps it per case.
        setDeviceKindProvider([] { return DeviceKind::Phone; });
        m_savedScreen = device::Device::current().screen();
        device::Device::current().setScreen({320, 568, 2}); // 640 by 1136
        // Both downloaders' notification names feed the same list, so a test counts notes from
        // either kind together.
        for (const char* name : {StoreImageDownloader::kNotification, StoreBookCoverDownloader::kNotification})
            m_tokens.push_back(core::NotificationCenter::defaultCenter().addObserver(
                name, [this](const core::Notification& n) { m_notes.push_back(n.payload); }));
    }
    // Undoes SetUp's changes (observers, screen, device kind) before the base fixture's own
    // teardown.
    void TearDown() override {
        m_tokens.clear();
        device::Device::current().setScreen(m_savedScreen);
        setDeviceKindProvider(nullptr);
        SiteTest::TearDown();
    }
    // Waits until at least count notes have arrived and returns the latest one.
    const core::Value& waitNote(size_t count) {
        EXPECT_TRUE(waitFor([&] { return m_notes.size() >= count; }));
        return m_notes.back();
    }
    std::vector<core::Value> m_notes;
    std::vector<core::ObserverToken> m_tokens;
    device::ScreenMetrics m_savedScreen;
};

TEST_F(StoreImagesTest, CoversAreFetchedFittedCachedAndThenAnsweredAtOnce) {
    // The first id names the cache file and the second is echoed as rzbid; 4 and -1 come back as
    // tag and tag2.
    StoreBookCoverDownloader::beginBookCoverDownloading(Catalogue::kLunyu, Catalogue::kLunyu, 4, -1,
                                                        ui::IndexPath{0, 3});
    // Copied rather than held by reference, since later notes pushed into m_notes may reallocate
    // it.
    const auto first = waitNote(1);
    EXPECT_EQ(first["success"].asBool(), true);
    EXPECT_EQ(first["rzbid"].asInt(), Catalogue::kLunyu);
    EXPECT_EQ(first["idxPath"]["row"].asInt(), 3);
    EXPECT_EQ(first["tag"].asInt(), 4);
    // value_or turns an absent cover path into an empty string, which gives fromFile a path to try
    // instead of an empty optional.
    auto stored = gfx::Image::fromFile(first["cover"].asString().value_or(""));
    // A phone of 640 by 1136 pixels keeps the stand-in's 120 x 160 cover as
    // it came: within the details' 192 x 238 pixels.
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->pixelWidth(), 120);
    EXPECT_EQ(stored->pixelHeight(), 160);

    // Cached now: answered before the call returns, with no request.
    m_site->clearRequests();
    // Checked with no wait: the note must already be in m_notes when this call returns. No index
    // path is passed, so the note carries no idxPath.
    StoreBookCoverDownloader::beginBookCoverDownloading(Catalogue::kLunyu, Catalogue::kLunyu, 200, 200);
    ASSERT_EQ(m_notes.size(), 2u);
    EXPECT_EQ(m_notes[1]["success"].asBool(), true);
    EXPECT_EQ(m_notes[1].get("idxPath"), nullptr);
    EXPECT_TRUE(m_site->requests(Host::Image).empty());

    // A book without a cover of its own shares the generic one under id 0.
    StoreBookCoverDownloader::beginBookCoverDownloading(0, Catalogue::kSongci, 1, -1);
    const auto generic = waitNote(3);
    EXPECT_EQ(generic["success"].asBool(), true);
    EXPECT_EQ(generic["rzbid"].asInt(), Catalogue::kSongci);
    EXPECT_EQ(generic["cover"].asString(), StoreBookCoverDownloader::cachePath(0).string());
    EXPECT_EQ(m_site->count(Host::Image, "/books/1.jpg"), 1u);

    // No cover at the site: failure, nothing written.
    StoreBookCoverDownloader::beginBookCoverDownloading(424242, 424242, 1, -1);
    EXPECT_EQ(waitNote(4)["success"].asBool(), false);
    EXPECT_FALSE(std::filesystem::exists(StoreBookCoverDownloader::cachePath(424242)));
}

// A cover is kept at the largest place any store screen shows it, the
// details' cover (96 x 119 points), at the screen's scale, on a phone as on a
// tablet: never smaller, so the details draw no cover larger than it was
// kept, and never larger than it came.
TEST_F(StoreImagesTest, CoverFittingAndFailedWrites) {
    struct Case {
        int w, h;
        device::ScreenMetrics screen;
        int wantW, wantH;
        DeviceKind kind = DeviceKind::Phone;
    };
    // Each expected size is the smaller of the source side and the details' box side times the
    // scale, per side. For example, 1000 x 1200 at scale 3 gives min(1000, 288) by min(1200, 357),
    // that is 288 x 357, and 74 x 600 at scale 2 gives 74 x 238.
    const Case cases[] = {
        {300, 400, {320, 480, 1}, 96, 119},   // a phone: the details' cover, not the shelf's tile
        {300, 400, {320, 480, 2}, 192, 238},  // at twice
        {300, 400, {375, 667, 2}, 192, 238},  // at twice, whatever the screen's size
        {1000, 1200, {414, 736, 3}, 288, 357}, // at three times
        {80, 100, {320, 568, 2}, 80, 100},    // smaller than the place: as it came, never drawn up
        {74, 600, {320, 568, 2}, 74, 238},    // past the place in height alone
        {300, 400, {768, 1024, 1}, 96, 119, DeviceKind::Tablet},
        {1000, 1200, {768, 1024, 2}, 192, 238, DeviceKind::Tablet},
        {60, 80, {768, 1024, 2}, 60, 80, DeviceKind::Tablet}, // as it came
    };
    // Each case bumps the id from 9000, so every case writes a fresh cache file.
    int64_t id = 9000;
    for (const auto& c : cases) {
        device::Device::current().setScreen(c.screen);
        setDeviceKindProvider([kind = c.kind] { return kind; });
        ++id;
        // Built with no index path and fed bytes through saveBookCover, so only the fitting and
        // writing step runs, with no fetch.
        StoreBookCoverDownloader op(id, id, 0, -1, std::nullopt);
        ASSERT_TRUE(op.saveBookCover(jpegOf(c.w, c.h))) << c.w << "x" << c.h;
        auto stored = gfx::Image::fromFile(StoreBookCoverDownloader::cachePath(id).string());
        ASSERT_TRUE(stored);
        EXPECT_EQ(std::make_pair(stored->pixelWidth(), stored->pixelHeight()), std::make_pair(c.wantW, c.wantH))
            << c.w << "x" << c.h;
    }
    setDeviceKindProvider([] { return DeviceKind::Phone; });
    StoreBookCoverDownloader notImage(1, 1, 0, -1, std::nullopt);
    // Bytes that are not an image, and empty bytes, must both be refused.
    EXPECT_FALSE(notImage.saveBookCover("<html>404</html>"));
    EXPECT_FALSE(notImage.saveBookCover(""));

    // A cache that cannot be written to: the save fails instead of claiming a cover.
    std::filesystem::remove_all(AppPaths::storeCache());
    // A plain file now sits where the cache folder belongs, so the cache's files cannot be written
    // under it.
    std::ofstream(AppPaths::storeCache()) << "a file where the folder belongs";
    StoreBookCoverDownloader blocked(2, 2, 0, -1, std::nullopt);
    EXPECT_FALSE(blocked.saveBookCover(jpegOf(74, 92)));
    StoreImageDownloader blockedIcon("http://127.0.0.1/a/icon.jpg", 0, -1, std::nullopt);
    EXPECT_FALSE(blockedIcon.saveBookCover(jpegOf(10, 10)));
    // Removes the blocking file so the cache folder can be made again afterwards.
    std::filesystem::remove(AppPaths::storeCache());
}

TEST_F(StoreImagesTest, PictureNamesAreSafeAndDistinct) {
    // Names differ by folder and keep the last segment as a suffix. The same address gives the
    // same name each time, which is how a second request finds the cached file.
    const std::string a = StoreImageDownloader::cacheName("http://h/a/icon.png");
    const std::string b = StoreImageDownloader::cacheName("http://h/b/icon.png");
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.ends_with("-icon.png"));
    EXPECT_EQ(a, StoreImageDownloader::cacheName("http://h/a/icon.png"));
    // Addresses with no segment, dot segments, encoded slashes, a query holding a path, or a
    // backslash must still give a non-empty name with no separator or percent. The name must not
    // be "..", and its path must sit directly in the store cache.
    for (const char* address : {"http://h/", "http://h", "http://h/a/..", "http://h/a/.", "", "http://h/x/a%2F..%2Fb",
                                "http://h/..?x=/etc", "http://h/a\\b.png"}) {
        const std::string name = StoreImageDownloader::cacheName(address);
        EXPECT_FALSE(name.empty()) << address;
        EXPECT_EQ(name.find_first_of("/\\%"), std::string::npos) << address;
        EXPECT_NE(name, "..");
        EXPECT_EQ(StoreImageDownloader::cachePath(address).parent_path(), AppPaths::storeCache()) << address;
    }
    // The query takes part in the name, so two versions of one picture are kept apart.
    EXPECT_NE(StoreImageDownloader::cacheName("http://h/p.png?v=1"),
              StoreImageDownloader::cacheName("http://h/p.png?v=2"));
}

TEST_F(StoreImagesTest, PicturesByAddressComeFromTheAnswersHosts) {
    const std::string icon = m_site->baseUrl(Host::Image) + "/store/icons/TopId-1.jpg";
    StoreImageDownloader::beginDownloading(icon, 7, -1, ui::IndexPath{0, 1});
    const auto note = waitNote(1);
    EXPECT_EQ(note["success"].asBool(), true);
    EXPECT_EQ(note["cover"].asString(), StoreImageDownloader::cachePath(icon).string());
    EXPECT_EQ(note.get("rzbid"), nullptr);
    EXPECT_TRUE(gfx::Image::fromFile(StoreImageDownloader::cachePath(icon).string()));
    // Answered from the cache at once: the note count is checked with no wait, and the host saw
    // the path only once.
    StoreImageDownloader::beginDownloading(icon, 7, -1);
    ASSERT_EQ(m_notes.size(), 2u); // from the cache, at once
    EXPECT_EQ(m_site->count(Host::Image, "/store/icons/TopId-1.jpg"), 1u);

    const std::string missing = m_site->baseUrl(Host::Image) + "/nothing/here.png";
    StoreImageDownloader::beginDownloading(missing, 7, -1);
    EXPECT_EQ(waitNote(3)["success"].asBool(), false);
    EXPECT_FALSE(std::filesystem::exists(StoreImageDownloader::cachePath(missing)));
}

// Calling the posting step directly posts at once, so both notes are present without waiting. The
// third and fourth constructor arguments come back as tag and tag2.
TEST_F(StoreImagesTest, TheNoteIsBuiltAndPostedByItsOwnMainThreadStep) {
    StoreImageDownloader picture("http://127.0.0.1:1/a.png", 3, 4, ui::IndexPath{1, 2});
    picture.doPostNotificationSuccess(false);
    StoreBookCoverDownloader cover(41, 42, 5, 6, ui::IndexPath{0, 7});
    cover.doPostNotificationSuccess(true);
    ASSERT_EQ(m_notes.size(), 2u);
    const struct {
        const char* key;
        core::Value picture, cover;
    } rows[] = {
        {"success", core::Value(false), core::Value(true)},
        {"tag", core::Value(3), core::Value(5)},
        {"tag2", core::Value(4), core::Value(6)},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(m_notes[0][r.key], r.picture) << r.key;
        EXPECT_EQ(m_notes[1][r.key], r.cover) << r.key;
    }
    // The cover's second id is echoed as rzbid, while its cache path is built from the first id,
    // 41.
    EXPECT_EQ(m_notes[1]["rzbid"].asInt(), 42);
    EXPECT_EQ(m_notes[1]["cover"].asString(), StoreBookCoverDownloader::cachePath(41).string());
}

} // namespace
} // namespace pw::test
