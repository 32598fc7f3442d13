#pragma once

// A book's document as UTF-8, before any parser or the markup guard sees a
// byte of it: the guard reads these bytes, and libxml2 parses the same
// bytes as UTF-8 with whatever the document declares ignored, so no byte
// reaches the parser that the guard did not read (a document in UTF-7,
// UTF-16 or an EBCDIC page hides its markup from a reader of its raw bytes).
//
// The encoding is found as the parsers would find it: a byte-order mark;
// else the first bytes of "<?xml" in UTF-16, UTF-32 or EBCDIC (the page
// its declaration names); else the XML declaration's encoding; else UTF-8
// when the bytes are UTF-8 (a meta charset a converter left behind is
// often wrong); else a meta charset; else UTF-8 when the bytes are mostly
// UTF-8, else GB18030, the encoding of most Chinese books that are not.
// A document already in valid UTF-8 is passed through as it stands, not
// copied; otherwise ICU converts it, bad bytes becoming U+FFFD. An encoding
// ICU does not know leaves nothing to read: the document is said to be
// unreadable, never handed over undecoded.

#include <cstdint>
#include <string>
#include <string_view>

namespace pw::epub {

class MarkupText {
public:
    // At most `limit` bytes of UTF-8 are made (a document past it is cut).
    explicit MarkupText(std::string_view bytes, uint64_t limit);
    MarkupText(const MarkupText&) = delete;
    MarkupText& operator=(const MarkupText&) = delete;

    // The document in UTF-8, without a byte-order mark.
    std::string_view utf8() const { return m_utf8; }
    // Converted rather than passed through.
    bool converted() const { return m_converted; }
    // The encoding is one ICU does not know: utf8() is empty.
    bool unknownEncoding() const { return m_unknown; }
    // Past `limit`: utf8() holds its start.
    bool cut() const { return m_cut; }
    // The encoding the document was read in (as ICU names it, or as found).
    const std::string& encoding() const { return m_encoding; }

private:
    std::string m_owned;
    std::string_view m_utf8;
    std::string m_encoding;
    bool m_converted = false;
    bool m_unknown = false;
    bool m_cut = false;
};

// What a UTF-8 check found in the bytes: whether they are UTF-8 every
// parser reads as they stand (no NUL, no bad sequence), and how many of
// their sequences beyond ASCII are good and bad.
struct Utf8Check {
    bool clean = true;
    uint64_t good = 0;
    uint64_t bad = 0;
};
Utf8Check checkUtf8(std::string_view bytes);

} // namespace pw::epub
