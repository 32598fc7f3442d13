#pragma once

// libxml2 as the book's documents need it. The container, package, NCX and
// navigation documents go through its XML reader; a chapter tries the XML
// reader first and falls back on its HTML parser, which takes unclosed tags
// and HTML's named entities. Neither ever touches the network, loads a DTD
// or expands an entity from outside the document.

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

namespace pw::epub {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const;
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// A document in XML (the container, the package, the contents): strict
// first, then libxml2's recovery for a small slip (an unescaped "&").
XmlDoc parseXmlDocument(std::string_view bytes);
// A chapter: XML, else HTML in the encoding it declares (an XML declaration
// or a <meta charset>), else UTF-8 when the bytes are UTF-8, else GB18030.
XmlDoc parseMarkupDocument(std::string_view bytes);

// The element's name without prefix ("dc:title" -> "title", also for the
// HTML parser, which keeps prefixes in names).
std::string_view localName(const xmlNode* node);
bool isElement(const xmlNode* node, std::string_view local);
// An attribute by its local name in any namespace or none ("type" finds
// epub:type), or by its whole name; empty when absent.
std::string attribute(const xmlNode* node, std::string_view local);
bool hasAttribute(const xmlNode* node, std::string_view local);
// The first element child (or descendant, depth-first) of that local name.
const xmlNode* firstChild(const xmlNode* node, std::string_view local);
const xmlNode* firstDescendant(const xmlNode* node, std::string_view local);
// The text under a node with its white space collapsed and trimmed.
std::string collapsedText(const xmlNode* node);
// The character a named HTML entity stands for, 0 when none.
char32_t htmlEntityCharacter(std::string_view name);

} // namespace pw::epub
