#include "reading/page/PageMarks.h"

#include <algorithm>

namespace pw {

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

} // namespace pw
