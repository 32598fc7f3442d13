#pragma once

// The drawings of the crafted books GradientNamedManyTimes and
// SixtyCostlyDrawings (CraftedEpubs.h), for tests of the pictures' path
// itself as well as of the books.

#include "support/CraftedEpubs.h"

#include <map>
#include <string>
#include <vector>

namespace pw::test {

struct CraftedDrawing {
    std::string name; // its file's name in the book
    std::string svg;
    int width = 0, height = 0; // as it states
};

// Style sheets naming one gradient many times before many elements: a
// look at the markup that follows each name to every element after it
// takes gigabytes over the largest; librsvg draws each in a fraction of a
// second.
std::vector<CraftedDrawing> gradientNamedManyTimes();

// `count` distinct small drawings, each of which runs on past any page's
// CPU seconds (turbulence of a million octaves, uses nested ten deep of
// ten), within every other limit a book's pictures state.
std::vector<CraftedDrawing> costlyDrawings(int count);

// The crafted chapter of `kind` into `chapter`, its pictures into
// `pictures` (entry name to bytes), and what the book says of them.
void addCraftedDrawings(CraftedEpub kind, CraftedBook& book, std::string& chapter,
                        std::map<std::string, std::string>& pictures);

} // namespace pw::test
