/*
 * Reads and writes a TXT book's chapter index as an XML property list. parse walks the bytes once
 * with IndexCursor, which passes prolog markup and yields tags and text with references resolved.
 * indexTitle and indexInteger each read one element, and parse nests them as plist, array, then
 * arrays of title, offset and index, refusing any other shape. read loads the whole bounded file
 * and hands it to parse. write goes the other way through indexValue and the platform
 * property-list writer in XML form, the form parse reads.
 */
#include "reading/txt/TxtIndexFile.h"

#include "platform/core/FileHandle.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Text.h"
#include "platform/core/Value.h"
#include "reading/LocalBookWork.h"
#include "reading/ReadingLimits.h"

#include <algorithm>

namespace pw {

namespace {

// Walks the bytes of an index: the markup a property list may hold around
// its values (declaration, doctype, comments, white space) and the few
// elements an index is made of. Every step moves forward, so the work is the
// file's size at most.
class IndexCursor {
public:
    explicit IndexCursor(std::string_view bytes) : m_s(bytes) {
        // A UTF-8 byte order mark is passed over, so the first tag is looked for after it.
        if (m_s.substr(0, 3) == "\xEF\xBB\xBF")
            m_at = 3;
    }

    bool atEnd() {
        // True only when nothing but white space, comments, processing instructions or a doctype
        // is left; unclosed markup there makes it false.
        return skipMisc() && m_at == m_s.size();
    }

    // Passes white space, comments, processing instructions and a doctype
    // without an internal subset (where entities could be declared); false
    // on markup that is none of these or is not closed.
    bool skipMisc() {
        for (;;) {
            while (m_at < m_s.size() && isSpace(m_s[m_at]))
                ++m_at;
            const std::string_view rest = m_s.substr(m_at);
            std::string_view close;
            if (rest.substr(0, 4) == "<!--")
                close = "-->";
            else if (rest.substr(0, 2) == "<?")
                close = "?>";
            else if (rest.substr(0, 9) == "<!DOCTYPE")
                close = ">";
            else
                return true;
            // The search starts past the opening's first two bytes, so "<?" cannot be closed by
            // its own '?'.
            const size_t end = m_s.find(close, m_at + 2);
            if (end == std::string_view::npos)
                return false;
            // Only the doctype's bytes up to its first '>' are checked, so a subset is refused at
            // its '[' even when its declarations hold a '>'.
            if (close == ">" && m_s.substr(m_at, end - m_at).find('[') != std::string_view::npos)
                return false;
            m_at = end + close.size();
        }
    }

    struct Tag {
        std::string_view name;
        bool closing = false;
        bool empty = false; // <name/>
    };

    // The next tag after the markup skipMisc passes; attributes are passed over.
    std::optional<Tag> tag() {
        // A tag must come right after the passed markup: character data there answers nullopt.
        if (!skipMisc() || m_at >= m_s.size() || m_s[m_at] != '<')
            return std::nullopt;
        const size_t end = m_s.find('>', m_at);
        if (end == std::string_view::npos)
            return std::nullopt;
        std::string_view inside = m_s.substr(m_at + 1, end - m_at - 1);
        m_at = end + 1;
        Tag t;
        // For example "</array>" is closing and "<array/>" is empty; "</array/>" is both and is
        // refused below.
        if (!inside.empty() && inside.front() == '/') {
            t.closing = true;
            inside.remove_prefix(1);
        }
        if (!inside.empty() && inside.back() == '/') {
            t.empty = true;
            inside.remove_suffix(1);
        }
        // The name ends at the first white space, so "string id=\"1\"" gives "string".
        const size_t nameEnd = std::min(inside.size(), static_cast<size_t>(std::find_if(inside.begin(), inside.end(),
                                                                                        isSpace) -
                                                                           inside.begin()));
        t.name = inside.substr(0, nameEnd);
        if (t.name.empty() || (t.closing && t.empty))
            return std::nullopt;
        return t;
    }

    bool expect(std::string_view name, bool closing) {
        const auto t = tag();
        // Accepts only a plain open or close tag of this name, never a self-closing one.
        return t && t->name == name && t->closing == closing && !t->empty;
    }

    // The character data up to the next tag, its references resolved.
    std::optional<std::string> text() {
        // With no '<' left the element is never closed, so the text is refused.
        const size_t end = m_s.find('<', m_at);
        if (end == std::string_view::npos)
            return std::nullopt;
        const std::string_view raw = m_s.substr(m_at, end - m_at);
        m_at = end;
        std::string out;
        out.reserve(raw.size());
        for (size_t i = 0; i < raw.size();) {
            if (raw[i] != '&') {
                out += raw[i++];
                continue;
            }
            const size_t semi = raw.find(';', i);
            // A reference whose ';' is more than ten bytes past its '&' is refused: "&#x10FFFF;"
            // is nine, while one padded with leading zeros may be longer.
            if (semi == std::string_view::npos || semi - i > 10)
                return std::nullopt;
            const std::string_view name = raw.substr(i + 1, semi - i - 1);
            i = semi + 1;
            if (name == "amp")
                out += '&';
            else if (name == "lt")
                out += '<';
            else if (name == "gt")
                out += '>';
            else if (name == "quot")
                out += '"';
            else if (name == "apos")
                out += '\'';
            else if (auto code = characterReference(name))
                core::text::appendUtf8(out, *code);
            else
                return std::nullopt;
        }
        return out;
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // "#65" and "#x41" both give 65; a name with no digits or a stray character gives nullopt.
    static std::optional<uint32_t> characterReference(std::string_view name) {
        if (name.size() < 2 || name[0] != '#')
            return std::nullopt;
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return std::nullopt;
        uint32_t code = 0;
        for (char c : digits) {
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0)
                return std::nullopt;
            code = code * (hex ? 16 : 10) + static_cast<uint32_t>(d);
            // Checked after every digit, so the running value stays at most 0x10FFFF * 16 + 15 and
            // cannot wrap a uint32_t.
            if (code > 0x10FFFF)
                return std::nullopt;
        }
        // Surrogate code points are not characters and cannot be written as UTF-8.
        if (code >= 0xD800 && code <= 0xDFFF)
            return std::nullopt;
        return code;
    }

    std::string_view m_s;
    size_t m_at = 0;
};

std::optional<int64_t> indexInteger(IndexCursor& cursor) {
    if (!cursor.expect("integer", false))
        return std::nullopt;
    const auto digits = cursor.text();
    if (!digits || !cursor.expect("integer", true))
        return std::nullopt;
    std::string_view d = *digits;
    bool negative = false;
    if (!d.empty() && (d.front() == '-' || d.front() == '+')) {
        negative = d.front() == '-';
        d.remove_prefix(1);
    }
    // At most 18 digits keeps value * 10 + d within int64_t, since 10^18 - 1 is below its maximum
    // of about 9.22 * 10^18.
    if (d.empty() || d.size() > 18)
        return std::nullopt;
    int64_t value = 0;
    for (char c : d) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

std::optional<std::string> indexTitle(IndexCursor& cursor) {
    const auto open = cursor.tag();
    if (!open || open->name != "string" || open->closing)
        return std::nullopt;
    // "<string/>" is an empty title.
    if (open->empty)
        return std::string();
    auto title = cursor.text();
    if (!title || !cursor.expect("string", true) || !core::text::isValidUtf8(*title))
        return std::nullopt;
    // Counted as the scan counts a title: in UTF-16 units.
    size_t units = 0;
    // Each byte that is not a continuation byte (10xxxxxx) starts a character, and a lead byte of
    // 0xF0 or more starts a four-byte one, a surrogate pair in UTF-16: "第1章" counts 3. The UTF-8
    // check above makes this count sound.
    for (unsigned char c : *title)
        units += (c & 0xC0) != 0x80 ? (c >= 0xF0 ? 2 : 1) : 0;
    if (units > limits::kTxtTitleUnits)
        return std::nullopt;
    return title;
}

// Cuts the list at kTxtIndexEntries, the most parse accepts, so what write produces always reads
// back.
core::Value indexValue(const std::vector<TxtChapterEntry>& chapters) {
    core::Value list = core::Value::array();
    const size_t count = std::min(chapters.size(), limits::kTxtIndexEntries);
    for (size_t i = 0; i < count; ++i) {
        core::Value entry = core::Value::array();
        entry.push(chapters[i].title);
        entry.push(chapters[i].chunkOffset);
        entry.push(chapters[i].index);
        list.push(std::move(entry));
    }
    return list;
}

} // namespace

// Nullopt when the file cannot be opened, its size is unknown or over kTxtIndexBytes, or fewer
// bytes come back than its size.
std::optional<std::vector<TxtChapterEntry>> TxtIndexFile::read(const std::string& path, int64_t bookLength) {
    auto file = core::FileHandle::forReading(path);
    if (!file)
        return std::nullopt;
    const auto size = file->size();
    if (!size || *size > limits::kTxtIndexBytes)
        return std::nullopt;
    const auto bytes = file->readAt(0, static_cast<size_t>(*size));
    if (!bytes || bytes->size() != *size)
        return std::nullopt;
    localwork::countRead(bytes->size());
    return parse(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), bookLength);
}

std::optional<std::vector<TxtChapterEntry>> TxtIndexFile::parse(std::string_view bytes, int64_t bookLength) {
    if (bytes.size() > limits::kTxtIndexBytes)
        return std::nullopt;
    IndexCursor cursor(bytes);
    const auto plist = cursor.tag();
    // The root must be an open, not self-closing, plist; the list may be "<array/>", an index with
    // no chapters.
    if (!plist || plist->name != "plist" || plist->closing || plist->empty)
        return std::nullopt;
    const auto list = cursor.tag();
    if (!list || list->name != "array" || list->closing)
        return std::nullopt;
    std::vector<TxtChapterEntry> chapters;
    if (!list->empty) {
        // Each pass reads one entry; the list's closing tag ends the loop.
        for (;;) {
            const auto next = cursor.tag();
            if (!next || next->name != "array")
                return std::nullopt;
            if (next->closing)
                break;
            // An entry past kTxtIndexEntries refuses the whole file rather than cutting it short.
            if (next->empty || chapters.size() >= limits::kTxtIndexEntries)
                return std::nullopt;
            auto title = indexTitle(cursor);
            // Each field is read only after the one before it succeeded, so checking `index`
            // covers all three.
            const auto offset = title ? indexInteger(cursor) : std::nullopt;
            const auto index = offset ? indexInteger(cursor) : std::nullopt;
            if (!index || !cursor.expect("array", true))
                return std::nullopt;
            // A place the scan could have found in this book: a chunk that
            // starts inside it, a title no further into its chunk's text than
            // the book has bytes.
            if (*offset < 0 || *index < 0)
                return std::nullopt;
            // For a 1000-byte book an offset of 999 passes and 1000 does not, while an index of
            // 1000 passes and 1001 does not; offset 0 always passes.
            if (bookLength >= 0 && ((*offset > 0 && *offset >= bookLength) || *index > bookLength))
                return std::nullopt;
            chapters.push_back({std::move(*title), *offset, *index});
        }
    }
    // After the closing plist tag only markup that skipMisc passes may follow.
    if (!cursor.expect("plist", true) || !cursor.atEnd())
        return std::nullopt;
    return chapters;
}

bool TxtIndexFile::write(const std::string& path, const std::vector<TxtChapterEntry>& chapters) {
    return core::PropertyList::writeFile(path, indexValue(chapters), core::PropertyList::Format::Xml);
}

} // namespace pw
