#pragma once

// A text's marks as the page layout reads them: the bold and italic runs that
// fall in a window of the text, shifted to the window's own indices. One per
// text, shared by the main thread's layouts and the preloads' (read-only).

#include "platform/gfx/TextLayout.h"
#include "reading/page/TextMarks.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace pw {

class PageMarks {
public:
    explicit PageMarks(std::shared_ptr<const TextMarks> marks);

    const TextMarks& marks() const { return *m_marks; }
    bool hasStyles() const { return !m_marks->styles.empty(); }

    // The style runs over the characters from `first` through `last`, with
    // indices counted from `first` and cut to that span.
    std::vector<gfx::TextStyleSpan> stylesIn(int64_t first, int64_t last) const;

private:
    std::shared_ptr<const TextMarks> m_marks;
};

} // namespace pw
