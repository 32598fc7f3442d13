/*
 * Builds the overlay's silver strip backgrounds in two ways. draw paints a 5 by 20 point picture
 * row by row at a given scale. The free functions and image instead pick one of four byte arrays
 * held in the program, full or shrunk, chosen by whether the main screen's scale is exactly 1.
 * image then decodes the chosen bytes at the matching scale.
 */
#include "foundation/widgets/StatusBarBackgroundImage.h"

#include "platform/device/Device.h"
#include "platform/gfx/BitmapContext.h"

#include <mutex>

namespace pw {

gfx::Image StatusBarBackgroundImage::draw(bool shrunk, int scale) {
    const int w = 5 * scale, h = 20 * scale;
    gfx::BitmapContext ctx({5, 20}, scale, true);
    // One device pixel is px points, so put fills whole device-pixel rows: at scale 2 the
    // picture's 40 rows are each half a point tall.
    const double px = 1.0 / scale;
    auto put = [&](int x, int y, int width, gfx::Color c) {
        ctx.setFillColor(c);
        ctx.fillRect({x * px, y * px, width * px, px});
    };
    // A silver gradient down to the row above the bottom line.
    for (int y = 0; y < h - scale; ++y) {
        // t runs from 0 on the top row to 1 on the last gradient row; at scale 2 the gradient
        // covers rows 0 to 37, so row 37 gets t = 37 / 37 = 1, and the guard gives 0 rather than
        // dividing when there is at most one gradient row.
        const double t = h - scale > 1 ? static_cast<double>(y) / (h - scale - 1) : 0;
        // Adding 0.5 before the cast rounds each channel to the nearest whole value instead of
        // truncating it.
        auto mix = [t](int a, int b) { return static_cast<int>(a + (b - a) * t + 0.5); };
        put(0, y, w, gfx::Color::fromRGB255(mix(239, 189), mix(246, 197), mix(249, 201)));
    }
    for (int y = h - scale; y < h; ++y)
        put(0, y, w, gfx::Color::fromRGB255(92, 99, 104));
    // Rounded-looking top corners: both ends of the full bar, the right end of the box.
    const gfx::Color first = gfx::Color::fromRGB255(106, 108, 109);
    const gfx::Color second = gfx::Color::fromRGB255(213, 217, 221);
    // Each corner mark is scale device pixels tall: the first scale rows take the first colour,
    // the next scale rows the second.
    for (int s = 0; s < scale; ++s) {
        if (!shrunk)
            put(0, s, 1, first), put(0, scale + s, 1, second);
        put(w - 1, s, 1, first);
        put(w - 1, scale + s, 1, second);
    }
    return ctx.snapshot();
}

namespace {
bool statusBarPlainScale() {
    // Only a scale of exactly 1 counts as plain; any other value takes the _2x pictures.
    return device::Device::current().screen().scale == 1;
}
} // namespace

const unsigned char* StatusBarBackgroundImageArray(bool shrunk) {
    if (statusBarPlainScale())
        return shrunk ? Silver_Base_Shrinked_png : Silver_Base_png;
    return shrunk ? Silver_Base_Shrinked_2x_png : Silver_Base_2x_png;
}

unsigned int StatusBarBackgroundImageLength(bool shrunk) {
    if (statusBarPlainScale())
        return shrunk ? Silver_Base_Shrinked_png_len : Silver_Base_png_len;
    return shrunk ? Silver_Base_Shrinked_2x_png_len : Silver_Base_2x_png_len;
}

std::span<const uint8_t> StatusBarBackgroundImageData(bool shrunk) {
    return {StatusBarBackgroundImageArray(shrunk), StatusBarBackgroundImageLength(shrunk)};
}

gfx::Image StatusBarBackgroundImage::image(bool shrunk) {
    const auto bytes = StatusBarBackgroundImageData(shrunk);
    // The scale passed to the decoder matches the picture chosen, 1 or 2; bytes that fail to
    // decode give an empty image rather than an error.
    return gfx::Image::fromBytes({bytes.data(), bytes.size()}, statusBarPlainScale() ? 1 : 2).value_or(gfx::Image{});
}

} // namespace pw
