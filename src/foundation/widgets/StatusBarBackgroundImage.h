#pragma once
// The overlay's built-in silver background pictures, full and shrunk, made in
// the program (no bundle file): PNG bytes of 5 by 20 pixels, or 10 by 40 for a
// screen whose scale is not exactly 1.
#include "platform/gfx/Image.h"

#include <cstdint>
#include <span>
#include <vector>

namespace pw {

// The pictures held in the program, with their lengths in bytes.
extern const unsigned char Silver_Base_png[];
extern const unsigned int Silver_Base_png_len;
extern const unsigned char Silver_Base_Shrinked_png[];
extern const unsigned int Silver_Base_Shrinked_png_len;
extern const unsigned char Silver_Base_2x_png[];
extern const unsigned int Silver_Base_2x_png_len;
extern const unsigned char Silver_Base_Shrinked_2x_png[];
extern const unsigned int Silver_Base_Shrinked_2x_png_len;

// The bytes for the main screen, full or shrunk: the plain pictures when its
// scale is exactly 1, the _2x ones otherwise. The data wraps the bytes
// without copying them.
std::span<const uint8_t> StatusBarBackgroundImageData(bool shrunk);
const unsigned char* StatusBarBackgroundImageArray(bool shrunk);
unsigned int StatusBarBackgroundImageLength(bool shrunk);

class StatusBarBackgroundImage {
public:
    // The picture for the main screen, at its scale.
    static gfx::Image image(bool shrunk);
    // The picture at a given scale factor (1 or 2).
    static gfx::Image draw(bool shrunk, int scale);
};

} // namespace pw
