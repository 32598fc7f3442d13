#include "reading/epub/EpubXml.h"

#include "platform/core/Text.h"
#include "reading/ReadingLimits.h"
#include "reading/epub/EpubEntities.h"
#include "reading/epub/EpubMarkupGuard.h"
#include "reading/epub/EpubMarkupText.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <atomic>
#include <map>

#include <climits>
#include <mutex>
#include <optional>

namespace pw::epub {

namespace {

void initialiseOnce() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

int lengthOf(std::string_view bytes) {
    return bytes.size() > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(bytes.size());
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

std::atomic<uint64_t> g_workBytes{0}, g_workDefaulted{0}, g_workEndTagSearch{0};

void countWork(uint64_t bytes, uint64_t defaulted, uint64_t endTagSearch) {
    g_workBytes.fetch_add(bytes, std::memory_order_relaxed);
    g_workDefaulted.fetch_add(defaulted, std::memory_order_relaxed);
    g_workEndTagSearch.fetch_add(endTagSearch, std::memory_order_relaxed);
}

// The guard's input reader, each piece it hands the parser counted as it
// goes (a read's stop check may look at the count while the read lasts).
int countedRead(void* context, char* buffer, int length) {
    const int given = GuardedMarkup::read(context, buffer, length);
    g_workBytes.fetch_add(static_cast<uint64_t>(std::max(given, 0)), std::memory_order_relaxed);
    return given;
}

// What every read hands libxml2: UTF-8 it takes as it stands, whatever the
// document declares.
constexpr int kXmlOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC;
constexpr int kHtmlOptions = HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_IGNORE_ENC;

// A tree of what the guard hands over: XML, else (`html`) libxml2's HTML
// parser.
XmlDoc readTree(const GuardedMarkup& markup, bool html, int options) {
    GuardedMarkup::Reader reader{&markup};
    XmlDoc doc(html ? htmlReadIO(countedRead, nullptr, &reader, nullptr, "UTF-8", options | kHtmlOptions)
                    : xmlReadIO(countedRead, nullptr, &reader, nullptr, "UTF-8", options | kXmlOptions));
    return doc;
}

} // namespace

MarkupWork markupWork() {
    return {g_workBytes.load(std::memory_order_relaxed), g_workDefaulted.load(std::memory_order_relaxed),
            g_workEndTagSearch.load(std::memory_order_relaxed)};
}

void XmlDocFree::operator()(xmlDoc* doc) const {
    if (doc)
        xmlFreeDoc(doc);
}

XmlDoc parseXmlDocument(std::string_view bytes) {
    initialiseOnce();
    QuietErrors quiet;
    const MarkupText text(bytes, limits::kMaxMarkupBytes);
    const GuardedMarkup markup(text, MarkupSyntax::Xml);
    const int options = XML_PARSE_NOCDATA;
    XmlDoc doc = readTree(markup, false, options);
    if (!doc)
        doc = readTree(markup, false, options | XML_PARSE_RECOVER);
    if (doc && !xmlDocGetRootElement(doc.get()))
        doc.reset();
    return doc;
}

XmlDoc parseMarkupDocument(std::string_view bytes) {
    initialiseOnce();
    QuietErrors quiet;
    const MarkupText text(bytes, limits::kMaxMarkupBytes);
    XmlDoc doc = readTree(GuardedMarkup(text, MarkupSyntax::Xml), false, XML_PARSE_NOCDATA);
    if (doc && xmlDocGetRootElement(doc.get()))
        return doc;
    doc = readTree(GuardedMarkup(text, MarkupSyntax::Html), true, 0);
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
                core::text::appendUtf8(raw, c);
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
    return collapsedSpaces(raw);
}

namespace {

bool isWide(char32_t c) {
    const auto width = u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_EAST_ASIAN_WIDTH);
    if (width != U_EA_WIDE && width != U_EA_FULLWIDTH && width != U_EA_HALFWIDTH)
        return false;
    UErrorCode error = U_ZERO_ERROR;
    return uscript_getScript(static_cast<UChar32>(c), &error) != USCRIPT_HANGUL;
}

bool isWidePunctuation(char32_t c) {
    return (c >= 0x2010 && c <= 0x2027) || (c >= 0x2030 && c <= 0x205E) || c == 0xB7;
}

} // namespace

bool joinsAcrossLineBreak(char32_t before, char32_t after) {
    return (isWide(before) && (isWide(after) || isWidePunctuation(after))) ||
           (isWidePunctuation(before) && isWide(after));
}

namespace {

// The code point that starts at text[at], and its length.
std::pair<char32_t, size_t> codePointAt(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
    for (size_t k = 1; k < n && at + k < text.size(); ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return {c, n};
}

char32_t lastCodePointOf(std::string_view text) {
    size_t at = text.size();
    while (at > 0 && (static_cast<unsigned char>(text[at - 1]) & 0xC0) == 0x80)
        --at;
    return at > 0 ? codePointAt(text, at - 1).first : 0;
}

} // namespace

std::string collapsedSpaces(std::string_view text) {
    std::string out;
    bool space = false, lineBreak = false;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (isSpace(c)) {
            space = !out.empty();
            lineBreak = lineBreak || c == '\n' || c == '\r';
            ++i;
            continue;
        }
        const auto [code, length] = codePointAt(text, i);
        if (space && !(lineBreak && joinsAcrossLineBreak(lastCodePointOf(out), code)))
            out += ' ';
        space = lineBreak = false;
        out.append(text.substr(i, length));
        i += length;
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

namespace pw::epub {

const std::pair<std::string_view, std::string_view>* MarkupAttributes::find(std::string_view local) const {
    const std::pair<std::string_view, std::string_view>* byLocal = nullptr;
    for (const auto& a : m_list) {
        if (a.first == local)
            return &a;
        const size_t colon = a.first.rfind(':');
        if (!byLocal && colon != std::string_view::npos && a.first.substr(colon + 1) == local)
            byLocal = &a;
    }
    return byLocal;
}

std::string_view MarkupAttributes::get(std::string_view local) const {
    const auto* a = find(local);
    return a ? a->second : std::string_view();
}

bool MarkupAttributes::has(std::string_view local) const {
    return find(local) != nullptr;
}

namespace {

std::string_view viewOf(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

// One streaming read: the handler, and the entities handed to libxml2 as
// text of their own (entities it would otherwise parse, and may multiply).
struct Stream {
    MarkupHandler* handler = nullptr;
    struct Text {
        std::string name, content;
        xmlEntity entity{};
        Text() = default;
        Text(const Text&) = delete;
        Text& operator=(const Text&) = delete;
        // libxml2 hands a declaration's raw value to the entity it finds
        // under that name, to keep.
        ~Text() {
            if (entity.orig)
                xmlFree(const_cast<xmlChar*>(entity.orig));
        }
    };
    std::map<std::string, std::unique_ptr<Text>, std::less<>> entities;
    // The text declared entities may still expand to; once a use would go
    // past it the read stops there, cut.
    uint64_t entityText = 0;
    // The read stopped short: an entity's use past the bound, or the handler
    // had all it takes.
    bool cut = false;
    // Where in what it read the parser first met an error it cannot go past.
    std::optional<uint64_t> firstFatal;
    // The open elements the HTML parser looked through for end tags that
    // closed none; the attributes a doctype defaulted at start tags.
    uint64_t endTagSearch = 0;
    uint64_t defaulted = 0;
    // The guard left entity declarations out: their uses read as nothing
    // rather than ending the document as XML.
    bool entitiesLeftOut = false;
    // Something of an entity used could not be read (markup in it, one
    // from outside, a name nothing declares): the chapter says it.
    bool leftOut = false;
    // An entity's text was cut at the bound: the read stops once it is read.
    bool cutPending = false;
    // The handler asked the read to end; it is asked once every few calls.
    bool stopped = false;
    unsigned sinceAsked = 0;
    Text nothing; // what a use past the bound reads as while the parser stops
    Text partial; // the start of an entity's text that the bound cut

    Stream(MarkupHandler& h, const GuardedMarkup& markup)
        : handler(&h), entityText(std::min(std::max<uint64_t>(limits::kLeastEntityText, markup.size()),
                                           limits::kMaxMarkupBytes)),
          entitiesLeftOut(markup.entitiesLeftOut()) {
        nothing.entity.type = XML_ENTITY_DECL;
        nothing.entity.name = reinterpret_cast<const xmlChar*>("");
        nothing.entity.content = reinterpret_cast<xmlChar*>(nothing.content.data());
        nothing.entity.etype = XML_INTERNAL_PREDEFINED_ENTITY;
        partial.entity = nothing.entity;
    }

    xmlEntity* partialEntity(std::string content) {
        partial.content = std::move(content);
        partial.entity.content = reinterpret_cast<xmlChar*>(partial.content.data());
        partial.entity.length = static_cast<int>(partial.content.size());
        return &partial.entity;
    }

    xmlEntity* textEntity(std::string_view name, std::string content) {
        auto found = entities.find(name);
        if (found == entities.end()) {
            auto text = std::make_unique<Text>();
            text->name = std::string(name);
            text->content = std::move(content);
            xmlEntity& e = text->entity;
            e.type = XML_ENTITY_DECL;
            e.name = reinterpret_cast<const xmlChar*>(text->name.c_str());
            e.content = reinterpret_cast<xmlChar*>(text->content.data());
            e.length = static_cast<int>(text->content.size());
            e.etype = XML_INTERNAL_PREDEFINED_ENTITY; // inlined as it stands, never parsed
            found = entities.emplace(text->name, std::move(text)).first;
        }
        return &found->second->entity;
    }
};

Stream& streamOf(void* context) {
    return *static_cast<Stream*>(static_cast<xmlParserCtxt*>(context)->_private);
}

// The handler has all it takes: the parser stops, and the read is cut there.
void stopWhenFull(void* context) {
    Stream& stream = streamOf(context);
    if (!stream.cut && stream.handler->full()) {
        stream.cut = true;
        xmlStopParser(static_cast<xmlParserCtxt*>(context));
    }
}

bool streamStops(void* context);

// Errors of the read under way come here (the thread's handler while it
// lasts): where XML first failed, and what the HTML parser's end tags that
// close nothing cost (it looks through every open element for each).
void noteError(void* context, xmlErrorPtr error) {
    auto* parser = error ? static_cast<xmlParserCtxt*>(error->ctxt) : nullptr;
    if (!parser || parser->_private != context)
        return;
    Stream& stream = streamOf(parser);
    if (error->domain == XML_FROM_HTML) {
        const auto searched = static_cast<uint64_t>(std::max(parser->nameNr, 1));
        stream.endTagSearch += searched;
        countWork(0, 0, searched);
        if (!stream.cut && stream.endTagSearch > limits::kMaxEndTagSearch) {
            stream.cut = true;
            xmlStopParser(parser);
        }
    } else if (error->level == XML_ERR_FATAL && !stream.firstFatal) {
        stream.firstFatal = static_cast<uint64_t>(std::max<long>(0, xmlByteConsumed(parser)));
    }
    // A stretch of errors without an element or text between is asked
    // whether to stop too.
    streamStops(parser);
}

// The read's errors go to noteError while it lasts.
class NotedErrors {
public:
    explicit NotedErrors(Stream& stream) { xmlSetStructuredErrorFunc(&stream, noteError); }
    ~NotedErrors() { xmlSetStructuredErrorFunc(nullptr, ignoreError); }
    NotedErrors(const NotedErrors&) = delete;
    NotedErrors& operator=(const NotedErrors&) = delete;
};

// Whether the handler wants the read to end, asked every 16th element or
// run of text (the question may take a lock; a picture's element may cost
// a read of its own); once it does the parser stops there and calls
// nothing more.
constexpr unsigned kCallsBetweenStopChecks = 16;
bool streamStops(void* context) {
    Stream& stream = streamOf(context);
    if (stream.stopped)
        return true;
    if (++stream.sinceAsked < kCallsBetweenStopChecks)
        return false;
    stream.sinceAsked = 0;
    if (!stream.handler->stopped())
        return false;
    stream.stopped = true;
    xmlStopParser(static_cast<xmlParserCtxt*>(context));
    return true;
}

// An entity's text the bound cut has been read: the read ends there.
bool cutWhenPending(void* context) {
    Stream& stream = streamOf(context);
    if (stream.cutPending && !stream.cut) {
        stream.cut = true;
        xmlStopParser(static_cast<xmlParserCtxt*>(context));
    }
    return stream.cut && stream.cutPending;
}

void xmlStart(void* context, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**,
              int count, int defaulted, const xmlChar** attributes) {
    if (cutWhenPending(context) || streamStops(context))
        return;
    MarkupAttributes list;
    streamOf(context).defaulted += static_cast<uint64_t>(std::max(defaulted, 0));
    // Attributes a doctype defaults (the last ones) are left out: one alt
    // text declared once would stand at every picture, in proportion to the
    // uses, and no book's markup needs them.
    for (int i = 0; i < count - defaulted; ++i) {
        const xmlChar* const* a = attributes + 5 * i;
        list.add(viewOf(a[0]), std::string_view(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3])));
    }
    streamOf(context).handler->startElement(viewOf(localname), list);
    stopWhenFull(context);
}

void xmlEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    if (!streamOf(context).stopped && !cutWhenPending(context))
        streamOf(context).handler->endElement();
}

void htmlStart(void* context, const xmlChar* name, const xmlChar** attributes) {
    if (streamStops(context))
        return;
    MarkupAttributes list;
    for (const xmlChar** a = attributes; a && a[0]; a += 2)
        list.add(viewOf(a[0]), viewOf(a[1]));
    streamOf(context).handler->startElement(viewOf(name), list);
    stopWhenFull(context);
}

void htmlEnd(void* context, const xmlChar*) {
    if (!streamOf(context).stopped)
        streamOf(context).handler->endElement();
}

void characters(void* context, const xmlChar* text, int length) {
    if (length > 0 && !streamOf(context).cut && !streamStops(context)) {
        streamOf(context).handler->characters(
            std::string_view(reinterpret_cast<const char*>(text), static_cast<size_t>(length)));
        stopWhenFull(context);
    }
    cutWhenPending(context);
}

void noReference(void*, const xmlChar*) {}

// Entities in XML: HTML's named ones (a chapter writes &nbsp; without any
// doctype that declares it), and those the document declares, expanded
// here (EpubEntities.h) and handed to libxml2 as text it never parses. All
// the uses together expand to at most as much text as the bound: the use
// that passes it reads as far as the bound and the read stops after it.
xmlEntity* entityOf(void* context, const xmlChar* name) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    Stream& stream = streamOf(context);
    const std::string_view key = viewOf(name);
    if (const xmlEntity* declared = parser->myDoc ? xmlGetDocEntity(parser->myDoc, name) : nullptr) {
        // Looked up while the subset declares it: nothing is expanded.
        if (parser->inSubset != 0)
            return &stream.nothing.entity;
        if (stream.cut || stream.cutPending) {
            stream.cut = true;
            xmlStopParser(parser);
            return &stream.nothing.entity;
        }
        auto known = stream.entities.find(key);
        if (known == stream.entities.end()) {
            uint64_t budget = stream.entityText;
            EntityText expanded = expandEntity(parser->myDoc, *declared, budget);
            stream.leftOut = stream.leftOut || expanded.leftOut;
            if (expanded.over) {
                stream.entityText = 0;
                stream.cutPending = true;
                return stream.partialEntity(std::move(expanded.text));
            }
            // The references it followed count once, its text at every use.
            stream.entityText = budget + expanded.text.size();
            stream.textEntity(key, std::move(expanded.text));
            known = stream.entities.find(key);
        }
        Stream::Text& text = *known->second;
        if (text.content.size() > stream.entityText) {
            std::string start = text.content.substr(0, static_cast<size_t>(stream.entityText));
            while (!start.empty() && (static_cast<unsigned char>(text.content[start.size()]) & 0xC0) == 0x80)
                start.pop_back();
            stream.entityText = 0;
            stream.cutPending = true;
            return stream.partialEntity(std::move(start));
        }
        stream.entityText -= text.content.size();
        return &text.entity;
    }
    if (const char32_t c = htmlEntityCharacter(key)) {
        std::string utf8;
        core::text::appendUtf8(utf8, c);
        return stream.textEntity(key, std::move(utf8));
    }
    if (parser->inSubset != 0)
        return nullptr;
    // A name nothing declares: where the guard left declarations out, or
    // where the parser lets it pass (a doctype that names a DTD it does not
    // read), its text is lost, and said. Elsewhere the document is no XML
    // and is read as HTML, which shows the name as it stands.
    if (stream.entitiesLeftOut || parser->hasExternalSubset || parser->hasPErefs) {
        stream.leftOut = true;
        return &stream.nothing.entity;
    }
    return nullptr;
}

bool readXml(const GuardedMarkup& markup, Stream& stream, int extraOptions = 0) {
    xmlParserCtxt* parser = xmlNewParserCtxt();
    if (!parser)
        return false;
    xmlSAXHandler* sax = parser->sax;
    sax->initialized = XML_SAX2_MAGIC;
    sax->startElementNs = xmlStart;
    sax->endElementNs = xmlEnd;
    sax->startElement = nullptr;
    sax->endElement = nullptr;
    sax->characters = characters;
    sax->ignorableWhitespace = characters;
    sax->cdataBlock = characters;
    sax->getEntity = entityOf;
    sax->reference = noReference;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    parser->_private = &stream;
    NotedErrors noted(stream);
    GuardedMarkup::Reader reader{&markup};
    XmlDoc doc(xmlCtxtReadIO(parser, countedRead, nullptr, &reader, nullptr, "UTF-8", kXmlOptions | extraOptions));
    const bool read = doc != nullptr;
    xmlFreeParserCtxt(parser);
    countWork(0, stream.defaulted, 0);
    return read;
}

// A document the guard cut short fails as XML at its end: what it read up
// to there stands (read again as HTML it would lose its entities and its
// self-closed elements).
bool failedAtTheCut(const GuardedMarkup& markup, const Stream& stream) {
    return markup.cut() && stream.firstFatal && *stream.firstFatal >= markup.lastTagRead();
}

// HTML, as the guard hands it over.
void readHtml(const GuardedMarkup& markup, Stream& stream) {
    htmlParserCtxt* parser = htmlNewParserCtxt();
    if (!parser)
        return;
    xmlSAXHandler* sax = parser->sax;
    sax->startElement = htmlStart;
    sax->endElement = htmlEnd;
    sax->characters = characters;
    sax->ignorableWhitespace = characters;
    sax->cdataBlock = characters;
    sax->comment = nullptr;
    sax->processingInstruction = nullptr;
    parser->_private = &stream;
    NotedErrors noted(stream);
    GuardedMarkup::Reader reader{&markup};
    XmlDoc doc(htmlCtxtReadIO(parser, countedRead, nullptr, &reader, nullptr, "UTF-8", kHtmlOptions));
    htmlFreeParserCtxt(parser);
    countWork(0, stream.defaulted, 0);
}

// Whether a read was whole: nothing cut, stopped or left out.
bool readWhole(const GuardedMarkup& markup, const Stream& stream) {
    return !markup.cut() && !markup.entitiesLeftOut() && !stream.cut && !stream.stopped && !stream.leftOut;
}

} // namespace

bool streamXml(std::string_view bytes, MarkupHandler& handler) {
    initialiseOnce();
    QuietErrors quiet;
    const MarkupText text(bytes, limits::kMaxMarkupBytes);
    const GuardedMarkup markup(text, MarkupSyntax::Xml);
    Stream stream(handler, markup);
    if (readXml(markup, stream) || stream.cut || failedAtTheCut(markup, stream))
        return readWhole(markup, stream);
    handler.restart();
    Stream again(handler, markup); // the uses are counted again from the start
    readXml(markup, again, XML_PARSE_RECOVER);
    return readWhole(markup, again);
}

bool streamMarkup(std::string_view bytes, MarkupHandler& handler) {
    initialiseOnce();
    QuietErrors quiet;
    const MarkupText text(bytes, limits::kMaxMarkupBytes);
    const GuardedMarkup xml(text, MarkupSyntax::Xml);
    Stream stream(handler, xml);
    // Cut short, what was read stands: read again as HTML it would read its
    // entities as text.
    if (readXml(xml, stream) || stream.cut || stream.stopped || failedAtTheCut(xml, stream))
        return readWhole(xml, stream);
    handler.restart();
    const GuardedMarkup html(text, MarkupSyntax::Html);
    Stream again(handler, html);
    readHtml(html, again);
    return readWhole(html, again);
}

XmlRootReader::XmlRootReader() = default;

XmlRootReader::~XmlRootReader() = default;

void XmlRootReader::start(void* context, const xmlChar* localname, const xmlChar*, const xmlChar*, int,
                          const xmlChar**, int attributeCount, int defaulted, const xmlChar** attributes) {
    auto* parser = static_cast<xmlParserCtxt*>(context);
    auto* self = static_cast<XmlRootReader*>(parser->_private);
    if (self->m_found)
        return;
    countWork(0, static_cast<uint64_t>(std::max(defaulted, 0)), 0);
    self->m_found = true;
    self->m_name = std::string(viewOf(localname));
    for (int i = 0; i < attributeCount; ++i) {
        const xmlChar* const* a = attributes + 5 * i;
        std::string name(viewOf(a[0]));
        if (a[1])
            name = std::string(viewOf(a[1])) + ":" + name;
        self->m_attributes.emplace_back(
            std::move(name), std::string(reinterpret_cast<const char*>(a[3]), static_cast<size_t>(a[4] - a[3])));
    }
    xmlStopParser(parser);
}

bool XmlRootReader::add(std::string_view piece) {
    if (m_found || m_ended)
        return false;
    // The bytes wait until the root's start tag is whole: the guard decides
    // over all of them what the parser reads. They are looked over again
    // each time they have doubled, so each byte is looked at a few times.
    m_pending.append(piece);
    if (m_pending.size() < 2 * m_looked)
        return true;
    readRoot(false);
    return !m_found && !m_ended;
}

void XmlRootReader::finish() {
    if (!m_found && !m_ended)
        readRoot(true);
    m_ended = true;
    m_pending = std::string();
}

void XmlRootReader::readRoot(bool final) {
    m_looked = m_pending.size();
    const MarkupText text(m_pending, limits::kMaxMarkupBytes);
    if (text.unknownEncoding()) {
        m_ended = true; // nothing of it can be read
        return;
    }
    const std::string_view bytes = text.utf8();
    const MarkupPlan plan = planMarkup(bytes, MarkupSyntax::Xml, final);
    if (plan.rootEnd == MarkupPlan::npos) {
        // Not yet whole, or never to be: past the bytes a document may have,
        // or a start tag larger than any book's.
        m_ended = final || plan.cut || m_pending.size() > limits::kMaxMarkupBytes;
        return;
    }
    // What the parser reads up to the root's start tag's end: the prolog as
    // the guard wrote it, then the tag.
    std::string document;
    for (const MarkupPlan::Piece& piece : plan.pieces) {
        if (piece.own) {
            document.append(std::string_view(plan.own).substr(piece.from, piece.to - piece.from));
        } else {
            document.append(bytes.substr(piece.from, std::min(piece.to, plan.rootEnd) - piece.from));
            break;
        }
    }
    m_pending = std::string();
    m_ended = true;
    initialiseOnce();
    QuietErrors quiet;
    // Only the root's start matters: no tree, no declaration kept, so no
    // entity can expand.
    xmlSAXHandler sax{};
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = start;
    xmlParserCtxt* parser = xmlCreatePushParserCtxt(&sax, nullptr, nullptr, 0, nullptr);
    if (!parser)
        return;
    parser->_private = this;
    // Recovering, as a document read whole is: a slip before the root (a
    // broken doctype) does not hide it. The bytes are UTF-8 whatever they say.
    xmlSwitchEncoding(parser, XML_CHAR_ENCODING_UTF8);
    xmlCtxtUseOptions(parser, kXmlOptions | XML_PARSE_RECOVER);
    xmlParseChunk(parser, document.data(), lengthOf(document), 1);
    countWork(document.size(), 0, 0);
    // A doctype that declares entities makes the parser build a document to
    // hold them, even with no tree asked for; freeing the parser leaves it.
    if (parser->myDoc)
        xmlFreeDoc(parser->myDoc);
    xmlFreeParserCtxt(parser);
}

MarkupAttributes XmlRootReader::attributes() const {
    MarkupAttributes out;
    for (const auto& [name, value] : m_attributes)
        out.add(name, value);
    return out;
}

} // namespace pw::epub
