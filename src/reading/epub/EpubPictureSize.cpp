/*
 * Tells a picture's kind and natural size from its first bytes, without decoding it. headKind
 * recognises the PNG, GIF and JPEG signatures and takes leading markup as a possible SVG, which
 * the root element must confirm. PictureSizeReader accepts bytes in pieces: it buffers up to
 * kKindBytes until the kind is known, then passes bytes to take. take reads the PNG IHDR, the GIF
 * screen size, walks JPEG segments to a frame header, or feeds an XmlRootReader for an SVG's
 * width, height or viewBox. Once the size is settled, add returns false, and finish gives the
 * result. wrappedPicture and placedPictureSize serve SVGs that only wrap one bitmap.
 */
#include "reading/epub/EpubPictureSize.h"

#include "reading/epub/EpubXml.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_set>

namespace pw::epub {

namespace {

uint32_t big16(std::string_view s, size_t at) {
    return (static_cast<uint32_t>(static_cast<unsigned char>(s[at])) << 8) | static_cast<unsigned char>(s[at + 1]);
}

uint32_t big32(std::string_view s, size_t at) {
    return (big16(s, at) << 16) | big16(s, at + 2);
}

uint32_t little16(std::string_view s, size_t at) {
    return static_cast<unsigned char>(s[at]) | (static_cast<uint32_t>(static_cast<unsigned char>(s[at + 1])) << 8);
}

std::optional<gfx::Size> sized(uint32_t width, uint32_t height) {
    // Each side must lie between 1 and 1,000,000; anything else gives no size.
    if (width == 0 || height == 0 || width > 1000000 || height > 1000000)
        return std::nullopt;
    return gfx::Size{static_cast<double>(width), static_cast<double>(height)};
}

// "12", "12px", "12.5" -> 12.5; anything with another unit (%, em) -> 0.
double svgLength(std::string_view text) {
    if (text.empty())
        return 0;
    const std::string value(text);
    char* end = nullptr;
    const double number = std::strtod(value.c_str(), &end);
    const std::string unit(end);
    // Whatever follows the number must be empty or "px": "12px" gives 12, while "50%" or "-3" give
    // 0. !(number > 0) also refuses NaN.
    if (!(number > 0) || number > 1000000 || !(unit.empty() || unit == "px"))
        return 0;
    return number;
}

gfx::Size svgSize(const MarkupAttributes& root) {
    double width = svgLength(root.get("width"));
    double height = svgLength(root.get("height"));
    // When width or height is missing or in another unit, the viewBox's w and h are used instead.
    // Commas count as separators, so "0,0,300,200" gives 300x200.
    if (width <= 0 || height <= 0) {
        double x = 0, y = 0, w = 0, h = 0;
        std::string spaced(root.get("viewBox"));
        for (char& c : spaced)
            if (c == ',')
                c = ' ';
        if (std::sscanf(spaced.c_str(), "%lf %lf %lf %lf", &x, &y, &w, &h) == 4 && w > 0 && h > 0 && w <= 1000000 &&
            h <= 1000000) {
            width = w;
            height = h;
        } else {
            // When neither source works, the size is 0x0 and left for the caller to weigh.
            width = height = 0;
        }
    }
    return gfx::Size{width, height};
}

bool isJpegFrame(unsigned char marker) {
    // Frame markers span C0 to CF, excluding C4, C8 and CC, which mark other segments.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The first bytes that tell the kind, at most: a PNG's, a GIF's and a
// JPEG's signature, or the start of markup.
constexpr size_t kKindBytes = 4096;

// The kind the first bytes tell, markup standing for an SVG until its root
// element says whether it is one (a drawing may open with a declaration,
// comments and a doctype of any length); Unknown also for bytes too few to
// tell yet.
PictureKind headKind(std::string_view s) {
    if (s.size() >= 8 && s.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return PictureKind::Png;
    if (s.size() >= 6 && (s.substr(0, 6) == "GIF87a" || s.substr(0, 6) == "GIF89a"))
        return PictureKind::Gif;
    if (s.size() >= 3 && s.substr(0, 3) == "\xFF\xD8\xFF")
        return PictureKind::Jpeg;
    // After the binary signatures, an optional UTF-8 BOM and then whitespace may precede the '<'.
    if (s.substr(0, 3) == "\xEF\xBB\xBF")
        s.remove_prefix(3);
    const size_t first = s.find_first_not_of(" \t\r\n");
    return first != std::string_view::npos && s[first] == '<' ? PictureKind::Svg : PictureKind::Unknown;
}

} // namespace

PictureKind pictureKind(std::string_view s) {
    const PictureKind kind = headKind(s);
    // Only an SVG candidate is parsed further, and its root must be named svg; an XHTML document
    // therefore comes out as Unknown.
    if (kind != PictureKind::Svg)
        return kind;
    XmlRootReader root;
    root.add(s);
    root.finish();
    return root.found() && root.name() == "svg" ? PictureKind::Svg : PictureKind::Unknown;
}

std::optional<gfx::Size> placedPictureSize(gfx::Size own, std::string_view width, std::string_view height) {
    const double w = svgLength(width), h = svgLength(height);
    if (w <= 0 || h <= 0)
        return std::nullopt;
    // Without the drawing's own size, the stated box is used as is. Otherwise the drawing is
    // fitted keeping its aspect ratio: 400x200 in 300x300 gives fit = min(0.75, 1.5), so 300x150,
    // with each side at least 1.
    if (!(own.width > 0) || !(own.height > 0))
        return gfx::Size{w, h};
    const double fit = std::min(w / own.width, h / own.height);
    return gfx::Size{std::max(1.0, std::round(own.width * fit)), std::max(1.0, std::round(own.height * fit))};
}

std::optional<WrappedPicture> wrappedPicture(std::string_view svg) {
    // What a drawing holds that it never draws by itself.
    static const std::unordered_set<std::string_view> undrawn = {
        "title", "desc", "metadata", "defs", "style", "script", "symbol", "clipPath", "mask", "pattern",
        "marker", "linearGradient", "radialGradient", "filter"};
    class Reader final : public MarkupHandler {
    public:
        void restart() override { *this = Reader(); }
        void startElement(std::string_view name, const MarkupAttributes& attributes) override {
            ++m_depth;
            // A root other than svg marks the document as drawing something else, so no picture is
            // reported.
            if (m_depth == 1)
                m_drawsElse = m_drawsElse || name != "svg";
            // Inside an undrawn element, everything is skipped until the element at m_undrawnDepth
            // closes.
            if (m_undrawnDepth > 0 || m_drawsElse)
                return;
            if (undrawn.count(name)) {
                m_undrawnDepth = m_depth;
            } else if (name == "image" && !m_picture) {
                WrappedPicture p;
                p.href = std::string(attributes.get("href"));
                p.width = std::string(attributes.get("width"));
                p.height = std::string(attributes.get("height"));
                m_picture = std::move(p);
            } else if (name != "svg" && name != "g" && name != "a") {
                m_drawsElse = true; // a shape, a text, a second picture
            }
        }
        void endElement() override {
            if (m_undrawnDepth == m_depth)
                m_undrawnDepth = 0;
            --m_depth;
        }
        void characters(std::string_view) override {}
        std::optional<WrappedPicture> picture() const {
            // A picture is given only when the drawing holds one image with an href and draws
            // nothing else.
            return m_drawsElse || !m_picture || m_picture->href.empty() ? std::nullopt : m_picture;
        }

    private:
        int m_depth = 0, m_undrawnDepth = 0;
        bool m_drawsElse = false;
        std::optional<WrappedPicture> m_picture;
    };
    Reader reader;
    if (!streamXml(svg, reader))
        return std::nullopt;
    return reader.picture();
}

std::optional<gfx::Size> pictureSize(std::string_view s) {
    PictureSizeReader reader;
    reader.add(s);
    return reader.finish();
}

PictureSizeReader::PictureSizeReader() = default;
PictureSizeReader::~PictureSizeReader() = default;

bool PictureSizeReader::add(std::string_view piece) {
    // Once the size is settled, later pieces are refused.
    if (m_done)
        return false;
    if (m_kindKnown)
        return take(piece);
    const size_t before = m_head.size();
    // Only enough of the piece is taken to fill kKindBytes: with 4000 bytes held and a 500-byte
    // piece, 96 are appended.
    m_head.append(piece.substr(0, kKindBytes > before ? kKindBytes - before : 0));
    m_kind = headKind(m_head);
    // Unknown waits only until kKindBytes have arrived; from then on it is final.
    if (m_kind == PictureKind::Unknown && m_head.size() < kKindBytes)
        return true; // too few bytes yet to tell
    m_kindKnown = true;
    // m_head is moved out and cleared because take reuses it to collect the PNG and GIF headers.
    std::string head = std::move(m_head);
    m_head.clear();
    if (!take(head))
        return false;
    // Only the part of the piece not already passed in through head is fed on.
    return take(piece.substr(head.size() - before));
}

bool PictureSizeReader::take(std::string_view bytes) {
    auto done = [this](std::optional<gfx::Size> size) {
        m_size = size;
        m_done = true;
        return false;
    };
    switch (m_kind) {
    case PictureKind::Png:
        // Signature, then the IHDR chunk: length, "IHDR", width, height.
        m_head.append(bytes.substr(0, 24 - std::min<size_t>(24, m_head.size())));
        if (m_head.size() < 24)
            return true;
        if (m_head.substr(12, 4) != "IHDR")
            return done(std::nullopt);
        return done(sized(big32(m_head, 16), big32(m_head, 20)));
    case PictureKind::Gif:
        // A GIF has its 6-byte signature, then the screen width at 6 and height at 8,
        // little-endian.
        m_head.append(bytes.substr(0, 10 - std::min<size_t>(10, m_head.size())));
        if (m_head.size() < 10)
            return true;
        return done(sized(little16(m_head, 6), little16(m_head, 8)));
    case PictureKind::Jpeg:
        return takeJpeg(bytes);
    case PictureKind::Svg:
        if (!m_svg)
            m_svg = std::make_unique<XmlRootReader>();
        // XmlRootReader asks for more while the root is still to come; after that the result is
        // settled at once.
        if (m_svg->add(bytes))
            return true;
        return done(m_svg->found() && m_svg->name() == "svg" ? std::optional(svgSize(m_svg->attributes()))
                                                             : std::nullopt);
    case PictureKind::Unknown:
        break;
    }
    return done(std::nullopt);
}

bool PictureSizeReader::takeJpeg(std::string_view bytes) {
    auto done = [this](std::optional<gfx::Size> size) {
        m_size = size;
        m_done = true;
        m_jpeg.clear();
        return false;
    };
    // m_jpegSkip counts the bytes of a passed segment still to arrive; a piece lying wholly inside
    // it is dropped without buffering.
    if (m_jpegSkip >= bytes.size()) {
        m_jpegSkip -= bytes.size();
        return true;
    }
    m_jpeg.append(bytes.substr(static_cast<size_t>(m_jpegSkip)));
    m_jpegSkip = 0;
    const std::string_view s = m_jpeg;
    size_t at = 0;
    while (at + 2 <= s.size()) {
        // Every segment must begin with 0xFF; anything else means the bytes are not a JPEG that
        // can be read.
        if (static_cast<unsigned char>(s[at]) != 0xFF)
            return done(std::nullopt);
        const auto marker = static_cast<unsigned char>(s[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        // These stand-alone markers carry no length field, so only their two bytes are stepped
        // over.
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no frame header before
            return done(std::nullopt);
        // Breaking keeps the incomplete segment buffered in m_jpeg until the next piece.
        if (at + 4 > s.size())
            break;
        const uint32_t length = big16(s, at + 2);
        if (length < 2)
            return done(std::nullopt);
        if (isJpegFrame(marker)) {
            if (at + 9 > s.size())
                break;
            // A frame header holds the length (2 bytes), the precision (1), then the height at +5
            // and the width at +7.
            return done(sized(big16(s, at + 7), big16(s, at + 5)));
        }
        // Passed over: what of it has not come yet is skipped as it comes.
        const size_t next = at + 2 + length;
        if (next > s.size()) {
            m_jpegSkip = next - s.size();
            m_jpeg.clear();
            return true;
        }
        at = next;
    }
    // Segments already walked are dropped; only the unfinished tail stays buffered.
    m_jpeg.erase(0, at);
    return true;
}

std::optional<gfx::Size> PictureSizeReader::finish() {
    if (!m_done) {
        if (!m_kindKnown) {
            // When finish comes before kKindBytes have arrived, the kind is decided on what did
            // come, so a 100-byte PNG is still read.
            m_kind = headKind(m_head);
            m_kindKnown = true;
            std::string head = std::move(m_head);
            m_head.clear();
            take(head);
        }
        // An SVG whose root was still pending is finished here, and take({}) then records whether
        // the root was found.
        if (!m_done && m_svg) {
            m_svg->finish();
            take({});
        }
    }
    // Once finished, the reader is done, and later calls return the same size.
    m_done = true;
    return m_size;
}

} // namespace pw::epub
