/*
 * Makes random hex ids and the two Base64 session identifiers sent to the account service. Each
 * identifier is a flat JSON object written field by field from the configuration, the store, the
 * run values and the open API settings. Secret fields are length-prefixed and then encrypted under
 * the stored "key".
 */
#include "loginsdk/StringUtil.h"

#include "loginsdk/GlobalConstants.h"
#include "loginsdk/cipher/OADes.h"
#include "loginsdk/PersistentUtil.h"
#include "loginsdk/cipher/SdkBase64.h"
#include "loginsdk/zelConfig.h"
#include "loginsdk/zelOpenAPI.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"

#include <algorithm>
#include <cstdio>

namespace pw {
namespace {

// The service reads these texts field by field; a quote or backslash in a
// value (a typed SMS code, say) must not end the field early.
std::string jsonSafe(const std::string& value) {
    // Only quotes and backslashes are escaped, so a"b becomes a\"b; every other character passes
    // through unchanged.
    std::string out;
    for (char c : value) {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

// Writes name-value pairs in call order: text("a","x") then number("b",2) gives {"a":"x","b":2}.
class Fields {
public:
    void text(const char* name, const std::string& value) { add(name, "\"" + jsonSafe(value) + "\""); }
    void number(const char* name, long long value) { add(name, std::to_string(value)); }
    std::string done() const { return "{" + m_body + "}"; }

private:
    void add(const char* name, const std::string& value) {
        if (!m_body.empty())
            m_body.push_back(',');
        m_body += "\"" + std::string(name) + "\":" + value;
    }
    std::string m_body;
};

std::string withoutDashes(std::string s) {
    std::erase(s, '-');
    return s;
}

std::string base64(const std::string& text) {
    return melk::base64_encode_zel(std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

std::string StringUtil::generateRandom(int n) {
    // The 16 bytes of one new UUID.
    std::string text = core::Uuid::generate(false);
    std::erase(text, '-');
    std::array<unsigned char, 16> bytes{};
    // Each pair of hex digits becomes one byte. If the text is shorter than 32 digits, the loop
    // stops early and the rest stay zero.
    for (size_t i = 0; i < bytes.size() && 2 * i + 1 < text.size(); ++i)
        bytes[i] = static_cast<unsigned char>(std::stoi(text.substr(2 * i, 2), nullptr, 16));
    return randomTextOfBytes(bytes, n);
}

std::string StringUtil::randomTextOfBytes(const std::array<unsigned char, 16>& bytes, int n) {
    // Each byte without a leading zero, the bytes repeated until n are there.
    std::string hex;
    // A byte prints as one or two digits, so bytes 0x0a then 0x1f give "a1f". One pass yields 16
    // to 32 characters, and the loop repeats passes until n is reached.
    while (static_cast<int>(hex.size()) < n) {
        for (unsigned char b : bytes) {
            char digits[3];
            std::snprintf(digits, sizeof digits, "%x", b);
            hex += digits;
        }
    }
    // n of zero or less gives an empty text.
    hex.resize(static_cast<size_t>(std::max(n, 0)));
    return hex;
}

std::string StringUtil::lengthPrefixed(const std::string& value) {
    char length[16];
    // The length counts UTF-16 units, not bytes, so "é" gives "0001é". Lengths above 9999 take
    // more than four digits.
    std::snprintf(length, sizeof length, "%04zu", core::text::toUtf16Lenient(value).size());
    return length + value;
}

std::string StringUtil::fieldCipherText(const std::string& value) {
    return tarvzel::Encrypt(PersistentUtil::sharedInstance().stringForKey("key"), lengthPrefixed(value));
}

std::string StringUtil::requestSessionIdText(const std::optional<std::string>& verfiCode) {
    zelConfig& config = zelConfig::shareZelConfig();
    PersistentUtil& store = PersistentUtil::sharedInstance();
    GlobalValues run = GlobalConstants::sharedInstance().values();
    zelOpenAPI& api = zelOpenAPI::shareZelOpenAPI();
    std::string mac = config.uuid().value_or("");
    int carrier = config.carrierType();
    // Carrier types 0 and 50000 leave imsi as the MAC text alone; carrier 7 with MAC "ab" gives
    // "7_ab".
    ImsiText imsi = carrier != 0 && carrier != 50000 ? std::to_string(carrier) + "_" + mac : mac;

    Fields f;
    f.text("optype", std::to_string(run.optype));
    f.number("hasSDCard", 0);
    f.text("uuid", fieldCipherText(store.stringForKey("uuid")));
    f.text("guid", store.stringForKey("guid"));
    std::string phoneNo = config.getPhoneNo();
    // phoneNo and token are sent only when at least two UTF-16 units long; otherwise the field is
    // left out.
    if (core::text::toUtf16Lenient(phoneNo).size() >= 2)
        f.text("phoneNo", fieldCipherText(phoneNo));
    std::string token = config.getToken();
    if (core::text::toUtf16Lenient(token).size() >= 2)
        f.text("token", fieldCipherText(token));
    f.text("clientVersion", "2.3.0");
    f.text("endpointOS", "ios");
    f.text("imsi", imsi);
    f.number("appId", api.appId());
    f.number("areaId", api.areaId());
    // A set verfiCode wins even when it is empty.
    f.text("smsCode", verfiCode ? *verfiCode : run.smsCode);
    return f.done();
}

std::string StringUtil::typedSessionIdText(int type) {
    zelConfig& config = zelConfig::shareZelConfig();
    PersistentUtil& store = PersistentUtil::sharedInstance();
    zelOpenAPI& api = zelOpenAPI::shareZelOpenAPI();
    // Unlike the request identifier, this MAC has its dashes removed and is sent as imsi without a
    // carrier prefix.
    std::string mac = withoutDashes(config.uuid().value_or(""));

    Fields f;
    f.text("optype", std::to_string(type));
    f.number("hasSDCard", 0);
    f.text("sessionId", config.getSessionId());
    f.text("uuid", fieldCipherText(store.stringForKey("uuid")));
    f.text("guid", store.stringForKey("guid"));
    // Type 3 adds imei and type 4 the encrypted tarvId. phoneNo and token are sent whatever their
    // length.
    if (type == 3)
        f.text("imei", mac);
    if (type == 4)
        f.text("tarvId", fieldCipherText(store.stringForKey("tarvId")));
    f.text("phoneNo", fieldCipherText(config.getPhoneNo()));
    f.text("token", fieldCipherText(config.getToken()));
    f.text("clientVersion", "2.3.0");
    f.text("endpointOS", "ios");
    f.text("imsi", mac);
    f.number("appId", api.appId());
    f.number("areaId", api.areaId());
    return f.done();
}

std::string StringUtil::buildSessionIdWithType(int type) {
    return base64(typedSessionIdText(type));
}

std::string StringUtil::buildRequestSessionId(const std::optional<std::string>& verfiCode) {
    return base64(requestSessionIdText(verfiCode));
}

std::vector<unsigned char> StringUtil::string2Hex(const std::string& hex) {
    auto digit = [](char c) -> unsigned {
        if (c >= '0' && c <= '9')
            return static_cast<unsigned>(c - '0');
        if (c >= 'a' && c <= 'f')
            return static_cast<unsigned>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F')
            return static_cast<unsigned>(c - 'A' + 10);
        return 0;
    };
    std::vector<unsigned char> out;
    // The high digit comes first. A lone last digit fills the high half, so "abc" gives 0xab,
    // 0xc0. Any non-hex character counts as 0.
    for (size_t i = 0; i < hex.size(); i += 2) {
        unsigned high = digit(hex[i]);
        unsigned low = i + 1 < hex.size() ? digit(hex[i + 1]) : 0;
        out.push_back(static_cast<unsigned char>((high << 4) | low));
    }
    return out;
}

} // namespace pw
