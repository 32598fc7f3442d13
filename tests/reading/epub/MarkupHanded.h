#pragma once

// What a test looks at before it lets a crafted document reach the parser,
// and how it stops a read that passes its bounds: what libxml2 itself gets of
// the document as the reading hands it, its own callbacks counting, so a
// guard that lets a start tag of hundreds of thousands of attributes through
// (the parser compares each with every other, in one call no stop check
// reaches) fails here with a message rather than in minutes, and so does a
// conversion left out (the parser gets none of the document's markup); a
// read whose parser's work passes twice any bound is stopped by its stop
// check, the parser's work being counted as it goes.

#include "reading/epub/EpubBook.h"
#include "reading/epub/EpubMarkupGuard.h"
#include "reading/epub/EpubXml.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/parser.h>
#include <zip.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace pw::test {

// The parser is handed no more of a document than this, however it is written.
inline constexpr uint64_t kMostParsedBytes = 17000000;
// A start tag the parser is handed holds no more attributes than this.
inline constexpr size_t kMostAttributesHanded = 1000;

// An entry's bytes as the zip holds them.
inline std::string entryBytes(const std::string& path, const std::string& entry) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return {};
    std::string out;
    zip_stat_t st;
    if (zip_stat(zip, entry.c_str(), 0, &st) == 0)
        if (zip_file_t* file = zip_fopen(zip, entry.c_str(), 0)) {
            out.resize(static_cast<size_t>(st.size));
            if (zip_fread(file, out.data(), st.size) != static_cast<zip_int64_t>(st.size))
                out.clear();
            zip_fclose(file);
        }
    zip_discard(zip);
    return out;
}

// What libxml2 got of a document, told by its own callbacks: the reading
// hands each parser the guard's text of the converted document as UTF-8,
// whatever the document declares, and so does this, then listens. Judged
// from the parser's side, a conversion left out shows: the parser gets the
// document's bytes undecoded (no start tag it reads, none of its text).
struct ParserGot {
    size_t startTags = 0;      // start tags the parser reported
    size_t mostAttributes = 0; // the most attributes (namespace declarations too) one of them held
    // A start tag the parser waited on held more than kMostAttributesHanded:
    // the parse was stopped before the parser took it (one call that compares
    // each attribute with every other, minutes long).
    bool tagPastTheBound = false;
    // The HTML parser's search of its open elements for the ones its end
    // tags close passed twice any bound: the parse was stopped there, as a
    // read's stop check stops it.
    bool searchPastTheBound = false;
    std::string text; // the character data it reported, its first 64 KB
};

namespace handed {

struct Listener {
    ParserGot got;
    void startTag(size_t attributes) {
        ++got.startTags;
        got.mostAttributes = std::max(got.mostAttributes, attributes);
    }
    void characters(const xmlChar* text, int length) {
        const size_t room = (64u << 10) - std::min<size_t>(got.text.size(), 64u << 10);
        got.text.append(reinterpret_cast<const char*>(text), std::min(room, static_cast<size_t>(std::max(length, 0))));
    }
};

inline void quiet(void*, const char*, ...) {}
inline void quietStructured(void*, xmlErrorPtr) {}

// The '=' of the start tag the parser waits on, unparsed until its end
// comes: from where the parser stands (at its '<') to the first '>' (a '<'
// in a comment, a CDATA section or a style's text is none).
inline size_t waitingAttributes(const xmlParserCtxt* parser) {
    if (parser->instate != XML_PARSER_START_TAG || !parser->input || !parser->input->cur || !parser->input->end)
        return 0;
    const xmlChar* end = std::find(parser->input->cur, parser->input->end, '>');
    return static_cast<size_t>(std::count(parser->input->cur, end, '='));
}

} // namespace handed

// What the parser of `syntax` got of the document `bytes`, handed as the
// reading hands it, a few kilobytes at a time so that no start tag past the
// bound reaches it.
inline ParserGot parserGot(const std::string& bytes, epub::MarkupSyntax syntax) {
    const epub::MarkupText text(bytes, 1ull << 30);
    const std::string given = epub::GuardedMarkup(text, syntax).text();
    handed::Listener listener;
    // Only the elements and their text are listened to, and nothing is kept:
    // the listener, not the parser, is the callbacks' context, so libxml2
    // keeps no entity of the book on the side (it would go through one's
    // content anew at each use, with no tree to keep it). What is judged is
    // the markup and the text the parser gets of the document itself.
    xmlSAXHandler sax{};
    const bool html = syntax == epub::MarkupSyntax::Html;
    sax.characters = [](void* ctx, const xmlChar* t, int n) {
        static_cast<handed::Listener*>(ctx)->characters(t, n);
    };
    if (html) {
        sax.startElement = [](void* ctx, const xmlChar*, const xmlChar** atts) {
            size_t n = 0;
            while (atts && atts[2 * n])
                ++n;
            static_cast<handed::Listener*>(ctx)->startTag(n);
        };
    } else {
        sax.initialized = XML_SAX2_MAGIC;
        sax.startElementNs = [](void* ctx, const xmlChar*, const xmlChar*, const xmlChar*, int namespaces,
                                const xmlChar**, int attributes, int, const xmlChar**) {
            static_cast<handed::Listener*>(ctx)->startTag(static_cast<size_t>(namespaces + attributes));
        };
    }
    const xmlGenericErrorFunc generic = xmlGenericError;
    void* const genericContext = xmlGenericErrorContext;
    const xmlStructuredErrorFunc structured = xmlStructuredError;
    void* const structuredContext = xmlStructuredErrorContext;
    xmlSetGenericErrorFunc(nullptr, handed::quiet);
    xmlSetStructuredErrorFunc(nullptr, handed::quietStructured);
    xmlParserCtxt* parser = html ? htmlCreatePushParserCtxt(&sax, &listener, nullptr, 0, nullptr, XML_CHAR_ENCODING_UTF8)
                                 : xmlCreatePushParserCtxt(&sax, &listener, nullptr, 0, nullptr);
    if (!parser) {
        xmlSetGenericErrorFunc(genericContext, generic);
        xmlSetStructuredErrorFunc(structuredContext, structured);
        return listener.got;
    }
    if (html) {
        htmlCtxtUseOptions(parser, HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                       HTML_PARSE_IGNORE_ENC | HTML_PARSE_RECOVER);
    } else {
        xmlSwitchEncoding(parser, XML_CHAR_ENCODING_UTF8);
        xmlCtxtUseOptions(parser, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC |
                                      XML_PARSE_RECOVER);
    }
    constexpr size_t kPiece = 16384;
    uint64_t search = 0;
    for (size_t at = 0; at < given.size(); at += kPiece) {
        const int n = static_cast<int>(std::min(kPiece, given.size() - at));
        if (html) {
            // Each end tag looks through the open elements, as many as the
            // parser holds at most.
            const std::string_view piece(given.data() + at, static_cast<size_t>(n));
            uint64_t ends = 0;
            for (size_t k = piece.find("</"); k != std::string_view::npos; k = piece.find("</", k + 2))
                ++ends;
            search += ends * static_cast<uint64_t>(parser->nameNr + 1);
            if (search > 2 * kMostParsedBytes) {
                listener.got.searchPastTheBound = true;
                break;
            }
            htmlParseChunk(parser, piece.data(), n, 0);
            search += ends * static_cast<uint64_t>(parser->nameNr);
        } else {
            xmlParseChunk(parser, given.data() + at, n, 0);
        }
        if (handed::waitingAttributes(parser) > kMostAttributesHanded) {
            listener.got.tagPastTheBound = true;
            break;
        }
    }
    if (!listener.got.tagPastTheBound && !listener.got.searchPastTheBound) {
        if (html)
            htmlParseChunk(parser, nullptr, 0, 1);
        else
            xmlParseChunk(parser, nullptr, 0, 1);
    }
    if (parser->myDoc)
        xmlFreeDoc(parser->myDoc);
    if (html)
        htmlFreeParserCtxt(parser);
    else
        xmlFreeParserCtxt(parser);
    xmlSetGenericErrorFunc(genericContext, generic);
    xmlSetStructuredErrorFunc(structuredContext, structured);
    return listener.got;
}

// The most attributes a start tag either parser got of the document held,
// or more than the bound where one waited past it.
inline size_t mostAttributesHanded(const std::string& bytes) {
    size_t most = 0;
    for (const auto syntax : {epub::MarkupSyntax::Xml, epub::MarkupSyntax::Html}) {
        const ParserGot got = parserGot(bytes, syntax);
        most = std::max(most, got.tagPastTheBound ? kMostAttributesHanded + 1 : got.mostAttributes);
    }
    return most;
}

// The parser's work since it was made, and a stop check that ends a read
// once that work passes twice what any bound lets through.
class ParserWork {
public:
    epub::MarkupWork spent() const {
        const epub::MarkupWork now = epub::markupWork();
        return {now.bytes - m_before.bytes, now.defaulted - m_before.defaulted,
                now.endTagSearch - m_before.endTagSearch};
    }
    EpubBook::Stop stop() {
        return [this] {
            const epub::MarkupWork now = spent();
            m_stopped = m_stopped || now.bytes > 2 * kMostParsedBytes || now.endTagSearch > 2 * kMostParsedBytes;
            return m_stopped;
        };
    }
    // The stop check ended the read.
    bool stopped() const { return m_stopped; }

private:
    epub::MarkupWork m_before = epub::markupWork();
    bool m_stopped = false;
};

} // namespace pw::test
