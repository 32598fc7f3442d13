#pragma once

// A picture's size in pixels from the head of its file, without decoding it:
// PNG (its IHDR), GIF (its logical screen), JPEG (its first frame header) and
// SVG (its width and height, else its viewBox).

#include "platform/gfx/Geometry.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pw::epub {

enum class PictureKind { Unknown, Png, Gif, Jpeg, Svg };

// An SVG is markup whose root element is <svg>, however long the
// declaration, comments and doctype before it.
PictureKind pictureKind(std::string_view head);
// Nullopt when the head does not say (not a picture, or cut before its size).
// An SVG reads as far as its root element, wherever that lies; its size may
// be zero when it gives none.
std::optional<gfx::Size> pictureSize(std::string_view head);

// The size a drawing gives a picture it places: the picture's own size
// fitted, its shape kept, into the box of `width` by `height` (numbers of
// pixels, or with "px"), as SVG fits an <image> unless told otherwise; the
// box itself when the picture's size is unknown. Nullopt when the box is not
// given in pixels.
std::optional<gfx::Size> placedPictureSize(gfx::Size own, std::string_view width, std::string_view height);

// The one bitmap an SVG document only wraps (a cover page): its <image>'s
// reference as written and the box it places it in, when the drawing draws
// nothing else (its title, description, metadata and definitions aside).
// Nullopt for any other document.
struct WrappedPicture {
    std::string href;
    std::string width, height;
};
std::optional<WrappedPicture> wrappedPicture(std::string_view svg);

class XmlRootReader;

// pictureSize() of bytes that come piece by piece, keeping only what it needs
// of them: the first bytes until they tell the kind, then for a JPEG the
// segment being passed over (its frame header may follow any number of
// others), for an SVG what the XML parser holds until its root's start tag
// is whole. So a picture whose size lies far in costs its bytes' inflating,
// never their keeping.
class PictureSizeReader {
public:
    PictureSizeReader();
    ~PictureSizeReader();
    PictureSizeReader(const PictureSizeReader&) = delete;
    PictureSizeReader& operator=(const PictureSizeReader&) = delete;

    // Whether more bytes could tell more.
    bool add(std::string_view piece);
    // The bytes end (or no more are to come): what they told.
    std::optional<gfx::Size> finish();
    // What kind of picture the bytes are, once their first bytes told.
    PictureKind kind() const { return m_kind; }

private:
    bool take(std::string_view bytes);
    bool takeJpeg(std::string_view bytes);

    std::string m_head; // until the kind is known; a PNG's or GIF's first bytes
    bool m_kindKnown = false;
    PictureKind m_kind = PictureKind::Unknown;
    bool m_done = false;
    std::optional<gfx::Size> m_size;
    std::string m_jpeg;      // from the next marker on
    uint64_t m_jpegSkip = 0; // bytes still to pass before it
    std::unique_ptr<XmlRootReader> m_svg;
};

} // namespace pw::epub
