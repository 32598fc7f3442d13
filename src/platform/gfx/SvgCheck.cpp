#include "platform/gfx/SvgCheck.h"

#include "platform/gfx/ImageDecode.h"

#include <libxml/entities.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pw::gfx::detail {

namespace {

constexpr uint64_t kSaturated = 1ull << 62;

uint64_t svgAdd(uint64_t a, uint64_t b) {
    return std::min(kSaturated, a + b);
}

uint64_t svgTimes(uint64_t a, uint64_t b) {
    if (a == 0 || b == 0)
        return 0;
    return a > kSaturated / b ? kSaturated : a * b;
}

// What drawing an element costs, its content and what it reaches counted.
struct SvgCost {
    uint64_t elements = 0, text = 0, filters = 0, embeddedPixels = 0;
    void add(const SvgCost& o, uint64_t times = 1) {
        elements = svgAdd(elements, svgTimes(o.elements, times));
        text = svgAdd(text, svgTimes(o.text, times));
        filters = svgAdd(filters, svgTimes(o.filters, times));
        embeddedPixels = svgAdd(embeddedPixels, svgTimes(o.embeddedPixels, times));
    }
};

struct SvgReference {
    std::string id;
    uint64_t times = 1;
};

struct SvgNode {
    int parent = -1;
    SvgCost own;
    std::vector<SvgReference> references;
    std::vector<int> children;
};

// A property's references an element passes to what it holds (paint and
// markers are inherited), by property.
struct SvgInherited {
    std::string fill, stroke, markerStart, markerMid, markerEnd;
};

std::string_view svgView(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

uint64_t svgCharacters(std::string_view utf8) {
    uint64_t n = 0;
    for (const char c : utf8)
        n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::string_view svgTrimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Every "url(#id)" in a value.
void svgUrlTargets(std::string_view value, std::vector<std::string>& ids) {
    size_t at = 0;
    while ((at = value.find("url(", at)) != std::string_view::npos) {
        at += 4;
        while (at < value.size() && (std::isspace(static_cast<unsigned char>(value[at])) || value[at] == '"' ||
                                     value[at] == '\''))
            ++at;
        if (at < value.size() && value[at] == '#') {
            const size_t start = ++at;
            while (at < value.size() && value[at] != ')' && value[at] != '"' && value[at] != '\'' &&
                   !std::isspace(static_cast<unsigned char>(value[at])))
                ++at;
            ids.emplace_back(value.substr(start, at - start));
        }
    }
}

std::string svgFirstUrl(std::string_view value) {
    std::vector<std::string> ids;
    svgUrlTargets(value, ids);
    return ids.empty() ? std::string() : ids.front();
}

// The numbers in a list ("1 2", "1,2", a path's data); at most `max` of them.
std::vector<double> svgNumbers(std::string_view s, size_t max) {
    std::vector<double> out;
    std::string buffer(s);
    const char* p = buffer.c_str();
    while (*p && out.size() < max) {
        char* end = nullptr;
        const double v = std::strtod(p, &end);
        if (end == p) {
            ++p;
            continue;
        }
        out.push_back(v);
        p = end;
    }
    return out;
}

// How many numbers a path's data or a polygon's points hold: a bound on
// its vertices, where markers are drawn.
uint64_t svgNumberCount(std::string_view s) {
    uint64_t n = 0;
    bool inNumber = false;
    for (const char c : s) {
        const bool part = std::isdigit(static_cast<unsigned char>(c)) || c == '.';
        if (part && !inNumber)
            ++n;
        inNumber = part;
    }
    return n;
}

// A length as a root element states it, in pixels (96 to the inch); 0 when
// it is relative or unreadable.
double svgPixels(std::string_view s) {
    s = svgTrimmed(s);
    if (s.empty())
        return 0;
    std::string buffer(s);
    char* end = nullptr;
    const double v = std::strtod(buffer.c_str(), &end);
    const std::string_view unit = svgTrimmed(end);
    if (!(v > 0) || !std::isfinite(v))
        return 0;
    if (unit.empty() || unit == "px")
        return v;
    if (unit == "pt")
        return v * 96 / 72;
    if (unit == "pc")
        return v * 16;
    if (unit == "in")
        return v * 96;
    if (unit == "cm")
        return v * 96 / 2.54;
    if (unit == "mm")
        return v * 96 / 25.4;
    return 0;
}

bool svgIsShape(std::string_view name) {
    static const char* const shapes[] = {"path", "rect", "circle", "ellipse", "line", "polyline", "polygon", "text"};
    return std::any_of(std::begin(shapes), std::end(shapes), [&](const char* s) { return name == s; });
}

bool svgIsFilterPrimitive(std::string_view name) {
    static const char* const primitives[] = {
        "feBlend",    "feColorMatrix",   "feComponentTransfer", "feComposite",       "feConvolveMatrix",
        "feDiffuseLighting", "feDisplacementMap", "feDropShadow", "feFlood", "feGaussianBlur",
        "feImage",    "feMerge",         "feMorphology",        "feOffset",          "feSpecularLighting",
        "feTile",     "feTurbulence"};
    return std::any_of(std::begin(primitives), std::end(primitives), [&](const char* s) { return name == s; });
}

bool svgTakesMarkers(std::string_view name) {
    return name == "path" || name == "line" || name == "polyline" || name == "polygon";
}

const char* svgBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Base64 (spaces allowed, as data: URLs in markup have them); nullopt when
// anything else is found.
std::optional<std::vector<uint8_t>> svgBase64(std::string_view s) {
    int value[256];
    std::fill(std::begin(value), std::end(value), -1);
    for (int i = 0; i < 64; ++i)
        value[static_cast<unsigned char>(svgBase64Alphabet[i])] = i;
    value[static_cast<unsigned char>('-')] = 62; // the URL-safe alphabet too
    value[static_cast<unsigned char>('_')] = 63;
    std::vector<uint8_t> out;
    out.reserve(s.size() / 4 * 3);
    uint32_t bits = 0;
    int count = 0;
    for (const char c : s) {
        if (std::isspace(static_cast<unsigned char>(c)) || c == '=')
            continue;
        const int v = value[static_cast<unsigned char>(c)];
        if (v < 0)
            return std::nullopt;
        bits = bits << 6 | static_cast<uint32_t>(v);
        if (++count == 4) {
            out.push_back(static_cast<uint8_t>(bits >> 16));
            out.push_back(static_cast<uint8_t>(bits >> 8));
            out.push_back(static_cast<uint8_t>(bits));
            bits = 0;
            count = 0;
        }
    }
    if (count == 3) {
        out.push_back(static_cast<uint8_t>(bits >> 10));
        out.push_back(static_cast<uint8_t>(bits >> 2));
    } else if (count == 2) {
        out.push_back(static_cast<uint8_t>(bits >> 4));
    }
    return out;
}

// The pixels a data: URL's picture states, frames counted; nullopt (refused)
// for anything but a PNG, JPEG or GIF whose header says its size.
std::optional<uint64_t> svgEmbeddedPixels(std::string_view url) {
    const size_t comma = url.find(',');
    if (comma == std::string_view::npos)
        return std::nullopt;
    const std::string_view meta = url.substr(5, comma - 5);
    if (meta.find(";base64") == std::string_view::npos)
        return std::nullopt; // a picture written out as percent escapes: not worth the reading
    const auto bytes = svgBase64(url.substr(comma + 1));
    if (!bytes)
        return std::nullopt;
    const auto size = statedPictureSize(*bytes);
    if (!size)
        return std::nullopt;
    return svgTimes(svgTimes(size->width, size->height), size->frames);
}

class SvgLook {
public:
    SvgLook(const ShownPicture& shown, const DecodeLimits& limits) : m_shown(shown), m_limits(limits) {}

    std::string run(std::span<const uint8_t> document);

private:
    bool element(xmlTextReaderPtr reader);
    bool attributes(xmlTextReaderPtr reader, SvgNode& node, std::string_view name, SvgInherited& inherited);
    bool filterPrimitive(std::string_view name, const std::unordered_map<std::string, std::string>& attrs);
    void takeRoot(const std::unordered_map<std::string, std::string>& attrs);
    bool text(std::string_view content);
    std::string total();
    bool fail(std::string why) {
        m_why = std::move(why);
        return false;
    }

    const ShownPicture& m_shown;
    const DecodeLimits& m_limits;
    std::vector<SvgNode> m_nodes;
    std::unordered_map<std::string, int> m_ids;
    std::vector<int> m_open;                // elements not yet ended
    std::vector<SvgInherited> m_inherited;  // per open element
    std::vector<bool> m_inText, m_inStyle;  // per open element
    std::vector<std::string> m_sheetTargets; // url(#...) of <style> sheets: may reach any element
    uint64_t m_stops = 0;
    double m_unitPixels = 1;       // pixels drawn for one user unit, at most
    double m_viewportPixels = 0;   // the larger side shown, in pixels
    bool m_primitiveBoxUnits = false; // the open filter's primitives in the bounding box's units
    std::string m_why;
};

void SvgLook::takeRoot(const std::unordered_map<std::string, std::string>& attrs) {
    auto get = [&](const char* k) {
        auto it = attrs.find(k);
        return it == attrs.end() ? std::string_view() : std::string_view(it->second);
    };
    double width = svgPixels(get("width")), height = svgPixels(get("height"));
    double boxWidth = 0, boxHeight = 0;
    const auto box = svgNumbers(get("viewBox"), 4);
    if (box.size() == 4 && box[2] > 0 && box[3] > 0) {
        boxWidth = box[2];
        boxHeight = box[3];
    }
    if (width <= 0 || height <= 0) {
        width = boxWidth;
        height = boxHeight;
    }
    const bool asked = m_shown.width > 0 && m_shown.height > 0;
    const double shownWidth = asked ? m_shown.width : width, shownHeight = asked ? m_shown.height : height;
    m_viewportPixels = std::max(shownWidth, shownHeight);
    if (boxWidth > 0 && shownWidth > 0)
        m_unitPixels = std::max(shownWidth / boxWidth, shownHeight / boxHeight);
    else if (width > 0 && shownWidth > 0)
        m_unitPixels = std::max(shownWidth / width, shownHeight / height);
    if (!(m_unitPixels > 0) || !std::isfinite(m_unitPixels))
        m_unitPixels = 1;
}

bool SvgLook::filterPrimitive(std::string_view name, const std::unordered_map<std::string, std::string>& attrs) {
    auto get = [&](const char* k) {
        auto it = attrs.find(k);
        return it == attrs.end() ? std::string_view() : std::string_view(it->second);
    };
    if (name == "feConvolveMatrix") {
        const auto order = svgNumbers(get("order"), 2);
        const double x = order.empty() ? 3 : order[0], y = order.size() > 1 ? order[1] : x;
        if (!(x * y <= m_limits.maxSvgKernelCells))
            return fail("a convolution of order " + std::string(get("order")));
    } else if (name == "feTurbulence") {
        const auto octaves = svgNumbers(get("numOctaves"), 1);
        if (!octaves.empty() && !(octaves[0] <= m_limits.maxSvgTurbulenceOctaves))
            return fail("turbulence of " + std::string(get("numOctaves")) + " octaves");
    } else if (name == "feMorphology") {
        const auto radius = svgNumbers(get("radius"), 2);
        const double rx = radius.empty() ? 0 : std::abs(radius[0]);
        const double ry = radius.size() > 1 ? std::abs(radius[1]) : rx;
        // In the bounding box's units a radius is a share of the element,
        // which can be no larger than what is shown here.
        const double scale = m_primitiveBoxUnits ? m_viewportPixels : m_unitPixels;
        const double cells = (2 * rx * scale + 1) * (2 * ry * scale + 1);
        if (!(cells <= m_limits.maxSvgMorphologyCells))
            return fail("a morphology radius of " + std::string(get("radius")));
    }
    return true;
}

bool SvgLook::attributes(xmlTextReaderPtr reader, SvgNode& node, std::string_view name, SvgInherited& inherited) {
    std::unordered_map<std::string, std::string> attrs;
    std::vector<std::string> own; // references the element itself makes
    std::string href;
    while (xmlTextReaderMoveToNextAttribute(reader) == 1) {
        const std::string_view attrName = svgView(xmlTextReaderConstLocalName(reader));
        const xmlChar* v = xmlTextReaderConstValue(reader);
        std::string value(svgView(v));
        if (attrName == "href")
            href = value;
        else if (attrName == "style") {
            // Declarations of a style attribute count as attributes.
            std::string_view rest(value);
            while (!rest.empty()) {
                const size_t semi = rest.find(';');
                const std::string_view decl = rest.substr(0, semi);
                const size_t colon = decl.find(':');
                if (colon != std::string_view::npos)
                    attrs[std::string(svgTrimmed(decl.substr(0, colon)))] = std::string(svgTrimmed(decl.substr(colon + 1)));
                rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            }
            continue;
        }
        attrs.emplace(std::string(attrName), std::move(value));
    }
    xmlTextReaderMoveToElement(reader);

    for (const auto& [key, value] : attrs) {
        if (key == "fill")
            inherited.fill = svgFirstUrl(value);
        else if (key == "stroke")
            inherited.stroke = svgFirstUrl(value);
        else if (key == "marker")
            inherited.markerStart = inherited.markerMid = inherited.markerEnd = svgFirstUrl(value);
        else if (key == "marker-start")
            inherited.markerStart = svgFirstUrl(value);
        else if (key == "marker-mid")
            inherited.markerMid = svgFirstUrl(value);
        else if (key == "marker-end")
            inherited.markerEnd = svgFirstUrl(value);
        else
            svgUrlTargets(value, own); // filter, clip-path, mask, and whatever else names an element
    }
    if (!href.empty()) {
        const std::string_view h = svgTrimmed(href);
        if (!h.empty() && h.front() == '#') {
            own.emplace_back(h.substr(1));
        } else if (h.size() >= 5 && std::equal(h.begin(), h.begin() + 5, "data:", [](char a, char b) {
                       return std::tolower(static_cast<unsigned char>(a)) == b;
                   })) {
            const auto pixels = svgEmbeddedPixels(h);
            if (!pixels)
                return fail("a picture inside it that is no PNG, JPEG or GIF of a stated size");
            node.own.embeddedPixels = svgAdd(node.own.embeddedPixels, *pixels);
        }
        // Any other address is a file the drawing cannot reach.
    }
    for (auto& id : own)
        node.references.push_back({std::move(id), 1});
    for (const auto& id : m_sheetTargets)
        node.references.push_back({id, 1});
    if (svgIsShape(name)) {
        for (const std::string* paint : {&inherited.fill, &inherited.stroke})
            if (!paint->empty())
                node.references.push_back({*paint, 1});
        if (svgTakesMarkers(name)) {
            auto data = attrs.find(name == "path" ? "d" : "points");
            const uint64_t vertices = 2 + (data == attrs.end() ? 2 : svgNumberCount(data->second));
            for (const std::string* m : {&inherited.markerStart, &inherited.markerEnd})
                if (!m->empty())
                    node.references.push_back({*m, 1});
            if (!inherited.markerMid.empty())
                node.references.push_back({inherited.markerMid, vertices});
        }
    }
    if (auto id = attrs.find("id"); id != attrs.end())
        m_ids.emplace(id->second, static_cast<int>(m_nodes.size()));
    if (name == "svg" && m_nodes.empty())
        takeRoot(attrs);
    if (name == "filter")
        m_primitiveBoxUnits = attrs.count("primitiveUnits") && attrs["primitiveUnits"] == "objectBoundingBox";
    if (svgIsFilterPrimitive(name)) {
        node.own.filters = 1;
        if (!filterPrimitive(name, attrs))
            return false;
    }
    if (name == "stop" && ++m_stops > m_limits.maxSvgGradientStops)
        return fail("more than " + std::to_string(m_limits.maxSvgGradientStops) + " gradient stops");
    return true;
}

bool SvgLook::element(xmlTextReaderPtr reader) {
    if (m_nodes.size() >= m_limits.maxSvgElements)
        return fail("more than " + std::to_string(m_limits.maxSvgElements) + " elements");
    const std::string_view name = svgView(xmlTextReaderConstLocalName(reader));
    const bool empty = xmlTextReaderIsEmptyElement(reader) == 1;
    SvgNode node;
    node.own.elements = 1;
    node.parent = m_open.empty() ? -1 : m_open.back();
    SvgInherited inherited = m_inherited.empty() ? SvgInherited() : m_inherited.back();
    if (!attributes(reader, node, name, inherited))
        return false;
    const int index = static_cast<int>(m_nodes.size());
    if (node.parent >= 0)
        m_nodes[static_cast<size_t>(node.parent)].children.push_back(index);
    m_nodes.push_back(std::move(node));
    if (!empty) {
        const bool inText = (!m_inText.empty() && m_inText.back()) || name == "text";
        m_open.push_back(index);
        m_inherited.push_back(std::move(inherited));
        m_inText.push_back(inText);
        m_inStyle.push_back(name == "style");
    }
    return true;
}

bool SvgLook::text(std::string_view content) {
    if (m_open.empty())
        return true;
    if (m_inStyle.back())
        svgUrlTargets(content, m_sheetTargets);
    else if (m_inText.back())
        m_nodes[static_cast<size_t>(m_open.back())].own.text =
            svgAdd(m_nodes[static_cast<size_t>(m_open.back())].own.text, svgCharacters(content));
    return true;
}

// What the whole document costs to draw: each element with what it holds
// and what it reaches, an element reached many times counted each time.
std::string SvgLook::total() {
    std::vector<SvgCost> cost(m_nodes.size());
    std::vector<uint8_t> state(m_nodes.size(), 0); // 0 not seen, 1 being counted, 2 counted
    std::vector<int> targets;
    auto targetOf = [&](const SvgReference& r) {
        auto it = m_ids.find(r.id);
        return it == m_ids.end() ? -1 : it->second;
    };
    for (size_t root = 0; root < m_nodes.size(); ++root) {
        if (state[root] || m_nodes[root].parent >= 0)
            continue;
        std::vector<int> stack{static_cast<int>(root)};
        while (!stack.empty()) {
            const int n = stack.back();
            SvgNode& node = m_nodes[static_cast<size_t>(n)];
            if (state[static_cast<size_t>(n)] == 0) {
                state[static_cast<size_t>(n)] = 1;
                for (int c : node.children)
                    if (state[static_cast<size_t>(c)] == 0)
                        stack.push_back(c);
                for (const auto& r : node.references) {
                    const int t = targetOf(r);
                    if (t < 0)
                        continue;
                    if (state[static_cast<size_t>(t)] == 1)
                        return "references that loop";
                    if (state[static_cast<size_t>(t)] == 0)
                        stack.push_back(t);
                }
                continue;
            }
            stack.pop_back();
            if (state[static_cast<size_t>(n)] == 2)
                continue;
            SvgCost sum = node.own;
            for (int c : node.children)
                sum.add(cost[static_cast<size_t>(c)]);
            for (const auto& r : node.references) {
                const int t = targetOf(r);
                if (t < 0)
                    continue;
                if (state[static_cast<size_t>(t)] != 2)
                    return "references that loop";
                sum.add(cost[static_cast<size_t>(t)], r.times);
            }
            cost[static_cast<size_t>(n)] = sum;
            state[static_cast<size_t>(n)] = 2;
        }
    }
    SvgCost all;
    for (size_t n = 0; n < m_nodes.size(); ++n)
        if (m_nodes[n].parent < 0)
            all.add(cost[n]);
    if (all.elements > m_limits.maxSvgElements)
        return std::to_string(all.elements) + " elements drawn, references counted";
    if (all.text > m_limits.maxSvgTextCharacters)
        return std::to_string(all.text) + " characters of text";
    if (all.filters > m_limits.maxSvgFilterPrimitives)
        return std::to_string(all.filters) + " filter primitives applied";
    if (all.embeddedPixels > m_limits.maxSvgEmbeddedPixels)
        return std::to_string(all.embeddedPixels) + " pixels of pictures inside it";
    return {};
}

void svgQuiet(void*, const char*, xmlParserSeverities, xmlTextReaderLocatorPtr) {}

std::string SvgLook::run(std::span<const uint8_t> document) {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    // No entity expanded, no DTD loaded, nothing fetched; libxml2's own
    // bounds on depth and text stand.
    xmlTextReaderPtr reader =
        xmlReaderForMemory(reinterpret_cast<const char*>(document.data()), static_cast<int>(document.size()), nullptr,
                           nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!reader)
        return "the document cannot be read";
    xmlTextReaderSetErrorHandler(reader, svgQuiet, nullptr);
    bool ok = true;
    int r = 0;
    while (ok && (r = xmlTextReaderRead(reader)) == 1) {
        switch (xmlTextReaderNodeType(reader)) {
        case XML_READER_TYPE_ELEMENT:
            ok = element(reader);
            break;
        case XML_READER_TYPE_END_ELEMENT:
            if (!m_open.empty()) {
                m_open.pop_back();
                m_inherited.pop_back();
                m_inText.pop_back();
                m_inStyle.pop_back();
            }
            break;
        case XML_READER_TYPE_TEXT:
        case XML_READER_TYPE_CDATA:
        case XML_READER_TYPE_SIGNIFICANT_WHITESPACE:
            ok = text(svgView(xmlTextReaderConstValue(reader)));
            break;
        case XML_READER_TYPE_ENTITY_REFERENCE: {
            // The drawing's own parser expands it: markup in it (or another
            // entity) would be elements this look cannot count.
            xmlNodePtr node = xmlTextReaderCurrentNode(reader);
            xmlEntityPtr entity = node && node->doc ? xmlGetDocEntity(node->doc, node->name) : nullptr;
            if (!entity || entity->etype != XML_INTERNAL_GENERAL_ENTITY) {
                ok = fail("an entity from outside the document");
                break;
            }
            const std::string_view content = svgView(entity->content);
            if (content.find('<') != std::string_view::npos || content.find('&') != std::string_view::npos)
                ok = fail("an entity that holds markup");
            else
                ok = text(content);
            break;
        }
        default:
            break;
        }
    }
    xmlFreeTextReader(reader);
    if (!ok)
        return m_why;
    if (r != 0 || m_nodes.empty())
        return "the document does not parse";
    return total();
}

uint32_t svgBigEndian32(const uint8_t* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

} // namespace

std::optional<StatedSize> statedPictureSize(std::span<const uint8_t> b) {
    if (isPNG(b)) {
        if (b.size() < 24 || std::memcmp(b.data() + 12, "IHDR", 4) != 0)
            return std::nullopt;
        return StatedSize{svgBigEndian32(b.data() + 16), svgBigEndian32(b.data() + 20), 1};
    }
    if (isGIF(b)) {
        if (b.size() < 13)
            return std::nullopt;
        StatedSize size{static_cast<uint64_t>(b[6] | b[7] << 8), static_cast<uint64_t>(b[8] | b[9] << 8), 0};
        // Every frame of it is decoded there: count them (and take the
        // largest of screen and frames), walking its blocks.
        size_t at = 13;
        if (b[10] & 0x80)
            at += 3u * (2u << (b[10] & 7));
        while (at < b.size()) {
            const uint8_t kind = b[at];
            if (kind == 0x3B)
                break;
            if (kind == 0x2C) {
                if (at + 10 > b.size())
                    break;
                ++size.frames;
                size.width = std::max<uint64_t>(size.width, b[at + 5] | b[at + 6] << 8);
                size.height = std::max<uint64_t>(size.height, b[at + 7] | b[at + 8] << 8);
                const uint8_t flags = b[at + 9];
                at += 10;
                if (flags & 0x80)
                    at += 3u * (2u << (flags & 7));
                ++at; // the LZW code size
            } else if (kind == 0x21) {
                at += 2;
            } else {
                break;
            }
            while (at < b.size() && b[at] != 0) // sub-blocks
                at += b[at] + 1u;
            ++at;
        }
        size.frames = std::max<uint64_t>(size.frames, 1);
        return size;
    }
    if (isJPEG(b)) {
        size_t at = 2;
        while (at + 4 <= b.size()) {
            if (b[at] != 0xFF)
                return std::nullopt;
            const uint8_t marker = b[at + 1];
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            const size_t length = static_cast<size_t>(b[at + 2]) << 8 | b[at + 3];
            const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
            if (frame) {
                if (at + 9 > b.size())
                    return std::nullopt;
                return StatedSize{static_cast<uint64_t>(b[at + 7]) << 8 | b[at + 8],
                                  static_cast<uint64_t>(b[at + 5]) << 8 | b[at + 6], 1};
            }
            at += 2 + length;
        }
    }
    return std::nullopt;
}

std::string svgRefusal(std::span<const uint8_t> document, const ShownPicture& shown, const DecodeLimits& limits) {
    if (document.size() > static_cast<size_t>(std::numeric_limits<int>::max()))
        return "a document too long";
    SvgLook look(shown, limits);
    return look.run(document);
}

} // namespace pw::gfx::detail
