#pragma once

// Older Chinese encodings put some radicals and components in the private
// use area (U+E815 to U+E864, the user-defined row FE50-FEA0 of GBK), and
// texts converted through them still carry those code points. No font has
// glyphs there; each has since got a character of its own, which is drawn
// in its place.

namespace pw::gfx {

// The character drawn for c: the standard character a legacy private-use
// code point stands for, else c itself.
char32_t drawnCharacter(char32_t c);

} // namespace pw::gfx
