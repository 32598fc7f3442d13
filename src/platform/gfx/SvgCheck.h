#pragma once

// Internal to pw_gfx: the one thing an SVG document is refused for before it
// is drawn. The drawing's own limits (CPU seconds and memory, held by the
// process that draws) bound what a document costs; a look at its markup
// decides nothing of that, and refuses nothing librsvg could draw within
// them. Only a convolution librsvg 2.54 is known to abort on (a panic,
// which no caller can catch and which ends the process it draws in) is
// refused here, so a drawing process, or a book's worker drawing in its own
// process, is not lost for it. The look costs a search of the bytes for the
// element's name, and only a document that names it is parsed (libxml2's
// SAX parser: linear in the document, nothing kept of it, no entity from
// outside it loaded).

#include <span>
#include <string>

namespace pw::gfx::detail {

// Empty when librsvg may be handed the document; otherwise why not.
std::string svgAbortRefusal(std::span<const uint8_t> document);

} // namespace pw::gfx::detail
