/*
 * Adapts the tarvzel text cipher to optional arguments: a missing key or text gives nullopt or
 * false before any cipher work. Decryption trims blanks from the hex first and from the plain text
 * afterwards, and OADecrypt also rejects output that is not UTF-8.
 */
#include "loginsdk/cipher/OADes.h"

#include "platform/core/Text.h"

namespace pw {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::string trimBlanks(std::string_view text) {
    size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    // The back index stops at b, so an all-blank text gives the empty string.
    while (e > b && isBlank(text[e - 1]))
        --e;
    return std::string(text.substr(b, e - b));
}

std::optional<std::string> OADes::OAEncrypt(const std::optional<std::string>& key,
                                            const std::optional<std::string>& source) {
    if (!key || !source)
        return std::nullopt;
    return tarvzel::Encrypt(*key, *source);
}

std::optional<std::string> OADes::OADecrypt(const std::optional<std::string>& key,
                                            const std::optional<std::string>& hex) {
    if (!key || !hex)
        return std::nullopt;
    std::string plain = tarvzel::Decrypt(*key, trimBlanks(*hex));
    // Checked before the trim, on the bytes Decrypt kept up to the first zero byte.
    if (!core::text::isValidUtf8(plain))
        return std::nullopt;
    return trimBlanks(plain);
}

bool OADes::Encrypt(const std::optional<std::string>& key, std::optional<std::string>& text) {
    if (!key || !text)
        return false;
    text = tarvzel::Encrypt(*key, *text);
    return true;
}

bool OADes::Decrypt(const std::optional<std::string>& key, std::optional<std::string>& text) {
    if (!key || !text)
        return false;
    // Unlike OADecrypt, there is no UTF-8 check here: any decrypted bytes replace the text.
    text = trimBlanks(tarvzel::Decrypt(*key, trimBlanks(*text)));
    return true;
}

} // namespace pw
