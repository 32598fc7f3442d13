#pragma once
// The account service's passport cipher: DES-EDE3 in CBC mode with PKCS#5
// padding and Base64 output, keyed from the 20-character KeyWord the service
// sends in the same login exchange.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pw::melk {

// Constants both ends of the exchange share; the key and vector built from
// them are never stored.
inline constexpr std::array<uint8_t, 8> kKeyMask = {0x3a, 0x91, 0x5c, 0x07, 0xe4, 0x28, 0xb6, 0x6f};
inline constexpr uint8_t kKeyConstant = 0x5a;
inline constexpr std::array<uint8_t, 8> kIvBase = {0x12, 0x34, 0x56, 0x78, 0x90, 0xab, 0xcd, 0xef};
inline constexpr size_t kKeyWordLength = 20;

enum MelkResult { MelkOk = 0, MelkMissingArgument = 1, MelkBadKeyWord = 2 };

// Base64 of `plain` encrypted under the key derived from `keyWord` (both byte
// strings, GB18030 in practice). `out` is written only on success. Any length.
int melk_encrypt(std::string_view plain, std::string_view keyWord, std::string& out);
int melk_encrypt(const char* plain, const char* keyWord, std::string& out);

// The 8 key bytes derived from a 20-byte KeyWord; -1 for any other length.
int DynamicKeyDecrypt(std::string_view keyWord, std::array<uint8_t, 8>& key);

// The 24-byte EDE3 key made from the derived key text, as the service makes it.
std::array<uint8_t, 24> makeTripleKey(const std::array<uint8_t, 8>& keyText);
std::array<uint8_t, 8> initialisationVector();

// DES on 32-bit words with combined S-box and permutation tables. Mode 0
// encrypts, mode 1 decrypts.
// A block's 8 bytes to two words and back, most significant byte first.
void des_pack(const uint8_t block[8], uint32_t words[2]);
void des_unpack(const uint32_t words[2], uint8_t block[8]);
// The 16 round keys of an 8-byte key, in the order the mode runs them,
// cooked for des_rounds (32 words).
void des_make_key(const uint8_t key[8], int mode, uint32_t cooked[32]);
// 16 raw 48-bit round keys into their cooked form: each round's eight
// 6-bit groups, the odd-numbered ones in one word and the even in the other.
void des_cook_key(const uint64_t raw[16], uint32_t cooked[32]);
// The initial permutation, 16 rounds and the final permutation on two words.
void des_rounds(uint32_t words[2], const uint32_t cooked[32]);
// One block in place under an 8-byte key.
void my_des(uint8_t block[8], const uint8_t key[8], int mode);
// DES-EDE3 on one block in place under a 24-byte key: mode 0 encrypts with
// bytes 0-7, decrypts with 8-15 and encrypts with 16-23; mode 1 undoes it.
void my_3des(uint8_t block[8], const uint8_t key[24], int mode);
// The CBC encryption of `plain` under the derived key text (up to its first
// zero byte): PKCS#5 padding, Base64 into `out`.
void melk_3des_cbc(std::string_view plain, const std::array<uint8_t, 8>& keyText, std::string& out);

// Mode 0: PKCS#5 bytes of value 8 - (used mod 8); mode 1: zero bytes.
// Fills buf[used, total); other modes or total <= used leave it unchanged.
void melk_run_padding(std::vector<uint8_t>& buf, size_t used, size_t total, int mode);

} // namespace pw::melk
