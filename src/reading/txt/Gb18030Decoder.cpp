#include "reading/txt/Gb18030Decoder.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace pw {

namespace {

// A table entry that is no answer: the converter decodes that code itself.
// No single byte or two-byte code decodes to U+FFFF, and were one to, asking
// the converter would still give its text.
constexpr char16_t kGbAskConverter = 0xFFFF;
constexpr unsigned kGbFirstLead = 0x81, kGbLastLead = 0xFE;
constexpr unsigned kGbFirstTrail = 0x40, kGbLastTrail = 0xFE;
constexpr unsigned kGbTrailSlots = kGbLastTrail - kGbFirstTrail + 1;
constexpr unsigned kGbLeads = kGbLastLead - kGbFirstLead + 1;

struct GbConverterCloser {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using GbConverter = std::unique_ptr<UConverter, GbConverterCloser>;

GbConverter openGbStrictConverter() {
    UErrorCode status = U_ZERO_ERROR;
    GbConverter conv(ucnv_open("GB18030", &status));
    if (U_FAILURE(status))
        return nullptr;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return nullptr;
    return conv;
}

// One complete decode from the converter's initial state; `offsets`, when
// given, receives the source offset of each unit. Answers the units written,
// or -1 when the bytes do not decode or do not fit.
int64_t runGbConverter(UConverter* conv, const char* source, const char* sourceLimit, char16_t* target,
                       char16_t* targetLimit, int32_t* offsets) {
    ucnv_resetToUnicode(conv);
    UErrorCode status = U_ZERO_ERROR;
    UChar* begin = reinterpret_cast<UChar*>(target);
    UChar* at = begin;
    ucnv_toUnicode(conv, &at, reinterpret_cast<UChar*>(targetLimit), &source, sourceLimit, offsets, true, &status);
    if (U_FAILURE(status))
        return -1;
    return at - begin;
}

// The converter's answers for every single byte below 0x80 and every
// two-byte code, each asked once. A row of codes is decoded in one call and
// taken only when each code gave exactly one unit; otherwise its codes are
// asked one by one.
struct GbTable {
    std::array<char16_t, 0x80> single{};
    std::vector<char16_t> pairs = std::vector<char16_t>(kGbLeads * kGbTrailSlots, kGbAskConverter);
    bool ready = false;

    GbTable() {
        GbConverter conv = openGbStrictConverter();
        if (!conv)
            return;
        std::array<char, 2 * kGbTrailSlots> row{};
        std::array<char16_t, 2 * kGbTrailSlots> units{};
        std::array<int32_t, 2 * kGbTrailSlots> offsets{};
        // The row of single bytes.
        for (unsigned b = 0; b < 0x80; ++b)
            row[b] = static_cast<char>(b);
        fill(conv.get(), row.data(), 1, 0x80, units.data(), offsets.data(), single.data());
        for (unsigned lead = kGbFirstLead; lead <= kGbLastLead; ++lead) {
            // 0x7F is no trail byte: its slot stays an ask.
            unsigned codes = 0;
            unsigned slotOf[kGbTrailSlots];
            for (unsigned trail = kGbFirstTrail; trail <= kGbLastTrail; ++trail) {
                if (trail == 0x7F)
                    continue;
                row[2 * codes] = static_cast<char>(lead);
                row[2 * codes + 1] = static_cast<char>(trail);
                slotOf[codes++] = trail - kGbFirstTrail;
            }
            std::array<char16_t, kGbTrailSlots> answers{};
            fill(conv.get(), row.data(), 2, codes, units.data(), offsets.data(), answers.data());
            char16_t* line = pairs.data() + (lead - kGbFirstLead) * kGbTrailSlots;
            for (unsigned k = 0; k < codes; ++k)
                line[slotOf[k]] = answers[k];
        }
        ready = true;
    }

    // Answers for `count` codes of `width` bytes each, laid out in `row`.
    static void fill(UConverter* conv, const char* row, unsigned width, unsigned count, char16_t* units,
                     int32_t* offsets, char16_t* answers) {
        const int64_t n = runGbConverter(conv, row, row + width * count, units, units + 2 * kGbTrailSlots, offsets);
        bool whole = n == count;
        for (unsigned k = 0; whole && k < count; ++k)
            whole = offsets[k] == static_cast<int32_t>(k * width);
        if (whole) {
            for (unsigned k = 0; k < count; ++k)
                answers[k] = units[k];
            return;
        }
        for (unsigned k = 0; k < count; ++k) {
            char16_t unit[4];
            const char* code = row + k * width;
            answers[k] =
                runGbConverter(conv, code, code + width, unit, unit + 4, nullptr) == 1 ? unit[0] : kGbAskConverter;
        }
    }
};

const GbTable& gbTable() {
    static const GbTable built;
    return built;
}

// A four-byte code's place in the order of all four-byte codes.
unsigned gbFourLinear(const uint8_t* p) {
    return (((p[0] - 0x81u) * 10 + (p[1] - 0x30u)) * 126 + (p[2] - 0x81u)) * 10 + (p[3] - 0x30u);
}

// Four-byte codes. Those of the BMP (first byte 0x81 to 0x84, 39,420 codes)
// from a table of the converter's answers, made the first time a book holds
// one, a row of codes decoded in one call; those of the other planes (first
// byte 0x90 to 0xE3) follow U+10000 on in the order of their codes, taken so
// only when the converter answered the same for codes across the range as the
// table was made. A line of one four-byte character costs what a line of
// two-byte ones does, not a call of the converter a character.
constexpr unsigned kGbFourBmpCodes = 39420;
constexpr unsigned kGbFourPlanesFirst = 189000; // 0x90308130's place

struct GbFourTable {
    std::vector<char16_t> bmp = std::vector<char16_t>(kGbFourBmpCodes, kGbAskConverter);
    bool planesInOrder = false;

    GbFourTable() {
        GbConverter conv = openGbStrictConverter();
        if (!conv)
            return;
        constexpr unsigned kRow = 126 * 10;
        std::vector<char> row(4 * kRow);
        std::vector<char16_t> units(2 * kRow);
        std::vector<int32_t> offsets(2 * kRow);
        for (unsigned first = 0; first < kGbFourBmpCodes; first += kRow) {
            const unsigned count = std::min(kRow, kGbFourBmpCodes - first);
            for (unsigned k = 0; k < count; ++k)
                codeOf(first + k, row.data() + 4 * k);
            const int64_t n = runGbConverter(conv.get(), row.data(), row.data() + 4 * count, units.data(),
                                             units.data() + units.size(), offsets.data());
            bool whole = n == count;
            for (unsigned k = 0; whole && k < count; ++k)
                whole = offsets[k] == static_cast<int32_t>(4 * k) && units[k] != kGbAskConverter;
            for (unsigned k = 0; k < count; ++k) {
                if (whole) {
                    bmp[first + k] = units[k];
                    continue;
                }
                char16_t unit[4];
                const char* code = row.data() + 4 * k;
                bmp[first + k] = runGbConverter(conv.get(), code, code + 4, unit, unit + 4, nullptr) == 1
                                     ? unit[0]
                                     : kGbAskConverter;
            }
        }
        planesInOrder = true;
        for (char32_t c = 0x10000; c <= 0x10FFFF && planesInOrder; c += c < 0x10FF00 ? 0x1F1 : 1) {
            char code[4];
            codeOf(kGbFourPlanesFirst + (c - 0x10000), code);
            char16_t unit[4];
            const int64_t n = runGbConverter(conv.get(), code, code + 4, unit, unit + 4, nullptr);
            planesInOrder = n == 2 && unit[0] == 0xD800 + ((c - 0x10000) >> 10) && unit[1] == 0xDC00 + (c & 0x3FF);
        }
    }

    static void codeOf(unsigned linear, char* code) {
        code[3] = static_cast<char>(0x30 + linear % 10);
        linear /= 10;
        code[2] = static_cast<char>(0x81 + linear % 126);
        linear /= 126;
        code[1] = static_cast<char>(0x30 + linear % 10);
        code[0] = static_cast<char>(0x81 + linear / 10);
    }
};

const GbFourTable& gbFourTable() {
    static const GbFourTable built;
    return built;
}

// One strict converter per thread, kept: a scan decodes hundreds of chunks.
UConverter* gbThreadConverter() {
    thread_local GbConverter conv = openGbStrictConverter();
    return conv.get();
}

bool gbInRange(uint8_t b, unsigned lo, unsigned hi) {
    return b >= lo && b <= hi;
}

} // namespace

bool Gb18030Decoder::decodeWithConverter(std::string_view bytes, std::u16string& out) {
    UConverter* conv = gbThreadConverter();
    if (!conv)
        return false;
    // A byte gives at most one unit: one or two bytes make one, four at most two.
    out.resize(bytes.size());
    const int64_t n =
        runGbConverter(conv, bytes.data(), bytes.data() + bytes.size(), out.data(), out.data() + out.size(), nullptr);
    if (n < 0)
        return false;
    out.resize(static_cast<size_t>(n));
    return true;
}

bool Gb18030Decoder::decode(std::string_view bytes, std::u16string& out) {
    const GbTable& t = gbTable();
    if (!t.ready)
        return decodeWithConverter(bytes, out);
    out.resize(bytes.size());
    const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const uint8_t* const end = p + bytes.size();
    char16_t* o = out.data();
    char16_t* const outEnd = o + out.size();
    const char16_t* const single = t.single.data();
    const char16_t* const pairs = t.pairs.data();
    while (p < end) {
        const uint8_t b = *p;
        if (b < 0x80) {
            const char16_t u = single[b];
            if (u != kGbAskConverter) {
                *o++ = u;
                ++p;
                continue;
            }
        } else if (end - p >= 2 && gbInRange(b, kGbFirstLead, kGbLastLead) &&
                   gbInRange(p[1], kGbFirstTrail, kGbLastTrail)) {
            const char16_t u = pairs[(b - kGbFirstLead) * kGbTrailSlots + (p[1] - kGbFirstTrail)];
            if (u != kGbAskConverter) {
                *o++ = u;
                p += 2;
                continue;
            }
        }
        UConverter* conv = gbThreadConverter();
        if (!conv)
            return false;
        const char* at = reinterpret_cast<const char*>(p);
        // A four-byte sequence goes to the converter alone; its answer counts
        // when it is one character (every unit from its first byte), as the
        // converter reads the same bytes the same way from a character start.
        if (end - p >= 4 && gbInRange(b, kGbFirstLead, kGbLastLead) && gbInRange(p[1], 0x30, 0x39) &&
            gbInRange(p[2], kGbFirstLead, kGbLastLead) && gbInRange(p[3], 0x30, 0x39)) {
            const GbFourTable& four = gbFourTable();
            const unsigned linear = gbFourLinear(p);
            if (linear < kGbFourBmpCodes && four.bmp[linear] != kGbAskConverter) {
                *o++ = four.bmp[linear];
                p += 4;
                continue;
            }
            if (four.planesInOrder && linear >= kGbFourPlanesFirst && linear - kGbFourPlanesFirst <= 0xFFFFF) {
                const unsigned c = linear - kGbFourPlanesFirst;
                *o++ = static_cast<char16_t>(0xD800 + (c >> 10));
                *o++ = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
                p += 4;
                continue;
            }
            char16_t units[4];
            int32_t offsets[4];
            const int64_t n = runGbConverter(conv, at, at + 4, units, units + 4, offsets);
            if (n > 0 && n <= 2 && offsets[n - 1] == 0) {
                for (int64_t k = 0; k < n; ++k)
                    *o++ = units[k];
                p += 4;
                continue;
            }
        }
        // Anything else: the converter decodes the rest of the text, from the
        // character start reached, so its answer is its answer for the whole.
        const int64_t n = runGbConverter(conv, at, reinterpret_cast<const char*>(end), o, outEnd, nullptr);
        if (n < 0)
            return false;
        o += n;
        break;
    }
    out.resize(static_cast<size_t>(o - out.data()));
    return true;
}

} // namespace pw
