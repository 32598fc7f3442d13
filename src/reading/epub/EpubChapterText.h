#pragma once

// One spine item's document as text for the page layout: paragraphs indented
// as TXT pages are, headings bold between blank lines, bold and italic runs,
// line breaks, list items, block quotes, tables row by row, ruby's base text,
// and pictures as U+FFFC in paragraphs of their own. Scripts, styles and
// forms are left out. Audio, video, embedded objects, canvases and frames
// are never played: what they hold besides their sources and parameters
// (what HTML shows where they cannot be) is read instead. A formula reads as
// its own text (its identifiers, numbers, operators and texts), else its
// alternative text; a drawing's texts and titles are lines of their own
// among its pictures. White space collapses as a browser's does.

#include "reading/epub/EpubBook.h"

#include <libxml/tree.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pw::epub {

// Where a chapter's pictures come from.
class ChapterPictures {
public:
    virtual ~ChapterPictures() = default;
    // The picture a chapter names (src or xlink:href as written), with its
    // pixel size and loader; nullopt when it cannot be shown (outside the
    // book, absent, not a picture). The index and alt are set by the caller.
    virtual std::optional<TextPicture> picture(std::string_view src) = 0;
    // Whether the text stops before this picture: it would be sized past
    // what a chapter's first pages may size (the chapter then continues,
    // read whole when its pages past there are wanted).
    virtual bool stopsBefore(std::string_view /*src*/) { return false; }
};

// What stands in the text for a picture without alt text that cannot be shown.
inline constexpr char16_t kPictureStandIn[] = u"[图片]";

// The chapter a document's bytes make, read as they stream by (no tree);
// damaged when its entities would expand past their bound and it was cut;
// `continues` when it stopped before a picture `pictures` held back.
// `stopped`, when given, is asked every few elements: once it says so the
// read ends where it stands (the chapter is then of no use).
EpubChapter chapterFromMarkup(std::string_view bytes, ChapterPictures& pictures,
                              const std::function<bool()>& stopped = {});

// A name for the document in a table of contents: its first heading, else its
// <title>, else its opening words; empty for a document without text.
std::string nameOfDocument(const xmlDoc* doc);

} // namespace pw::epub
