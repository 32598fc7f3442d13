/*
 * Works out how many pixels a kept picture of each kind may have, and at what JPEG quality a
 * decoded cover is kept. largestPlace takes the largest of the point sizes of the views that show
 * the kind, one side at a time. keptBoxFor turns those points into pixels at the screen scale, and
 * keptBoxOf chains the two for the current device. keptCover picks the quality from the device
 * kind and from whether decoding shrank the picture.
 */
#include "foundation/config/KeptPictures.h"

#include "platform/device/Device.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace pw {

namespace {

// Each side is maximised on its own, so the result can be larger than any single place: {120,150}
// with {74,92} gives {120,150}, and an empty list would give {0,0}.
gfx::Size largestOf(std::initializer_list<gfx::Size> places) {
    gfx::Size most{0, 0};
    for (const gfx::Size& p : places) {
        most.width = std::max(most.width, p.width);
        most.height = std::max(most.height, p.height);
    }
    return most;
}

} // namespace

gfx::Size largestPlace(KeptKind kind, DeviceKind device) {
    using namespace kept_places;
    const bool tablet = device == DeviceKind::Tablet;
    switch (kind) {
    case KeptKind::StoreCover:
        return largestOf({kStoreRowCover, kStoreCarouselCover, kStoreDetailsCover});
    case KeptKind::StorePicture:
        return largestOf({kStoreIcon, kStoreProfileHead});
    case KeptKind::ShelfCover:
        return largestOf(
            {tablet ? kTabletShelfTile : kPhoneShelfTile, kShelfListCover, kRemindersCover, kPurchaseCover});
    case KeptKind::HeadPicture:
        return largestOf({kSettingsHead, kStoreProfileHead});
    }
    return {double(gfx::kOutsidePictureSide), double(gfx::kOutsidePictureSide)};
}

gfx::KeptBox keptBoxFor(gfx::Size points) {
    const double scale = std::max(device::Device::current().screen().scale, 1.0);
    // A scale below 1 counts as 1. The tiny subtraction stops a product that floating point leaves
    // just above a whole number from rounding up, so 74 points at scale 3 give 222 pixels. A zero
    // side still gives 1.
    auto side = [&](double p) {
        return static_cast<int>(std::clamp(std::ceil(p * scale - 1e-9), 1.0, double(gfx::kOutsidePictureSide)));
    };
    return {side(points.width), side(points.height)};
}

gfx::KeptBox keptBoxOf(KeptKind kind) {
    return keptBoxFor(largestPlace(kind, currentDeviceKind()));
}

KeptCover keptCover(const gfx::OutsideDecoded& picture) {
    // On a phone, a cover 600×800 by nature that was decoded to 300×400 is smaller on a side, so
    // it gets 0.5; a tablet always keeps 0.9.
    KeptCover kept{picture.image, 0.9};
    if (currentDeviceKind() == DeviceKind::Phone &&
        (kept.image.pixelWidth() < picture.naturalWidth || kept.image.pixelHeight() < picture.naturalHeight))
        kept.jpegQuality = 0.5;
    return kept;
}

} // namespace pw
