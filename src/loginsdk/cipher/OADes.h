#pragma once
// The account service's text cipher: single DES in ECB mode with zero padding,
// carried as lowercase hexadecimal. The service decrypts what we send with it
// and encrypts the token and phone number it returns, so its quirks (zero
// padding, the trim of both ends, lowercase-only hex) are part of the protocol.
#include "loginsdk/cipher/Tarv_Zel_Des.h"

#include <optional>
#include <string>
#include <string_view>

namespace pw {


class OADes {
public:
    // nullopt stands for a missing argument, as the callers may have none.
    static std::optional<std::string> OAEncrypt(const std::optional<std::string>& key,
                                                const std::optional<std::string>& source);
    // nullopt when an argument is missing or the result is not UTF-8.
    static std::optional<std::string> OADecrypt(const std::optional<std::string>& key,
                                                const std::optional<std::string>& hex);
    // In-place forms: false (and the text untouched) when an argument is missing.
    static bool Encrypt(const std::optional<std::string>& key, std::optional<std::string>& text);
    static bool Decrypt(const std::optional<std::string>& key, std::optional<std::string>& text);
};

// Blanks and line ends trimmed from both ends.
std::string trimBlanks(std::string_view text);

} // namespace pw
