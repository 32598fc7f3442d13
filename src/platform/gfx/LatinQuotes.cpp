#include "platform/gfx/LatinQuotes.h"

#include <glib.h>

namespace pw::gfx::detail {

namespace {

// How far a quote's neighbours are looked for, in characters each way: a
// word and what surrounds it, never a whole paragraph for every quote.
constexpr int kReach = 32;

enum class Kind { Neutral, Narrow, Wide };

Kind kindOf(gunichar c) {
    // A space of any width is no letter: the ideographic spaces a page
    // indents its paragraphs with say nothing of the words after them.
    if (g_unichar_isspace(c))
        return Kind::Neutral;
    switch (g_unichar_get_script(c)) {
    case G_UNICODE_SCRIPT_HAN:
    case G_UNICODE_SCRIPT_HIRAGANA:
    case G_UNICODE_SCRIPT_KATAKANA:
    case G_UNICODE_SCRIPT_HANGUL:
    case G_UNICODE_SCRIPT_BOPOMOFO:
        return Kind::Wide;
    default:
        break;
    }
    // Full-width forms and the ideographic punctuation and space.
    if (g_unichar_iswide(c))
        return Kind::Wide;
    return g_unichar_isalpha(c) ? Kind::Narrow : Kind::Neutral;
}

bool endsParagraph(gunichar c) {
    return c == '\n' || c == '\r' || c == 0x2029;
}

// The quote whose UTF-8 starts at `p`: E2 80 98, 99, 9C or 9D.
bool isQuoteAt(std::string_view text, size_t p) {
    if (p + 3 > text.size() || static_cast<unsigned char>(text[p]) != 0xE2 ||
        static_cast<unsigned char>(text[p + 1]) != 0x80)
        return false;
    const auto last = static_cast<unsigned char>(text[p + 2]);
    return last == 0x98 || last == 0x99 || last == 0x9C || last == 0x9D;
}

// The kind of the nearest letter after (`forward`) or before the character
// whose first byte is at `at`, within the paragraph and the reach.
Kind nearestKind(std::string_view text, size_t at, bool forward) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const char* p = begin + at;
    for (int n = 0; n < kReach && (forward ? p < end : p > begin); ++n) {
        const char* c = forward ? p : g_utf8_prev_char(p);
        const gunichar u = g_utf8_get_char(c);
        p = forward ? g_utf8_next_char(c) : c;
        if (endsParagraph(u))
            break;
        if (const Kind k = kindOf(u); k != Kind::Neutral)
            return k;
    }
    return Kind::Neutral;
}

} // namespace

std::vector<ByteSpan> latinQuotes(std::string_view text) {
    std::vector<ByteSpan> out;
    for (size_t p = text.find('\xE2'); p != std::string_view::npos; p = text.find('\xE2', p + 1)) {
        if (!isQuoteAt(text, p))
            continue;
        const Kind before = nearestKind(text, p, false);
        if (before == Kind::Wide)
            continue;
        const Kind after = nearestKind(text, p + 3, true);
        if (after != Kind::Wide && (before == Kind::Narrow || after == Kind::Narrow))
            out.push_back({p, p + 3});
    }
    return out;
}

} // namespace pw::gfx::detail
