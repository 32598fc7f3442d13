/*
 * Checks the kit's cipher modules against standard DES vectors and against OpenSSL as an
 * independent reference. The text cipher (OADes) turns out to be triple DES in ECB with the 8-byte
 * key repeated and zero padding, written as lowercase hex. The passport cipher (melk) derives an
 * 8-byte key from a 20-character key word, and its output is compared with DES-CBC under that key
 * with block padding, Base64-encoded. The helpers unhex, hex, opensslTripleDes and base64Decode
 * move between hex, bytes and Base64 so every result can be compared byte for byte.
 */
#include "loginsdk/cipher/MelkEncrypt.h"
#include "loginsdk/cipher/OADes.h"
#include "loginsdk/cipher/Tarv_Zel_Des.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <random>
#include <span>

namespace pw {
namespace {

// Reads two hex digits per byte; an odd trailing digit is ignored, and std::stoi throws on a pair
// that is not hex.
std::vector<uint8_t> unhex(std::string_view hex) {
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
    return out;
}

// Lowercase, high nibble first: the byte 0x85 becomes "85".
std::string hex(std::span<const uint8_t> bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// OpenSSL as the independent reference for any block mode of triple DES.
std::vector<uint8_t> opensslTripleDes(const EVP_CIPHER* cipher, std::span<const uint8_t, 24> key, const uint8_t* iv,
                                      std::span<const uint8_t> in, bool pad) {
    // The output gets 16 spare bytes, more than one 8-byte padding block needs, and is then cut to
    // the n + m bytes actually written. With padding off, callers pass whole 8-byte blocks.
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, cipher, nullptr, key.data(), iv);
    EVP_CIPHER_CTX_set_padding(ctx, pad ? 1 : 0);
    std::vector<uint8_t> out(in.size() + 16);
    int n = 0, m = 0;
    EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_EncryptFinal_ex(ctx, out.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n + m));
    return out;
}

// EVP_DecodeBlock counts '=' padding as zero bytes, so one byte per trailing '=' is removed. For
// example, 12 characters ending in one '=' decode to 9 − 1 = 8 bytes. The input must carry no
// whitespace.
std::vector<uint8_t> base64Decode(const std::string& text) {
    std::vector<uint8_t> out(text.size());
    int n =
        EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    size_t pad = text.size() >= 2 ? (text.end()[-1] == '=') + (text.end()[-2] == '=') : 0;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

// Both ciphers' DES (the text cipher's on bit arrays, the passport cipher's
// on words) against the standard vectors.
TEST(Des, StandardVectors) {
    struct Case {
        const char* key;
        const char* plain;
        const char* cipher;
    };
    const Case cases[] = {
        {"133457799bbcdff1", "0123456789abcdef", "85e813540f0ab405"},
        {"0e329232ea6d0d73", "8787878787878787", "0000000000000000"},
        {"0101010101010101", "95f8a5e5dd31d900", "8000000000000000"},
        {"8001010101010101", "0000000000000000", "95a8d72813daa94d"},
    };
    for (const auto& c : cases) {
        // my_des works in place on the 8-byte array; flag 0 encrypts and flag 1 decrypts, so the
        // second call must restore the plaintext.
        auto key = unhex(c.key);
        auto plain = unhex(c.plain);
        std::array<uint8_t, 8> block;
        std::copy(plain.begin(), plain.end(), block.begin());

        // A copy is sealed so that block stays the reference plaintext for both ciphers.
        std::array<uint8_t, 8> words = block;
        melk::my_des(words.data(), key.data(), 0);
        EXPECT_EQ(hex(words), c.cipher) << c.key;
        melk::my_des(words.data(), key.data(), 1);
        EXPECT_EQ(words, block) << c.key;

        // tarvzel keeps its key and result blocks between calls. InitializeKey therefore comes
        // first for each case, and the results are read from cipherBlock and plainBlock.
        tarvzel::InitializeKey(key.data());
        tarvzel::EncryptData(block.data());
        std::array<uint8_t, 8> sealed;
        std::copy_n(tarvzel::cipherBlock(), 8, sealed.begin());
        EXPECT_EQ(hex(sealed), c.cipher) << c.key;
        tarvzel::DecryptData(sealed.data());
        EXPECT_TRUE(std::equal(block.begin(), block.end(), tarvzel::plainBlock())) << c.key;
    }
}

TEST(Des, TripleDesAgreesWithOpenSsl) {
    // The fixed seed makes the 20 random keys and blocks the same on every run.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::array<uint8_t, 24> key;
        std::array<uint8_t, 8> block;
        for (auto& b : key)
            b = static_cast<uint8_t>(rng());
        for (auto& b : block)
            b = static_cast<uint8_t>(rng());
        // A single block in ECB without padding gives exactly 8 bytes to compare with my_3des,
        // which takes the 24-byte key.
        auto reference = opensslTripleDes(EVP_des_ede3_ecb(), key, nullptr, block, false);
        std::array<uint8_t, 8> sealed = block;
        melk::my_3des(sealed.data(), key.data(), 0);
        EXPECT_EQ(std::vector<uint8_t>(sealed.begin(), sealed.end()), reference);
        melk::my_3des(sealed.data(), key.data(), 1);
        EXPECT_EQ(sealed, block);
    }
}

TEST(TextCipher, LengthsAndRoundTrips) {
    // Encrypting with just the first eight characters must give the same output, which is how the
    // trailing bytes are shown to be unused.
    const std::string key = "k3y!abcdEXTRA"; // only the first 8 bytes count
    struct Case {
        std::string plain;
        size_t hexLength;
    };
    // Hex length is 16 per 8-byte block, and only a partial block is padded. The last text is 3
    // three-byte UTF-8 characters plus 11 digits, 20 bytes, so 3 blocks and 48 hex digits.
    const Case cases[] = {{"", 0}, {"12345678", 16}, {"123456789", 32}, {"手机号13800138000", 48}};
    for (const auto& c : cases) {
        auto sealed = OADes::OAEncrypt(key, c.plain);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(sealed->size(), c.hexLength) << c.plain;
        EXPECT_EQ(sealed->find_first_not_of("0123456789abcdef"), std::string::npos);
        EXPECT_EQ(OADes::OADecrypt(key, *sealed), c.plain);
        EXPECT_EQ(OADes::OAEncrypt("k3y!abcd", c.plain), sealed);
    }
    // Texts of any length, not just what fitted a fixed buffer.
    std::string longText(1000, 'x');
    // A 1000-byte text spans 125 blocks and must still come back whole.
    EXPECT_EQ(OADes::OADecrypt(key, *OADes::OAEncrypt(key, longText)), longText);
}

TEST(TextCipher, EcbBlocksMatchSingleDes) {
    const std::string key = "abcdefgh";
    // Repeating the 8-byte key three times makes OpenSSL's triple DES act as single DES under that
    // key.
    std::array<uint8_t, 24> tripled;
    for (size_t i = 0; i < 24; ++i)
        tripled[i] = static_cast<uint8_t>(key[i % 8]);
    std::string plain = "0123456789"; // second block zero-padded
    std::vector<uint8_t> padded(plain.begin(), plain.end());
    // Ten bytes fill one block and two bytes of the second, and the remaining six are zeros.
    padded.resize(16, 0);
    auto reference = opensslTripleDes(EVP_des_ede3_ecb(), tripled, nullptr, padded, false);
    EXPECT_EQ(*OADes::OAEncrypt(key, plain), hex(reference));
}

TEST(TextCipher, DecryptQuirks) {
    const std::string key = "sessionk";
    auto sealed = *OADes::OAEncrypt(key, "  padded text \n");
    // Decryption trims whitespace from both ends of the recovered text, and likewise around the
    // hex given to it.
    EXPECT_EQ(OADes::OADecrypt(key, sealed), "padded text"); // both ends trimmed
    EXPECT_EQ(OADes::OADecrypt(key, "\n " + sealed + " \n"), "padded text");
    std::string upper = sealed;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(c));
    // Uppercase hex does not decrypt to the same text; the check allows either no result or some
    // other text.
    EXPECT_NE(OADes::OADecrypt(key, upper), std::optional<std::string>("padded text"));
    EXPECT_FALSE(OADes::OAEncrypt(std::nullopt, "x"));
    EXPECT_FALSE(OADes::OADecrypt(key, std::nullopt));
    // Bytes that are not UTF-8 give no text.
    std::string bad = tarvzel::Encrypt(key, "\xff\xfe\xfd");
    EXPECT_FALSE(OADes::OADecrypt(key, bad));

    // Encrypt and Decrypt work on the optional in place. A null key returns false and leaves the
    // text untouched, while a real key round-trips it back to "abc".
    std::optional<std::string> text = "abc";
    EXPECT_FALSE(OADes::Encrypt(std::nullopt, text));
    EXPECT_EQ(text, "abc");
    EXPECT_TRUE(OADes::Encrypt(key, text));
    EXPECT_TRUE(OADes::Decrypt(key, text));
    EXPECT_EQ(text, "abc");
}

TEST(PassportCipher, KeyDerivation) {
    struct Case {
        const char* keyWord;
        const char* key;
    };
    // Each key word is 20 characters; for these DynamicKeyDecrypt returns 0 and fills the 8-byte
    // key.
    const Case cases[] = {
        {"12345678901234567890", "2f63f67bb4cd7096"},
        {"  -1200000+00000abcd", "f39fd5eb27ce5306"}, // blanks, signs, stop at a non-digit
        {"99999999999999999999", "45082c83dea6aa6e"}, // 99999 keeps its low 16 bits
        {"00000000000000000000", "bc60d5eb27ce5306"},
    };
    for (const auto& c : cases) {
        std::array<uint8_t, 8> key{};
        ASSERT_EQ(melk::DynamicKeyDecrypt(c.keyWord, key), 0);
        EXPECT_EQ(hex(key), c.key) << c.keyWord;
    }
    std::array<uint8_t, 8> key{};
    // One character short, the derivation returns −1.
    EXPECT_EQ(melk::DynamicKeyDecrypt("1234567890123456789", key), -1);
}

TEST(PassportCipher, ResultsAndLengths) {
    std::string out = "kept";
    // A null password gives MelkMissingArgument, and a key word of 19 or 21 characters gives
    // MelkBadKeyWord. On every failure out keeps its earlier value.
    EXPECT_EQ(melk::melk_encrypt(nullptr, "12345678901234567890", out), melk::MelkMissingArgument);
    EXPECT_EQ(melk::melk_encrypt("pw", "1234567890123456789", out), melk::MelkBadKeyWord);
    EXPECT_EQ(melk::melk_encrypt("pw", "123456789012345678901", out), melk::MelkBadKeyWord);
    EXPECT_EQ(out, "kept");

    // Padding always adds bytes, up to the next multiple of 8. An empty password becomes 8 bytes
    // and 12 Base64 characters ending in '='. 8 bytes become 16, or 24 characters. 500 bytes
    // become 504.
    ASSERT_EQ(melk::melk_encrypt("", "12345678901234567890", out), melk::MelkOk);
    ASSERT_EQ(out.size(), 12u);
    EXPECT_EQ(out.back(), '=');
    ASSERT_EQ(melk::melk_encrypt("12345678", "12345678901234567890", out), melk::MelkOk);
    EXPECT_EQ(out.size(), 24u);
    ASSERT_EQ(melk::melk_encrypt(std::string(500, 'p'), "12345678901234567890", out), melk::MelkOk);
    EXPECT_EQ(base64Decode(out).size(), 504u);
}

TEST(PassportCipher, CollapsesToSingleDesCbc) {
    // A derived key with no zero byte gives K followed by sixteen bytes of 8:
    // decrypting and encrypting under the same key cancel, leaving DES-CBC under K.
    const std::string keyWord = "12345678901234567890";
    // The 8-byte derived key is repeated into 24 bytes, so OpenSSL's triple-DES CBC runs as single
    // DES-CBC under it.
    std::array<uint8_t, 8> key{};
    melk::DynamicKeyDecrypt(keyWord, key);
    std::array<uint8_t, 24> single;
    for (size_t i = 0; i < 24; ++i)
        single[i] = key[i % 8];
    auto iv = melk::initialisationVector();
    // The empty text, a short one, an exact block and a multi-block one each compare the whole
    // decoded output, padding block included.
    for (std::string plain : {"", "secret", "exactly8", "a much longer password text"}) {
        std::string out;
        ASSERT_EQ(melk::melk_encrypt(plain, keyWord, out), 0);
        std::vector<uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(base64Decode(out), opensslTripleDes(EVP_des_ede3_cbc(), single, iv.data(), bytes, true)) << plain;
    }
}

TEST(PassportCipher, ShortKeyTextPadsTheTripleKey) {
    // The bytes after the zero are dropped. Per the expected hex, 1, 2, 3 open the key and each of
    // the other 21 bytes is 5.
    std::array<uint8_t, 8> text = {1, 2, 3, 0, 9, 9, 9, 9};
    auto key = melk::makeTripleKey(text);
    EXPECT_EQ(hex(key), "010203050505050505050505050505050505050505050505");
}

} // namespace
} // namespace pw
