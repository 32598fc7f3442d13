// GIF through giflib: the first frame alone, clipped to the picture's
// logical screen, row by row into the band asked for. Nothing past the rows the
// band needs is read, least of all another frame; the sizes the screen and
// the frame state are checked before anything is taken for them, and the
// extensions before the frame are passed over within the limit of metadata.

#include "platform/gfx/ImageDecode.h"
#include "platform/gfx/PictureRows.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace pw::gfx::detail {

namespace {

int gifPull(GifFileType* gif, GifByteType* out, int length) {
    auto* in = static_cast<PictureReader*>(gif->UserData);
    size_t got = 0;
    const auto wanted = static_cast<size_t>(std::max(length, 0));
    while (got < wanted) {
        const size_t n = in->read(out + got, wanted - got);
        if (n == 0)
            break;
        got += n;
    }
    return static_cast<int>(got);
}

struct GifFile {
    GifFileType* gif;
    ~GifFile() {
        int error = 0;
        if (gif)
            DGifCloseFile(gif, &error);
    }
};

// Passes over the sub-blocks of an extension, counting them, no further than
// `most` bytes all told; takes the transparent colour from a graphics
// control block.
bool gifPassExtension(GifFileType* gif, int& transparent, uint64_t& passed, uint64_t most) {
    int code = 0;
    GifByteType* block = nullptr;
    if (DGifGetExtension(gif, &code, &block) != GIF_OK)
        return false;
    passed += 2;
    if (code == GRAPHICS_EXT_FUNC_CODE && block && block[0] >= 4)
        transparent = (block[1] & 1) ? block[4] : -1;
    while (block) {
        passed += block[0] + 1u;
        if (passed > most)
            return true; // the caller refuses it
        if (DGifGetExtensionNext(gif, &block) != GIF_OK)
            return false;
    }
    return true;
}

} // namespace

void decodeGIF(DecodeJob& job) {
    int error = 0;
    GifFile file{DGifOpen(&job.in, gifPull, &error)};
    GifFileType* gif = file.gif;
    if (!gif)
        return refuse(job.out, Refusal::Damaged, "GIF: no screen");
    int transparent = -1;
    uint64_t passed = 0;
    for (;;) {
        GifRecordType type = UNDEFINED_RECORD_TYPE;
        if (DGifGetRecordType(gif, &type) != GIF_OK)
            return refuse(job.out, Refusal::Damaged, "GIF: no frame");
        if (type != EXTENSION_RECORD_TYPE) {
            if (type != IMAGE_DESC_RECORD_TYPE)
                return refuse(job.out, Refusal::Damaged, "GIF: no frame"); // the end, or garbage, before any frame
            break;
        }
        if (!gifPassExtension(gif, transparent, passed, job.limits.maxMetadataBytes))
            return refuse(job.out, Refusal::Damaged, "GIF: broken extension");
        if (passed > job.limits.maxMetadataBytes)
            return refuse(job.out, Refusal::TooMuchWork, "GIF: too much metadata before the frame");
    }
    if (DGifGetImageDesc(gif) != GIF_OK)
        return refuse(job.out, Refusal::Damaged, "GIF: broken frame");
    const GifImageDesc& frame = gif->Image;
    const ColorMapObject* colours = frame.ColorMap ? frame.ColorMap : gif->SColorMap;
    if (!colours || colours->ColorCount <= 0)
        return refuse(job.out, Refusal::Damaged, "GIF: no colours");
    if (frame.Width <= 0 || frame.Height <= 0 ||
        !statedSizeAllowed(static_cast<uint64_t>(frame.Width), static_cast<uint64_t>(frame.Height), job.limits))
        return refuse(job.out, Refusal::TooLarge,
                      "GIF: a frame of " + std::to_string(frame.Width) + " x " + std::to_string(frame.Height));
    // The picture is what the first frame fills: the frame, clipped to the
    // logical screen when the screen is one that can be. Never the rest of a
    // screen larger than the frame, which no pixel of the file fills: a GIF
    // stating 65,535 pixels square around a frame of one is that one pixel,
    // not a screen's worth of nothing made at whatever size is asked.
    int x0 = frame.Left, y0 = frame.Top, x1 = frame.Left + frame.Width, y1 = frame.Top + frame.Height;
    if (gif->SWidth > 0 && gif->SHeight > 0 &&
        statedSizeAllowed(static_cast<uint64_t>(gif->SWidth), static_cast<uint64_t>(gif->SHeight), job.limits)) {
        x0 = std::max(x0, 0);
        y0 = std::max(y0, 0);
        x1 = std::min(x1, gif->SWidth);
        y1 = std::min(y1, gif->SHeight);
    }
    if (x1 <= x0 || y1 <= y0)
        return refuse(job.out, Refusal::Damaged, "GIF: its first frame lies off its screen");
    const int width = x1 - x0, height = y1 - y0;
    Band band;
    if (!bandOf(job.shown, width, height, job.limits, band, job.out))
        return;
    if (frame.Interlace && !RowScaler::passesFit(width, height, band, job.limits.maxWorkBytes))
        return refuse(job.out, Refusal::TooMuchWork, "GIF: the band of an interlaced frame takes too much memory");
    RowScaler scaler(width, height, band, true, frame.Interlace);
    if (!scaler.ready())
        return refuse(job.out, Refusal::Damaged, "GIF: no memory for the band");

    // The part of each frame row in the picture, in the frame's columns.
    const int left = x0 - frame.Left, right = x1 - frame.Left;
    std::vector<GifPixelType> indices(static_cast<size_t>(frame.Width));
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * 4);
    auto takeRow = [&](int frameRow) {
        const int y = frame.Top + frameRow - y0;
        if (y < 0 || y >= height || !scaler.wants(y))
            return;
        for (int x = left; x < right; ++x) {
            const int index = indices[static_cast<size_t>(x)];
            uint8_t* p = &rgba[static_cast<size_t>(x - left) * 4];
            // An index past the colour table stays transparent.
            if (index == transparent || index >= colours->ColorCount) {
                p[0] = p[1] = p[2] = p[3] = 0;
                continue;
            }
            const GifColorType& c = colours->Colors[index];
            p[0] = c.Red;
            p[1] = c.Green;
            p[2] = c.Blue;
            p[3] = 255;
        }
        scaler.addRow(y, rgba.data(), 0, 1, width);
    };
    if (frame.Interlace) {
        static const int offsets[] = {0, 4, 2, 1}, steps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
            for (int row = offsets[pass]; row < frame.Height; row += steps[pass]) {
                // The last pass brings its rows in order: stop once past the band.
                if (pass == 3 && frame.Top + row - y0 >= scaler.endSourceRow())
                    break;
                if (DGifGetLine(gif, indices.data(), frame.Width) != GIF_OK)
                    return refuse(job.out, Refusal::Damaged, "GIF: the frame is cut short");
                job.out.pixelsDecoded += static_cast<uint64_t>(frame.Width);
                takeRow(row);
            }
    } else {
        for (int row = 0; row < frame.Height && frame.Top + row - y0 < scaler.endSourceRow(); ++row) {
            if (DGifGetLine(gif, indices.data(), frame.Width) != GIF_OK)
                return refuse(job.out, Refusal::Damaged, "GIF: the frame is cut short");
            job.out.pixelsDecoded += static_cast<uint64_t>(frame.Width);
            takeRow(row);
        }
    }
    job.out.image = scaler.finish();
}

} // namespace pw::gfx::detail
