// The store's pictures and covers come from the network: their bytes are
// decoded by a confined reading worker, never by the reader's own process,
// which keeps only the worker's checked pixels as a file of its own making
// and decodes only such files as a screen draws. A crafted picture costs
// its worker, never the reader: the row keeps its placeholder.

#include "site/SiteTest.h"

#include "foundation/config/DeviceKind.h"
#include "platform/core/NotificationCenter.h"
#include "platform/device/Device.h"
#include "platform/gfx/Image.h"
#include "platform/gfx/OutsidePictures.h"
#include "platform/gfx/PictureMaking.h"
#include "site/BookCoverDownloader.h"
#include "foundation/util/FileHelper.h"
#include "foundation/paths/AppPaths.h"
#include "reading/worker/OutsidePictureWorkers.h"
#include "store/StoreBookCoverDownloader.h"
#include "store/StoreImageDownloader.h"
#include "support/CraftedDrawings.h"
#include "support/CraftedEpubs.h"

#include <fstream>

namespace pw::test {
namespace {

using standin::Catalogue;
using standin::Host;

class StoreOutsidePicturesTest : public SiteTest {
protected:
    void SetUp() override {
        SiteTest::SetUp();
        setDeviceKindProvider([] { return DeviceKind::Phone; });
        m_savedScreen = device::Device::current().screen();
        device::Device::current().setScreen({320, 568, 2});
        for (const char* name : {StoreImageDownloader::kNotification, StoreBookCoverDownloader::kNotification})
            m_tokens.push_back(core::NotificationCenter::defaultCenter().addObserver(
                name, [this](const core::Notification& n) { m_notes.push_back(n.payload); }));
    }
    void TearDown() override {
        m_tokens.clear();
        device::Device::current().setScreen(m_savedScreen);
        setDeviceKindProvider(nullptr);
        SiteTest::TearDown();
    }
    const core::Value& waitNote(size_t count) {
        EXPECT_TRUE(waitFor([&] { return m_notes.size() >= count; }));
        return m_notes.back();
    }
    std::vector<core::Value> m_notes;
    std::vector<core::ObserverToken> m_tokens;
    device::ScreenMetrics m_savedScreen;
};

std::string textOf(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::string plainCoverBytes() {
    auto bytes = gfx::Image::filled(120, 160, gfx::Pixel{30, 140, 60, 255}).encodeJPEG(0.8);
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

// A cover and a picture fetched, kept and shown: no decoder of the reader's
// own process reads a byte that came from the stand-in site; the screen's
// read is of the file the reader made.
TEST_F(StoreOutsidePicturesTest, AStoreCoverAndPictureAreDecodedOutsideTheReader) {
    const auto here = gfx::decodesHere();
    const auto outside = worker::outsideCounts();
    StoreBookCoverDownloader::beginBookCoverDownloading(Catalogue::kLunyu, Catalogue::kLunyu, 4, -1, std::nullopt);
    const auto cover = waitNote(1);
    ASSERT_EQ(cover["success"].asBool(), true);
    StoreImageDownloader::beginDownloading(m_site->baseUrl(Host::Image) + "/store/icons/TopId-1.jpg", 7, -1,
                                           std::nullopt);
    const auto icon = waitNote(2);
    ASSERT_EQ(icon["success"].asBool(), true);
    EXPECT_EQ(gfx::decodesHere().other, here.other) << "the reader decoded a downloaded picture itself";
    EXPECT_EQ(gfx::decodesHere().own, here.own);
    EXPECT_EQ(worker::outsideCounts().decodes, outside.decodes + 2);
    EXPECT_EQ(worker::outsideCounts().lost, outside.lost);
    for (const auto* note : {&cover, &icon}) {
        const std::string path = (*note)["cover"].asString().value_or("");
        EXPECT_TRUE(gfx::isOwnPicture(std::filesystem::path(path))) << path;
        EXPECT_TRUE(gfx::ownPictureFromFile(path)) << path;
    }
    EXPECT_EQ(gfx::decodesHere().own, here.own + 2);
    EXPECT_EQ(gfx::decodesHere().other, here.other);

    // A cover kept as the bytes came (before covers were kept this way) is
    // no cover the screens decode: fetched again and made the reader's own.
    const auto kept = StoreBookCoverDownloader::cachePath(Catalogue::kSongci);
    std::filesystem::create_directories(kept.parent_path());
    std::ofstream(kept, std::ios::binary) << plainCoverBytes();
    EXPECT_FALSE(gfx::ownPictureFromFile(kept.string()));
    m_site->clearRequests();
    StoreBookCoverDownloader::beginBookCoverDownloading(Catalogue::kSongci, Catalogue::kSongci, 1, -1, std::nullopt);
    EXPECT_EQ(waitNote(3)["success"].asBool(), true);
    EXPECT_EQ(m_site->requests(Host::Image).size(), 1u);
    EXPECT_TRUE(gfx::isOwnPicture(kept));
    EXPECT_EQ(gfx::decodesHere().other, here.other);
}

// Crafted covers: a PNG stating 64 million pixels (refused where it is
// decoded), a drawing that spins its decoder (its worker stopped at its CPU
// seconds), bytes cut in their pixels. Each is refused, nothing is kept (the
// row keeps its placeholder), the reader decodes none of it, and the next
// cover is decoded as ever.
TEST_F(StoreOutsidePicturesTest, ACraftedCoverCostsOnlyItsWorker) {
    std::string cut = plainCoverBytes();
    cut.resize(cut.size() / 3);
    const struct {
        const char* name;
        std::string bytes;
        uint64_t workersLost;
    } cases[] = {
        {"a PNG stating 64 million pixels", largePng({8000, 8000, 6, false, PngFill::Stripes}), 0},
        {"a drawing that spins its decoder", costlyDrawings(1).front().svg, 1},
        {"a JPEG cut in its pixels", cut, 0},
    };
    int64_t id = 7100;
    for (const auto& c : cases) {
        ++id;
        const auto here = gfx::decodesHere();
        const auto outside = worker::outsideCounts();
        StoreBookCoverDownloader op(id, id, 0, -1, std::nullopt);
        EXPECT_FALSE(op.saveBookCover(c.bytes)) << c.name;
        EXPECT_EQ(worker::outsideCounts().lost, outside.lost + c.workersLost) << c.name;
        EXPECT_EQ(gfx::decodesHere().other, here.other) << c.name << ": decoded by the reader";
        EXPECT_FALSE(std::filesystem::exists(StoreBookCoverDownloader::cachePath(id))) << c.name;
        StoreBookCoverDownloader next(id + 100, id + 100, 0, -1, std::nullopt);
        EXPECT_TRUE(next.saveBookCover(plainCoverBytes())) << "after " << c.name;
    }
}

// A GIF stating a screen of 65,535 pixels square (or one within every
// limit) around a frame of one pixel is kept at that pixel's size, by each
// downloader: never a picture of the stated size, nor the pixel drawn up to
// fill a box or a tile.
TEST_F(StoreOutsidePicturesTest, AGifStatingASizeItsFrameDoesNotFillIsKeptAtTheFramesSize) {
    auto blue = [](int, int) { return static_cast<uint8_t>(1); };
    const std::string screens[] = {textOf(gfxtest::gifOf(65535, 65535, {{0, 0, 1, 1, false, -1, blue}})),
                                   textOf(gfxtest::gifOf(4000, 4000, {{2000, 100, 1, 1, false, -1, blue}}))};
    int64_t id = 7300;
    for (const std::string& gif : screens) {
        const auto outside = worker::outsideCounts();
        ++id;
        StoreBookCoverDownloader cover(id, id, 0, -1, std::nullopt);
        ASSERT_TRUE(cover.saveBookCover(gif));
        const std::string address = "http://127.0.0.1/lying/" + std::to_string(id) + ".gif";
        StoreImageDownloader picture(address, 0, -1, std::nullopt);
        ASSERT_TRUE(picture.saveBookCover(gif));
        ASSERT_TRUE(BookCoverDownloader::saveBookCover(gif, id));
        for (const auto& path : {StoreBookCoverDownloader::cachePath(id), StoreImageDownloader::cachePath(address),
                                 AppPaths::coverFile(id)}) {
            const auto kept = gfx::ownPictureFromFile(path.string());
            ASSERT_TRUE(kept) << path;
            EXPECT_EQ(kept->pixelWidth(), 1) << path;
            EXPECT_EQ(kept->pixelHeight(), 1) << path;
        }
        EXPECT_EQ(worker::outsideCounts().lost, outside.lost);
    }
}

// A picture by address is kept no larger than the largest place it is
// shown: the store's icons and the profile's head picture, 50 points
// square, at the screen's scale.
TEST_F(StoreOutsidePicturesTest, APictureByAddressIsKeptNoLargerThanWhereItIsShown) {
    auto bytes = gfx::Image::filled(1000, 700, gfx::Pixel{30, 140, 60, 255}).encodePNG();
    const std::string large(bytes->begin(), bytes->end());
    bytes = gfx::Image::filled(30, 40, gfx::Pixel{30, 140, 60, 255}).encodePNG();
    const std::string small(bytes->begin(), bytes->end());
    const struct {
        const std::string& bytes;
        device::ScreenMetrics screen;
        int width, height;
    } cases[] = {
        {large, {320, 568, 2}, 100, 100},
        {large, {768, 1024, 1}, 50, 50},
        {small, {320, 568, 2}, 30, 40},
    };
    int n = 0;
    for (const auto& c : cases) {
        device::Device::current().setScreen(c.screen);
        const std::string address = "http://127.0.0.1/icons/" + std::to_string(++n) + ".png";
        StoreImageDownloader picture(address, 0, -1, std::nullopt);
        ASSERT_TRUE(picture.saveBookCover(c.bytes));
        const auto kept = gfx::ownPictureFromFile(StoreImageDownloader::cachePath(address).string());
        ASSERT_TRUE(kept);
        EXPECT_EQ(std::make_pair(kept->pixelWidth(), kept->pixelHeight()), std::make_pair(c.width, c.height)) << n;
    }
}

// A file in the cache carrying the mark of the app's own making, past what
// the app writes (8,000 pixels square), or a genuine cover of another book
// copied under this one's name, is not the app's: the reader decodes none
// of it, counts it as no cover, and fetches the cover again.
TEST_F(StoreOutsidePicturesTest, AMarkedPicturePastTheAppsBoundsInTheCacheIsNotDecodedButFetchedAgain) {
    const auto black = gfxtest::pngOfBlack(8000, 8000);
    auto fixedMark = black;
    const std::string words = std::string("Software") + '\0' + "pagewell own 1";
    const auto text = gfxtest::pngChunk("tEXt", std::vector<uint8_t>(words.begin(), words.end()));
    fixedMark.insert(fixedMark.begin() + 33, text.begin(), text.end());
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"its digest holding",
         textOf(*gfx::detail::markedAsOwn(black, gfx::OwnFormat::Png,
                                          StoreBookCoverDownloader::cachePath(Catalogue::kSongci)))},
        {"the earlier fixed mark", textOf(fixedMark)},
        {"another book's genuine cover",
         textOf(*gfx::ownPictureBytes(gfx::Image::filled(96, 119, {200, 30, 30, 255}),
                                      StoreBookCoverDownloader::cachePath(Catalogue::kLunyu), gfx::OwnFormat::Jpeg))},
    };
    for (const auto& c : cases) {
        const int64_t id = Catalogue::kSongci;
        const auto path = StoreBookCoverDownloader::cachePath(id);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
        const auto here = gfx::decodesHere();
        EXPECT_FALSE(FileHelper::isCacheBookCoverImageExistByRZBookId(id)) << c.name;
        EXPECT_FALSE(gfx::ownPictureFromFile(path.string())) << c.name;
        EXPECT_EQ(gfx::decodesHere().own, here.own) << c.name << ": decoded in the reader";
        EXPECT_EQ(gfx::decodesHere().other, here.other) << c.name << ": decoded in the reader";
        m_site->clearRequests();
        const size_t notes = m_notes.size();
        StoreBookCoverDownloader::beginBookCoverDownloading(id, id, 1, -1, std::nullopt);
        EXPECT_EQ(waitNote(notes + 1)["success"].asBool(), true) << c.name;
        EXPECT_EQ(m_site->requests(Host::Image).size(), 1u) << c.name << ": not fetched again";
        const auto kept = gfx::ownPictureFromFile(path.string());
        ASSERT_TRUE(kept) << c.name;
        EXPECT_LE(kept->pixelWidth(), 192) << c.name;
        EXPECT_EQ(gfx::decodesHere().other, here.other) << c.name;
    }
}

} // namespace pw::test
