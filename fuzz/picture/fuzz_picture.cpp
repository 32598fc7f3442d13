// Feeds arbitrary bytes to the picture decoders as a book's picture: every
// decode must end in a picture or none, never a crash, a hang or a bad memory
// access, and never take memory past the size every decoder refuses.

#include "platform/gfx/Image.h"

#include <gif_lib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

int appendBytes(GifFileType* gif, const GifByteType* data, int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + length);
    return length;
}

// A small interlaced GIF with a transparent colour and two frames.
std::vector<uint8_t> wellFormedGif() {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, appendBytes, &error);
    EGifSetGifVersion(gif, true);
    const GifColorType colours[4] = {{255, 0, 0}, {0, 0, 255}, {0, 255, 0}, {255, 255, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutScreenDesc(gif, 16, 12, 8, 0, map);
    for (int frame = 0; frame < 2; ++frame) {
        const uint8_t control[4] = {1, 0, 0, 3};
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
        EGifPutImageDesc(gif, frame, frame, 12, 10, frame == 0, nullptr);
        for (int y = 0; y < 10; ++y) {
            GifPixelType row[12];
            for (int x = 0; x < 12; ++x)
                row[x] = static_cast<GifPixelType>((x + y + frame) % 4);
            EGifPutLine(gif, row, 12);
        }
    }
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

const std::string kSvg = R"(<?xml version="1.0"?><svg xmlns="http://www.w3.org/2000/svg" width="24" height="16" )"
                         R"(viewBox="0 0 24 16"><rect width="12" height="16" fill="#f00"/><circle cx="18" cy="8" )"
                         R"(r="5" fill="#00f" stroke="#0f0"/><text x="1" y="10">字</text></svg>)";

// Each 3 input bytes after the first: a 16-bit position and a byte that
// replaces the one there; a position past the end cuts the picture there.
std::vector<uint8_t> damaged(std::vector<uint8_t> picture, const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const size_t at = static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8;
        if (at < picture.size())
            picture[at] = data[i + 2];
        else
            picture.resize(at % (picture.size() + 1));
    }
    return picture;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> gif = wellFormedGif();
    static const std::vector<uint8_t> svg(kSvg.begin(), kSvg.end());
    if (size == 0)
        return 0;
    std::vector<uint8_t> picture;
    switch (data[0] % 3) {
    case 0:
        picture.assign(data + 1, data + size);
        break;
    case 1:
        picture = damaged(gif, data + 1, size - 1);
        break;
    default:
        picture = damaged(svg, data + 1, size - 1);
        break;
    }
    if (auto img = pw::gfx::Image::fromBytes(picture)) {
        // Touch the pixels the decoder claims to have made.
        volatile uint8_t sink = img->pixelAt(img->pixelWidth() - 1, img->pixelHeight() - 1).a;
        (void)sink;
    }
    // The size a page asks for: small, so a fuzz run stays quick.
    (void)pw::gfx::Image::fromBytes(picture, 1 + data[0] % 40, 1 + data[size - 1] % 40);
    return 0;
}
