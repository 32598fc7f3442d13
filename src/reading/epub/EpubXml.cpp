#include "reading/epub/EpubXml.h"

#include "platform/core/Text.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <climits>
#include <mutex>

namespace pw::epub {

namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

int lengthOf(std::string_view bytes) {
    return bytes.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes.size());
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

void ignoreMessage(void*, const char*, ...) {}
void ignoreError(void*, xmlErrorPtr) {}

// A book's damage is no news for the console: libxml2 reports some errors
// (bytes its decoder cannot take) around the parser's own switches. The
// handlers are the calling thread's, put back as they were.
class QuietErrors {
public:
    QuietErrors()
        : m_generic(xmlGenericError), m_genericContext(xmlGenericErrorContext), m_structured(xmlStructuredError),
          m_structuredContext(xmlStructuredErrorContext) {
        xmlSetGenericErrorFunc(nullptr, ignoreMessage);
        xmlSetStructuredErrorFunc(nullptr, ignoreError);
    }
    ~QuietErrors() {
        xmlSetGenericErrorFunc(m_genericContext, m_generic);
        xmlSetStructuredErrorFunc(m_structuredContext, m_structured);
    }
    QuietErrors(const QuietErrors&) = delete;
    QuietErrors& operator=(const QuietErrors&) = delete;

private:
    xmlGenericErrorFunc m_generic;
    void* m_genericContext;
    xmlStructuredErrorFunc m_structured;
    void* m_structuredContext;
};

} // namespace

void XmlDocFree::operator()(xmlDoc* doc) const {
    if (doc)
        xmlFreeDoc(doc);
}

XmlDoc parseXmlDocument(std::string_view bytes) {
    initialiseOnce();
    QuietErrors quiet;
    const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
    XmlDoc doc(xmlReadMemory(bytes.data(), lengthOf(bytes), nullptr, nullptr, options));
    if (!doc)
        doc.reset(xmlReadMemory(bytes.data(), lengthOf(bytes), nullptr, nullptr, options | XML_PARSE_RECOVER));
    if (doc && !xmlDocGetRootElement(doc.get()))
        doc.reset();
    return doc;
}

XmlDoc parseMarkupDocument(std::string_view bytes) {
    initialiseOnce();
    QuietErrors quiet;
    XmlDoc doc(xmlReadMemory(bytes.data(), lengthOf(bytes), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA));
    if (doc && xmlDocGetRootElement(doc.get()))
        return doc;
    const int options = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    const bool utf16 = bytes.size() >= 2 && ((static_cast<unsigned char>(bytes[0]) == 0xFF &&
                                              static_cast<unsigned char>(bytes[1]) == 0xFE) ||
                                             (static_cast<unsigned char>(bytes[0]) == 0xFE &&
                                              static_cast<unsigned char>(bytes[1]) == 0xFF));
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    if (!utf16 && core::text::isValidUtf8(bytes)) {
        doc.reset(htmlReadMemory(bytes.data(), lengthOf(bytes), nullptr, "UTF-8", options));
    } else {
        // What the document declares, else the encoding of most Chinese
        // books that are not UTF-8.
        doc.reset(htmlReadMemory(bytes.data(), lengthOf(bytes), nullptr, nullptr, options));
        if (doc && !doc->encoding && !utf16)
            doc.reset(htmlReadMemory(bytes.data(), lengthOf(bytes), nullptr, "GB18030", options));
    }
    if (doc && !xmlDocGetRootElement(doc.get()))
        doc.reset();
    return doc;
}

std::string_view localName(const xmlNode* node) {
    if (!node || !node->name)
        return {};
    std::string_view name(reinterpret_cast<const char*>(node->name));
    const size_t colon = name.rfind(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool isElement(const xmlNode* node, std::string_view local) {
    return node && node->type == XML_ELEMENT_NODE && localName(node) == local;
}

namespace {

const xmlAttr* findAttribute(const xmlNode* node, std::string_view local) {
    if (!node || node->type != XML_ELEMENT_NODE)
        return nullptr;
    const xmlAttr* byLocal = nullptr;
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        if (!a->name)
            continue;
        std::string_view name(reinterpret_cast<const char*>(a->name));
        if (name == local)
            return a;
        const size_t colon = name.rfind(':');
        if (!byLocal && colon != std::string_view::npos && name.substr(colon + 1) == local)
            byLocal = a;
    }
    return byLocal;
}

} // namespace

std::string attribute(const xmlNode* node, std::string_view local) {
    const xmlAttr* a = findAttribute(node, local);
    if (!a)
        return {};
    std::string out;
    for (const xmlNode* c = a->children; c; c = c->next)
        if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content)
            out += reinterpret_cast<const char*>(c->content);
    return out;
}

bool hasAttribute(const xmlNode* node, std::string_view local) {
    return findAttribute(node, local) != nullptr;
}

const xmlNode* firstChild(const xmlNode* node, std::string_view local) {
    for (const xmlNode* c = node ? node->children : nullptr; c; c = c->next)
        if (isElement(c, local))
            return c;
    return nullptr;
}

const xmlNode* firstDescendant(const xmlNode* node, std::string_view local) {
    if (!node)
        return nullptr;
    // Depth-first without recursion: documents may nest very deep.
    const xmlNode* n = node->children;
    while (n) {
        if (isElement(n, local))
            return n;
        if (n->children && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        while (n && !n->next) {
            n = n->parent;
            if (n == node)
                return nullptr;
        }
        if (n)
            n = n->next;
    }
    return nullptr;
}

std::string collapsedText(const xmlNode* node) {
    std::string raw;
    if (!node)
        return raw;
    const xmlNode* n = node->children;
    while (n) {
        if ((n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE) && n->content) {
            raw += reinterpret_cast<const char*>(n->content);
        } else if (n->type == XML_ENTITY_REF_NODE) {
            if (const char32_t c = htmlEntityCharacter(localName(n)))
                appendUtf8(raw, c);
        }
        if (n->children && n->type == XML_ELEMENT_NODE) {
            n = n->children;
            continue;
        }
        while (n && !n->next) {
            n = n->parent;
            if (n == node)
                n = nullptr;
        }
        if (n)
            n = n->next;
    }
    std::string out;
    bool space = false;
    for (char c : raw) {
        if (isSpace(c)) {
            space = !out.empty();
            continue;
        }
        if (space)
            out += ' ';
        space = false;
        out += c;
    }
    return out;
}

char32_t htmlEntityCharacter(std::string_view name) {
    if (name.empty() || name.size() > 32)
        return 0;
    const std::string key(name);
    const htmlEntityDesc* e = htmlEntityLookup(reinterpret_cast<const xmlChar*>(key.c_str()));
    return e ? static_cast<char32_t>(e->value) : 0;
}

} // namespace pw::epub
