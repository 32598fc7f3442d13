#pragma once

// An immutable bitmap with a scale: its size in points is its pixel size divided
// by the scale. Copies share the pixels (a reference-counted Cairo image surface).
// A default-constructed Image is null; decoding reports failure as std::nullopt,
// which is also how callers ask "is this an image at all".

#include "platform/gfx/Geometry.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace pw::gfx {

struct Pixel {
    uint8_t r = 0, g = 0, b = 0, a = 0; // straight alpha
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

class Image {
public:
    Image() = default;
    // Takes a new reference on an ARGB32 or RGB24 image surface.
    Image(cairo_surface_t* surface, double scale);
    Image(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(const Image& other);
    Image& operator=(Image&& other) noexcept;
    ~Image();

    // PNG, JPEG, GIF (its first frame) or SVG, recognised by the bytes
    // themselves, never by a name, decoded within the platform's own bounds
    // (decodePicture with a default DecodeLimits; an SVG drawn in the
    // drawing process). An SVG is drawn at its intrinsic size (its width and
    // height in pixels, else its view box). A file named "x@2x.png" gets
    // scale 2 unless a scale is given; a file is read only as far as its
    // picture needs.
    static std::optional<Image> fromFile(const std::string& path, std::optional<double> scale = std::nullopt);
    static std::optional<Image> fromBytes(std::span<const uint8_t> bytes, double scale = 1);
    // As fromBytes, but an SVG is drawn whole: the picture also holds what
    // the drawing puts past its width and height, as a document shown alone
    // in a larger window shows it, where fromBytes cuts the drawing at its
    // edges (text set in another font than its author's runs past them).
    static std::optional<Image> wholeDrawingFromBytes(std::span<const uint8_t> bytes, double scale = 1);
    // The picture at a size in pixels: an SVG drawn afresh at that size (sharp,
    // its aspect kept inside it), a bitmap decoded and resampled to it.
    static std::optional<Image> fromBytes(std::span<const uint8_t> bytes, int pixelWidth, int pixelHeight,
                                          double scale = 1);
    // A bitmap of one colour, for placeholders and tests.
    static Image filled(int pixelWidth, int pixelHeight, Pixel colour, double scale = 1);

    bool isNull() const { return m_surface == nullptr; }
    explicit operator bool() const { return !isNull(); }

    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return m_scale; }
    Size size() const;
    bool hasAlpha() const;

    // The same pixels at another scale (a tablet draws phone pictures bigger this way).
    Image withScale(double scale) const;
    // Resampled (bilinear) to the given size in points, keeping the scale.
    Image scaledTo(Size points) const;
    // The part (in points, within `whole`) of the image resampled to `whole`,
    // keeping the scale: only the part's pixels are made, the same pixels the
    // whole would have there.
    Image scaledPart(Size whole, Rect part) const;
    // Caps in points that stay unstretched when the image is drawn larger than itself;
    // a cap of 0 on an axis leaves that axis stretched whole. A cap of w stretches the
    // one-point column after it (classic stretchable-image behaviour).
    Image stretchable(double leftCapWidth, double topCapHeight) const;
    double leftCapWidth() const { return m_leftCap; }
    double topCapHeight() const { return m_topCap; }

    // Small: as compact as the usual encoder makes it (pictures kept on
    // disk); Fast: in about half the time, a few percent larger (pictures of
    // the screen taken while it runs).
    enum class PngPacking { Small, Fast };
    std::optional<std::vector<uint8_t>> encodePNG(PngPacking packing = PngPacking::Small) const;
    // Quality 0..1, as the platform asks for it.
    std::optional<std::vector<uint8_t>> encodeJPEG(double quality) const;
    bool writePNG(const std::string& path, PngPacking packing = PngPacking::Small) const;
    bool writeJPEG(const std::string& path, double quality) const;

    // Pixel at pixel coordinates (0,0 top left); transparent outside the bitmap.
    Pixel pixelAt(int x, int y) const;

    cairo_surface_t* surface() const { return m_surface; }

private:
    cairo_surface_t* m_surface = nullptr;
    double m_scale = 1;
    double m_leftCap = 0;
    double m_topCap = 0;
};

} // namespace pw::gfx
