#pragma once

// Every bound a book file is held to, in one place: whatever a book holds
// (crafted, broken or only large), reading it costs what its page shows.
// Each limit says why it stands where it does. The platform's decoders know
// nothing of books: they take their limits as parameters, and the values a
// book's pictures get are the ones here.

#include <cstddef>
#include <cstdint>

namespace pw::limits {

// ---- The zip archive of an EPUB book ----

// ---- Markup (XHTML, the package, the contents) ----

// ---- One chapter: what its text and marks may become ----

// ---- Pictures: a page's budget and the decoders' ----

// ---- TXT and UMD books ----

} // namespace pw::limits
