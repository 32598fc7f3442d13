/*
 * Writes and reads back what a reading worker sends the reader: an opened book, a book's contents
 * rows and a chapter, each headed by its own magic number. Each encoder writes through
 * PayloadWriter in a fixed field order, and the matching decoder reads that same order through
 * PayloadReader, so a field added on one side must be added on the other in the same place.
 * Encoders cut names and row counts to the bounds the decoders check. Decoders refuse a payload
 * that passes those bounds, is out of order or has bytes left over, and report why through the
 * optional string.
 */
#include "reading/worker/BookCodec.h"

#include "reading/ReadingLimits.h"
#include "reading/worker/WorkerProtocol.h"

#include <algorithm>
#include <cmath>

namespace pw::worker {

namespace {

// Each decoder reads its magic number first and refuses the payload unless it matches, so one kind
// of payload is not read as another.
constexpr uint32_t kOpenedMagic = 0x504F4231;  // "POB1"
constexpr uint32_t kChapterMagic = 0x50434831; // "PCH1"
constexpr uint32_t kContentsMagic = 0x50435431; // "PCT1"

// A picture's stated side: no file states more than 2^31 pixels a side, and
// the page refuses far less.
constexpr double kMostSide = 2147483647.0;
// What a chapter's text may hold beyond its budget: a line's indents and
// breaks, and the damage note.
constexpr uint64_t kTextSlack = 1024;
// A contents row's depth: the reader indents no further than a few levels;
// a deeper one is a crafted book's.
constexpr int32_t kMostDepth = 1 << 16;

// Sets the reason only when the caller asked for one, and returns false so a check can end with
// return failed(...). The decoders that return an optional call it and then return nullopt
// themselves.
bool failed(std::string* why, const char* what) {
    if (why)
        *why = what;
    return false;
}

// The rows, then whether the book's contents were cut at a bound.
void putEntries(PayloadWriter& out, const std::vector<EpubBook::ContentsEntry>& entries, bool cut) {
    // Rows past kMaxContentsRows are dropped, because getEntries refuses a larger count. Names are
    // cut to the same bound that getString reads them with.
    const size_t n = std::min(entries.size(), limits::kMaxContentsRows);
    out.put<uint64_t>(n);
    for (size_t i = 0; i < n; ++i) {
        const auto& e = entries[i];
        out.putString(cutName(e.title, limits::kMaxNameBytes));
        out.put<int32_t>(e.depth);
        out.put<uint64_t>(e.spineIndex);
        out.putString(cutName(e.anchor, limits::kMaxNameBytes));
    }
    out.put<uint32_t>(cut ? 1 : 0);
}

bool getEntries(PayloadReader& in, size_t spineCount, std::vector<EpubBook::ContentsEntry>& entries, bool& cut,
                std::string* why) {
    uint64_t n = 0;
    // The count is checked before the resize, so a stated count cannot grow the vector past the
    // row limit.
    if (!in.get(n) || n > limits::kMaxContentsRows)
        return failed(why, "contents past their rows");
    entries.resize(static_cast<size_t>(n));
    for (auto& e : entries) {
        int32_t depth = 0;
        uint64_t spine = 0;
        if (!in.getString(e.title, limits::kMaxNameBytes) || !in.get(depth) || !in.get(spine) ||
            !in.getString(e.anchor, limits::kMaxNameBytes))
            return failed(why, "a contents row cut short or past its bounds");
        // A depth must lie in [0, kMostDepth], and a spine index must be below the spine count the
        // caller passes, so every row kept names a spine item of the book being decoded.
        if (depth < 0 || depth > kMostDepth || spine >= spineCount)
            return failed(why, "a contents row outside the book");
        e.depth = depth;
        e.spineIndex = static_cast<size_t>(spine);
    }
    uint32_t flag = 0;
    // The flag is written as 0 or 1; any other value is refused rather than read as true.
    if (!in.get(flag) || flag > 1)
        return failed(why, "contents cut short");
    cut = flag == 1;
    return true;
}

} // namespace

std::string cutName(std::string_view name, size_t most) {
    if (name.size() <= most)
        return std::string(name);
    // UTF-8 continuation bytes have the form 10xxxxxx, and name[n] exists because size > most.
    // Example: most = 4 and "ab€" (bytes 61 62 E2 82 AC). n moves from 4 (AC) to 3 (82) to 2 (E2,
    // a lead byte), so "ab" is kept.
    size_t n = most;
    // Back to the start of the character the cut falls in.
    while (n > 0 && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80)
        --n;
    return std::string(name.substr(0, n));
}

std::string encodeOpened(const EpubBook& book) {
    PayloadWriter out;
    out.put(kOpenedMagic);
    out.putString(cutName(book.title(), limits::kMaxNameBytes));
    out.putString(cutName(book.author(), limits::kMaxNameBytes));
    // The spine is cut at kMaxSpineItems, the bound decodeOpened holds it to. The stated count is
    // raised to at least n, so the decoder's check stated >= weights holds even when the book
    // states fewer chapters than its spine has items.
    const size_t n = std::min(book.spineCount(), limits::kMaxSpineItems);
    out.put<uint64_t>(n);
    for (size_t i = 0; i < n; ++i)
        out.put<int64_t>(book.spineWeight(i));
    out.put<uint64_t>(std::max<uint64_t>(book.statedChapters(), n));
    // No contents: they are asked for when they are shown (a long book's
    // 3,000 rows had been a third of its open, and most opens show a page).
    return std::move(out.bytes());
}

std::optional<OpenedBook> decodeOpened(std::string_view bytes, std::string* why) {
    PayloadReader in(bytes);
    return decodeOpened(in, why);
}

std::optional<OpenedBook> decodeOpened(PayloadReader& in, std::string* why) {
    OpenedBook book;
    uint32_t magic = 0;
    uint64_t n = 0;
    // Fields are read in the order encodeOpened writes them. The spine count is checked before the
    // weights vector is sized.
    if (!in.get(magic) || magic != kOpenedMagic || !in.getString(book.title, limits::kMaxNameBytes) ||
        !in.getString(book.author, limits::kMaxNameBytes) || !in.get(n) || n > limits::kMaxSpineItems) {
        failed(why, "an opened book past its bounds");
        return std::nullopt;
    }
    book.weights.resize(static_cast<size_t>(n));
    for (auto& w : book.weights)
        if (!in.get(w) || w < 0 || static_cast<uint64_t>(w) > limits::kMaxZipEntryBytes) {
            failed(why, "a spine item's weight past an entry's");
            return std::nullopt;
        }
    // No package names more chapters than it has bytes.
    if (!in.get(book.stated) || book.stated < n || book.stated > limits::kMaxPackageBytes) {
        failed(why, "a count of chapters below those kept, or past a package's");
        return std::nullopt;
    }
    // Trailing bytes are refused: a payload is accepted only when it is read exactly to its end.
    if (!in.atEnd()) {
        failed(why, "an opened book with more than it holds");
        return std::nullopt;
    }
    return book;
}

std::string encodeContents(const std::vector<EpubBook::ContentsEntry>& entries, bool cut) {
    PayloadWriter out;
    out.put(kContentsMagic);
    putEntries(out, entries, cut);
    return std::move(out.bytes());
}

std::optional<std::vector<EpubBook::ContentsEntry>> decodeContents(std::string_view bytes, size_t spineCount,
                                                                   std::string* why, bool* cut) {
    PayloadReader in(bytes);
    return decodeContents(in, spineCount, why, cut);
}

std::optional<std::vector<EpubBook::ContentsEntry>> decodeContents(PayloadReader& in, size_t spineCount,
                                                                   std::string* why, bool* cut) {
    uint32_t magic = 0;
    std::vector<EpubBook::ContentsEntry> entries;
    bool wasCut = false;
    if (!in.get(magic) || magic != kContentsMagic || !getEntries(in, spineCount, entries, wasCut, why))
        return std::nullopt;
    if (!in.atEnd()) {
        failed(why, "contents with more than they hold");
        return std::nullopt;
    }
    // cut is written only on success, so on failure the caller's value is left as it was.
    if (cut)
        *cut = wasCut;
    return entries;
}

std::string encodeChapter(const EpubChapter& chapter) {
    PayloadWriter out;
    encodeChapter(chapter, out);
    return std::move(out.bytes());
}

void encodeChapter(const EpubChapter& chapter, PayloadWriter& out) {
    out.put(kChapterMagic);
    // Bit 1 is damaged and bit 2 is continues; decodeChapter refuses any value above 3.
    out.put<uint8_t>((chapter.damaged ? 1 : 0) | (chapter.continues ? 2 : 0));
    out.putString(cutName(chapter.title, limits::kMaxNameBytes));
    out.putUtf16(chapter.text);
    // Style runs and pictures are written as the chapter holds them, with no cap. decodeChapter is
    // what holds them to the chapter's budget.
    out.put<uint64_t>(chapter.marks.styles.size());
    for (const auto& s : chapter.marks.styles) {
        out.put<int64_t>(s.start);
        out.put<int64_t>(s.length);
        out.put<uint8_t>(s.flags);
    }
    out.put<uint64_t>(chapter.marks.pictures.size());
    for (const auto& p : chapter.marks.pictures) {
        out.put<int64_t>(p.index);
        out.put<double>(p.pixelSize.width);
        out.put<double>(p.pixelSize.height);
        out.put<int32_t>(p.parts);
        out.put<uint64_t>(p.bytes);
        out.put<uint64_t>(p.fileId);
        out.put<uint8_t>(p.drawing ? 1 : 0);
        out.put<uint8_t>(p.wholePage ? 1 : 0);
        // Alt text is cut to kMaxAltUnits, the bound decodeChapter reads it with.
        out.putUtf16(std::u16string_view(p.alt).substr(0, limits::kMaxAltUnits));
    }
    // Anchors whose names are past a name's bound are no book's: left out.
    uint64_t anchors = 0;
    // The count uses the same test the writing loop skips on, so the count written equals the
    // number of anchors that follow it.
    for (const auto& [name, at] : chapter.anchors)
        anchors += name.size() <= limits::kMaxNameBytes;
    out.put<uint64_t>(anchors);
    for (const auto& [name, at] : chapter.anchors) {
        if (name.size() > limits::kMaxNameBytes)
            continue;
        out.putString(name);
        out.put<int64_t>(at);
    }
}

std::optional<EpubChapter> decodeChapter(std::string_view bytes, std::string* why) {
    PayloadReader in(bytes);
    return decodeChapter(in, why);
}

std::optional<EpubChapter> decodeChapter(PayloadReader& in, std::string* why) {
    EpubChapter c;
    uint32_t magic = 0;
    uint8_t damaged = 0;
    // Text and marks share one budget: the chapter budget plus slack for indents, breaks and the
    // damage note.
    const uint64_t budget = limits::kChapterBudgetUnits + kTextSlack;
    if (!in.get(magic) || magic != kChapterMagic || !in.get(damaged) || damaged > 3 ||
        !in.getString(c.title, limits::kMaxNameBytes) || !in.getUtf16(c.text, budget)) {
        failed(why, "a chapter's text past its budget");
        return std::nullopt;
    }
    c.damaged = (damaged & 1) != 0;
    c.continues = (damaged & 2) != 0;
    const auto size = static_cast<int64_t>(c.text.size());
    // What the text and its marks weigh, as the chapter's budget counts them
    // (at least: the read also counts what it leaves out).
    uint64_t weight = c.text.size();
    // Adds a mark's units to the running weight and fails once the total passes the budget. A
    // short text carrying many marks is therefore refused just as a long text is.
    auto spend = [&](uint64_t units) {
        weight += units;
        return weight <= budget;
    };

    uint64_t styles = 0;
    // A count whose runs could not fit the budget even on their own is refused before the resize,
    // which bounds the allocation.
    if (!in.get(styles) || styles > budget / limits::kStyleRunUnits) {
        failed(why, "more style runs than a chapter holds");
        return std::nullopt;
    }
    c.marks.styles.resize(static_cast<size_t>(styles));
    int64_t styledTo = 0;
    for (auto& s : c.marks.styles) {
        // Each run must start at or after the end of the run before it (sorted, no overlap), be
        // non-empty and lie inside the text. Testing length > size - start avoids the overflow
        // that start + length could reach. Example: size 10, start 8, length 3 gives 3 > 2, so it
        // is refused. Flags must be nonzero and no greater than bold and italic together.
        if (!in.get(s.start) || !in.get(s.length) || !in.get(s.flags) || s.start < styledTo || s.length <= 0 ||
            s.length > size - s.start || s.flags == 0 || s.flags > (kTextStyleBold | kTextStyleItalic) ||
            !spend(limits::kStyleRunUnits)) {
            failed(why, "a style run out of order or outside its text");
            return std::nullopt;
        }
        styledTo = s.start + s.length;
    }

    uint64_t pictures = 0;
    // Same rule as for style runs: a count that could not fit the budget is refused before the
    // vector is sized.
    if (!in.get(pictures) || pictures > budget / limits::kPictureUnits) {
        failed(why, "more pictures than a chapter holds");
        return std::nullopt;
    }
    c.marks.pictures.resize(static_cast<size_t>(pictures));
    int64_t pictureFrom = 0;
    for (auto& p : c.marks.pictures) {
        uint8_t drawing = 0, wholePage = 0;
        if (!in.get(p.index) || !in.get(p.pixelSize.width) || !in.get(p.pixelSize.height) || !in.get(p.parts) ||
            !in.get(p.bytes) || !in.get(p.fileId) || !in.get(drawing) || !in.get(wholePage) ||
            !in.getUtf16(p.alt, limits::kMaxAltUnits) || drawing > 1 || wholePage > 1) {
            failed(why, "a picture cut short or past its bounds");
            return std::nullopt;
        }
        p.drawing = drawing != 0;
        p.wholePage = wholePage != 0;
        // Both sides must be finite and lie in [0, kMostSide], so NaN, infinities and negative
        // sizes are refused.
        const double w = p.pixelSize.width, h = p.pixelSize.height;
        const bool sized = std::isfinite(w) && std::isfinite(h) && w >= 0 && h >= 0 && w <= kMostSide &&
                           h <= kMostSide;
        // Each part stands on a U+FFFC, two units after the one before.
        const bool placed = p.index >= pictureFrom && p.parts >= 1 && p.parts <= limits::kMaxPictureParts &&
                            p.index <= size - 1 - 2 * static_cast<int64_t>(p.parts - 1);
        // In placed, parts is checked to be in [1, kMaxPictureParts] before it is multiplied, by
        // short-circuit order. Example: size 10 with 3 parts means index can be at most 10 - 1 - 4
        // = 5, with the parts standing at 5, 7 and 9. fileId must lie in [1, kMaxZipEntries].
        if (!sized || !placed || p.fileId == 0 || p.fileId > limits::kMaxZipEntries ||
            !spend(limits::kPictureUnits)) {
            failed(why, "a picture outside its text or past its bounds");
            return std::nullopt;
        }
        // Each part's character looked at only where the text has one.
        for (int k = 0; k < p.parts; ++k)
            if (const auto at = static_cast<uint64_t>(p.index) + 2 * static_cast<uint64_t>(k);
                at >= c.text.size() || c.text[static_cast<size_t>(at)] != u'\uFFFC') {
                failed(why, "a picture that stands on no picture's character");
                return std::nullopt;
            }
        // The next picture must start after this one's last part: 5 + 4 + 1 = 10 in the example
        // above.
        pictureFrom = p.index + 2 * static_cast<int64_t>(p.parts - 1) + 1;
    }

    uint64_t anchors = 0;
    // The count is bounded before the reserve, as for style runs and pictures.
    if (!in.get(anchors) || anchors > budget / limits::kAnchorUnits) {
        failed(why, "more anchors than a chapter holds");
        return std::nullopt;
    }
    c.anchors.reserve(static_cast<size_t>(anchors));
    for (uint64_t i = 0; i < anchors; ++i) {
        std::string name;
        int64_t at = 0;
        // An anchor may sit at size itself, the end of the text. Its name's bytes count against
        // the budget along with its fixed units.
        if (!in.getString(name, limits::kMaxNameBytes) || !in.get(at) || at < 0 || at > size ||
            !spend(limits::kAnchorUnits + name.size())) {
            failed(why, "an anchor outside its text or past the budget");
            return std::nullopt;
        }
        c.anchors.emplace(std::move(name), at);
    }
    if (!in.atEnd()) {
        failed(why, "a chapter with more than it holds");
        return std::nullopt;
    }
    return c;
}

} // namespace pw::worker
