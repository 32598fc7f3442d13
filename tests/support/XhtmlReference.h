#pragma once

// What a chapter of an EPUB book written by the tests should read as, worked
// out from the book's own XHTML apart from the reading library: the document
// is read whole into libxml2's tree and walked, blocks found by name and
// XPath, rather than streamed through the library's chapter builder. It
// knows the markup the tests' books hold (EpubBooks.h), laid out as the
// reader shows a chapter:
//   - a heading between blank lines, a paragraph of text after the indent
//     "　　", a table row's cells on one line apart by "　", each picture
//     U+FFFC on a line of its own (its alt text, else "[图片]", when it
//     cannot be shown), every line ending in "\n";
//   - white space as a browser collapses it, a run holding a line break
//     between two characters beyond ASCII being none;
//   - audio, video, objects, canvases and frames as what they hold besides
//     their sources and parameters; a formula as the text of its tokens
//     (mi, mn, mo, mtext) outside its annotations, else its alttext; a drawing as its titles and texts, each a
//     paragraph, and its pictures; scripts, styles and the head as nothing.

#include <optional>
#include <string>

namespace pw::test {

// The text of the zip entry `entry` of the book at `epubPath`; nullopt (with
// why in *problem) when it cannot be read or parsed.
std::optional<std::u16string> referenceChapterText(const std::string& epubPath, const std::string& entry,
                                                   std::string* problem = nullptr);

} // namespace pw::test
