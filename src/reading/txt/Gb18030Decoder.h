#pragma once

#include <string>
#include <string_view>

namespace pw {

// Strict GB18030 to UTF-16, the same text as ICU's converter gives with its
// stop callback, only faster for the usual book: single bytes, two-byte codes
// and the BMP's four-byte codes come from tables of ICU's own answers, built
// once per process; the other planes' four-byte codes by their order, which
// ICU was found to keep as the tables were built; the rest of the four-byte
// sequences, anything ICU did not answer with one unit, and anything
// malformed are decoded by ICU itself.
class Gb18030Decoder {
public:
    // Replaces `out` with the text of `bytes`; false when any sequence does not
    // decode, or the text ends inside one (`out` then holds nothing of use).
    static bool decode(std::string_view bytes, std::u16string& out);

    // The same through ICU alone, as the yardstick of the table.
    static bool decodeWithConverter(std::string_view bytes, std::u16string& out);
};

} // namespace pw
