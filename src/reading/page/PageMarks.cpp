#include "reading/page/PageMarks.h"

#include "reading/ReadingLimits.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <iterator>

namespace pw {

namespace {

size_t bytesOf(int pixelWidth, int pixelHeight) {
    return static_cast<size_t>(std::max(pixelWidth, 0)) * static_cast<size_t>(std::max(pixelHeight, 0)) * 4;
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

// The decodes under way in the whole process, by what they hold (their
// files' bytes and their pixels): one that would pass limits::kDecodingBytes
// waits for others to end. One alone always goes, whatever it holds (its
// picture passed the bounds of one picture).
class DecodingRoom {
public:
    static DecodingRoom& shared() {
        static DecodingRoom room;
        return room;
    }
    void enter(uint64_t cost) {
        std::unique_lock lock(m_mutex);
        ++m_waiting;
        m_changed.wait(lock, [&] { return m_inFlight == 0 || m_inFlight + cost <= limits::kDecodingBytes; });
        --m_waiting;
        m_inFlight += cost;
    }
    int waiting() {
        std::lock_guard lock(m_mutex);
        return m_waiting;
    }
    void leave(uint64_t cost) {
        {
            std::lock_guard lock(m_mutex);
            m_inFlight -= cost;
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    uint64_t m_inFlight = 0;
    int m_waiting = 0;
};

class DecodingTurn {
public:
    explicit DecodingTurn(uint64_t cost) : m_cost(cost) { DecodingRoom::shared().enter(m_cost); }
    ~DecodingTurn() { DecodingRoom::shared().leave(m_cost); }
    DecodingTurn(const DecodingTurn&) = delete;
    DecodingTurn& operator=(const DecodingTurn&) = delete;

private:
    uint64_t m_cost;
};

// The pixels a picture costs to decode for a request: a drawing's at the
// size shown (a whole page's drawn whole, at what it states as well), a
// bitmap's at what it states (decoded whole before it is scaled).
uint64_t pixelsToDecode(const TextPicture& picture, const PictureRequest& request) {
    const auto shown = static_cast<uint64_t>(std::max(request.width, 0)) * static_cast<uint64_t>(std::max(request.height, 0));
    const double stated = std::min(picture.pixelSize.width * picture.pixelSize.height,
                                   static_cast<double>(limits::kMaxPicturePixels));
    if (picture.drawing)
        return shown + (picture.wholePage ? static_cast<uint64_t>(stated) : 0);
    return static_cast<uint64_t>(stated);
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

PictureSpend::PictureSpend() : PictureSpend(limits::kPagePicturesWaitSeconds) {}

PictureSpend::PictureSpend(double waitSeconds)
    : m_deadline(std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                        std::chrono::duration<double>(waitSeconds))) {}

double PictureSpend::secondsLeft() const {
    return std::max(0.0, std::chrono::duration<double>(m_deadline - std::chrono::steady_clock::now()).count());
}

double PictureSpend::cpuLeft() const {
    if (std::chrono::steady_clock::now() >= m_deadline)
        return 0;
    return std::max(0.0, limits::kPagePicturesCpuSeconds - m_cpuSpent);
}

PageMarks::PageMarks(std::shared_ptr<const TextMarks> marks)
    : m_marks(marks ? std::move(marks) : std::make_shared<const TextMarks>()) {}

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

uint64_t PageMarks::fileOf(const TextPicture& picture) const {
    // A picture of no shared file is a file of its own, numbered apart.
    return picture.fileId != 0 ? picture.fileId : (uint64_t{1} << 63) | ordinalOf(picture);
}

PageMarks::Room PageMarks::room(const TextPicture& picture, const PictureFrame& frame) const {
    if (ordinalOf(picture) >= m_marks->pictures.size() || !pictureAdmitted(picture))
        return {};
    return {true, fittedPictureSize(picture.pixelSize, frame, picture.wholePage)};
}

PageMarks::Strip PageMarks::strip(const TextPicture& picture, const PictureFrame& frame) const {
    if (ordinalOf(picture) >= m_marks->pictures.size() || !pictureAdmitted(picture))
        return {};
    return stripOf(picture.pixelSize, frame, picture.parts, picture.wholePage);
}

PictureRequest PageMarks::requestFor(const TextPicture& picture, const PictureFrame& frame, int first,
                                     int last) const {
    const double scale = frame.scale > 0 ? frame.scale : 1;
    const int parts = std::max(picture.parts, 1);
    first = std::clamp(first, 0, parts - 1);
    last = std::clamp(last, first, parts - 1);
    const gfx::Size whole = parts > 1 ? stripOf(picture.pixelSize, frame, parts, picture.wholePage).size
                                      : fittedPictureSize(picture.pixelSize, frame, picture.wholePage);
    PictureRequest r;
    r.width = static_cast<int>(std::lround(whole.width * scale));
    r.height = static_cast<int>(std::lround(whole.height * scale));
    r.fromRow = rowOfPart(first, parts, r.height);
    r.toRow = rowOfPart(last + 1, parts, r.height);
    return r;
}

PageMarks::Room PageMarks::partsRoom(const TextPicture& picture, const PictureFrame& frame, int first,
                                     int last) const {
    if (ordinalOf(picture) >= m_marks->pictures.size() || !pictureAdmitted(picture))
        return {};
    const double scale = frame.scale > 0 ? frame.scale : 1;
    const PictureRequest r = requestFor(picture, frame, first, last);
    return {true, {r.width / scale, (r.toRow - r.fromRow) / scale}};
}

gfx::Image PageMarks::findKept(uint64_t file, const PictureRequest& request) const {
    for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
        if (it->file == file && it->request == request) {
            m_kept.splice(m_kept.begin(), m_kept, it);
            return m_kept.front().image;
        }
    }
    return {};
}

void PageMarks::keep(Kept kept) const {
    if (!findKept(kept.file, kept.request).isNull()) {
        // Another layout kept it meanwhile; a page that waits for it holds it.
        if (kept.pin != 0)
            m_kept.front().pin = kept.pin;
        return;
    }
    m_keptBytes += bytesOf(kept.image.pixelWidth(), kept.image.pixelHeight());
    m_kept.push_front(std::move(kept));
    trim();
}

void PageMarks::trim() const {
    // The least recently used go first. The newest stays even alone past the
    // budget: it is about to be drawn. So do those a page waits for, until
    // it has been laid out again.
    for (auto it = m_kept.end(); m_keptBytes > m_keptBudget && it != std::next(m_kept.begin());) {
        --it;
        if (it->pin != 0)
            continue;
        m_keptBytes -= bytesOf(it->image.pixelWidth(), it->image.pixelHeight());
        it = m_kept.erase(it);
    }
}

bool PageMarks::charge(const TextPicture& picture, uint64_t file, const PictureRequest& request, PageDecodes& page) {
    for (const auto& [charged, fits] : page.m_charged)
        if (charged == file)
            return fits;
    const uint64_t pixels = pixelsToDecode(picture, request);
    const bool fits = page.m_pictures + 1 <= limits::kPagePicturesDecoded &&
                      page.m_bytes + picture.bytes <= limits::kPageBytesRead &&
                      page.m_pixels + pixels <= limits::kPagePixelsDecoded;
    if (fits) {
        ++page.m_pictures;
        page.m_bytes += picture.bytes;
        page.m_pixels += pixels;
    }
    page.m_charged.emplace_back(file, fits);
    return fits;
}

gfx::Image PageMarks::decode(const TextPicture& picture, const PictureRequest& request, double scale, uint64_t pin,
                             PictureSpend* spend, const std::function<bool()>& wanted, bool* givenUp) const {
    const uint64_t file = fileOf(picture);
    const int rows = request.toRow - request.fromRow;
    auto stillWanted = [&] { return !wanted || wanted(); };
    std::optional<gfx::Image> answer;
    if (picture.load && request.width > 0 && rows > 0 && (!spend || spend->cpuLeft() > 0)) {
        if (!stillWanted()) {
            *givenUp = true;
            return {};
        }
        // What it holds while it decodes: its file, its pixels, and the
        // pixels asked for.
        const uint64_t cost = picture.bytes + 4 * pixelsToDecode(picture, request) +
                              bytesOf(request.width, request.toRow - request.fromRow);
        const DecodingTurn turn(cost);
        // Its turn may have been long in coming.
        if (!stillWanted()) {
            *givenUp = true;
            return {};
        }
        PictureCost spending;
        spending.cpuSeconds = std::min(limits::kPictureCpuSeconds, spend ? spend->cpuLeft() : limits::kPictureCpuSeconds);
        spending.wanted = wanted;
        // The page's wait, shared by its pictures: one that stalls takes
        // what is left of it, never more.
        if (spend)
            spending.waitSeconds = std::max(spend->secondsLeft(), 1e-3);
        answer = picture.load(request, spending);
        if (spend)
            spend->charge(spending.spent);
        // Ended because the page went: nothing is learnt of the picture.
        if (!answer && !stillWanted()) {
            *givenUp = true;
            return {};
        }
    }
    gfx::Image image;
    if (answer && answer->pixelWidth() > 0 && answer->pixelHeight() > 0) {
        image = answer->withScale(1);
        answer.reset();
        // A loader that answers the whole picture at another size: the band
        // asked for, resampled from it.
        if (image.pixelWidth() != request.width || image.pixelHeight() != rows)
            image = image.scaledPart(
                {static_cast<double>(request.width), static_cast<double>(request.height)},
                {0, static_cast<double>(request.fromRow), static_cast<double>(request.width), static_cast<double>(rows)});
        image = image.withScale(scale > 0 ? scale : 1);
    }
    std::lock_guard lock(m_mutex);
    if (image.isNull()) {
        // It keeps its room and shows its alt text there from now on.
        m_failed.insert(file);
        return {};
    }
    keep({file, request, image, pin});
    return image;
}

PageMarks::Pixels PageMarks::pixels(const TextPicture& picture, const PictureFrame& frame, int first, int last,
                                    PageDecodes& page) const {
    const size_t ordinal = ordinalOf(picture);
    if (ordinal >= m_marks->pictures.size() || !pictureAdmitted(picture))
        return {};
    const double scale = frame.scale > 0 ? frame.scale : 1;
    const PictureRequest request = requestFor(picture, frame, first, last);
    const uint64_t file = fileOf(picture);
    // Charged whether its pixels are kept or not: the page shows the same
    // pictures whenever it is laid out.
    if (!charge(picture, file, request, page))
        return {};
    {
        std::lock_guard lock(m_mutex);
        m_keptBudget = static_cast<size_t>(limits::kPagesOfPictures * frame.width * frame.height * scale * scale * 4);
        if (m_failed.count(file))
            return {};
        if (auto image = findKept(file, request); !image.isNull())
            return {image, false};
    }
    if (page.decodeHere()) {
        bool givenUp = false;
        gfx::Image image = decode(picture, request, scale, 0, &page.spend(), page.wantedCheck(), &givenUp);
        if (!givenUp)
            return {image, false};
    }
    const PictureWant want{ordinal, request, scale};
    if (std::find(page.m_wanted.begin(), page.m_wanted.end(), want) == page.m_wanted.end())
        page.m_wanted.push_back(want);
    return {{}, true};
}

bool PageMarks::decodeWanted(const PictureWant& want, uint64_t pin, PictureSpend* spend,
                             const std::function<bool()>& wanted) const {
    if (want.picture >= m_marks->pictures.size())
        return false;
    const TextPicture& picture = m_marks->pictures[want.picture];
    {
        std::lock_guard lock(m_mutex);
        const uint64_t file = fileOf(picture);
        if (m_failed.count(file))
            return false;
        // Decoded meanwhile (a preload of a page that shows it too).
        if (!findKept(file, want.request).isNull()) {
            m_kept.front().pin = pin;
            return true;
        }
    }
    bool givenUp = false;
    return !decode(picture, want.request, want.scale, pin, spend, wanted, &givenUp).isNull();
}

void PageMarks::unpin(uint64_t pin) const {
    std::lock_guard lock(m_mutex);
    for (Kept& kept : m_kept)
        if (kept.pin == pin)
            kept.pin = 0;
    trim();
}

size_t PageMarks::keptPictures() const {
    std::lock_guard lock(m_mutex);
    return m_kept.size();
}

size_t PageMarks::keptBytes() const {
    std::lock_guard lock(m_mutex);
    return m_keptBytes;
}

int PageMarks::decodesWaiting() {
    return DecodingRoom::shared().waiting();
}

} // namespace pw
