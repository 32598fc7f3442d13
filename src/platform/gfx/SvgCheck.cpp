#include "platform/gfx/SvgCheck.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/SAX2.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>

namespace pw::gfx::detail {

namespace {

// librsvg 2.54 reads at most 400 numbers of a kernel and then makes a
// matrix of the order's cells from them: a kernel of 400 numbers or more
// whose order is not exactly 400 cells makes its matrix library panic (a
// 21 x 21 convolution, a 10 x 10 one given 400 numbers), which aborts the
// process. One of fewer numbers than its order asks for is only an error in
// its filter, which librsvg draws around. It reads an order loosely ("+30",
// "0" and "30 30 30" abort it as well), so a kernel of 400 numbers or more
// passes only under an order plainly of 400 cells ("20", "20 20", "1 400"):
// no real drawing has one otherwise.
constexpr uint64_t kKernelNumbersRead = 400;

constexpr std::string_view kConvolution = "feConvolveMatrix";

// How many numbers a list holds, as a number list is read: numbers apart
// by spaces or a comma.
uint64_t kernelNumbers(std::string_view s) {
    uint64_t n = 0;
    bool inNumber = false;
    for (const char c : s) {
        const bool space = std::isspace(static_cast<unsigned char>(c)) || c == ',';
        if (!space && !inNumber)
            ++n;
        inNumber = !space;
    }
    return n;
}

// The cells an order plainly states ("5", "3 4"), or 0 for anything else.
uint64_t orderCells(std::string_view s) {
    uint64_t cells = 1;
    int numbers = 0;
    size_t at = 0;
    while (at < s.size()) {
        while (at < s.size() && (std::isspace(static_cast<unsigned char>(s[at])) || s[at] == ','))
            ++at;
        if (at == s.size())
            break;
        const size_t start = at;
        while (at < s.size() && std::isdigit(static_cast<unsigned char>(s[at])))
            ++at;
        if (at == start || at - start > 9 || (at < s.size() && !std::isspace(static_cast<unsigned char>(s[at])) &&
                                               s[at] != ','))
            return 0;
        const uint64_t v = std::strtoull(std::string(s.substr(start, at - start)).c_str(), nullptr, 10);
        if (v == 0)
            return 0;
        cells *= v;
        ++numbers;
    }
    if (numbers == 0)
        return 9; // 3 x 3, the order when none is given
    if (numbers == 1)
        return cells * cells;
    return numbers == 2 ? cells : 0;
}

struct Guard {
    std::string why;
};

void guardStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
                int attributeCount, int, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    auto* guard = static_cast<Guard*>(parser->_private);
    if (!guard->why.empty() || std::string_view(reinterpret_cast<const char*>(localName)) != kConvolution)
        return;
    std::string_view order, kernel;
    bool hasOrder = false;
    // Each attribute: local name, prefix, namespace, value, end of value
    // (entities within it replaced).
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar** a = attributes + 5 * i;
        if (a[1])
            continue; // in a namespace of its own: not the filter's
        const std::string_view name(reinterpret_cast<const char*>(a[0]));
        const std::string_view value(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3]));
        if (name == "order") {
            order = value;
            hasOrder = true;
        } else if (name == "kernelMatrix") {
            kernel = value;
        }
    }
    const uint64_t numbers = kernelNumbers(kernel);
    if (numbers < kKernelNumbersRead)
        return;
    const uint64_t cells = hasOrder ? orderCells(order) : 9;
    if (cells == kKernelNumbersRead)
        return;
    guard->why = "a convolution of " + std::to_string(numbers) + " numbers of order \"" +
                 std::string(order.substr(0, 40)) + "\", which aborts librsvg";
    xmlStopParser(parser);
}

// External entities are never read: only the document's own are known.
xmlEntityPtr guardEntity(void* context, const xmlChar* name) {
    auto* parser = static_cast<xmlParserCtxtPtr>(context);
    if (xmlEntityPtr predefined = xmlGetPredefinedEntity(name))
        return predefined;
    xmlEntityPtr entity = parser->myDoc ? xmlGetDocEntity(parser->myDoc, name) : nullptr;
    return entity && entity->etype == XML_INTERNAL_GENERAL_ENTITY ? entity : nullptr;
}

void guardQuiet(void*, const char*, ...) {}
void guardQuietStructured(void*, xmlErrorPtr) {}

} // namespace

std::string svgAbortRefusal(std::span<const uint8_t> document) {
    const std::string_view bytes(reinterpret_cast<const char*>(document.data()), document.size());
    // A document that names no convolution (nearly every one) is not parsed:
    // an element's name is in its bytes as it stands (an entity's markup
    // lies in its declaration, in the document too).
    if (bytes.find(kConvolution) == std::string_view::npos)
        return {};
    if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return {};
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    xmlSAXVersion(&sax, 2);
    // Only the declarations are kept (the document's entities, to expand
    // them as librsvg does); no tree is built of its elements and text.
    sax.startElementNs = guardStart;
    sax.endElementNs = nullptr;
    sax.characters = nullptr;
    sax.ignorableWhitespace = nullptr;
    sax.cdataBlock = nullptr;
    sax.comment = nullptr;
    sax.processingInstruction = nullptr;
    sax.reference = nullptr;
    sax.getEntity = guardEntity;
    sax.resolveEntity = nullptr;
    sax.externalSubset = nullptr;
    sax.warning = guardQuiet;
    sax.error = guardQuiet;
    sax.serror = guardQuietStructured;
    Guard guard;
    xmlParserCtxtPtr parser = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!parser)
        return {};
    parser->_private = &guard;
    // Entities replaced in attributes and content as librsvg's parser does;
    // nothing from the network; libxml2's own bounds on entity expansion stand.
    xmlCtxtUseOptions(parser, XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    constexpr size_t kPiece = 1 << 20;
    for (size_t at = 0; at < document.size() && guard.why.empty() && !parser->disableSAX; at += kPiece) {
        const size_t n = std::min(kPiece, document.size() - at);
        if (xmlParseChunk(parser, bytes.data() + at, static_cast<int>(n), 0) != 0)
            break; // what libxml2 cannot parse, librsvg cannot either: no drawing to lose
    }
    if (guard.why.empty() && !parser->disableSAX)
        xmlParseChunk(parser, nullptr, 0, 1);
    if (parser->myDoc)
        xmlFreeDoc(parser->myDoc);
    xmlFreeParserCtxt(parser);
    return guard.why;
}

} // namespace pw::gfx::detail
