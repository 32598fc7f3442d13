#pragma once

#include <string>

namespace pw::test {

// A story in English (our own, written for these tests), for what a Latin
// script does to pages: about twice the letters to a line that an em-wide
// script has, words broken at spaces, accented letters, curly quotes and
// dashes. Nineteen paragraphs, about 5,000 characters, in UTF-8.
std::string englishStory();

// A longer English book of `chapters` chapters, each under a line "Chapter N"
// and holding the story's paragraphs, turned by N so no two chapters are
// alike, one paragraph a line, in UTF-8.
std::string englishBook(int chapters);

} // namespace pw::test
