#pragma once
// Random ids and the session identifiers that prove the device and the login
// to the account service.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace pw {

// The session identifiers' JSON texts before Base64, and the device id they
// carry as "imsi" (the carrier type and MAC text joined by "_", or the MAC).
using TypedSessionId = std::string;
using RequestSessionId = std::string;
using ImsiText = std::string;

class StringUtil {
public:
    static std::string generateUUID() { return generateRandom(32); }
    // n lowercase hexadecimal digits from the bytes of one new UUID.
    static std::string generateRandom(int n);
    // The text generateRandom makes of its bytes: each byte in lowercase hex
    // without a leading zero, the 16 bytes repeated while the text is short
    // of n, cut to n.
    static std::string randomTextOfBytes(const std::array<unsigned char, 16>& bytes, int n);
    // Base64 of the typed session identifier (types 0, 1, 3, 4 in use).
    static std::string buildSessionIdWithType(int type);
    // Base64 of the request session identifier; the SMS code is verfiCode when
    // set, else the run-time one.
    static std::string buildRequestSessionId(const std::optional<std::string>& verfiCode);
    // The JSON texts before Base64, for inspection.
    static TypedSessionId typedSessionIdText(int type);
    static RequestSessionId requestSessionIdText(const std::optional<std::string>& verfiCode);
    // One secret field: "%04d%@" of its UTF-16 length and itself, DES-encrypted
    // under the stored key, as lowercase hex.
    static std::string fieldCipherText(const std::string& value);
    // "%04d%@": the value's length in UTF-16 units, at least four digits, then the value.
    static std::string lengthPrefixed(const std::string& value);
    static std::vector<unsigned char> string2Hex(const std::string& hex);
    // The fixed text "descript".
    static std::string decript() { return "descript"; }
};

} // namespace pw
