// Feeds damaged SVG documents (filters, convolutions, entities in their
// attributes and content, a picture inside) and arbitrary bytes to the look
// taken before a drawing: it ends in an answer, never a crash, a hang or a
// bad memory access, whatever the document's entities and attributes hold.

#include "platform/gfx/SvgCheck.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

const std::string kLookSeed =
    R"svg(<?xml version="1.0"?><!DOCTYPE svg [<!ENTITY ns "http://www.w3.org/2000/svg"><!ENTITY t "text">]>)svg"
    R"svg(<svg xmlns="&ns;" xmlns:xlink="http://www.w3.org/1999/xlink" width="24" height="16" viewBox="0 0 24 16">)svg"
    R"svg(<style>rect { fill: url(#g) }</style><defs><linearGradient id="g"><stop offset="0"/><stop offset="1"/>)svg"
    R"svg(</linearGradient><marker id="m"><circle r="1"/></marker><pattern id="p" width="2" height="2">)svg"
    R"svg(<rect width="1" height="1"/></pattern><filter id="f" primitiveUnits="objectBoundingBox">)svg"
    R"svg(<feMorphology radius="0.1 0.2"/><feConvolveMatrix order="3 2" kernelMatrix="1 1 1 1 1 1"/>)svg"
    R"svg(<feConvolveMatrix order="&t;" kernelMatrix="1,1 1"/><feConvolveMatrix order="1 1 1"/>)svg"
    R"svg(<feTurbulence numOctaves="3"/></filter><g id="u"><use xlink:href="#p"/></g></defs>)svg"
    R"svg(<path d="M0 0 L1 1 L2 2" style="marker-mid:url(#m); filter: url( '#f' )"/><use href="#u"/>)svg"
    R"svg(<text y="9">&t; and more<tspan>spans</tspan></text>)svg"
    R"svg(<image width="4" height="4" xlink:href="data:image/gif;base64,R0lGODlhAQABAIAAAP///wAAACwAAAAAAQABAAACAkQBADs="/>)svg"
    R"svg(</svg>)svg";

std::vector<uint8_t> damagedDocument(std::vector<uint8_t> document, const uint8_t* data, size_t size) {
    for (size_t i = 0; i + 3 <= size; i += 3) {
        const size_t at = static_cast<size_t>(data[i]) | static_cast<size_t>(data[i + 1]) << 8;
        if (at < document.size())
            document[at] = data[i + 2];
        else
            document.insert(document.begin() + static_cast<long>(at % (document.size() + 1)), data[i + 2]);
    }
    return document;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::vector<uint8_t> seed(kLookSeed.begin(), kLookSeed.end());
    if (size == 0)
        return 0;
    const std::vector<uint8_t> document =
        data[0] & 1 ? std::vector<uint8_t>(data + 1, data + size) : damagedDocument(seed, data + 1, size - 1);
    (void)pw::gfx::detail::svgAbortRefusal(document);
    return 0;
}
