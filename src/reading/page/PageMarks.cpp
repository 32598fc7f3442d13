#include "reading/page/PageMarks.h"

#include <algorithm>
#include <cmath>

namespace pw {

namespace {

size_t bytesOf(int pixelWidth, int pixelHeight) {
    return static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4;
}

} // namespace

gfx::Size fittedPictureSize(gfx::Size natural, const PictureFrame& frame, bool wholePage) {
    if (natural.width <= 0 || natural.height <= 0 || frame.width <= 0 || frame.height <= 0)
        return {};
    const double fit = std::min(frame.width / natural.width, frame.height / natural.height);
    const double factor = wholePage ? std::min(fit, 2.0) : std::min(fit, 1.0);
    const double scale = frame.scale > 0 ? frame.scale : 1;
    // Whole device pixels, at least one, never past the frame.
    auto pixels = [&](double points, double limit) {
        const double px = std::max(1.0, std::round(points * factor * scale));
        return std::min(px, std::floor(limit * scale)) / scale;
    };
    return {pixels(natural.width, frame.width), pixels(natural.height, frame.height)};
}

PageMarks::PageMarks(std::shared_ptr<const TextMarks> marks)
    : m_marks(marks ? std::move(marks) : std::make_shared<const TextMarks>()),
      m_outcomes(m_marks->pictures.size()) {}

std::vector<gfx::TextStyleSpan> PageMarks::stylesIn(int64_t first, int64_t last) const {
    std::vector<gfx::TextStyleSpan> out;
    const auto& styles = m_marks->styles;
    // Runs are sorted by start and never overlap, so their ends are sorted too:
    // the first run that ends after `first` is the first to reach the span.
    auto it = std::partition_point(styles.begin(), styles.end(),
                                   [&](const TextStyleRun& r) { return r.start + r.length <= first; });
    for (; it != styles.end() && it->start <= last; ++it) {
        const int64_t from = std::max(it->start, first);
        const int64_t to = std::min(it->start + it->length, last + 1);
        if (from >= to)
            continue;
        gfx::TextStyleSpan span;
        span.range = {from - first, to - from};
        span.bold = it->flags & kTextStyleBold;
        span.italic = it->flags & kTextStyleItalic;
        out.push_back(span);
    }
    return out;
}

bool PageMarks::hasPicturesIn(int64_t first, int64_t last) const {
    const auto& pictures = m_marks->pictures;
    auto it = std::partition_point(pictures.begin(), pictures.end(),
                                   [&](const TextPicture& p) { return p.index < first; });
    return it != pictures.end() && it->index <= last;
}

const TextPicture* PageMarks::pictureAt(int64_t index) const {
    const auto& pictures = m_marks->pictures;
    auto it = std::partition_point(pictures.begin(), pictures.end(),
                                   [&](const TextPicture& p) { return p.index < index; });
    return it != pictures.end() && it->index == index ? &*it : nullptr;
}

size_t PageMarks::ordinalOf(const TextPicture& picture) const {
    return static_cast<size_t>(&picture - m_marks->pictures.data());
}

gfx::Image PageMarks::findKept(size_t ordinal, int pixelWidth, int pixelHeight) const {
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->ordinal == ordinal && it->pixelWidth == pixelWidth && it->pixelHeight == pixelHeight) {
            m_kept.splice(m_kept.begin(), m_kept, it);
            return m_kept.front().image;
        }
    }
    return {};
}

void PageMarks::keep(Kept kept, size_t budget) const {
    if (!findKept(kept.ordinal, kept.pixelWidth, kept.pixelHeight).isNull())
        return; // another layout kept it meanwhile
    m_keptBytes += bytesOf(kept.pixelWidth, kept.pixelHeight);
    m_kept.push_front(std::move(kept));
    // The newest stays even alone past the budget: it is about to be drawn.
    while (m_keptBytes > budget && m_kept.size() > 1) {
        m_keptBytes -= bytesOf(m_kept.back().pixelWidth, m_kept.back().pixelHeight);
        m_kept.pop_back();
    }
}

PageMarks::Shown PageMarks::show(const TextPicture& picture, const PictureFrame& frame) const {
    const size_t ordinal = ordinalOf(picture);
    if (ordinal >= m_outcomes.size())
        return {};
    const double scale = frame.scale > 0 ? frame.scale : 1;
    auto pixelsOf = [&](gfx::Size points) {
        return std::pair<int, int>{static_cast<int>(std::lround(points.width * scale)),
                                   static_cast<int>(std::lround(points.height * scale))};
    };
    {
        std::lock_guard lock(m_mutex);
        const Outcome& outcome = m_outcomes[ordinal];
        if (outcome.known && !outcome.readable)
            return {};
        if (outcome.known) {
            const gfx::Size size = fittedPictureSize(outcome.natural, frame, picture.wholePage);
            const auto [w, h] = pixelsOf(size);
            if (auto image = findKept(ordinal, w, h); !image.isNull())
                return {true, size, image};
        }
    }
    // Decoded and scaled outside the lock: other layouts go on meanwhile.
    std::optional<gfx::Image> decoded = picture.load ? picture.load() : std::nullopt;
    if (decoded && (decoded->pixelWidth() <= 0 || decoded->pixelHeight() <= 0))
        decoded.reset();
    Outcome outcome;
    {
        std::lock_guard lock(m_mutex);
        Outcome& kept = m_outcomes[ordinal];
        if (!kept.known) {
            // The first answer stands for the text's life, so every layout agrees.
            kept.known = true;
            kept.readable = decoded.has_value();
            if (decoded)
                kept.natural = {static_cast<double>(decoded->pixelWidth()),
                                static_cast<double>(decoded->pixelHeight())};
        }
        outcome = kept;
    }
    if (!outcome.readable)
        return {};
    const gfx::Size size = fittedPictureSize(outcome.natural, frame, picture.wholePage);
    // Read before but not now: its room stays, without pixels.
    if (!decoded)
        return {true, size, {}};
    const auto [w, h] = pixelsOf(size);
    gfx::Image image = decoded->withScale(1);
    if (image.pixelWidth() != w || image.pixelHeight() != h)
        image = image.scaledTo({static_cast<double>(w), static_cast<double>(h)});
    image = image.withScale(scale);
    decoded.reset();
    const auto budget = static_cast<size_t>(kPagesOfPictures * frame.width * frame.height * scale * scale * 4);
    std::lock_guard lock(m_mutex);
    keep({ordinal, w, h, image}, budget);
    return {true, size, image};
}

size_t PageMarks::keptPictures() const {
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

size_t PageMarks::keptBytes() const {
    std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

} // namespace pw
