#pragma once

// For the tests of fonts: which face each run of a laid-out text is drawn from.

#include <pango/pangocairo.h>

#include <string>
#include <utility>
#include <vector>

namespace pw::gfx::test {

// The family of the face each run of the layout is drawn from, in order, with
// the run's text.
inline std::vector<std::pair<std::string, std::string>> faceRuns(PangoLayout* layout) {
    std::vector<std::pair<std::string, std::string>> out;
    const char* text = pango_layout_get_text(layout);
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    do {
        if (PangoLayoutRun* run = pango_layout_iter_get_run_readonly(it)) {
            PangoFontDescription* d = pango_font_describe(run->item->analysis.font);
            out.emplace_back(pango_font_description_get_family(d),
                             std::string(text + run->item->offset, static_cast<size_t>(run->item->length)));
            pango_font_description_free(d);
        }
    } while (pango_layout_iter_next_run(it));
    pango_layout_iter_free(it);
    return out;
}

} // namespace pw::gfx::test
