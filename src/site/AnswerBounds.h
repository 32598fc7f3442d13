#pragma once
// The most each kind of answer from outside may hold, set on its request
// where the request is made (RQHTTPRequest::setMaxResponseBytes): an answer
// stating more is refused before its body is read, one growing past it the
// moment it does, and a gzip answer is held to it as it inflates. Each lies
// far past any genuine answer of its kind, so only a broken or hostile host
// meets one; the request then fails as one the host refused. README.md
// lists them.
#include <cstdint>

namespace pw::AnswerBounds {

// A book's chapter list, the list of its chapters bought, and the list of
// its chapters to buy: about a hundred bytes a chapter (the stand-in's Tang
// poems, 57,607 chapters, list in 5.3 MB), so this holds some 700,000.
inline constexpr uint64_t kChapterList = 64ull << 20;
// One chapter's text, free (GB18030) or paid: a serial's chapter is a few
// thousand characters (the stand-in's longest, 9 KB); this holds eight
// million, four times what the reader lays out of a UMD chapter.
inline constexpr uint64_t kChapterText = 16ull << 20;
// A page of the site or the store: a book list, the search results, a book's
// details, the shelves, the update poll: tens of kilobytes.
inline constexpr uint64_t kPage = 8ull << 20;
// A short answer: the login check, a validation, a purchase's or a
// feedback's word, a picture's address, the update descriptor, the install
// report's and the statistics beacon's answers: a few hundred bytes.
inline constexpr uint64_t kShort = 1ull << 20;

} // namespace pw::AnswerBounds
