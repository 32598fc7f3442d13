// A picture from outside is kept at the largest place any screen of the
// device shows it at, at the screen's scale: never smaller, so no screen
// draws a kept picture larger than it was kept, whatever the phone.

#include "foundation/config/DeviceKind.h"
#include "foundation/config/KeptPictures.h"
#include "platform/device/Device.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using namespace pw;

namespace {

class KeptPicturesTest : public ::testing::Test {
protected:
    void SetUp() override { m_saved = device::Device::current().screen(); }
    void TearDown() override {
        device::Device::current().setScreen(m_saved);
        setDeviceKindProvider(nullptr);
    }
    device::ScreenMetrics m_saved;
};

} // namespace

TEST_F(KeptPicturesTest, EachKindIsKeptAtTheLargestPlaceItsDeviceShowsItAtTheScreensScale) {
    const struct {
        const char* device;
        device::ScreenMetrics screen;
        // Pixels: a store cover (the details' 96 x 119 points), a store
        // picture (50 x 50), a shelf's cover (a tablet's tile, 120 x 150; a
        // phone's places, 74 x 92), the head picture (50 x 50).
        std::pair<int, int> storeCover, storePicture, shelfCover, headPicture;
    } cases[] = {
        {"a tablet", {768, 1024, 1}, {96, 119}, {50, 50}, {120, 150}, {50, 50}},
        {"a tablet at twice", {768, 1024, 2}, {192, 238}, {100, 100}, {240, 300}, {100, 100}},
        {"a phone", {320, 480, 1}, {96, 119}, {50, 50}, {74, 92}, {50, 50}},
        {"a phone of 640 x 960 pixels", {320, 480, 2}, {192, 238}, {100, 100}, {148, 184}, {100, 100}},
        {"a phone of 750 x 1334 pixels", {375, 667, 2}, {192, 238}, {100, 100}, {148, 184}, {100, 100}},
        {"a phone at three times", {414, 736, 3}, {288, 357}, {150, 150}, {222, 276}, {150, 150}},
    };
    for (const auto& c : cases) {
        device::Device::current().setScreen(c.screen);
        auto box = [](KeptKind kind) {
            const gfx::KeptBox b = keptBoxOf(kind);
            return std::make_pair(b.width, b.height);
        };
        EXPECT_EQ(box(KeptKind::StoreCover), c.storeCover) << c.device << ": a store cover";
        EXPECT_EQ(box(KeptKind::StorePicture), c.storePicture) << c.device << ": a store picture";
        EXPECT_EQ(box(KeptKind::ShelfCover), c.shelfCover) << c.device << ": a shelf's cover";
        EXPECT_EQ(box(KeptKind::HeadPicture), c.headPicture) << c.device << ": the head picture";
    }
}
