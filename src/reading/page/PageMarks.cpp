#include "reading/page/PageMarks.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace pw {

namespace {

size_t bytesOf(int pixelWidth, int pixelHeight) {
    return static_cast<size_t>(pixelWidth) * static_cast<size_t>(pixelHeight) * 4;
}

// How a picture of a natural size and `parts` parts stands on the frame's pages.
PageMarks::Strip stripOf(gfx::Size natural, const PictureFrame& frame, int parts, bool wholePage) {
    PageMarks::Strip s;
    s.readable = true;
    const double scale = frame.scale > 0 ? frame.scale : 1;
    // At the page's width, never enlarged, on whole device pixels.
    const double width =
        std::max(1.0, std::min(std::round(std::min(natural.width, frame.width) * scale), std::floor(frame.width * scale)));
    const double height = std::max(1.0, std::round(natural.height * width / natural.width));
    if (parts > 1 && height / scale > 2 * frame.height) {
        s.sliced = true;
        s.size = {width / scale, height / scale};
        // A run's rows may be one more than its parts' share: a page keeps
        // room for that pixel.
        const double band = s.size.height / parts;
        s.perPage = std::clamp(static_cast<int>(std::floor((frame.height - 1 / scale) / band)), 1, parts);
    } else {
        s.size = fittedPictureSize(natural, frame, wholePage);
        s.perPage = std::max(parts, 1);
    }
    return s;
}

// The first pixel row of part `k` in a picture `rows` rows high as shown.
int rowOfPart(int k, int parts, int rows) {
    return static_cast<int>(std::lround(static_cast<double>(k) * rows / std::max(parts, 1)));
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
    if (it != pictures.end() && it->index <= last)
        return true;
    // The parts of a picture that begins before the span may reach into it.
    return it != pictures.begin() && std::prev(it)->index + 2 * (std::prev(it)->parts - 1) >= first;
}

const TextPicture* PageMarks::pictureAt(int64_t index, int* part) const {
    const auto& pictures = m_marks->pictures;
    // The last picture that begins at or before the index.
    auto it = std::partition_point(pictures.begin(), pictures.end(),
                                   [&](const TextPicture& p) { return p.index <= index; });
    if (it == pictures.begin())
        return nullptr;
    const TextPicture& p = *std::prev(it);
    const int64_t offset = index - p.index;
    if (offset % 2 != 0 || offset / 2 >= std::max(p.parts, 1))
        return nullptr;
    if (part)
        *part = static_cast<int>(offset / 2);
    return &p;
}

size_t PageMarks::ordinalOf(const TextPicture& picture) const {
    return static_cast<size_t>(&picture - m_marks->pictures.data());
}

gfx::Image PageMarks::findKept(size_t ordinal, int pixelWidth, int pixelHeight, int fromRow) const {
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->ordinal == ordinal && it->pixelWidth == pixelWidth && it->pixelHeight == pixelHeight &&
            it->fromRow == fromRow) {
            m_kept.splice(m_kept.begin(), m_kept, it);
            return m_kept.front().image;
        }
    }
    return {};
}

void PageMarks::keep(Kept kept, size_t budget) const {
    if (!findKept(kept.ordinal, kept.pixelWidth, kept.pixelHeight, kept.fromRow).isNull())
        return; // another layout kept it meanwhile
    m_keptBytes += bytesOf(kept.pixelWidth, kept.pixelHeight);
    m_kept.push_front(std::move(kept));
    // The newest stays even alone past the budget: it is about to be drawn.
    while (m_keptBytes > budget && m_kept.size() > 1) {
        m_keptBytes -= bytesOf(m_kept.back().pixelWidth, m_kept.back().pixelHeight);
        m_kept.pop_back();
    }
}

PageMarks::Outcome PageMarks::decode(const TextPicture& picture, size_t ordinal,
                                     std::optional<gfx::Image>* pixels) const {
    // Decoded outside the lock: other layouts go on meanwhile.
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
    if (pixels)
        *pixels = std::move(decoded);
    return outcome;
}

PageMarks::Outcome PageMarks::outcomeOf(const TextPicture& picture, size_t ordinal) const {
    {
        std::lock_guard lock(m_mutex);
        if (m_outcomes[ordinal].known)
            return m_outcomes[ordinal];
    }
    return decode(picture, ordinal, nullptr);
}

size_t PageMarks::budgetOf(const PictureFrame& frame) {
    const double scale = frame.scale > 0 ? frame.scale : 1;
    return static_cast<size_t>(kPagesOfPictures * frame.width * frame.height * scale * scale * 4);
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
    std::optional<gfx::Image> decoded;
    const Outcome outcome = decode(picture, ordinal, &decoded);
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
    std::lock_guard lock(m_mutex);
    keep({ordinal, w, h, image}, budgetOf(frame));
    return {true, size, image};
}

PageMarks::Strip PageMarks::strip(const TextPicture& picture, const PictureFrame& frame) const {
    const size_t ordinal = ordinalOf(picture);
    if (ordinal >= m_outcomes.size())
        return {};
    const Outcome outcome = outcomeOf(picture, ordinal);
    if (!outcome.readable)
        return {};
    return stripOf(outcome.natural, frame, picture.parts, picture.wholePage);
}

PageMarks::Shown PageMarks::showParts(const TextPicture& picture, const PictureFrame& frame, int first, int last,
                                      bool withPixels) const {
    const size_t ordinal = ordinalOf(picture);
    if (ordinal >= m_outcomes.size())
        return {};
    const int parts = std::max(picture.parts, 1);
    first = std::clamp(first, 0, parts - 1);
    last = std::clamp(last, first, parts - 1);
    const double scale = frame.scale > 0 ? frame.scale : 1;
    // The band's place in the picture as shown, in whole pixels.
    struct Band {
        gfx::Size size;
        int width = 0, rows = 0, from = 0, to = 0;
    };
    auto bandOf = [&](const Outcome& outcome) {
        Band b;
        const gfx::Size whole = stripOf(outcome.natural, frame, parts, picture.wholePage).size;
        b.width = static_cast<int>(std::lround(whole.width * scale));
        b.rows = static_cast<int>(std::lround(whole.height * scale));
        b.from = rowOfPart(first, parts, b.rows);
        b.to = rowOfPart(last + 1, parts, b.rows);
        b.size = {whole.width, (b.to - b.from) / scale};
        return b;
    };
    {
        std::lock_guard lock(m_mutex);
        const Outcome& outcome = m_outcomes[ordinal];
        if (outcome.known && !outcome.readable)
            return {};
        if (outcome.known) {
            const Band b = bandOf(outcome);
            if (!withPixels)
                return {true, b.size, {}};
            if (auto image = findKept(ordinal, b.width, b.to - b.from, b.from); !image.isNull())
                return {true, b.size, image};
        }
    }
    std::optional<gfx::Image> decoded;
    const Outcome outcome = decode(picture, ordinal, &decoded);
    if (!outcome.readable)
        return {};
    const Band b = bandOf(outcome);
    if (!decoded || !withPixels)
        return {true, b.size, {}};
    // Only the band's pixels are made: a strip at the page's width may be
    // many pages of pixels.
    gfx::Image image = decoded->withScale(1).scaledPart(
        {static_cast<double>(b.width), static_cast<double>(b.rows)},
        {0, static_cast<double>(b.from), static_cast<double>(b.width), static_cast<double>(b.to - b.from)});
    image = image.withScale(scale);
    decoded.reset();
    std::lock_guard lock(m_mutex);
    keep({ordinal, b.width, b.to - b.from, image, b.from}, budgetOf(frame));
    return {true, b.size, image};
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
