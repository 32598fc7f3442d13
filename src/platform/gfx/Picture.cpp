/*
 * Decodes a picture from a ByteSource within the caller's limits. decodePicture looks at the first
 * eight bytes through a PictureReader, counts the decode as one of the program's own making or of
 * another, and hands a DecodeJob to the PNG, JPEG, GIF or SVG decoder. The reader caps the bytes
 * taken from the source, gives back the bytes head() looked at before any further read, and notes
 * whether the source held more than the cap. bandOf turns a ShownPicture and a natural size into
 * the rows to make, and refuse clears any image so that a refused Decoded carries no pixels.
 */
#include "platform/gfx/Picture.h"

#include "platform/gfx/ImageDecode.h"
#include "platform/gfx/OutsidePictures.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace pw::gfx {

size_t SpanSource::read(uint8_t* into, size_t max) {
    // m_at never passes m_bytes.size(), so the subtraction cannot wrap; at the end n is 0, the
    // end-of-source answer.
    const size_t n = std::min(max, m_bytes.size() - m_at);
    if (n)
        std::memcpy(into, m_bytes.data() + m_at, n);
    m_at += n;
    return n;
}

const char* refusalName(Refusal refusal) {
    switch (refusal) {
    case Refusal::None: return "none";
    case Refusal::NotAPicture: return "not a picture";
    case Refusal::Damaged: return "damaged";
    case Refusal::TooLarge: return "too large";
    case Refusal::TooManyBytes: return "too many bytes";
    case Refusal::TooMuchWork: return "too much work";
    case Refusal::SvgAbortsDrawing: return "svg aborts its drawing";
    case Refusal::DrawingFailed: return "drawing failed";
    }
    return "?";
}

namespace detail {

size_t PictureReader::read(uint8_t* into, size_t max) {
    size_t given = 0;
    // Bytes gathered by head() are handed out first; they were counted in m_read when read, so
    // they are not counted again against m_max.
    if (m_headAt < m_head.size()) {
        given = std::min(max, m_head.size() - m_headAt);
        std::memcpy(into, m_head.data() + m_headAt, given);
        m_headAt += given;
        if (m_headAt == m_head.size()) {
            m_head.clear();
            m_head.shrink_to_fit();
            m_headAt = 0;
        }
        return given;
    }
    // At the cap one more byte is read from the source and not handed out: if it exists, m_stopped
    // is set, which tells a source cut off at the limit from one that simply ended there.
    if (m_read >= m_max) {
        // One byte more than allowed would tell whether the source ends here.
        uint8_t probe = 0;
        if (!m_stopped && max > 0 && m_source.read(&probe, 1) == 1)
            m_stopped = true;
        return 0;
    }
    const size_t asked = static_cast<size_t>(std::min<uint64_t>(max, m_max - m_read));
    // A source may give fewer bytes than asked before its end, so this loops until the asked
    // amount is reached or the source answers 0.
    while (given < asked) {
        const size_t n = m_source.read(into + given, asked - given);
        if (n == 0)
            break;
        given += n;
    }
    m_read += given;
    return given;
}

bool PictureReader::skip(uint64_t n) {
    // Skipped bytes pass through read(), so they count against the cap too; false when the source
    // ends first.
    uint8_t scrap[16384];
    while (n > 0) {
        const size_t got = read(scrap, static_cast<size_t>(std::min<uint64_t>(n, sizeof scrap)));
        if (got == 0)
            return false;
        n -= got;
    }
    return true;
}

std::span<const uint8_t> PictureReader::head(size_t n) {
    // Only the missing bytes are read: head(8) and then head(ownPictureHeadBytes()) read the first
    // eight once and then just the rest.
    if (m_head.size() - m_headAt < n) {
        // Only ever asked for before the first read.
        const size_t had = m_head.size();
        m_head.resize(n);
        size_t got = had;
        while (got < n && m_read < m_max) {
            const size_t r = m_source.read(m_head.data() + got, static_cast<size_t>(std::min<uint64_t>(n - got, m_max - m_read)));
            if (r == 0)
                break;
            got += r;
            m_read += r;
        }
        m_head.resize(got);
    }
    return {m_head.data() + m_headAt, m_head.size() - m_headAt};
}

void refuse(Decoded& out, Refusal why, std::string detail) {
    out.image.reset();
    out.refusal = why;
    out.why = std::move(detail);
}

bool statedSizeAllowed(uint64_t width, uint64_t height, const DecodeLimits& limits) {
    return width > 0 && height > 0 && width <= limits.maxSide && height <= limits.maxSide &&
           width * height <= limits.maxPixels;
}

bool bandOf(const ShownPicture& shown, int naturalWidth, int naturalHeight, const DecodeLimits& limits, Band& band,
            Decoded& out) {
    out.naturalWidth = naturalWidth;
    out.naturalHeight = naturalHeight;
    // The natural size is recorded before any refusal, so a refused Decoded still reports it.
    if (naturalWidth <= 0 || naturalHeight <= 0 ||
        !statedSizeAllowed(static_cast<uint64_t>(naturalWidth), static_cast<uint64_t>(naturalHeight), limits)) {
        refuse(out, Refusal::TooLarge,
               "states " + std::to_string(naturalWidth) + " x " + std::to_string(naturalHeight) + " pixels");
        return false;
    }
    if (shown.width < 0 || shown.height < 0 || shown.fromRow < 0 || shown.toRow < 0 || shown.boxWidth < 0 ||
        shown.boxHeight < 0) {
        refuse(out, Refusal::TooLarge, "asked for a size or band below zero");
        return false;
    }
    // Either side 0 asks for the natural size. With shown 0 x 0, box 800 x 600 and natural 2000 x
    // 1500, each side is clamped on its own to give 800 x 600; with no box it is 2000 x 1500.
    const bool natural = shown.width == 0 || shown.height == 0;
    const bool boxed = natural && shown.boxWidth > 0 && shown.boxHeight > 0;
    band.width = natural ? (boxed ? std::min(naturalWidth, shown.boxWidth) : naturalWidth) : shown.width;
    band.height = natural ? (boxed ? std::min(naturalHeight, shown.boxHeight) : naturalHeight) : shown.height;
    // A fromRow past the height becomes the height, which leaves no rows, and that case is refused
    // just below; a toRow of 0 runs to the bottom.
    band.fromRow = std::min(shown.fromRow, band.height);
    band.toRow = shown.toRow > 0 ? std::min(shown.toRow, band.height) : band.height;
    // A tall picture may be shown taller than any side a file may state, a
    // band at a time; no row may be wider than one.
    if (static_cast<uint64_t>(band.width) > limits.maxSide || band.rows() <= 0 ||
        static_cast<uint64_t>(band.width) * static_cast<uint64_t>(band.rows()) > limits.maxShownPixels) {
        refuse(out, Refusal::TooLarge,
               "asked for " + std::to_string(band.width) + " x " + std::to_string(std::max(band.rows(), 0)) + " pixels");
        return false;
    }
    return true;
}

bool isPNG(std::span<const uint8_t> b) {
    static const uint8_t sig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    return b.size() >= 8 && std::memcmp(b.data(), sig, 8) == 0;
}

bool isJPEG(std::span<const uint8_t> b) {
    return b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF;
}

bool isGIF(std::span<const uint8_t> b) {
    return b.size() >= 6 && (std::memcmp(b.data(), "GIF87a", 6) == 0 || std::memcmp(b.data(), "GIF89a", 6) == 0);
}

} // namespace detail

Decoded decodePicture(ByteSource& source, const ShownPicture& shown, const DecodeLimits& limits) {
    Decoded out;
    detail::PictureReader in(source, limits.maxSourceBytes);
    detail::DecodeJob job{in, shown, limits, out};
    // Only the first head(8) reads from the source; the two calls after it are served from the
    // bytes already gathered.
    const bool png = detail::isPNG(in.head(8)), jpeg = detail::isJPEG(in.head(8)), gif = detail::isGIF(in.head(8));
    // A PNG or a JPEG may be of this program's own making; nothing else is.
    detail::countDecodeHere((png || jpeg) && detail::hasOwnMark(in.head(detail::ownPictureHeadBytes())));
    if (png)
        detail::decodePNG(job);
    else if (jpeg)
        detail::decodeJPEG(job);
    else if (gif)
        detail::decodeGIF(job);
    else
        detail::decodeSVG(job); // tells at once when the bytes are no markup
    out.bytesRead = in.bytesRead();
    // A decoder that made nothing and gave no reason is taken as having failed on damaged bytes.
    if (!out.image && out.refusal == Refusal::None)
        detail::refuse(out, Refusal::Damaged, "no picture made");
    // A failure that comes after reading was stopped at maxSourceBytes is reported as the size
    // limit, since the bytes past the cap were never seen.
    if (!out.image && out.refusal == Refusal::Damaged && in.stoppedAtLimit())
        detail::refuse(out, Refusal::TooManyBytes, "more than " + std::to_string(limits.maxSourceBytes) + " bytes");
    return out;
}

} // namespace pw::gfx
