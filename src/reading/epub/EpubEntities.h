#pragma once

// What a document's own entity stands for when a chapter uses it: its
// replacement text with the references in it followed (nested entities,
// character references, XML's five and HTML's named ones), within a budget
// of the text made and the references followed, so an entity nested ten
// deep of ten costs what the budget allows and no more. Markup inside an
// entity is never parsed (it could multiply itself): its text reads, its
// tags are left out, and so is what cannot be followed (an entity from
// outside the document, one that names itself, an unknown name). What is
// left out is said, so the chapter can say it lost something.

#include <libxml/tree.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace pw::epub {

struct EntityText {
    std::string text;
    // Something of it could not be read.
    bool leftOut = false;
    // The budget ran out first: `text` is its start.
    bool over = false;
};

// The declared entity `entity` of `doc` expanded; `budget` is what is left
// of it after.
EntityText expandEntity(const xmlDoc* doc, const xmlEntity& entity, uint64_t& budget);

} // namespace pw::epub
