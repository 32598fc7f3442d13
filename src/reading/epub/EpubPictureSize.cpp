#include "reading/epub/EpubPictureSize.h"

#include "reading/epub/EpubXml.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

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
    if (width == 0 || height == 0 || width > 1000000 || height > 1000000)
        return std::nullopt;
    return gfx::Size{static_cast<double>(width), static_cast<double>(height)};
}

std::optional<gfx::Size> jpegSize(std::string_view s) {
    size_t at = 2;
    while (at + 4 <= s.size()) {
        if (static_cast<unsigned char>(s[at]) != 0xFF)
            return std::nullopt;
        const unsigned char marker = static_cast<unsigned char>(s[at + 1]);
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // end of image, start of scan: no frame header before
            return std::nullopt;
        const uint32_t length = big16(s, at + 2);
        if (length < 2)
            return std::nullopt;
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            if (at + 9 > s.size())
                return std::nullopt;
            return sized(big16(s, at + 7), big16(s, at + 5));
        }
        at += 2 + length;
    }
    return std::nullopt;
}

// "12", "12px", "12.5" -> 12.5; anything with another unit (%, em) -> 0.
double svgLength(const std::string& text) {
    if (text.empty())
        return 0;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    const std::string unit(end);
    if (!(value > 0) || value > 1000000 || !(unit.empty() || unit == "px"))
        return 0;
    return value;
}

std::optional<gfx::Size> svgSize(std::string_view s) {
    XmlDoc doc = parseXmlDocument(s);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    if (!isElement(root, "svg"))
        return std::nullopt;
    double width = svgLength(attribute(root, "width"));
    double height = svgLength(attribute(root, "height"));
    if (width <= 0 || height <= 0) {
        double x = 0, y = 0, w = 0, h = 0;
        const std::string box = attribute(root, "viewBox");
        std::string spaced = box;
        for (char& c : spaced)
            if (c == ',')
                c = ' ';
        if (std::sscanf(spaced.c_str(), "%lf %lf %lf %lf", &x, &y, &w, &h) == 4 && w > 0 && h > 0 && w <= 1000000 &&
            h <= 1000000) {
            width = w;
            height = h;
        } else {
            width = height = 0;
        }
    }
    return gfx::Size{width, height};
}

} // namespace

PictureKind pictureKind(std::string_view s) {
    if (s.size() >= 8 && s.substr(0, 8) == "\x89PNG\r\n\x1A\n")
        return PictureKind::Png;
    if (s.size() >= 6 && (s.substr(0, 6) == "GIF87a" || s.substr(0, 6) == "GIF89a"))
        return PictureKind::Gif;
    if (s.size() >= 3 && s.substr(0, 3) == "\xFF\xD8\xFF")
        return PictureKind::Jpeg;
    // SVG: markup with an <svg> element near its start.
    std::string_view head = s.substr(0, 4096);
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        head.remove_prefix(3);
    const size_t first = head.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && head[first] == '<' && head.find("<svg") != std::string_view::npos)
        return PictureKind::Svg;
    return PictureKind::Unknown;
}

std::optional<gfx::Size> pictureSize(std::string_view s) {
    switch (pictureKind(s)) {
    case PictureKind::Png:
        // Signature, then the IHDR chunk: length, "IHDR", width, height.
        if (s.size() < 24 || s.substr(12, 4) != "IHDR")
            return std::nullopt;
        return sized(big32(s, 16), big32(s, 20));
    case PictureKind::Gif:
        if (s.size() < 10)
            return std::nullopt;
        return sized(little16(s, 6), little16(s, 8));
    case PictureKind::Jpeg:
        return jpegSize(s);
    case PictureKind::Svg:
        return svgSize(s);
    case PictureKind::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace pw::epub
