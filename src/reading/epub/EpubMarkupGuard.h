#pragma once

// What libxml2 is handed of a book's document, decided before it sees a
// byte: the parser reads exactly the bytes the guard read, as the guard
// read them. The guard is the common case's fast path, not the bound of a
// read: it cuts only what no book holds and what costs the parser past any
// page's worth in one call, where no stop check can reach it.
//
// It reads the document's UTF-8 (EpubMarkupText.h) as the parser that is
// to read it will, for XML and HTML read it differently:
//  - XML: markup is markup wherever it stands (inside <style> and <script>
//    too). The prolog reaches the parser rewritten (no declaration, no
//    comment or instruction, the doctype's internal subset as its internal
//    entity declarations alone, within a count and a size: attribute
//    defaults are checked at every start tag, content models and notations
//    are never used). A start tag is held to its bound wherever a '<' could
//    start one, whatever the '<' stands in (a comment or a CDATA section
//    the parser may leave at a character it rejects, an attribute value a
//    '<' ends): in XML a start tag ends before the next '<', so each stretch
//    between two is looked at once.
//  - HTML: what a script or a style holds is raw text, ended by an end tag
//    the parser's open elements decide. Neither that text nor comments,
//    instructions and doctypes (whose ends the parser finds by rules of its
//    own) reach the parser: it reads a <script> as closed at once, and every
//    start tag as the guard read it (a quoted value may hold '<').
// A start tag with more attributes or bytes than any book's, or markup past
// the bytes a document may have, ends the document before it.

#include "reading/epub/EpubMarkupText.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pw::epub {

enum class MarkupSyntax { Xml, Html };

// The plan for a document's UTF-8: the parser reads its pieces in order.
struct MarkupPlan {
    static constexpr size_t npos = std::string_view::npos;
    // A piece of the guard's own text (`own`) or of the document.
    struct Piece {
        bool own = false;
        size_t from = 0;
        size_t to = 0;
    };
    std::string own;
    std::vector<Piece> pieces;
    // Not all of the document passes: it ends early.
    bool cut = false;
    // Entity declarations of the subset past its bounds were left out: text
    // that uses them is lost.
    bool entitiesLeftOut = false;
    // Where the last '<' that passes starts, in what the parser reads: a
    // parser's error at or past it, in a document cut short, is the cut's.
    uint64_t lastTagRead = 0;
    // Just past the first element's start tag in the document (XML), npos
    // when the bytes end before it is whole.
    size_t rootEnd = npos;
};

// `whole`: the bytes are all of the document; otherwise more may follow and
// a construct the bytes end in is left for them (only rootEnd then matters).
MarkupPlan planMarkup(std::string_view utf8, MarkupSyntax syntax, bool whole = true);

// A document's bytes as one parser is to read them.
class GuardedMarkup {
public:
    GuardedMarkup(const MarkupText& text, MarkupSyntax syntax);
    GuardedMarkup(const GuardedMarkup&) = delete;
    GuardedMarkup& operator=(const GuardedMarkup&) = delete;

    uint64_t size() const { return m_size; }
    // The document ends early: past the guard's bounds, past the bytes a
    // document may have, or in an encoding that cannot be read.
    bool cut() const { return m_cut; }
    bool entitiesLeftOut() const { return m_plan.entitiesLeftOut; }
    // Where, in what the parser reads, the last '<' before a cut starts.
    uint64_t lastTagRead() const { return m_plan.lastTagRead; }
    // All the parser reads, in one string (for tests).
    std::string text() const;

    // Hands what the parser reads piece by piece, as libxml2's input reader
    // (context: a GuardedMarkup::Reader).
    struct Reader {
        const GuardedMarkup* markup = nullptr;
        uint64_t at = 0;
        size_t piece = 0;
        size_t inPiece = 0;
    };
    static int read(void* context, char* buffer, int length);

private:
    std::string_view piece(size_t k) const;

    std::string_view m_utf8;
    MarkupPlan m_plan;
    uint64_t m_size = 0;
    bool m_cut = false;
};

} // namespace pw::epub
