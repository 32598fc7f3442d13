/*
 * Runs single DES, one bit per byte, through one process-wide work area guarded by one mutex.
 * Encrypt and Decrypt take the lock and load the key through keyFrom, InitializeKey and
 * CreateSubKey into the shared subkeys. They then walk the text in 8-byte ECB blocks. Each block
 * goes through cryptBlock, whose rounds in FunctionF read those subkeys, and its result lands in
 * the work area before the hex or byte conversion reads it back. cipherBlock and plainBlock expose
 * that shared state, so what they point at changes with the next call.
 */
#include "loginsdk/cipher/Tarv_Zel_Des.h"

#include "loginsdk/cipher/DesTables.h"

#include <algorithm>
#include <mutex>

namespace pw::tarvzel {
namespace {

using namespace destables;

// The one work area of the text cipher.
struct WorkArea {
    // Round r's 48-bit subkey, one bit per byte; CreateSubKey writes it and FunctionF reads it
    // until the next key replaces it.
    uint8_t subKeys[16][48] = {};
    uint8_t cipherBlock[8] = {};
    uint8_t plainBlock[8] = {};
    // 64 entries per input block, filled by EncryptAnyLength and turned into hex by Encrypt;
    // decryptedBytes holds the plain bytes, always a multiple of 8 long.
    std::vector<uint8_t> encryptedBits;
    std::vector<uint8_t> decryptedBytes;
};

WorkArea& workArea() {
    // A function-local static is built on first use, so the area exists before any routine touches
    // it.
    static WorkArea area;
    return area;
}

std::mutex& workAreaLock() {
    static std::mutex m;
    return m;
}

// Picks table[i]-numbered bits of `in` into `out`.
template <size_t N>
void pickBits(const uint8_t* in, const uint8_t (&table)[N], uint8_t* out) {
    // Tables number bits from 1, hence the minus one; table[i] names the input bit that becomes
    // output bit i, so N is the output width.
    for (size_t i = 0; i < N; ++i)
        out[i] = in[table[i] - 1];
}

void rotateHalfLeft(uint8_t* half, int by) {
    // Left rotation within one 28-entry half: the first `by` bits move to the end.
    std::rotate(half, half + by, half + 28);
}

// One block through the 16 rounds, subkeys in order or reversed.
void cryptBlock(const uint8_t block[8], bool decrypt, uint8_t out[8]) {
    uint8_t bits[64], permuted[64];
    Bytes2Bits(block, bits, 64);
    pickBits(bits, kIP, permuted);
    uint8_t* left = permuted;
    uint8_t* right = permuted + 32;
    for (int round = 0; round < 16; ++round)
        FunctionF(left, right, decrypt ? 15 - round : round);
    // The halves are not exchanged after the last round: undo the last swap.
    uint8_t preOutput[64];
    std::copy(right, right + 32, preOutput);
    std::copy(left, left + 32, preOutput + 32);
    pickBits(preOutput, kFP, bits);
    Bits2Bytes(out, bits, 64);
}

void keyFrom(std::string_view key) {
    // Zero bytes fill a short key and bytes past the eighth are ignored: key "abc" becomes 'a',
    // 'b', 'c' and five zeros.
    uint8_t bytes[8] = {};
    for (size_t i = 0; i < 8 && i < key.size(); ++i)
        bytes[i] = static_cast<uint8_t>(key[i]);
    InitializeKey(bytes);
}

} // namespace

const uint8_t* cipherBlock() {
    return workArea().cipherBlock;
}

const uint8_t* plainBlock() {
    return workArea().plainBlock;
}

void Bytes2Bits(const uint8_t* bytes, uint8_t* bits, size_t bitCount) {
    for (size_t i = 0; i < bitCount; ++i)
        bits[i] = (bytes[i / 8] >> (7 - i % 8)) & 1;
}

void Bits2Bytes(uint8_t* bytes, const uint8_t* bits, size_t bitCount) {
    // Cleared first because the loop only ORs bits in.
    std::fill(bytes, bytes + bitCount / 8, uint8_t{0});
    for (size_t i = 0; i < bitCount; ++i)
        bytes[i / 8] = static_cast<uint8_t>(bytes[i / 8] | (bits[i] << (7 - i % 8)));
}

void Bits2Hex(char* hex, const uint8_t* bits, size_t bitCount) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i + 3 < bitCount; i += 4)
        hex[i / 4] = kDigits[(bits[i] << 3) | (bits[i + 1] << 2) | (bits[i + 2] << 1) | bits[i + 3]];
}

void Hex2Bits(const char* hex, uint8_t* bits, size_t bitCount) {
    for (size_t i = 0; i + 3 < bitCount; i += 4) {
        int code = static_cast<unsigned char>(hex[i / 4]);
        // Example: '7' (55) gives 55 - 48 = 7, and 'c' (99) gives 99 - 87 = 12.
        int value = (code > 96 ? code - 87 : code - 48) & 0xf;
        for (int b = 0; b < 4; ++b)
            bits[i + static_cast<size_t>(b)] = (value >> (3 - b)) & 1;
    }
}

void InitializeKey(const uint8_t key[8]) {
    uint8_t bits[64], cd[56];
    Bytes2Bits(key, bits, 64);
    // PC-1 selects 56 of the 64 key bits as the two 28-bit halves.
    pickBits(bits, kPC1, cd);
    CreateSubKey(cd);
}

void CreateSubKey(uint8_t cd[56]) {
    WorkArea& area = workArea();
    for (int round = 0; round < 16; ++round) {
        // The halves rotate in place, so shifts add up across rounds; each subkey is PC-2 of the
        // halves after that round's total shift.
        rotateHalfLeft(cd, kShifts[round]);
        rotateHalfLeft(cd + 28, kShifts[round]);
        pickBits(cd, kPC2, area.subKeys[round]);
    }
}

void CompressFuncS(const uint8_t in[48], uint8_t out[32]) {
    for (int box = 0; box < 8; ++box) {
        const uint8_t* six = in + 6 * box;
        // The outer bits of each 6-bit group pick the row and the middle four pick the column; the
        // box entry's 4 bits go out most significant first.
        int row = (six[0] << 1) | six[5];
        int col = (six[1] << 3) | (six[2] << 2) | (six[3] << 1) | six[4];
        int value = kS[box][row * 16 + col];
        for (int b = 0; b < 4; ++b)
            out[4 * box + b] = (value >> (3 - b)) & 1;
    }
}

void FunctionF(uint8_t left[32], uint8_t right[32], int round) {
    uint8_t expanded[48], boxed[32], mixed[32];
    // The 32-bit right half expands to 48 bits to match the subkey width.
    pickBits(right, kE, expanded);
    for (int i = 0; i < 48; ++i)
        expanded[i] ^= workArea().subKeys[round][i];
    CompressFuncS(expanded, boxed);
    pickBits(boxed, kP, mixed);
    for (int i = 0; i < 32; ++i)
        mixed[i] ^= left[i];
    // Right is copied into left before right is overwritten with the mixed result; the reverse
    // order would lose the old right half.
    std::copy(right, right + 32, left);
    std::copy(mixed, mixed + 32, right);
}

void EncryptData(const uint8_t block[8]) {
    cryptBlock(block, false, workArea().cipherBlock);
}

void DecryptData(const uint8_t block[8]) {
    cryptBlock(block, true, workArea().plainBlock);
}

void EncryptAnyLength(const uint8_t* bytes, size_t length) {
    WorkArea& area = workArea();
    // Rounded up to whole blocks: 10 bytes make 2 blocks and 128 bits, and an empty text makes
    // none.
    area.encryptedBits.assign((length + 7) / 8 * 64, 0);
    for (size_t at = 0; at < length; at += 8) {
        uint8_t block[8] = {};
        // A short last block keeps its zero fill, which Decrypt later cuts off at the first zero
        // byte.
        std::copy(bytes + at, bytes + std::min(length, at + 8), block);
        EncryptData(block);
        // The block starting at byte `at` owns bits at*8 to at*8+63.
        Bytes2Bits(area.cipherBlock, area.encryptedBits.data() + at * 8, 64);
    }
}

void DecryptAnyLength(const uint8_t* bytes, size_t length) {
    WorkArea& area = workArea();
    area.decryptedBytes.assign((length + 7) / 8 * 8, 0);
    for (size_t at = 0; at < length; at += 8) {
        uint8_t block[8] = {};
        std::copy(bytes + at, bytes + std::min(length, at + 8), block);
        DecryptData(block);
        std::copy(area.plainBlock, area.plainBlock + 8, area.decryptedBytes.begin() + static_cast<long>(at));
    }
}

std::string Encrypt(std::string_view key, std::string_view plain) {
    // Held for the whole call because loading the key and running every block both write the
    // shared area.
    std::lock_guard lock(workAreaLock());
    keyFrom(key);
    EncryptAnyLength(reinterpret_cast<const uint8_t*>(plain.data()), plain.size());
    const std::vector<uint8_t>& bits = workArea().encryptedBits;
    // One digit per 4 bits: 128 bits give 32 hex digits.
    std::string hex(bits.size() / 4, '0');
    Bits2Hex(hex.data(), bits.data(), bits.size());
    return hex;
}

std::string Decrypt(std::string_view key, std::string_view hex) {
    std::lock_guard lock(workAreaLock());
    // Two digits a byte; an odd last digit is dropped.
    size_t byteCount = hex.size() / 2;
    // Example: 33 digits give 16 bytes, which is 128 bits.
    std::vector<uint8_t> bits(byteCount * 8), bytes(byteCount);
    Hex2Bits(hex.data(), bits.data(), bits.size());
    Bits2Bytes(bytes.data(), bits.data(), bits.size());
    keyFrom(key);
    DecryptAnyLength(bytes.data(), bytes.size());
    const std::vector<uint8_t>& plain = workArea().decryptedBytes;
    // Zero padding, and anything after it, is not part of the text.
    auto end = std::find(plain.begin(), plain.end(), uint8_t{0});
    return std::string(plain.begin(), end);
}

} // namespace pw::tarvzel
