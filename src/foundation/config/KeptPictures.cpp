#include "foundation/config/KeptPictures.h"

#include "foundation/config/DeviceKind.h"
#include "platform/device/Device.h"
#include "platform/gfx/BitmapContext.h"

#include <algorithm>
#include <cmath>

namespace pw {

gfx::KeptBox keptBoxFor(gfx::Size points) {
    const double scale = std::max(device::Device::current().screen().scale, 1.0);
    auto side = [&](double p) {
        return static_cast<int>(std::clamp(std::ceil(p * scale - 1e-9), 1.0, double(gfx::kOutsidePictureSide)));
    };
    return {side(points.width), side(points.height)};
}

gfx::Size phoneCoverTile() {
    const auto screen = device::Device::current().screen();
    const bool retina = screen.width * screen.scale == 640 && screen.height * screen.scale == 960;
    return retina ? gfx::Size{148, 184} : gfx::Size{74, 92};
}

gfx::Size phoneKeptCoverSize(int width, int height) {
    const gfx::Size tile = phoneCoverTile();
    const double w = width, h = height;
    if (w == tile.width || h == tile.height)
        return {w, h};
    return {std::min(w, tile.width), std::min(h, tile.height)};
}

KeptCover keptCover(const gfx::OutsideDecoded& picture) {
    KeptCover kept{picture.image, 0.9};
    if (currentDeviceKind() != DeviceKind::Phone)
        return kept;
    const int w = picture.image.pixelWidth(), h = picture.image.pixelHeight();
    const gfx::Size tile = phoneKeptCoverSize(w, h);
    if (tile != gfx::Size{double(w), double(h)}) {
        gfx::BitmapContext ctx(tile, 1, true);
        ctx.drawImage(picture.image, gfx::Rect(0, 0, tile.width, tile.height));
        kept.image = ctx.snapshot();
    }
    if (kept.image.pixelWidth() < picture.naturalWidth || kept.image.pixelHeight() < picture.naturalHeight)
        kept.jpegQuality = 0.5;
    return kept;
}

} // namespace pw
