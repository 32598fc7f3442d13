#include "reading/epub/EpubPictureDecodes.h"

#include "reading/ReadingLimits.h"
#include "reading/epub/EpubArchive.h"

namespace pw::epub {

namespace {

// A picture's entry as its decoder pulls it: inflated only as far as the
// decoder reads, which for a band of a tall bitmap ends at the band's last
// row, and never past what the entry states.
class EntrySource final : public gfx::ByteSource {
public:
    explicit EntrySource(std::unique_ptr<EntryStream> stream) : m_stream(std::move(stream)) {}
    size_t read(uint8_t* into, size_t max) override { return m_stream ? m_stream->read(into, max) : 0; }

private:
    std::unique_ptr<EntryStream> m_stream;
};

} // namespace

std::optional<gfx::Image> shownPixels(const EpubArchive& archive, uint64_t index, const PictureRequest& r,
                                      bool drawing, bool wholeDrawing, gfx::Decoded* why) {
    const int rows = r.toRow - r.fromRow;
    if (r.width <= 0 || r.height <= 0 || r.fromRow < 0 || rows <= 0 || r.toRow > r.height)
        return std::nullopt;
    constexpr gfx::DecodeLimits kLimits = limits::bookPictureLimits();
    EntrySource source(archive.openEntry(index, kLimits.maxSourceBytes));
    gfx::ShownPicture shown;
    shown.width = r.width;
    shown.height = r.height;
    shown.fromRow = r.fromRow;
    shown.toRow = r.toRow;
    shown.wholeDrawing = drawing && wholeDrawing;
    auto decoded = gfx::decodePicture(source, shown, kLimits);
    if (!decoded.image || decoded.image->pixelWidth() != r.width || decoded.image->pixelHeight() != rows) {
        if (why) {
            decoded.image.reset();
            *why = std::move(decoded);
        }
        return std::nullopt;
    }
    auto image = decoded.image->withScale(1);
    if (why) {
        decoded.image.reset();
        *why = std::move(decoded);
    }
    return image;
}

std::optional<gfx::Image> PictureDecodes::decode(uint64_t index, const PictureRequest& request, bool drawing,
                                                 bool wholeDrawing, gfx::Decoded* why) {
    const Key key{index, wholeDrawing, request};
    {
        std::lock_guard lock(m_mutex);
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it)
            if (it->key == key || (it->key.index == index && !it->image)) {
                auto kept = it->image;
                m_kept.splice(m_kept.begin(), m_kept, it);
                return kept;
            }
    }
    // Read and decoded outside the lock: the other pages' pictures go on.
    // A file past a picture's bound is never read (the page refused it
    // before asking; a caller who asks anyway gets nothing).
    std::optional<gfx::Image> image;
    if (m_archive->statedSize(index) <= limits::kMaxPictureBytes)
        image = shownPixels(*m_archive, index, request, drawing, wholeDrawing, why);
    const uint64_t bytes = bytesOf(image);
    if (bytes > limits::kBookDecodesBytes)
        return image;
    std::lock_guard lock(m_mutex);
    for (const auto& kept : m_kept)
        if (kept.key == key)
            return kept.image; // another page decoded it meanwhile
    m_kept.push_front({key, image});
    m_keptBytes += bytes;
    while (m_kept.size() > limits::kBookDecodesKept || m_keptBytes > limits::kBookDecodesBytes) {
        m_keptBytes -= bytesOf(m_kept.back().image);
        m_kept.pop_back();
    }
    return image;
}

size_t PictureDecodes::keptBytes() const {
    std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

uint64_t PictureDecodes::bytesOf(const std::optional<gfx::Image>& image) {
    return image ? static_cast<uint64_t>(image->pixelWidth()) * static_cast<uint64_t>(image->pixelHeight()) * 4 : 0;
}

} // namespace pw::epub
