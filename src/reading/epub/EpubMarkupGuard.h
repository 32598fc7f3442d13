#pragma once

// What libxml2 is handed of a book's document, decided before it sees a
// byte: the parser's work is bounded by what it reads, not only by what the
// reading makes of it. A doctype's internal subset reaches it as its
// internal entity declarations alone, within a count and a size (attribute
// defaults are checked at every start tag against every attribute, content
// models and notations are never used); a start tag with more attributes or
// bytes than any book's, or markup past the bytes a document may have, ends
// the document before it. A document in UTF-16 or UTF-32 is handed over as
// UTF-8, so every bound is counted in the same bytes; EBCDIC is no book's and
// is handed over as nothing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pw::epub {

// The plan for a document's bytes (in an encoding whose markup characters
// are ASCII's): the parser reads `head`, then the document's bytes
// [from, to).
struct MarkupPlan {
    static constexpr size_t npos = std::string_view::npos;
    std::string head; // the start rewritten (its doctype's subset), else empty
    size_t from = 0;
    size_t to = 0;
    // Not all of the document passes: it ends at `to`.
    bool cut = false;
    // Entity declarations of the subset past its bounds were left out: text
    // that uses them is lost.
    bool entitiesLeftOut = false;
    // Where the last tag that passes whole starts, in the document's bytes: a
    // parser's error at or past it, in a document cut short, is the cut's.
    size_t lastTag = 0;
    // Just past the first element's start tag, npos when the bytes end
    // before it is whole.
    size_t rootEnd = npos;
};

// `whole`: the bytes are all of the document; otherwise more may follow and
// a construct the bytes end in is left for them (only rootEnd then matters).
MarkupPlan planMarkup(std::string_view bytes, bool whole = true);

// A document's bytes as the parser is to read them.
class GuardedMarkup {
public:
    explicit GuardedMarkup(std::string_view bytes);
    GuardedMarkup(const GuardedMarkup&) = delete;
    GuardedMarkup& operator=(const GuardedMarkup&) = delete;

    std::string_view head() const { return m_plan.head; }
    std::string_view rest() const { return m_bytes.substr(m_plan.from, m_plan.to - m_plan.from); }
    uint64_t size() const { return head().size() + rest().size(); }
    // Converted from UTF-16 or UTF-32: the parser takes it as UTF-8 whatever
    // it declares.
    bool asUtf8() const { return m_converted; }
    bool cut() const { return m_plan.cut; }
    bool entitiesLeftOut() const { return m_plan.entitiesLeftOut; }
    // Where, in what the parser reads, the last whole tag before a cut starts.
    uint64_t lastTagRead() const;

    // Hands what the parser reads piece by piece, as libxml2's input reader
    // (context: a GuardedMarkup::Reader).
    struct Reader {
        const GuardedMarkup* markup = nullptr;
        uint64_t at = 0;
    };
    static int read(void* context, char* buffer, int length);

private:
    std::string m_utf8; // the document when converted
    std::string_view m_bytes;
    bool m_converted = false;
    MarkupPlan m_plan;
};

// The document in UTF-8 when it is in UTF-16 or UTF-32 (by its byte-order
// mark, else by how "<?" is written), at most `limit` of its bytes read
// (*cut: there were more).
bool convertedToUtf8(std::string_view bytes, uint64_t limit, std::string& out, bool* cut = nullptr);
// Whether the bytes start as EBCDIC's "<?xm".
bool looksEbcdic(std::string_view bytes);

} // namespace pw::epub
