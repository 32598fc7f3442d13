/*
 * Makes a band of a picture at its shown size from source rows as a decoder hands them over. The
 * constructor makes the band's Cairo surface and, when the sizes differ, weight tables for columns
 * and rows, each indexed by source position. addRow spreads a row across the band's columns in
 * premultiplied floats, then adds it with weights into per-band-row sums. Each band row is turned
 * into pixels once its last source row is in, or, for rows given in passes, only at finish. At its
 * own size a row is written straight into the surface, and finish hands over the surface once.
 */
#include "platform/gfx/PictureRows.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pw::gfx::detail {

namespace {

// Premultiplies with rounding: r 200 at a 128 gives (25600 + 127) / 255, so 100.
inline uint32_t packedPixel(unsigned r, unsigned g, unsigned b, unsigned a, bool alpha) {
    if (!alpha)
        return 0xFF000000u | r << 16 | g << 8 | b;
    // Cairo keeps colour premultiplied by alpha.
    const unsigned pr = (r * a + 127) / 255, pg = (g * a + 127) / 255, pb = (b * a + 127) / 255;
    return a << 24 | pr << 16 | pg << 8 | pb;
}

// The cap keeps the result in 0 to atMost; given alpha as atMost, a colour channel never exceeds
// its alpha, as premultiplied pixels require.
inline unsigned roundedChannel(float v, unsigned atMost) {
    const int i = static_cast<int>(v + 0.5f);
    return static_cast<unsigned>(std::clamp(i, 0, static_cast<int>(atMost)));
}

} // namespace

RowScaler::RowScaler(int sourceWidth, int sourceHeight, const Band& band, bool alpha, bool passes)
    : m_sourceWidth(sourceWidth), m_band(band), m_alpha(alpha),
      m_identity(sourceWidth == band.width && sourceHeight == band.height), m_passes(passes) {
    // Any empty size leaves m_surface null: ready() is false and every other call returns early.
    if (sourceWidth <= 0 || sourceHeight <= 0 || band.width <= 0 || band.rows() <= 0)
        return;
    m_surface = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, band.width, band.rows());
    if (cairo_surface_status(m_surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(m_surface);
        m_surface = nullptr;
        return;
    }
    // Flushed before its data is written directly; finish marks it dirty afterwards.
    cairo_surface_flush(m_surface);
    if (m_identity) {
        m_firstSource = band.fromRow;
        m_endSource = band.toRow;
        return;
    }
    buildTaps(m_across, sourceWidth, band.width, 0, band.width, nullptr);
    buildTaps(m_down, sourceHeight, band.height, band.fromRow, band.toRow, &m_lastSourceOfRow);
    // Starts as an empty range; the loop narrows it to the source rows that have at least one tap
    // down.
    m_firstSource = sourceHeight;
    m_endSource = 0;
    for (int y = 0; y < sourceHeight; ++y)
        if (m_down.offsets[y + 1] > m_down.offsets[y]) {
            m_firstSource = std::min(m_firstSource, y);
            m_endSource = y + 1;
        }
    m_line.assign(static_cast<size_t>(band.width) * 4, 0.f);
    m_sums.resize(static_cast<size_t>(band.rows()));
}

RowScaler::~RowScaler() {
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

// Collects taps per output index in [from, to), stored relative to from, then sorts them by source
// index into offsets, out and weight. Shrinking 4 to 2 gives step 2: output 0 takes sources 0 and
// 1 at 0.5 each. Enlarging 2 to 4 gives step 0.5: output 0 has c -0.25, both neighbours clamp to
// 0, weight 1; output 1 has c 0.25, source 0 at 0.75 and 1 at 0.25.
void RowScaler::buildTaps(Taps& taps, int sourceLength, int shownLength, int from, int to,
                          std::vector<int>* lastSourceOfOut) {
    struct Tap {
        int source, out;
        float weight;
    };
    std::vector<Tap> all;
    const double step = static_cast<double>(sourceLength) / shownLength;
    // Each output's largest contributing source index, or -1 where none contributes.
    if (lastSourceOfOut)
        lastSourceOfOut->assign(static_cast<size_t>(to - from), -1);
    for (int o = from; o < to; ++o) {
        const size_t first = all.size();
        if (shownLength < sourceLength) {
            // The area of the source this pixel covers, each source pixel by
            // the share of it inside.
            const double a = o * step, b = (o + 1) * step;
            const int x0 = static_cast<int>(std::floor(a));
            const int x1 = std::min(sourceLength, static_cast<int>(std::ceil(b)));
            for (int x = x0; x < x1; ++x) {
                const double overlap = std::min<double>(x + 1, b) - std::max<double>(x, a);
                if (overlap > 0)
                    all.push_back({x, o - from, static_cast<float>(overlap / step)});
            }
        } else {
            // Between the two nearest source pixels, the edges padded.
            const double c = (o + 0.5) * step - 0.5;
            const int x0 = static_cast<int>(std::floor(c));
            const float f = static_cast<float>(c - x0);
            const int left = std::clamp(x0, 0, sourceLength - 1), right = std::clamp(x0 + 1, 0, sourceLength - 1);
            if (left == right || f == 0.f) {
                all.push_back({f == 0.f ? left : right, o - from, 1.f});
            } else {
                all.push_back({left, o - from, 1.f - f});
                all.push_back({right, o - from, f});
            }
        }
        if (lastSourceOfOut)
            for (size_t i = first; i < all.size(); ++i)
                (*lastSourceOfOut)[o - from] = std::max((*lastSourceOfOut)[o - from], all[i].source);
    }
    // Counts per source shifted by one, then prefix sums, so source i's taps lie in [offsets[i],
    // offsets[i + 1]).
    taps.offsets.assign(static_cast<size_t>(sourceLength) + 1, 0);
    for (const Tap& t : all)
        ++taps.offsets[static_cast<size_t>(t.source) + 1];
    for (size_t i = 1; i < taps.offsets.size(); ++i)
        taps.offsets[i] += taps.offsets[i - 1];
    taps.out.resize(all.size());
    taps.weight.resize(all.size());
    // One write cursor per source, starting at its first slot.
    std::vector<uint32_t> next(taps.offsets.begin(), taps.offsets.end() - 1);
    for (const Tap& t : all) {
        const uint32_t at = next[static_cast<size_t>(t.source)]++;
        taps.out[at] = t.out;
        taps.weight[at] = t.weight;
    }
}

// The kept sums are width x rows x 4 floats: a 1000 x 500 band needs 8,000,000 bytes.
bool RowScaler::passesFit(int sourceWidth, int sourceHeight, const Band& band, uint64_t maxWorkBytes) {
    if (sourceWidth == band.width && sourceHeight == band.height)
        return true; // written in place
    const uint64_t sums = static_cast<uint64_t>(band.width) * static_cast<uint64_t>(band.rows()) * 4 * sizeof(float);
    return sums <= maxWorkBytes;
}

// A band row's sums are made on first use, from a spare buffer cleared to zero when one is kept.
float* RowScaler::sumsOf(int bandRow) {
    auto& sums = m_sums[static_cast<size_t>(bandRow)];
    if (sums.empty()) {
        if (!m_spare.empty()) {
            sums.swap(m_spare.back());
            m_spare.pop_back();
            std::fill(sums.begin(), sums.end(), 0.f);
        } else {
            sums.assign(static_cast<size_t>(m_band.width) * 4, 0.f);
        }
    }
    return sums.data();
}

// Sums are already premultiplied: alpha is rounded first and each colour capped to it.
void RowScaler::flushRow(int bandRow) {
    auto& sums = m_sums[static_cast<size_t>(bandRow)];
    if (sums.empty())
        return; // nothing reached it: it stays clear
    unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    auto* px = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(bandRow) * stride);
    for (int x = 0; x < m_band.width; ++x) {
        const float* s = &sums[static_cast<size_t>(x) * 4];
        if (m_alpha) {
            const unsigned a = roundedChannel(s[3], 255);
            px[x] = a << 24 | roundedChannel(s[0], a) << 16 | roundedChannel(s[1], a) << 8 | roundedChannel(s[2], a);
        } else {
            px[x] = 0xFF000000u | roundedChannel(s[0], 255) << 16 | roundedChannel(s[1], 255) << 8 |
                    roundedChannel(s[2], 255);
        }
    }
    m_spare.emplace_back();
    m_spare.back().swap(sums);
    // A few kept to be used again; the rest let go.
    if (m_spare.size() > 4)
        m_spare.pop_back();
}

// Rows come top to bottom, so a band row whose last contributing source row is sourceRow or
// earlier gets nothing more; rows flush in order.
void RowScaler::flushThrough(int sourceRow) {
    while (m_nextFlush < m_band.rows() && m_lastSourceOfRow[static_cast<size_t>(m_nextFlush)] <= sourceRow)
        flushRow(m_nextFlush++);
}

// Only opaque pixels can be written as they stand; alpha has to be premultiplied through addRow.
uint8_t* RowScaler::directRow(int sourceRow) {
    if (!m_surface || !m_identity || m_alpha || !wants(sourceRow))
        return nullptr;
    return cairo_image_surface_get_data(m_surface) +
           static_cast<size_t>(sourceRow - m_band.fromRow) * static_cast<size_t>(cairo_image_surface_get_stride(m_surface));
}

// Columns below 0 are skipped and the loop stops at the source width, so x0 and count may run past
// the picture's edges.
void RowScaler::addRow(int y, const uint8_t* rgba, int x0, int step, int count) {
    if (!m_surface || !wants(y) || step <= 0)
        return;
    unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    if (m_identity) {
        auto* px = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y - m_band.fromRow) * stride);
        for (int k = 0, x = x0; k < count && x < m_sourceWidth; ++k, x += step) {
            const uint8_t* p = rgba + static_cast<size_t>(k) * 4;
            if (x >= 0)
                px[x] = packedPixel(p[0], p[1], p[2], m_alpha ? p[3] : 255, m_alpha);
        }
        return;
    }
    // The row is made across first, then added to each band row it feeds with that row's weight
    // down.
    std::fill(m_line.begin(), m_line.end(), 0.f);
    for (int k = 0, x = x0; k < count && x < m_sourceWidth; ++k, x += step) {
        if (x < 0)
            continue;
        const uint8_t* p = rgba + static_cast<size_t>(k) * 4;
        const float a = m_alpha ? p[3] : 255.f;
        const float scale = a / 255.f;
        const float r = p[0] * scale, g = p[1] * scale, b = p[2] * scale;
        for (uint32_t t = m_across.offsets[x]; t < m_across.offsets[x + 1]; ++t) {
            float* out = &m_line[static_cast<size_t>(m_across.out[t]) * 4];
            const float w = m_across.weight[t];
            out[0] += w * r;
            out[1] += w * g;
            out[2] += w * b;
            out[3] += w * a;
        }
    }
    const size_t n = m_line.size();
    for (uint32_t t = m_down.offsets[y]; t < m_down.offsets[y + 1]; ++t) {
        float* sums = sumsOf(m_down.out[t]);
        const float w = m_down.weight[t];
        for (size_t i = 0; i < n; ++i)
            sums[i] += w * m_line[i];
    }
    // In passes a band row may still get later rows, so its sums are kept until finish.
    if (!m_passes)
        flushThrough(y);
}

// After finish the surface is null: further calls do nothing and a second finish returns nullopt.
std::optional<Image> RowScaler::finish() {
    if (!m_surface)
        return std::nullopt;
    if (!m_identity)
        while (m_nextFlush < m_band.rows())
            flushRow(m_nextFlush++);
    cairo_surface_mark_dirty(m_surface);
    Image image(m_surface, 1);
    cairo_surface_destroy(m_surface);
    m_surface = nullptr;
    return image;
}

} // namespace pw::gfx::detail
