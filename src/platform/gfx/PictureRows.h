#pragma once

// Internal to pw_gfx: a picture's rows made into a band of it at the size it
// is shown, as the decoder hands them over, so what a decoder holds is about
// the band it makes, never the whole picture at its own size. Smaller, each
// pixel shown is the average of the area of the picture it covers; larger,
// it is blended from its four nearest (bilinear), the edges padded.

#include "platform/gfx/ImageDecode.h"

#include <cstdint>
#include <optional>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace pw::gfx::detail {

class RowScaler {
public:
    // A picture of sourceWidth x sourceHeight pixels made into `band` of it
    // shown at band.width x band.height; with an alpha channel or opaque.
    // Its rows come top to bottom, or in passes, out of order (an interlaced
    // picture): then the sums of the whole band are kept until the end.
    RowScaler(int sourceWidth, int sourceHeight, const Band& band, bool alpha, bool passes = false);
    // Whether the sums of a band made from rows in passes fit in maxWorkBytes
    // (asked before one is made).
    static bool passesFit(int sourceWidth, int sourceHeight, const Band& band, uint64_t maxWorkBytes);
    ~RowScaler();
    RowScaler(const RowScaler&) = delete;
    RowScaler& operator=(const RowScaler&) = delete;

    // Whether the band's surface could be made.
    bool ready() const { return m_surface != nullptr; }
    // The source rows the band is made of: [firstSourceRow, endSourceRow).
    int firstSourceRow() const { return m_firstSource; }
    int endSourceRow() const { return m_endSource; }
    bool wants(int sourceRow) const { return sourceRow >= m_firstSource && sourceRow < m_endSource; }

    // Straight-alpha RGBA pixels of source row y, at columns x0, x0 + step,
    // ... (count of them). A row left out is transparent (black when opaque).
    void addRow(int y, const uint8_t* rgba, int x0, int step, int count);

    // Where an opaque picture shown at its own size takes source row y as it
    // stands, for a decoder to write it straight there rather than hand it
    // to addRow: a native 32-bit word a pixel, 0xFFRRGGBB (bytes B, G, R,
    // 255 on a little-endian machine). nullptr when the band is scaled, has
    // alpha, or does not hold the row.
    uint8_t* directRow(int sourceRow);

    // The band; rows not yet finished are finished as they stand.
    std::optional<Image> finish();

private:
    struct Taps {
        // For each source index, its (out index, weight) pairs in
        // [offsets[i], offsets[i + 1]).
        std::vector<uint32_t> offsets;
        std::vector<int> out;
        std::vector<float> weight;
    };
    static void buildTaps(Taps& taps, int sourceLength, int shownLength, int from, int to,
                          std::vector<int>* lastSourceOfOut);
    float* sumsOf(int bandRow);
    void flushRow(int bandRow);
    void flushThrough(int sourceRow);

    cairo_surface_t* m_surface = nullptr;
    int m_sourceWidth;
    Band m_band;
    bool m_alpha;
    bool m_identity;
    bool m_passes;
    int m_firstSource = 0, m_endSource = 0;
    Taps m_across, m_down;
    std::vector<int> m_lastSourceOfRow; // per band row
    std::vector<float> m_line;          // one source row made across, premultiplied
    std::vector<std::vector<float>> m_sums; // per band row, while open
    std::vector<std::vector<float>> m_spare;
    int m_nextFlush = 0;
};

} // namespace pw::gfx::detail
