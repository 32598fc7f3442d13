/*
 * Sends one statistics beacon per queued operation. The constructor loads the stored visitor id
 * and last daily time from the settings and percent-encodes the page texts. main picks one of
 * three queries: with no visitor id it registers the installation, after more than a day since the
 * last daily visit it counts a daily visitor, and otherwise a session visitor. submit sends the
 * query synchronously on the operation's thread, parses the reply and updates the ids. It also
 * rewrites the k_globalId or k_lastTime setting, which later beacons read back.
 */
#include "site/Ostra.h"

#include "foundation/db/SettingTB.h"
#include "foundation/hosts/SiteHosts.h"
#include "foundation/util/Utils.h"
#include "platform/core/Clock.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/Text.h"
#include "platform/device/Device.h"
#include "site/AnswerBounds.h"
#include "site/RZHTTPRequest.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <regex>

namespace pw {

namespace {
std::string format(const char* fmt, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, fmt, v);
    return buf;
}

// Accepts only a whole string of digits. For example, "123" gives 123, while "", "12a" or a value
// too large for 64 bits gives nullopt.
std::optional<int64_t> toInt64(const std::string& digits) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (ec != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    return v;
}

// Reads the leading number of the system version, so "17.2.1" gives 17.2. Text that does not start
// with a number gives 0.
double systemVersionNumber() {
    return std::strtod(device::Device::current().systemVersion().c_str(), nullptr);
}
} // namespace

void Ostra::createOstraReferrer(const std::optional<std::string>& referrer, const std::optional<std::string>& pageTitle,
                                const std::optional<std::string>& pagePathName,
                                const std::optional<std::string>& pageQueryString,
                                const std::optional<std::string>& pageUrl,
                                const std::optional<std::string>& topPageUrl) {
    // The queue holds the shared pointer, which keeps the operation alive until it has run.
    core::OperationQueue::shared().addOperation(
        std::make_shared<Ostra>(referrer, pageTitle, pagePathName, pageQueryString, pageUrl, topPageUrl));
}

Ostra::Ostra(const std::optional<std::string>& referrer, const std::optional<std::string>& pageTitle,
             const std::optional<std::string>& pagePathName, const std::optional<std::string>& pageQueryString,
             const std::optional<std::string>& pageUrl, const std::optional<std::string>& topPageUrl) {
    // A missing or non-numeric stored id leaves 0, so main registers the installation again.
    if (auto id = SettingTB::readSettingWithKey("k_globalId"))
        m_globalId = toInt64(*id).value_or(0);
    if (auto t = SettingTB::readSettingWithKey("k_lastTime"))
        m_lastTime = std::strtod(t->c_str(), nullptr);
    // An absent page text is encoded as the empty string, and its field is still sent.
    auto enc = [](const std::optional<std::string>& s) { return encodingStringParameter(s.value_or("")); };
    m_referrer = enc(referrer);
    m_pageTitle = enc(pageTitle);
    m_pagePathName = enc(pagePathName);
    m_pageQueryString = enc(pageQueryString);
    m_pageUrl = enc(pageUrl);
    m_topPageUrl = enc(topPageUrl);
}

void Ostra::main() {
    const double elapsed = core::Clock::shared().now() - m_lastTime;
    // The token is read when the beacon runs, not when it is queued. A missing token is sent as an
    // empty curToken.
    m_token = SettingTB::readSettingWithKey("vemoToken").value_or("");
    // A visitor id of 0 takes precedence, so a new installation never sends a daily beacon first.
    if (m_globalId == 0)
        addGlobalUser();
    else if (elapsed > 86400)
        addDailyUser();
    else
        addSessionUser();
}

// This is the tail shared by all three queries. Only the page texts were encoded, in the
// constructor.
std::string Ostra::pageFields() const {
    // The token goes as the login service gave it.
    return "referrer=" + m_referrer + "&pageTitle=" + m_pageTitle + "&host=" + kHostName +
           "&pagePathName=" + m_pagePathName + "&pageQueryString=" + m_pageQueryString + "&pageUrl=" + m_pageUrl +
           "&topPageUrl=" + m_topPageUrl + "&isErrorPage=0&curToken=" + m_token;
}

// Both formats print no decimals, so a width of 390.0 is sent as "390". The version goes with two
// decimals, so 17.2 becomes "17.20".
std::string Ostra::globalUserQuery() const {
    const auto screen = device::Device::current().screen();
    return "opName=AddGlobalUser&clientColorDepth=32&clientScreenWidth=" + format("%.0f", screen.width) +
           "&clientScreenHeight=" + format("%.f", screen.height) +
           "&flashVersion=" + format("%.2f", systemVersionNumber()) + "&" + pageFields();
}

// "%f" and "%lf" both print six decimals for a double, so 390 is sent as "390.000000".
std::string Ostra::dailyUserQuery() const {
    const auto screen = device::Device::current().screen();
    return "opName=AddDailyUser&clientColorDepth=32&globalId=" + std::to_string(m_globalId) +
           "&clientScreenWidth=" + format("%f", screen.width) + "&clientScreenHeight=" + format("%lf", screen.height) +
           "&flashVersion=" + format("%.2f", systemVersionNumber()) + "&" + pageFields();
}

// The session beacon sends no screen or version, only the visitor id and the page fields.
std::string Ostra::sessionUserQuery() const {
    return "opName=AddSessionUser&globalId=" + std::to_string(m_globalId) + "&" + pageFields();
}

void Ostra::addGlobalUser() {
    submit(globalUserQuery(), AddGlobalUser);
}

void Ostra::addDailyUser() {
    submit(dailyUserQuery(), AddDailyUser);
}

void Ostra::addSessionUser() {
    submit(sessionUserQuery(), AddSessionUser);
}

std::optional<Ostra::ReplyNumbers> Ostra::parseReply(const std::string& text, int tag) {
    // The whole reply must have the form; the numbers come from the groups,
    // never from fixed positions.
    static const std::regex global(R"re(^\{value:"0\|([0-9]*)\|([0-9]*)"\}$)re");
    static const std::regex single(R"re(^\{value:"0\|([0-9]*)"\}$)re");
    std::smatch m;
    if (tag == AddGlobalUser) {
        if (!std::regex_match(text, m, global))
            return std::nullopt;
        // No digits read as visitor 0, saved as the empty text: the next beacon
        // asks for a visitor id again.
        auto id = m[1].length() == 0 ? std::optional<int64_t>(0) : toInt64(m[1].str());
        // Digits too many for 64 bits reject the whole reply, so submit saves nothing.
        if (!id)
            return std::nullopt;
        // The second number is nullopt when its group is empty or overflows, and submit then takes
        // 0 as the session. For example, {value:"0|123|45"} gives first 123, second 45 and
        // firstText "123".
        return ReplyNumbers{*id, toInt64(m[2].str()), m[1].str()};
    }
    if (!std::regex_match(text, m, single))
        return std::nullopt;
    // Empty digits read as 0.
    if (m[1].length() == 0)
        return ReplyNumbers{0, std::nullopt, {}};
    auto session = toInt64(m[1].str());
    if (!session)
        return std::nullopt;
    return ReplyNumbers{*session, std::nullopt, m[1].str()};
}

void Ostra::submit(const std::string& query, int tag) {
    // The request blocks this operation's thread for at most 30 seconds, and its answer is capped
    // at AnswerBounds::kShort bytes.
    auto request =
        RZHTTPRequest::requestWithURL(SiteHosts::baseUrl(SiteHosts::Service::Statistics) + "/statajax.aspx?" + query);
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(30);
    request->setMaxResponseBytes(AnswerBounds::kShort);
    request->setTag(tag);
    // A beacon is the app's own business, never the user's: on a site that
    // hangs a spinner would turn for its whole wait and stop with nothing said.
    request->setShowsNetworkActivity(false);
    request->startSynchronous();
    // A failed beacon leaves the ids and settings untouched, so the next beacon sends the same
    // kind again.
    if (request->error())
        return;
    auto text = request->responseString();
    // When no response string is available, the raw bytes are decoded as GB18030.
    if (!text)
        if (auto bytes = request->responseData())
            text = core::text::decodeToUtf8(*bytes, "GB18030");
    if (!text || text->empty())
        return;
    auto numbers = parseReply(*text, tag);
    if (!numbers)
        return;
    if (tag == AddGlobalUser) {
        m_globalId = numbers->first;
        m_sessionId = numbers->second.value_or(0);
        // The digits are saved exactly as the service sent them, and the constructor parses them
        // back.
        SettingTB::saveSettingWithKey("k_globalId", numbers->firstText);
    } else if (tag == AddDailyUser) {
        m_sessionId = numbers->first;
        // Recording the time makes the beacons of the next day go out as session visitors. "%f"
        // keeps six decimals, which strtod reads back in the constructor.
        m_lastTime = core::Clock::shared().now();
        SettingTB::saveSettingWithKey("k_lastTime", format("%f", m_lastTime));
    } else {
        m_sessionId = numbers->first;
    }
}

} // namespace pw
