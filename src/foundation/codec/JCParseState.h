#pragma once

#include "foundation/codec/JCError.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pw::jc {

enum class Tok : std::uint8_t {
    None = 0,
    Number = 1,
    String = 2,
    ObjectBegin = 3,
    ObjectEnd = 4,
    ArrayBegin = 5,
    ArrayEnd = 6,
    Separator = 7,
    Comma = 8,
    True = 9,
    False = 10,
    Null = 11,
};

bool beginsValue(Tok t);

enum class NumKind : std::uint8_t { Signed = 7, Unsigned = 11, Double = 13 };

// printf-style message text of any length.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A borrowed run of bytes: the input of one parse.
struct JCConstPtrRange {
    const std::uint8_t* ptr{nullptr};
    std::size_t length{0};
};
using JCConstBuffer = JCConstPtrRange;

// The value of a string or number token.
struct JCTokenValue {
    std::string_view str{}; // decoded string value, valid until the next token
    NumKind numKind{NumKind::Signed};
    std::int64_t i{0};
    std::uint64_t u{0};
    double d{0};
};

// One token: its type, where its text stands in the input, and its value.
struct JCParseToken : JCTokenValue {
    Tok type{Tok::None};
    std::size_t start{0};
    std::size_t length{0};
};

// The buffer that receives the decoded bytes of strings that need decoding;
// it grows in steps of 4096 bytes and is given back at the end of a parse.
struct JCManagedBuffer {
    static constexpr std::size_t kGranularity = 4096;
    std::string bytes;
};
// Makes room for at least `size` bytes, rounded up to the granularity.
void jc_managedBuffer_resize(JCManagedBuffer& buffer, std::size_t size);
void jc_managedBuffer_release(JCManagedBuffer& buffer);

// The parse state of a decoder's one parse: cuts JSON text into tokens
// (strings decoded, numbers converted), counts lines and keeps the first
// error of the parse. The decoder's parser builds values from the tokens.
class JCParseState {
public:

    // What may come next in a container, for the "Expected ..." message.
    enum Accept : unsigned { AcceptValue = 1, AcceptComma = 2, AcceptEnd = 4 };

    JCParseState(JCConstBuffer input, std::uint32_t flags) : m_p(input.ptr), m_n(input.length), m_flags(flags) {}
    ~JCParseState() { jc_managedBuffer_release(m_buf); }
    JCParseState(const JCParseState&) = delete;
    JCParseState& operator=(const JCParseState&) = delete;

    bool jc_parse_next_token();
    void skipWhitespace();
    const JCParseToken& token() const { return m_tok; }
    std::size_t position() const { return m_pos; }
    bool atEnd() const { return m_pos >= m_n; }
    std::uint32_t flags() const { return m_flags; }

    // Only the first error of a parse is kept.
    void jc_error(std::size_t at, std::string message);
    void jc_error_parse_accept_or3(unsigned accepted, bool dictionary);
    bool hasError() const { return m_hasError; }
    JCError takeError() { return std::move(m_error); }

private:
    enum class Step { Next, CutOff, Failed };

    std::size_t lineBreakAt(std::size_t pos) const;
    bool scanString();
    bool decodeString(std::size_t quote, std::size_t from);
    Step decodeEscape(std::size_t quote, std::size_t& i);
    Step decodeUnicodeEscape(std::size_t quote, std::size_t& i);
    Step decodeMultiByte(std::size_t quote, std::size_t& i);
    Step refuseEscape(std::size_t quote, const char* message);
    void appendCodePoint(std::uint32_t cp);
    // Appends decoded bytes, keeping at least 16 bytes of room ahead.
    void appendDecoded(const char* bytes, std::size_t n);
    bool readHex4(std::size_t at, std::size_t quote, std::uint32_t& value, bool& endOfInput);
    bool jc_parse_number();
    bool convertNumber(std::size_t start, std::size_t end, bool isDouble);

    const std::uint8_t* m_p{nullptr};
    std::size_t m_n{0};
    std::uint32_t m_flags{0};
    std::size_t m_pos{0};
    std::uint64_t m_line{1};
    bool m_hasError{false};
    JCError m_error{};
    JCParseToken m_tok{};
    JCManagedBuffer m_buf{};
};

} // namespace pw::jc
