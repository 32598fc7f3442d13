#pragma once
// The account service's text cipher: single DES in ECB mode over a text with
// zero padding, carried as lowercase hexadecimal. DES is computed here on
// arrays of bits, one bit per byte, the most significant bit of each byte
// first. The routines share one work area (the subkeys of the last key set and
// the last blocks); Encrypt and Decrypt take its lock for the whole call, and
// the block routines are for use inside them only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pw::tarvzel {

// Hex text of `plain` encrypted under the first 8 bytes of `key` (a shorter
// key is padded with zero bytes). Any length; the empty text encrypts to "".
std::string Encrypt(std::string_view key, std::string_view plain);
// The decrypted bytes up to the first zero byte; no UTF-8 check, no trim.
std::string Decrypt(std::string_view key, std::string_view hex);

// Expands the 8 key bytes to bits, applies PC-1 and builds the 16 subkeys.
void InitializeKey(const uint8_t key[8]);
// The 16 subkeys from the 56 bits after PC-1: both 28-bit halves rotated left
// by the schedule, then PC-2.
void CreateSubKey(uint8_t cd[56]);
// One block with the current subkeys; the result lands in the work area
// (cipherBlock / plainBlock).
void EncryptData(const uint8_t block[8]);
void DecryptData(const uint8_t block[8]);
// One round: expansion of the right half, XOR with the round's subkey, the
// S-boxes, permutation P, XOR into the left half, halves exchanged.
void FunctionF(uint8_t left[32], uint8_t right[32], int round);
// The eight S-boxes: 48 bits in, 32 bits out.
void CompressFuncS(const uint8_t in[48], uint8_t out[32]);
// ECB over every block (a short last block zero-filled): the work area's
// encrypted bits, or its decrypted bytes.
void EncryptAnyLength(const uint8_t* bytes, size_t length);
void DecryptAnyLength(const uint8_t* bytes, size_t length);
// Conversions between bit arrays, bytes and hex characters. Hex2Bits reads a
// digit as the service does: a code above 96 counts from 'a', any other from
// '0', and only the low four bits are kept.
void Bytes2Bits(const uint8_t* bytes, uint8_t* bits, size_t bitCount);
void Bits2Bytes(uint8_t* bytes, const uint8_t* bits, size_t bitCount);
void Bits2Hex(char* hex, const uint8_t* bits, size_t bitCount);
void Hex2Bits(const char* hex, uint8_t* bits, size_t bitCount);

// What the last block operations left behind.
const uint8_t* cipherBlock();
const uint8_t* plainBlock();

} // namespace pw::tarvzel
