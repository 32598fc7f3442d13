#include "reading/txt/TxtNulRuns.h"

#include "platform/core/FileHandle.h"
#include "reading/LocalBookWork.h"
#include "reading/ReadingLimits.h"
#include "reading/txt/TxtTextBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pw::txtnul {

namespace {

// Stored NULs are read in pieces of this many bytes, the first of them small:
// most reads find text at once.
constexpr int64_t kFirstPiece = 4096;
constexpr int64_t kNulPiece = 64 * 1024;
// How far back a hole's start is first looked for, doubled at each step.
constexpr int64_t kFirstStepBack = 64 * 1024;

int64_t seek(core::FileHandle& file, int64_t offset, int whence) {
    localwork::countSeek();
    return static_cast<int64_t>(::lseek(file.fd(), static_cast<off_t>(offset), whence));
}

// The first byte of `bytes` that is not NUL (the first byte of a UTF-16 unit
// that is not, `bytes` starting at a unit's start), or -1.
int64_t firstText(const core::Bytes& bytes, bool utf16) {
    const auto* p = bytes.data();
    const auto* hit = std::find_if(p, p + bytes.size(), [](uint8_t b) { return b != 0; });
    if (hit == p + bytes.size())
        return -1;
    const auto at = static_cast<int64_t>(hit - p);
    return utf16 ? at & ~int64_t{1} : at;
}

// The last such byte (the last byte of such a unit), or -1.
int64_t lastText(const core::Bytes& bytes, bool utf16) {
    for (auto i = static_cast<int64_t>(bytes.size()) - 1; i >= 0; --i)
        if (bytes[static_cast<size_t>(i)] != 0)
            return utf16 ? i | 1 : i;
    return -1;
}

// The last offset at or before `end`, not below `floor`, that the file
// system holds data for, or floor - 1 where [floor, end] is one hole.
int64_t lastDataAtOrBefore(core::FileHandle& file, int64_t end, int64_t floor) {
    const int64_t here = dataAt(file, end);
    if (here == end)
        return end;
    for (int64_t step = kFirstStepBack;; step *= 2) {
        const int64_t from = std::max(floor, end - step);
        int64_t data = dataAt(file, from);
        if (data >= 0 && data <= end) {
            // The last hole that starts after it and before `end` ends it.
            for (int runs = 0; runs < limits::kTxtHolesMapped; ++runs) {
                const int64_t hole = holeAt(file, data, end + 1);
                if (hole > end)
                    return end;
                const int64_t next = dataAt(file, hole);
                if (next < 0 || next > end)
                    return hole - 1;
                data = next;
            }
            return end; // too many runs to walk: read them as they are
        }
        if (from == floor)
            return floor - 1;
    }
}

} // namespace

int64_t dataAt(core::FileHandle& file, int64_t offset) {
    const int64_t found = seek(file, offset, SEEK_DATA);
    if (found >= 0)
        return found;
    return errno == ENXIO ? -1 : offset;
}

int64_t holeAt(core::FileHandle& file, int64_t offset, int64_t total) {
    if (offset >= total)
        return total;
    const int64_t found = seek(file, offset, SEEK_HOLE);
    if (found < 0 || found >= total)
        return total;
    // The file's end is no hole: a book cut short since it was opened reads
    // as far as it goes and says the rest could not be read.
    struct stat st {};
    if (::fstat(file.fd(), &st) == 0 && found >= static_cast<int64_t>(st.st_size))
        return total;
    return found;
}

Skip forward(core::FileHandle& file, int64_t from, int64_t total, bool utf16, int64_t budget) {
    int64_t read = 0;
    for (int64_t at = from; at < total;) {
        const int64_t data = dataAt(file, at);
        if (data < 0)
            return {total, Stop::End};
        // A hole ends at a block's start: even, so UTF-16 units stay whole.
        at = std::max(at, data);
        if (at >= total)
            break;
        if (read >= budget)
            return {at, Stop::Budget};
        const int64_t n = std::min({read == 0 ? kFirstPiece : kNulPiece, total - at, budget - read});
        const core::Bytes piece = txtbytes::readCounted(file, at, n);
        if (piece.empty())
            return {at, Stop::Text}; // unreadable: the read that follows says so
        const int64_t found = firstText(piece, utf16);
        if (found >= 0)
            return {at + found, Stop::Text};
        read += static_cast<int64_t>(piece.size());
        at += static_cast<int64_t>(piece.size());
    }
    return {total, Stop::End};
}

Skip backward(core::FileHandle& file, int64_t end, bool utf16, int64_t budget) {
    // A UTF-16 unit ends at an odd offset.
    if (utf16 && end % 2 == 0)
        --end;
    int64_t read = 0;
    for (int64_t at = end; at >= 0;) {
        at = lastDataAtOrBefore(file, at, 0);
        if (at < 0)
            return {-1, Stop::End};
        if (read >= budget)
            return {at, Stop::Budget};
        const int64_t n = std::min({read == 0 ? kFirstPiece : kNulPiece, at + 1, budget - read});
        const int64_t start = at + 1 - n;
        const core::Bytes piece = txtbytes::readCounted(file, start, n);
        if (piece.empty())
            return {at, Stop::Text};
        const int64_t found = lastText(piece, utf16);
        if (found >= 0)
            return {start + found, Stop::Text};
        read += static_cast<int64_t>(piece.size());
        at = start - 1;
    }
    return {-1, Stop::End};
}

int64_t runStart(core::FileHandle& file, int64_t end, int64_t floor) {
    floor = std::max<int64_t>(0, floor);
    if (end <= floor)
        return floor;
    int64_t data = dataAt(file, floor);
    for (int runs = 0; runs < limits::kTxtHolesMapped; ++runs) {
        if (data < 0 || data > end)
            return end; // `end` lies in a hole: nothing before it is its run
        const int64_t hole = holeAt(file, data, end + 1);
        if (hole > end)
            return data;
        data = dataAt(file, hole);
    }
    return floor;
}

NulMap NulMap::of(core::FileHandle& file, int64_t total, bool utf16, int64_t from) {
    NulMap map;
    map.m_total = total;
    map.m_textEnd = total;
    if (total <= 0)
        return map;
    std::vector<std::pair<int64_t, int64_t>> runs;
    // The stored NULs (and holes) the text begins after and ends before.
    const Skip first = forward(file, from, total, utf16, limits::kTxtChunkBytes);
    if (first.stop == Stop::End) {
        map.m_runs = {{0, total}};
        map.m_textEnd = 0;
        return map;
    }
    if (first.at > 0)
        runs.emplace_back(0, first.at);
    const Skip last = backward(file, total - 1, utf16, limits::kTxtChunkBytes);
    const int64_t textEnd = last.at + 1;
    if (textEnd < total && textEnd > first.at) {
        runs.emplace_back(textEnd, total);
        map.m_textEnd = textEnd;
    }
    // Every hole between them, as many as are mapped, with the NULs stored
    // in the blocks on either side (a hole begins and ends where a block
    // does, the text seldom).
    const int64_t to = map.m_textEnd;
    int64_t at = first.at;
    for (int holes = 0; holes < limits::kTxtHolesMapped && at < to; ++holes) {
        const int64_t hole = holeAt(file, at, to);
        if (hole >= to)
            break;
        const int64_t data = dataAt(file, hole);
        const int64_t back = data < 0 ? to : std::min(data, to);
        const int64_t blockFrom = std::max(at, hole - kFirstPiece);
        const core::Bytes before = txtbytes::readCounted(file, blockFrom, hole - blockFrom);
        const int64_t lastBefore = lastText(before, utf16);
        const core::Bytes after = txtbytes::readCounted(file, back, std::min(kFirstPiece, to - back));
        const int64_t firstAfter = firstText(after, utf16);
        runs.emplace_back(blockFrom + lastBefore + 1,
                          firstAfter < 0 ? back + static_cast<int64_t>(after.size()) : back + firstAfter);
        at = back;
    }
    std::sort(runs.begin(), runs.end());
    for (const auto& run : runs) {
        if (run.second <= run.first)
            continue;
        if (!map.m_runs.empty() && run.first <= map.m_runs.back().second)
            map.m_runs.back().second = std::max(map.m_runs.back().second, run.second);
        else
            map.m_runs.push_back(run);
    }
    return map;
}

int64_t NulMap::textBefore(int64_t offset) const {
    int64_t nul = 0;
    for (const auto& [start, end] : m_runs) {
        if (start >= offset)
            break;
        nul += std::min(end, offset) - start;
    }
    return offset - nul;
}

int64_t NulMap::fileOffsetOf(int64_t text) const {
    int64_t offset = text;
    for (const auto& [start, end] : m_runs) {
        if (start > offset)
            break;
        offset += end - start;
    }
    return std::min(offset, m_textEnd > 0 ? m_textEnd : offset);
}

} // namespace pw::txtnul
