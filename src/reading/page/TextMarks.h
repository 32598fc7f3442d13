#pragma once

// What a book's chapter marks beyond its characters, for the page layout: runs
// set in bold or italic, and pictures that stand in the text as one U+FFFC each.
// A plain text (TXT, UMD, site chapters) has no marks and is laid out as before.
//
// Indices are UTF-16 units of the text the marks belong to. Styles are sorted by
// start and never overlap; pictures are sorted by index.

#include "platform/gfx/Geometry.h"
#include "platform/gfx/Image.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pw {

enum TextStyleFlags : uint8_t {
    kTextStyleBold = 1,
    kTextStyleItalic = 2,
};

struct TextStyleRun {
    int64_t start = 0;
    int64_t length = 0;
    uint8_t flags = 0; // TextStyleFlags
};

struct TextPicture {
    // The UTF-16 index of its U+FFFC in the text.
    int64_t index = 0;
    // Its size in pixels as its file's header gives it; zero when unknown.
    gfx::Size pixelSize;
    // Decodes the picture; called on the main thread and on preload threads,
    // so it must be safe from any thread. Nullopt when it cannot be read.
    std::function<std::optional<gfx::Image>()> load;
    // Shown in the picture's place when it cannot be read.
    std::u16string alt;
    // The chapter is this picture alone (a cover page, an illustration): it
    // fills a page of its own.
    bool wholePage = false;
};

struct TextMarks {
    std::vector<TextStyleRun> styles;
    std::vector<TextPicture> pictures;

    bool empty() const { return styles.empty() && pictures.empty(); }
};

} // namespace pw
