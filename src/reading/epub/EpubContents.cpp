#include "reading/epub/EpubContents.h"

#include "reading/epub/EpubPaths.h"
#include "reading/epub/EpubXml.h"

#include <optional>

namespace pw::epub {

namespace {

const xmlNode* nextElement(const xmlNode* n, std::string_view local) {
    for (; n; n = n->next)
        if (isElement(n, local))
            return n;
    return nullptr;
}

bool typeHas(const std::string& types, std::string_view wanted) {
    size_t start = 0;
    while (start < types.size()) {
        size_t end = types.find_first_of(" \t\r\n", start);
        if (end == std::string::npos)
            end = types.size();
        if (std::string_view(types).substr(start, end - start) == wanted)
            return true;
        start = end + 1;
    }
    return false;
}

// The toc nav, else the first nav that is not a landmarks or page list.
const xmlNode* tocNav(const xmlNode* root) {
    const xmlNode* fallback = nullptr;
    const xmlNode* n = root;
    while (n) {
        if (isElement(n, "nav")) {
            const std::string type = attribute(n, "type");
            if (typeHas(type, "toc"))
                return n;
            if (!fallback && !typeHas(type, "landmarks") && !typeHas(type, "page-list"))
                fallback = n;
        }
        if (n->children && n->type == XML_ELEMENT_NODE && !isElement(n, "nav")) {
            n = n->children;
            continue;
        }
        while (n != root && !n->next)
            n = n->parent;
        if (n == root)
            break;
        n = n->next;
    }
    return fallback;
}

// Walks nested lists (ol > li > ol, navMap > navPoint > navPoint) without
// recursion: a hostile book may nest them very deep.
template <typename Label, typename Children>
std::vector<ListedEntry> walk(const xmlNode* first, std::string_view itemName, Label label, Children children) {
    std::vector<ListedEntry> out;
    struct Level {
        const xmlNode* item;
        int parent;
    };
    std::vector<Level> stack{{nextElement(first, itemName), -1}};
    while (!stack.empty()) {
        const Level level = stack.back();
        if (!level.item) {
            stack.pop_back();
            continue;
        }
        stack.back().item = nextElement(level.item->next, itemName);
        int self = level.parent;
        if (auto entry = label(level.item)) {
            entry->parent = level.parent;
            self = static_cast<int>(out.size());
            out.push_back(std::move(*entry));
        }
        if (const xmlNode* inner = children(level.item))
            stack.push_back({nextElement(inner, itemName), self});
    }
    return out;
}

std::optional<ListedEntry> linked(const std::string& title, const std::string& base, const std::string& href) {
    if (title.empty())
        return std::nullopt;
    const auto resolved = resolveHref(base, href);
    if (!resolved)
        return std::nullopt;
    return ListedEntry{title, resolved->entry, resolved->fragment, -1};
}

} // namespace

std::vector<ListedEntry> navigationEntries(std::string_view bytes, const std::string& navEntry) {
    XmlDoc doc = parseMarkupDocument(bytes);
    const xmlNode* nav = doc ? tocNav(xmlDocGetRootElement(doc.get())) : nullptr;
    const xmlNode* list = nav ? firstDescendant(nav, "ol") : nullptr;
    if (!list)
        return {};
    return walk(
        list->children, "li",
        [&](const xmlNode* li) -> std::optional<ListedEntry> {
            const xmlNode* label = firstChild(li, "a");
            if (!label)
                label = firstChild(li, "span");
            if (!label)
                return std::nullopt;
            std::string href = attribute(label, "href");
            if (href.empty()) {
                // A heading over a group: where its first link points.
                const xmlNode* inner = firstChild(li, "ol");
                const xmlNode* a = inner ? firstDescendant(inner, "a") : nullptr;
                href = a ? attribute(a, "href") : std::string();
            }
            return linked(collapsedText(label), navEntry, href);
        },
        [](const xmlNode* li) -> const xmlNode* {
            const xmlNode* inner = firstChild(li, "ol");
            return inner ? inner->children : nullptr;
        });
}

std::vector<ListedEntry> ncxEntries(std::string_view bytes, const std::string& ncxEntry) {
    XmlDoc doc = parseXmlDocument(bytes);
    const xmlNode* root = doc ? xmlDocGetRootElement(doc.get()) : nullptr;
    const xmlNode* map = root ? firstChild(root, "navMap") : nullptr;
    if (!map)
        return {};
    return walk(
        map->children, "navPoint",
        [&](const xmlNode* point) -> std::optional<ListedEntry> {
            const xmlNode* label = firstChild(point, "navLabel");
            const xmlNode* content = firstChild(point, "content");
            if (!label || !content)
                return std::nullopt;
            const xmlNode* text = firstChild(label, "text");
            return linked(collapsedText(text ? text : label), ncxEntry, attribute(content, "src"));
        },
        [](const xmlNode* point) -> const xmlNode* { return point->children; });
}

} // namespace pw::epub
