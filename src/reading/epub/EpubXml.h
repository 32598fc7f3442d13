#pragma once

// libxml2 as the book's documents need it. The container, package, NCX and
// navigation documents go through its XML reader; a chapter tries the XML
// reader first and falls back on its HTML parser, which takes unclosed tags
// and HTML's named entities. Every document is made UTF-8 first
// (EpubMarkupText.h) and both parsers read that UTF-8 as it stands, through
// the markup guard (EpubMarkupGuard.h), which reads it as each will. Neither
// ever touches the network, loads a DTD or expands an entity from outside
// the document.

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pw::epub {

struct XmlDocFree {
    void operator()(xmlDoc* doc) const;
};
using XmlDoc = std::unique_ptr<xmlDoc, XmlDocFree>;

// A document in XML (the container, the package, the contents): strict
// first, then libxml2's recovery for a small slip (an unescaped "&").
XmlDoc parseXmlDocument(std::string_view bytes);
// A document that may be HTML (a navigation document, a chapter's head):
// XML, else HTML, in the encoding EpubMarkupText.h finds.
XmlDoc parseMarkupDocument(std::string_view bytes);

// An element's attributes as the parser gives them.
class MarkupAttributes {
public:
    void add(std::string_view name, std::string_view value) { m_list.emplace_back(name, value); }
    // By local name in any namespace or none ("type" finds epub:type);
    // empty when absent.
    std::string_view get(std::string_view local) const;
    bool has(std::string_view local) const;

private:
    const std::pair<std::string_view, std::string_view>* find(std::string_view local) const;
    std::vector<std::pair<std::string_view, std::string_view>> m_list;
};

// What reads a chapter as it streams by: no tree is built, so the memory a
// chapter takes is its text's, whatever its markup.
class MarkupHandler {
public:
    virtual ~MarkupHandler() = default;
    // The document did not read as XML: it starts again as HTML.
    virtual void restart() = 0;
    virtual void startElement(std::string_view name, const MarkupAttributes& attributes) = 0;
    virtual void endElement() = 0;
    virtual void characters(std::string_view utf8) = 0;
    // It has all it takes: the read stops there, cut (as at the entities'
    // bound). Asked after each element's start and each run of text.
    virtual bool full() const { return false; }
    // Whether the read should end where it stands (the reader left the book
    // that asked for it); asked every few elements and runs of text.
    virtual bool stopped() const { return false; }
};

// Every document reaches libxml2 through the guard (EpubMarkupGuard.h): its
// internal subset as its entity declarations alone, the document cut before
// a start tag larger than any book's and past the bytes a document may have.
//
// An XML document (the package, the NCX), streamed to handler: strict first,
// then with libxml2's recovery for a small slip (an unescaped "&").
// Whether it was read to its end: false when anything of it was lost: cut
// (by the guard, in an encoding none knows, where its entities would expand
// past their bound (below), or where the handler was full), or entity text
// left out (declarations past the guard's bounds, markup inside an entity,
// one from outside the document, one naming itself, an undeclared name the
// parser lets pass).
bool streamXml(std::string_view bytes, MarkupHandler& handler);
// A chapter, streamed to handler: XML, else HTML as parseMarkupDocument()
// reads it. Entities the document declares are expanded here, the references
// in them followed (EpubEntities.h), and handed to the parser as text it
// never parses; HTML's named entities read in XML too. All the uses of
// declared entities together expand to at most as much text as the document
// holds (at least 1 MB): the use that passes that reads as far as the bound,
// the read stops after it and answers false. A read the handler stopped
// answers false too and is not read again as HTML.
bool streamMarkup(std::string_view bytes, MarkupHandler& handler);

// What the parser was given to do by every read of the process so far: the
// bytes handed to it, the attributes a doctype defaulted at start tags (each
// checked against the tag's others), and the open elements the HTML parser
// looked through for end tags that closed none. Always counted, a relaxed
// atomic add a piece read or an error met (the bytes and the elements looked
// through while the read lasts, so a read's stop check may look at them),
// so tests bound what a crafted document costs the parser by counting
// rather than timing.
struct MarkupWork {
    uint64_t bytes = 0;
    uint64_t defaulted = 0;
    uint64_t endTagSearch = 0;
};
MarkupWork markupWork();

// The root element of an XML document whose bytes come piece by piece (a
// picture's): read once its start tag is whole. No entity is expanded,
// nothing is fetched.
class XmlRootReader {
public:
    XmlRootReader();
    ~XmlRootReader();
    XmlRootReader(const XmlRootReader&) = delete;
    XmlRootReader& operator=(const XmlRootReader&) = delete;

    // Whether more bytes are wanted: false once the root is read, or once the
    // bytes cannot be XML.
    bool add(std::string_view piece);
    // The bytes end here.
    void finish();

    bool found() const { return m_found; }
    // Its name without prefix.
    const std::string& name() const { return m_name; }
    // Its attributes (names as written, "xlink:href").
    MarkupAttributes attributes() const;

private:
    static void start(void* context, const unsigned char* localname, const unsigned char* prefix,
                      const unsigned char* uri, int namespaceCount, const unsigned char** namespaces,
                      int attributeCount, int defaulted, const unsigned char** attributes);
    void readRoot(bool final);

    std::string m_pending; // the bytes so far, until the root is read
    size_t m_looked = 0;   // how many of them the guard last looked over
    bool m_found = false, m_ended = false;
    std::string m_name;
    std::vector<std::pair<std::string, std::string>> m_attributes;
};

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
// A line break in the source between two CJK characters is no space (as
// browsers set Chinese and Japanese text): editors wrap lines anywhere.
bool joinsAcrossLineBreak(char32_t before, char32_t after);
// Runs of white space as one space, none at either end, none for a line
// break between CJK characters.
std::string collapsedSpaces(std::string_view text);
// The character a named HTML entity stands for, 0 when none.
char32_t htmlEntityCharacter(std::string_view name);

} // namespace pw::epub
