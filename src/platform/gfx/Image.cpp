/*
 * Wraps a Cairo image surface together with a scale (pixels per point) and two stretch caps in
 * points, and moves pictures in and out of it. Reading goes fromFile or fromBytes, then a
 * ByteSource (FileSource or SpanSource), then decodedWhole, which fills a ShownPicture and calls
 * decodePicture with a default DecodeLimits, then withScale. Copies take another reference on the
 * same surface and moves steal it, so pixels are shared and never changed after creation. Every
 * reader of raw surface data (the encoders and pixelAt) flushes the surface first so that Cairo's
 * pending drawing lands before the bytes are read.
 */
#include "platform/gfx/Image.h"

#include "platform/gfx/Picture.h"

#include <cairo.h>
#include <jpeglib.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <utility>

namespace pw::gfx {

namespace {

// Cairo's PNG stream callback: the closure is the output vector, and each chunk is appended to it,
// so the whole stream ends up in that vector.
cairo_status_t writeChunk(void* closure, const unsigned char* data, unsigned int length) {
    auto* out = static_cast<std::vector<uint8_t>*>(closure);
    out->insert(out->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// libjpeg reports fatal errors through a callback that must not return; we jump
// back out of the decoder. Only plain C data lives across the jump.
struct JpegError {
    // mgr must stay the first member, because jpegErrorExit casts the jpeg_error_mgr pointer that
    // libjpeg hands back into a JpegError.
    jpeg_error_mgr mgr;
    jmp_buf jump;
};

void jpegErrorExit(j_common_ptr info) {
    longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Replaces emit_message so that libjpeg's warnings and trace messages are not printed.
void jpegSilence(j_common_ptr, int) {}

// Compresses the surface into an in-memory RGB JPEG. A fatal libjpeg error longjmps to the setjmp
// branch, which destroys the compressor, frees both buffers and returns false, leaving out
// untouched.
bool encodeJPEGTo(cairo_surface_t* src, int quality, std::vector<uint8_t>& out) {
    const int w = cairo_image_surface_get_width(src), h = cairo_image_surface_get_height(src);
    const int stride = cairo_image_surface_get_stride(src);
    const unsigned char* data = cairo_image_surface_get_data(src);
    const bool alpha = cairo_image_surface_get_format(src) == CAIRO_FORMAT_ARGB32;
    jpeg_compress_struct info;
    JpegError err;
    info.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = jpegErrorExit;
    err.mgr.emit_message = jpegSilence;
    // volatile, so that after a longjmp these hold the values last stored rather than whatever was
    // in registers at setjmp.
    unsigned char* volatile buffer = nullptr;
    unsigned long size = 0;
    unsigned char* volatile row = nullptr;
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        std::free(row);
        return false;
    }
    jpeg_create_compress(&info);
    unsigned char* mem = nullptr;
    jpeg_mem_dest(&info, &mem, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    // Three components only: alpha is folded into the colours below rather than written.
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    jpeg_start_compress(&info, TRUE);
    row = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(w) * 3 + 1));
    while (info.next_scanline < info.image_height) {
        // Each scanline is read at its own stride. Pixels are native-endian 32-bit words with
        // alpha in the top byte; for RGB24 that byte is unused, so alpha is taken as 255.
        auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(info.next_scanline) * stride);
        for (int x = 0; x < w; ++x) {
            uint32_t p = px[x];
            unsigned a = alpha ? p >> 24 : 255;
            unsigned r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            // Transparent areas come out on white rather than black.
            r = r + (255 - a);
            g = g + (255 - a);
            b = b + (255 - a);
            // Cairo stores colours premultiplied, so adding 255 - a composites them over white.
            // For example a = 128 with a stored red of 64 gives 64 + 127 = 191; min keeps each sum
            // within a byte.
            row[x * 3] = static_cast<unsigned char>(std::min(r, 255u));
            row[x * 3 + 1] = static_cast<unsigned char>(std::min(g, 255u));
            row[x * 3 + 2] = static_cast<unsigned char>(std::min(b, 255u));
        }
        JSAMPROW r = row;
        jpeg_write_scanlines(&info, &r, 1);
    }
    jpeg_finish_compress(&info);
    // libjpeg's memory destination mallocs the output buffer. It is copied into out and then freed
    // together with the row buffer.
    buffer = mem;
    out.assign(buffer, buffer + size);
    jpeg_destroy_compress(&info);
    std::free(buffer);
    std::free(row);
    return true;
}

// A picture file, read only as far as its decoder needs.
class FileSource final : public ByteSource {
public:
    // Opened in binary mode. A failed open leaves m_file null, which isOpen reports and for which
    // read returns 0.
    explicit FileSource(const std::string& path) : m_file(std::fopen(path.c_str(), "rb")) {}
    ~FileSource() override {
        if (m_file)
            std::fclose(m_file);
    }
    // Not copyable, because the object owns its FILE and closes it in the destructor.
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;
    bool isOpen() const { return m_file != nullptr; }
    size_t read(uint8_t* into, size_t max) override { return m_file ? std::fread(into, 1, max, m_file) : 0; }

private:
    std::FILE* m_file;
};

// The platform's own bounds: pictures of the app's bundle, covers and the
// store's pictures. A book's pictures come with the book's bounds.
std::optional<Image> decodedWhole(ByteSource& source, bool wholeDrawing, int width, int height, double scale) {
    // Every caller passes 0 x 0 here except the sized fromBytes, which has already refused sizes
    // that are not positive.
    ShownPicture shown;
    shown.width = width;
    shown.height = height;
    shown.wholeDrawing = wholeDrawing;
    auto decoded = decodePicture(source, shown, DecodeLimits{});
    if (!decoded.image)
        return std::nullopt;
    // withScale also converts the caps, which are still 0 on a freshly decoded image.
    return decoded.image->withScale(scale);
}

double scaleFromName(const std::string& path) {
    auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    auto dot = name.find_last_of('.');
    std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    if (stem.size() > 3 && stem[stem.size() - 3] == '@' && stem.back() == 'x') {
        char d = stem[stem.size() - 2];
        if (d >= '1' && d <= '9')
            return d - '0';
    }
    return 1;
}

} // namespace

// Takes its own reference, so the caller still owns and must release its reference, as filled and
// scaledPart do. A scale of 0 or less becomes 1.
Image::Image(cairo_surface_t* surface, double scale)
    : m_surface(surface ? cairo_surface_reference(surface) : nullptr), m_scale(scale > 0 ? scale : 1) {}

Image::Image(const Image& o)
    : m_surface(o.m_surface ? cairo_surface_reference(o.m_surface) : nullptr), m_scale(o.m_scale),
      m_leftCap(o.m_leftCap), m_topCap(o.m_topCap) {}

// The source is left null, so its destructor releases nothing.
Image::Image(Image&& o) noexcept
    : m_surface(std::exchange(o.m_surface, nullptr)), m_scale(o.m_scale), m_leftCap(o.m_leftCap), m_topCap(o.m_topCap) {
}

// Builds the copy first and then moves it in, so the new surface is referenced before the old one
// is released.
Image& Image::operator=(const Image& o) {
    if (this != &o) {
        Image copy(o);
        *this = std::move(copy);
    }
    return *this;
}

Image& Image::operator=(Image&& o) noexcept {
    if (this != &o) {
        if (m_surface)
            cairo_surface_destroy(m_surface);
        m_surface = std::exchange(o.m_surface, nullptr);
        m_scale = o.m_scale;
        m_leftCap = o.m_leftCap;
        m_topCap = o.m_topCap;
    }
    return *this;
}

Image::~Image() {
    if (m_surface)
        cairo_surface_destroy(m_surface);
}

std::optional<Image> Image::fromFile(const std::string& path, std::optional<double> scale) {
    FileSource file(path);
    if (!file.isOpen())
        return std::nullopt;
    // An explicit scale wins over one read from the name.
    return decodedWhole(file, false, 0, 0, scale.value_or(scaleFromName(path)));
}

std::optional<Image> Image::fromBytes(std::span<const uint8_t> bytes, double scale) {
    SpanSource source(bytes);
    return decodedWhole(source, false, 0, 0, scale);
}

std::optional<Image> Image::wholeDrawingFromBytes(std::span<const uint8_t> bytes, double scale) {
    SpanSource source(bytes);
    return decodedWhole(source, true, 0, 0, scale);
}

std::optional<Image> Image::fromBytes(std::span<const uint8_t> bytes, int pixelWidth, int pixelHeight, double scale) {
    if (pixelWidth <= 0 || pixelHeight <= 0)
        return std::nullopt;
    SpanSource source(bytes);
    return decodedWhole(source, false, pixelWidth, pixelHeight, scale);
}

// Negative sizes are clamped to 0. The SOURCE operator writes the colour, alpha included, instead
// of blending it over the new surface's transparent pixels.
Image Image::filled(int w, int h, Pixel c, double scale) {
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 0), std::max(h, 0));
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    // The Image takes its own reference; the creation reference is dropped on the next line.
    Image img(s, scale);
    cairo_surface_destroy(s);
    return img;
}

int Image::pixelWidth() const {
    return m_surface ? cairo_image_surface_get_width(m_surface) : 0;
}

int Image::pixelHeight() const {
    return m_surface ? cairo_image_surface_get_height(m_surface) : 0;
}

// Points are pixels over scale: 200 pixels at scale 2 give 100 points.
Size Image::size() const {
    return {pixelWidth() / m_scale, pixelHeight() / m_scale};
}

bool Image::hasAlpha() const {
    return m_surface && cairo_image_surface_get_format(m_surface) == CAIRO_FORMAT_ARGB32;
}

// The caps are kept at the same pixel width: 10 points at scale 1 become 5 points at scale 2. A
// scale of 0 or less returns an unchanged copy.
Image Image::withScale(double scale) const {
    Image img(*this);
    if (scale > 0) {
        // Caps are in points, so they follow the new scale.
        img.m_leftCap = m_leftCap * m_scale / scale;
        img.m_topCap = m_topCap * m_scale / scale;
        img.m_scale = scale;
    }
    return img;
}

Image Image::scaledTo(Size points) const {
    return scaledPart(points, {0, 0, points.width, points.height});
}

Image Image::scaledPart(Size whole, Rect part) const {
    if (!m_surface)
        return {};
    // Sizes are rounded to whole pixels at this image's scale and never fall below 1: a whole 100
    // points wide at scale 2 is 200 pixels.
    const int wholeWidth = std::max(1, static_cast<int>(std::lround(whole.width * m_scale)));
    const int wholeHeight = std::max(1, static_cast<int>(std::lround(whole.height * m_scale)));
    const int w = std::max(1, static_cast<int>(std::lround(part.width() * m_scale)));
    const int h = std::max(1, static_cast<int>(std::lround(part.height() * m_scale)));
    // The result has alpha only when the source has it.
    cairo_surface_t* s = cairo_image_surface_create(hasAlpha() ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, w, h);
    cairo_t* cr = cairo_create(s);
    cairo_pattern_t* p = cairo_pattern_create_for_surface(m_surface);
    // New pixels to old pixels, in the source's pattern space (its own device
    // scale): the part's pixels are those of the whole at its offset, so parts
    // made one by one meet as the whole would.
    double dsx = 1, dsy = 1;
    cairo_surface_get_device_scale(m_surface, &dsx, &dsy);
    cairo_matrix_t m;
    cairo_matrix_init_scale(&m, static_cast<double>(pixelWidth()) / wholeWidth / dsx,
                            static_cast<double>(pixelHeight()) / wholeHeight / dsy);
    // The translation is applied before the scale. For a 100-pixel source, a 200-pixel whole and a
    // part at x = 25 points (scale 2), destination pixel 0 maps to (0 + 50) × 100/200 = source
    // pixel 25.
    cairo_matrix_translate(&m, std::round(part.x() * m_scale), std::round(part.y() * m_scale));
    cairo_pattern_set_matrix(p, &m);
    cairo_pattern_set_filter(p, CAIRO_FILTER_GOOD);
    // PAD repeats the edge pixels, so samples taken near a border do not blend with transparency
    // outside the image.
    cairo_pattern_set_extend(p, CAIRO_EXTEND_PAD);
    cairo_set_source(cr, p);
    cairo_pattern_destroy(p);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
    Image img(s, m_scale);
    cairo_surface_destroy(s);
    return img;
}

// Negative caps are clamped to 0; the pixels and the scale are shared with the original unchanged.
Image Image::stretchable(double leftCapWidth, double topCapHeight) const {
    Image img(*this);
    img.m_leftCap = std::max(0.0, leftCapWidth);
    img.m_topCap = std::max(0.0, topCapHeight);
    return img;
}

namespace {

// libpng's write callback: the io pointer is the output vector set by png_set_write_fn.
void writePngChunk(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

// The pixels as the usual encoder writes them (colours unpremultiplied, RGB
// without alpha for an opaque surface), deflated fast and unfiltered: a
// screen's flat colours pack nearly as well so, in half the time.
bool encodePngFast(cairo_surface_t* surface, bool alpha, std::vector<uint8_t>& out) {
    const int w = cairo_image_surface_get_width(surface), h = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    // A surface without data, or with no pixels, is not encoded.
    if (!data || w <= 0 || h <= 0)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    const int channels = alpha ? 4 : 3;
    std::vector<uint8_t> row(static_cast<size_t>(w) * channels);
    // libpng reports fatal errors by jumping back here; only plain data and
    // what is freed below live across the jump.
    if (!info || setjmp(png_jmpbuf(png))) {
        // Frees both the write struct and the info struct, if it was created, before reporting
        // failure.
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return false;
    }
    png_set_write_fn(png, &out, writePngChunk, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(w), static_cast<png_uint_32>(h), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        const auto* px = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride);
        uint8_t* o = row.data();
        for (int x = 0; x < w; ++x) {
            const uint32_t p = px[x];
            const uint32_t a = alpha ? p >> 24 : 255;
            auto un = [a](uint32_t v) -> uint8_t {
                // Reverses premultiplication with rounding: stored 64 at a = 128 gives (16320 +
                // 64) / 128 = 128. A fully transparent pixel is written as black.
                return a == 0 ? 0 : static_cast<uint8_t>((v * 255 + a / 2) / a);
            };
            *o++ = un(p >> 16 & 0xFF);
            *o++ = un(p >> 8 & 0xFF);
            *o++ = un(p & 0xFF);
            if (alpha)
                *o++ = static_cast<uint8_t>(a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

std::optional<std::vector<uint8_t>> Image::encodePNG(PngPacking packing) const {
    if (!m_surface)
        return std::nullopt;
    std::vector<uint8_t> out;
    // Fast uses the encoder above; Small hands the surface to Cairo's own PNG writer.
    if (packing == PngPacking::Fast) {
        cairo_surface_flush(m_surface);
        if (!encodePngFast(m_surface, hasAlpha(), out))
            return std::nullopt;
        return out;
    }
    if (cairo_surface_write_to_png_stream(m_surface, writeChunk, &out) != CAIRO_STATUS_SUCCESS)
        return std::nullopt;
    return out;
}

std::optional<std::vector<uint8_t>> Image::encodeJPEG(double quality) const {
    if (!m_surface || pixelWidth() == 0 || pixelHeight() == 0)
        return std::nullopt;
    cairo_surface_flush(m_surface);
    // Quality is clamped to 0..1 and mapped to libjpeg's 0..100 with a floor of 1: 0.85 gives 85,
    // and 0 gives 1.
    int q = static_cast<int>(std::lround(std::clamp(quality, 0.0, 1.0) * 100));
    std::vector<uint8_t> out;
    if (!encodeJPEGTo(m_surface, std::max(q, 1), out))
        return std::nullopt;
    return out;
}

namespace {
bool writeBytes(const std::string& path, const std::optional<std::vector<uint8_t>>& bytes) {
    if (!bytes)
        return false;
    // Truncates any existing file. A stream that failed to open fails write and flush, so the
    // result is false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
    return static_cast<bool>(out.flush());
}
} // namespace

bool Image::writePNG(const std::string& path, PngPacking packing) const {
    return writeBytes(path, encodePNG(packing));
}

bool Image::writeJPEG(const std::string& path, double quality) const {
    return writeBytes(path, encodeJPEG(quality));
}

// Coordinates outside the bitmap, or a null image, give the all-zero Pixel.
Pixel Image::pixelAt(int x, int y) const {
    if (!m_surface || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight())
        return {};
    cairo_surface_flush(m_surface);
    const unsigned char* data = cairo_image_surface_get_data(m_surface);
    const int stride = cairo_image_surface_get_stride(m_surface);
    uint32_t p = reinterpret_cast<const uint32_t*>(data + static_cast<size_t>(y) * stride)[x];
    uint8_t a = hasAlpha() ? static_cast<uint8_t>(p >> 24) : 255;
    auto un = [a](uint32_t v) -> uint8_t {
        if (a == 0)
            return 0;
        // min caps the result at 255 when a stored colour exceeds its alpha, which valid
        // premultiplied data never does.
        return static_cast<uint8_t>(std::min<uint32_t>(255, (v * 255 + a / 2) / a));
    };
    return {un(p >> 16 & 0xFF), un(p >> 8 & 0xFF), un(p & 0xFF), a};
}

} // namespace pw::gfx
