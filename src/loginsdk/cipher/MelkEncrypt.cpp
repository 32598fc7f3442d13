/*
 * Encrypts text with triple DES in CBC mode and returns it as Base64. melk_encrypt checks the key
 * word's length and derives eight key bytes from it with DynamicKeyDecrypt. Those bytes are
 * widened to a 24-byte key, the text is padded to whole 8-byte blocks, and the blocks are chained
 * from a fixed initialisation vector. Each my_des call makes its subkeys from the DesTables
 * tables. The S-boxes and permutation P are merged into one lookup table, built on first use.
 */
#include "loginsdk/cipher/MelkEncrypt.h"

#include "loginsdk/cipher/DesTables.h"
#include "loginsdk/cipher/SdkBase64.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace pw::melk {
namespace {

// Reads a group the way the C library's decimal conversion does: leading
// blanks and a sign allowed, stops at the first non-digit, no digits is 0.
long readDecimal(std::string_view group) {
    size_t i = 0;
    while (i < group.size() && std::isspace(static_cast<unsigned char>(group[i])))
        ++i;
    bool negative = false;
    if (i < group.size() && (group[i] == '+' || group[i] == '-'))
        negative = group[i++] == '-';
    long value = 0;
    for (; i < group.size() && std::isdigit(static_cast<unsigned char>(group[i])); ++i)
        value = value * 10 + (group[i] - '0');
    return negative ? -value : value;
}

// The result's bits, from the top, are the input bits at the table's one-based positions counted
// from the top of an inWidth-bit value, so the output has N bits.
template <size_t N>
uint64_t permuteBits(uint64_t in, int inWidth, const uint8_t (&table)[N]) {
    uint64_t out = 0;
    for (size_t i = 0; i < N; ++i)
        out = (out << 1) | ((in >> (inWidth - table[i])) & 1u);
    return out;
}

uint32_t rotl32(uint32_t v, unsigned n) {
    // The mask and the zero case keep every shift below 32; shifting a 32-bit value by 32 is
    // undefined in C++.
    n &= 31;
    return n == 0 ? v : (v << n) | (v >> (32 - n));
}

uint32_t rotl28(uint32_t v, int n) {
    return ((v << n) | (v >> (28 - n))) & 0x0fffffffu;
}

// The combined tables: for S-box i and a 6-bit input, the box's output put in
// its place and run through permutation P.
struct SpTables {
    uint32_t sp[8][64];
    SpTables() {
        using namespace destables;
        for (int box = 0; box < 8; ++box) {
            for (unsigned six = 0; six < 64; ++six) {
                // The first and last of the six bits pick the row and the middle four the column.
                // Each box's four-bit result is placed in the 32-bit word, box 0 highest, before
                // P.
                unsigned row = ((six & 0x20) >> 4) | (six & 1);
                unsigned col = (six >> 1) & 0xf;
                uint32_t placed = static_cast<uint32_t>(kS[box][row * 16 + col]) << (28 - 4 * box);
                sp[box][six] = static_cast<uint32_t>(permuteBits(placed, 32, kP));
            }
        }
    }
};

const SpTables& spTables() {
    static const SpTables tables;
    return tables;
}

} // namespace

void des_pack(const uint8_t block[8], uint32_t words[2]) {
    for (int w = 0; w < 2; ++w)
        words[w] = (uint32_t(block[4 * w]) << 24) | (uint32_t(block[4 * w + 1]) << 16) |
                   (uint32_t(block[4 * w + 2]) << 8) | block[4 * w + 3];
}

void des_unpack(const uint32_t words[2], uint8_t block[8]) {
    for (int w = 0; w < 2; ++w)
        for (int b = 0; b < 4; ++b)
            block[4 * w + b] = static_cast<uint8_t>(words[w] >> (24 - 8 * b));
}

void des_make_key(const uint8_t key[8], int mode, uint32_t cooked[32]) {
    using namespace destables;
    uint64_t k = 0;
    for (int i = 0; i < 8; ++i)
        k = (k << 8) | key[i];
    uint64_t cd = permuteBits(k, 64, kPC1);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0fffffffu;
    uint32_t d = static_cast<uint32_t>(cd) & 0x0fffffffu;
    uint64_t raw[16];
    for (int round = 0; round < 16; ++round) {
        c = rotl28(c, kShifts[round]);
        d = rotl28(d, kShifts[round]);
        // Mode 1 stores the same subkeys in reverse order, so the one round loop both encrypts and
        // decrypts.
        raw[mode == 1 ? 15 - round : round] = permuteBits((uint64_t(c) << 28) | d, 56, kPC2);
    }
    des_cook_key(raw, cooked);
}

void des_cook_key(const uint64_t raw[16], uint32_t cooked[32]) {
    for (int round = 0; round < 16; ++round) {
        uint32_t even = 0, odd = 0;
        for (int group = 0; group < 8; ++group) {
            // Even-numbered 6-bit groups go into the even word and odd ones into the odd word, one
            // per byte from the top; group 2, for example, lands in bits 16 to 21.
            uint32_t six = static_cast<uint32_t>(raw[round] >> (42 - 6 * group)) & 0x3f;
            if (group % 2 == 0)
                even = (even << 8) | six;
            else
                odd = (odd << 8) | six;
        }
        cooked[2 * round] = even;
        cooked[2 * round + 1] = odd;
    }
}

void des_rounds(uint32_t words[2], const uint32_t cooked[32]) {
    using namespace destables;
    const SpTables& tables = spTables();
    uint64_t v = permuteBits((uint64_t(words[0]) << 32) | words[1], 64, kIP);
    uint32_t left = static_cast<uint32_t>(v >> 32);
    uint32_t right = static_cast<uint32_t>(v);
    for (int round = 0; round < 16; ++round) {
        uint32_t f = 0;
        for (int group = 0; group < 8; ++group) {
            // The expansion's six bits for this box, by rotation.
            uint32_t six = rotl32(right, static_cast<unsigned>(4 * group + 5)) & 0x3f;
            uint32_t word = cooked[2 * round + group % 2];
            uint32_t keySix = (word >> (24 - 8 * (group / 2))) & 0x3f;
            // P scatters each box's four bits, but different boxes never share a bit, so OR
            // combines them without loss.
            f |= tables.sp[group][six ^ keySix];
        }
        uint32_t next = left ^ f;
        left = right;
        right = next;
    }
    // The halves are swapped back before the final permutation, undoing the last round's swap.
    uint64_t out = permuteBits((uint64_t(right) << 32) | left, 64, kFP);
    words[0] = static_cast<uint32_t>(out >> 32);
    words[1] = static_cast<uint32_t>(out);
}

void my_des(uint8_t block[8], const uint8_t key[8], int mode) {
    uint32_t cooked[32], words[2];
    des_make_key(key, mode, cooked);
    des_pack(block, words);
    des_rounds(words, cooked);
    des_unpack(words, block);
}

void my_3des(uint8_t block[8], const uint8_t key[24], int mode) {
    // Mode 0 encrypts, decrypts, then encrypts with keys 1, 2 and 3. Mode 1 inverts each step in
    // reverse key order.
    if (mode == 0) {
        my_des(block, key, 0);
        my_des(block, key + 8, 1);
        my_des(block, key + 16, 0);
    } else {
        my_des(block, key + 16, 1);
        my_des(block, key + 8, 0);
        my_des(block, key, 1);
    }
}

int DynamicKeyDecrypt(std::string_view keyWord, std::array<uint8_t, 8>& key) {
    if (keyWord.size() != kKeyWordLength)
        return -1;
    // Each of the four 5-character groups is read as a decimal, cut to 16 bits and stored low byte
    // first: "00258" gives 0x02 then 0x01.
    for (size_t g = 0; g < 4; ++g) {
        auto v = static_cast<uint16_t>(readDecimal(keyWord.substr(g * 5, 5)));
        key[g * 2] = static_cast<uint8_t>(v & 0xff);
        key[g * 2 + 1] = static_cast<uint8_t>(v >> 8);
    }
    for (size_t k = 0; k < 8; ++k) {
        // Each byte is XORed with the mask byte of the next position (wrapping at the end) and
        // with the constant, then has its nibbles swapped: 0x12 becomes 0x21.
        uint8_t b = key[k] ^ kKeyMask[(k + 1) % 8] ^ kKeyConstant;
        key[k] = static_cast<uint8_t>((b << 4) | (b >> 4));
    }
    return 0;
}

std::array<uint8_t, 24> makeTripleKey(const std::array<uint8_t, 8>& keyText) {
    // The key text is a C string: a derived zero byte ends it early, and the
    // rest of the 24 bytes take the padding value of its length.
    size_t n = std::find(keyText.begin(), keyText.end(), uint8_t{0}) - keyText.begin();
    std::array<uint8_t, 24> key{};
    std::copy_n(keyText.begin(), n, key.begin());
    std::fill(key.begin() + static_cast<long>(n), key.end(), static_cast<uint8_t>(8 - n % 8));
    return key;
}

std::array<uint8_t, 8> initialisationVector() {
    std::array<uint8_t, 8> iv{};
    for (size_t i = 0; i < 8; ++i)
        iv[i] = static_cast<uint8_t>(kIvBase[i] ^ i);
    return iv;
}

void melk_run_padding(std::vector<uint8_t>& buf, size_t used, size_t total, int mode) {
    if (total <= used || (mode != 0 && mode != 1))
        return;
    if (buf.size() < total)
        buf.resize(total);
    // Mode 0 fills with the number of bytes missing up to the next multiple of eight, so 13 used
    // bytes give 3. Mode 1 fills with zeros.
    uint8_t value = mode == 0 ? static_cast<uint8_t>(8 - used % 8) : 0;
    std::fill(buf.begin() + static_cast<long>(used), buf.begin() + static_cast<long>(total), value);
}

void melk_3des_cbc(std::string_view plain, const std::array<uint8_t, 8>& keyText, std::string& out) {
    std::array<uint8_t, 24> tripleKey = makeTripleKey(keyText);
    std::vector<uint8_t> data(plain.begin(), plain.end());
    // A whole block of padding is always added: 16 bytes grow to 24, and 13 bytes to 16.
    size_t total = (plain.size() / 8 + 1) * 8;
    melk_run_padding(data, plain.size(), total, 0);

    std::array<uint8_t, 8> chain = initialisationVector();
    std::vector<uint8_t> sealed;
    sealed.reserve(total);
    for (size_t at = 0; at < total; at += 8) {
        // Each block is XORed into the previous ciphertext block (the initialisation vector at
        // first) and encrypted in place, so chain always holds the last sealed block.
        for (size_t i = 0; i < 8; ++i)
            chain[i] ^= data[at + i];
        my_3des(chain.data(), tripleKey.data(), 0);
        sealed.insert(sealed.end(), chain.begin(), chain.end());
    }
    std::fill(tripleKey.begin(), tripleKey.end(), 0);
    out = base64_encode_zel(sealed);
}

int melk_encrypt(std::string_view plain, std::string_view keyWord, std::string& out) {
    if (keyWord.size() != kKeyWordLength)
        return MelkBadKeyWord;
    std::array<uint8_t, 8> keyText{};
    // The length, the only failure DynamicKeyDecrypt reports, was checked just above.
    DynamicKeyDecrypt(keyWord, keyText);
    melk_3des_cbc(plain, keyText, out);
    std::fill(keyText.begin(), keyText.end(), 0);
    return MelkOk;
}

int melk_encrypt(const char* plain, const char* keyWord, std::string& out) {
    // Null pointers are refused before a string_view is built from them.
    if (!plain || !keyWord)
        return MelkMissingArgument;
    return melk_encrypt(std::string_view(plain), std::string_view(keyWord), out);
}

} // namespace pw::melk
