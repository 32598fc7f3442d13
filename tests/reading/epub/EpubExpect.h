#pragma once

// What a spine item made by the test books should read as: its heading
// between blank lines, its paragraphs indented, each picture a U+FFFC of its
// own (a strip one for each of its parts, each a paragraph), each picture that
// cannot be shown its alt text (or "[图片]").

#include "platform/core/Text.h"
#include "reading/page/TextMarks.h"
#include "support/EpubBooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

namespace pw::test {

struct ExpectedChapter {
    std::u16string text;
    std::map<std::string, int64_t> anchors;
    std::vector<int64_t> pictureIndices;
};

// What a page asks of a picture shown whole at the size its file states.
inline PictureRequest atStatedSize(const TextPicture& picture) {
    const int w = static_cast<int>(picture.pixelSize.width), h = static_cast<int>(picture.pixelSize.height);
    return {w, h, 0, h};
}

// A picture's pixels for a request, within no page's budget.
inline std::optional<gfx::Image> loadAt(const TextPicture& picture, const PictureRequest& request) {
    PictureCost cost;
    return picture.load ? picture.load(request, cost) : std::nullopt;
}

inline std::u16string u16(const std::string& utf8) {
    return core::text::toUtf16Lenient(utf8);
}

// How many parts each picture the test books draw stands in the text as,
// by its pixel size: the 600 by 4800 strip is 128 bands, each a sixteenth of
// its width high; the others (none twice as tall as it is wide) stay whole.
inline int expectedPictureParts(int width, int height) {
    if (width == 600 && height == 4800)
        return 128;
    EXPECT_LT(height, 2 * width) << "a tall picture these expectations do not know: " << width << "x" << height;
    return 1;
}

inline ExpectedChapter expectedChapter(const MadeEpubItem& item) {
    ExpectedChapter out;
    if (!item.heading.empty()) {
        if (!item.headingId.empty())
            out.anchors[item.headingId] = 0;
        out.text += u16(item.heading) + u"\n\n";
    }
    for (size_t b = 0; b < item.blocks.size(); ++b) {
        for (const auto& [id, at] : item.anchors)
            if (at == b)
                out.anchors[id] = static_cast<int64_t>(out.text.size());
        const MadeEpubBlock& block = item.blocks[b];
        switch (block.kind) {
        case MadeEpubBlock::Kind::Paragraph:
            out.text += u"\u3000\u3000" + u16(block.text) + u"\n";
            break;
        case MadeEpubBlock::Kind::Picture:
            out.pictureIndices.push_back(static_cast<int64_t>(out.text.size()));
            out.text += pictureCharacters(expectedPictureParts(block.width, block.height)) + u"\n";
            break;
        case MadeEpubBlock::Kind::StandIn:
            out.text += (block.text.empty() ? u"[图片]" : u16(block.text)) + u"\n";
            break;
        }
    }
    return out;
}

// Equal texts, else where they part, with a little of each around it.
inline ::testing::AssertionResult sameText(const std::u16string& actual, const std::u16string& expected) {
    if (actual == expected)
        return ::testing::AssertionSuccess();
    size_t at = 0;
    while (at < actual.size() && at < expected.size() && actual[at] == expected[at])
        ++at;
    auto around = [at](const std::u16string& s) {
        const size_t from = at > 12 ? at - 12 : 0;
        return core::text::toUtf8Lenient(s.substr(from, std::min<size_t>(40, s.size() - std::min(from, s.size()))));
    };
    return ::testing::AssertionFailure() << "texts part at " << at << " (lengths " << actual.size() << " and "
                                         << expected.size() << ")\n  read:     \"" << around(actual)
                                         << "\"\n  expected: \"" << around(expected) << "\"";
}

} // namespace pw::test
