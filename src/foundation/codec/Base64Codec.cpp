/*
 * Encodes bytes to Base64 text and decodes it back, in the standard alphabet and in the web-safe
 * one that puts '-' and '_' where the standard has '+' and '/'. Every public form ends in one raw
 * encoder or one raw decoder that works on caller buffers. The private wrappers size a vector with
 * encodedLength or decodedCapacity, run the raw routine and cut the vector to what it wrote.
 * Decoding looks each byte up in a 256-entry table per alphabet, built at compile time from the
 * same strings the encoder uses, so both directions share one alphabet. A raw result of 0 becomes
 * std::nullopt, so callers cannot tell empty input from malformed input.
 */
#include "foundation/codec/Base64Codec.h"

#include <array>

namespace pw {

namespace {

constexpr char kBase64EncodeChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kWebSafeBase64EncodeChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
// Any byte outside the alphabet maps here; a value above 63 cannot be taken for a six-bit digit.
constexpr std::uint8_t kInvalid = 99;
constexpr char kPad = '=';

// Every entry starts invalid, then each alphabet character gets its position, so 'A' decodes to 0
// and the 64th character to 63. '=' stays invalid here because the decoder handles it before it
// looks anything up.
constexpr std::array<std::uint8_t, 256> makeDecodeTable(const char* chars) {
    std::array<std::uint8_t, 256> table{};
    for (auto& t : table)
        t = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i)
        table[static_cast<std::uint8_t>(chars[i])] = i;
    return table;
}

constexpr auto kBase64DecodeChars = makeDecodeTable(kBase64EncodeChars);
constexpr auto kWebSafeBase64DecodeChars = makeDecodeTable(kWebSafeBase64EncodeChars);

// The bytes that count as white space in decoding. 160 and 255 count as
// blanks because text pasted from some Latin-1 sources carries them as
// (non-breaking) spaces.
constexpr std::array<bool, 256> makeSpaces() {
    std::array<bool, 256> spaces{};
    for (std::uint8_t c : {9, 10, 11, 12, 13, 32, 160, 255})
        spaces[c] = true;
    return spaces;
}
constexpr auto kSpaces = makeSpaces();

constexpr bool IsSpace(std::uint8_t c) {
    return kSpaces[c];
}

// A failure passes through unchanged; otherwise the encoded bytes, all from the alphabet or '=',
// become the text.
std::optional<std::string> toString(std::optional<Base64Codec::Bytes> bytes) {
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

// Any byte of 0x80 or above fails the decodeString forms before decoding starts.
bool isAscii(std::string_view text) {
    for (unsigned char c : text)
        if (c >= 0x80)
            return false;
    return true;
}

} // namespace

const char* Base64Codec::standardCharset() {
    return kBase64EncodeChars;
}
const char* Base64Codec::webSafeCharset() {
    return kWebSafeBase64EncodeChars;
}
const std::uint8_t* Base64Codec::standardDecodeTable() {
    return kBase64DecodeChars.data();
}
const std::uint8_t* Base64Codec::webSafeDecodeTable() {
    return kWebSafeBase64DecodeChars.data();
}

std::size_t Base64Codec::encodedLength(std::size_t srcLen, bool padded) {
    // Written as 4 characters per whole group plus the rest, so that no
    // intermediate product can overflow for any length a buffer can have.
    std::size_t groups = srcLen / 3;
    std::size_t rest = srcLen % 3;
    std::size_t len = groups * 4;
    // Worked: 5 bytes are one whole group (4 characters) and 2 left over, giving 8 characters
    // padded or 7 unpadded; a rest of r bytes needs r + 1 characters to carry its 8r bits.
    if (rest != 0)
        len += padded ? 4 : rest + 1;
    return len;
}

std::size_t Base64Codec::decodedCapacity(std::size_t srcLen) {
    // One 3-byte group for every 4 input characters, with a partial group rounded up: 5 characters
    // give (1 + 1) * 3 = 6. Blanks in the input count toward the length, so this is an upper bound
    // on the output, not the exact size.
    return (srcLen / 4 + (srcLen % 4 != 0 ? 1 : 0)) * 3;
}

std::size_t Base64Codec::baseEncode(const std::uint8_t* src, std::size_t srcLen, char* dest, std::size_t destLen,
                                    const char* charset, bool padded) {
    if (src == nullptr || dest == nullptr || srcLen == 0 || charset == nullptr)
        return 0;
    // A short buffer is refused outright rather than given a partial result.
    if (destLen < encodedLength(srcLen, padded))
        return 0;
    std::size_t o = 0;
    std::size_t i = 0;
    // Each whole group of 3 bytes (24 bits) becomes 4 six-bit indices into the charset, most
    // significant bits first.
    for (; i + 3 <= srcLen; i += 3) {
        std::uint8_t b0 = src[i], b1 = src[i + 1], b2 = src[i + 2];
        dest[o++] = charset[b0 >> 2];
        dest[o++] = charset[((b0 & 3) << 4) | (b1 >> 4)];
        dest[o++] = charset[((b1 & 15) << 2) | (b2 >> 6)];
        dest[o++] = charset[b2 & 63];
    }
    std::size_t rest = srcLen - i;
    // Worked: "Ma" (0x4D 0x61) gives indices 19, 22 and 4, that is "TWE", then one "=" when
    // padded; the low bits of the last index are always zero.
    if (rest == 2) {
        std::uint8_t b0 = src[i], b1 = src[i + 1];
        dest[o++] = charset[b0 >> 2];
        dest[o++] = charset[((b0 & 3) << 4) | (b1 >> 4)];
        dest[o++] = charset[(b1 & 15) << 2];
        if (padded)
            dest[o++] = kPad;
    } else if (rest == 1) {
        std::uint8_t b0 = src[i];
        dest[o++] = charset[b0 >> 2];
        dest[o++] = charset[(b0 & 3) << 4];
        if (padded) {
            dest[o++] = kPad;
            dest[o++] = kPad;
        }
    }
    return o;
}

std::size_t Base64Codec::baseDecode(const std::uint8_t* src, std::size_t srcLen, std::uint8_t* dest,
                                    std::size_t destLen, const std::uint8_t* decodeTable, bool requirePadding) {
    if (src == nullptr || dest == nullptr || srcLen == 0 || destLen == 0 || decodeTable == nullptr)
        return 0;

    // state counts the characters taken in the current group (0 to 3), and pos is the byte being
    // filled. Each character's six bits are split between dest[pos] and the start of dest[pos +
    // 1], so a partial byte waits in dest[pos] until the next character ORs in the rest.
    int state = 0;
    std::size_t pos = 0;
    std::size_t i = 0;
    bool sawPadding = false;

    // Writes past the destination would only happen with a destination
    // smaller than decodedCapacity(srcLen); refuse rather than overrun.
    auto put = [&](std::size_t at, std::uint8_t bits, bool orIn) -> bool {
        if (at >= destLen)
            return false;
        if (orIn)
            dest[at] |= bits;
        else
            dest[at] = bits;
        return true;
    };

    while (i < srcLen) {
        std::uint8_t ch = src[i++];
        // A NUL byte ends the input as if the buffer stopped there.
        if (ch == 0)
            break;
        if (IsSpace(ch))
            continue;
        // Padding ends the data part; the blocks below check what may follow it.
        if (ch == kPad) {
            sawPadding = true;
            break;
        }
        std::uint8_t v = decodeTable[ch];
        if (v == kInvalid)
            return 0;
        switch (state) {
        case 0:
            if (!put(pos, static_cast<std::uint8_t>(v << 2), false))
                return 0;
            state = 1;
            break;
        case 1:
            if (!put(pos, static_cast<std::uint8_t>(v >> 4), true))
                return 0;
            ++pos;
            // At the very end of the buffer the low bits have nowhere to go, so they are allowed
            // only when they are zero.
            if (pos < destLen)
                dest[pos] = static_cast<std::uint8_t>((v & 0x0f) << 4);
            else if ((v & 0x0f) != 0)
                return 0;
            state = 2;
            break;
        case 2:
            if (!put(pos, static_cast<std::uint8_t>(v >> 2), true))
                return 0;
            ++pos;
            if (pos < destLen)
                dest[pos] = static_cast<std::uint8_t>((v & 0x03) << 6);
            else if ((v & 0x03) != 0)
                return 0;
            state = 3;
            break;
        case 3:
            if (!put(pos, v, true))
                return 0;
            ++pos;
            state = 0;
            break;
        }
    }

    // With three characters taken, a single '=' closes the group; with two, a second '=' must
    // follow, and blanks may come between them.
    if (sawPadding) {
        // A '=' after zero or one character of a group leaves fewer than 8 data bits, so the input
        // is malformed.
        if (state == 0 || state == 1)
            return 0;
        if (state == 2) {
            // A group of two characters needs "==": find the second one.
            bool found = false;
            while (i < srcLen) {
                std::uint8_t ch = src[i++];
                if (ch == 0)
                    break;
                if (IsSpace(ch))
                    continue;
                if (ch == kPad) {
                    found = true;
                    break;
                }
                return 0;
            }
            if (!found)
                return 0;
        }
        // Only blanks may follow the padding.
        while (i < srcLen) {
            std::uint8_t ch = src[i++];
            if (ch == 0)
                break;
            if (!IsSpace(ch))
                return 0;
        }
    } else {
        // Without padding, the standard decoder insists on whole groups, while the web-safe one
        // also accepts a final group of two or three characters; a lone character carries only 6
        // bits and fails either way.
        if (requirePadding ? state != 0 : state == 1)
            return 0;
    }

    // Left-over bits of an unfinished group must be zero: otherwise two
    // different texts would decode to the same bytes.
    if (pos < destLen && dest[pos] != 0)
        return 0;
    // Worked: "TWE=" leaves dest[2] at 0 and returns 2 ("Ma"); "TWF=" leaves (5 & 3) << 6 = 64
    // there and fails.
    return pos;
}

std::optional<Base64Codec::Bytes> Base64Codec::baseEncode(const void* bytes, std::size_t length, const char* charset,
                                                          bool padded) {
    if (bytes == nullptr || length == 0)
        return std::nullopt;
    // This is exactly the room the raw encoder checks for, so a short buffer is never the reason
    // it writes nothing.
    Bytes out(encodedLength(length, padded));
    std::size_t written = baseEncode(static_cast<const std::uint8_t*>(bytes), length,
                                     reinterpret_cast<char*>(out.data()), out.size(), charset, padded);
    if (written == 0)
        return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<Base64Codec::Bytes> Base64Codec::baseDecode(const void* bytes, std::size_t length,
                                                          const std::uint8_t* charset, bool requirePadding) {
    if (bytes == nullptr || length == 0)
        return std::nullopt;
    // Zero-filled because the raw decoder ORs bits into bytes and checks the byte after the last
    // one for left-over bits.
    Bytes out(decodedCapacity(length), 0);
    std::size_t written =
        baseDecode(static_cast<const std::uint8_t*>(bytes), length, out.data(), out.size(), charset, requirePadding);
    // Input made only of blanks decodes to zero bytes, so it also comes back as nullopt.
    if (written == 0)
        return std::nullopt;
    out.resize(written);
    return out;
}

std::optional<Base64Codec::Bytes> Base64Codec::encodeData(ByteSpan data) {
    return baseEncode(data.data(), data.size(), kBase64EncodeChars, true);
}

std::optional<Base64Codec::Bytes> Base64Codec::encodeBytes(const void* bytes, std::size_t length) {
    return baseEncode(bytes, length, kBase64EncodeChars, true);
}

std::optional<std::string> Base64Codec::stringByEncodingData(ByteSpan data) {
    return toString(encodeData(data));
}

std::optional<std::string> Base64Codec::stringByEncodingBytes(const void* bytes, std::size_t length) {
    return toString(encodeBytes(bytes, length));
}

std::optional<Base64Codec::Bytes> Base64Codec::decodeData(ByteSpan data) {
    // Padding is required here, so "TWE" without its "=" fails.
    return baseDecode(data.data(), data.size(), kBase64DecodeChars.data(), true);
}

std::optional<Base64Codec::Bytes> Base64Codec::decodeBytes(const void* bytes, std::size_t length) {
    return baseDecode(bytes, length, kBase64DecodeChars.data(), true);
}

std::optional<Base64Codec::Bytes> Base64Codec::decodeString(std::string_view text) {
    if (!isAscii(text))
        return std::nullopt;
    return baseDecode(text.data(), text.size(), kBase64DecodeChars.data(), true);
}

std::optional<Base64Codec::Bytes> Base64Codec::webSafeEncodeData(ByteSpan data, bool padded) {
    return baseEncode(data.data(), data.size(), kWebSafeBase64EncodeChars, padded);
}

std::optional<Base64Codec::Bytes> Base64Codec::webSafeEncodeBytes(const void* bytes, std::size_t length, bool padded) {
    return baseEncode(bytes, length, kWebSafeBase64EncodeChars, padded);
}

std::optional<std::string> Base64Codec::stringByWebSafeEncodingData(ByteSpan data, bool padded) {
    return toString(webSafeEncodeData(data, padded));
}

std::optional<std::string> Base64Codec::stringByWebSafeEncodingBytes(const void* bytes, std::size_t length,
                                                                     bool padded) {
    return toString(webSafeEncodeBytes(bytes, length, padded));
}

std::optional<Base64Codec::Bytes> Base64Codec::webSafeDecodeData(ByteSpan data) {
    // requirePadding is false here, so "TWE" decodes to "Ma" just as "TWE=" does.
    return baseDecode(data.data(), data.size(), kWebSafeBase64DecodeChars.data(), false);
}

std::optional<Base64Codec::Bytes> Base64Codec::webSafeDecodeBytes(const void* bytes, std::size_t length) {
    return baseDecode(bytes, length, kWebSafeBase64DecodeChars.data(), false);
}

std::optional<Base64Codec::Bytes> Base64Codec::webSafeDecodeString(std::string_view text) {
    if (!isAscii(text))
        return std::nullopt;
    return baseDecode(text.data(), text.size(), kWebSafeBase64DecodeChars.data(), false);
}

} // namespace pw
