/*
 * Decides which proxies a URL goes through. Settings come from a test's override or, once per
 * process, from the proxy environment variables. proxiesForURL checks for loopback and exception
 * suffixes before it picks a PAC address, the scheme's fixed proxy or the SOCKS one. PAC scripts
 * run through detail::runProxyScript, parsePacResult turns their text answer into entries, and
 * proxiesForURLFromScript chains the two.
 */
#include "platform/net/ProxySettings.h"

#include "platform/net/HeaderText.h"
#include "platform/net/ProxyScriptProcess.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <mutex>
#include <sstream>

namespace pw::net {
namespace {

// Guards g_override and the first read of the environment in systemSettings.
std::mutex g_settingsMutex;
std::optional<SystemProxySettings> g_override;

// A value without a scheme is read as an http address, so "host:3128" still parses as a URL. Any
// scheme starting with "socks" makes a SOCKS entry, whatever type the caller asked for. The port
// defaults to 1080 for SOCKS and 8080 otherwise; an unset or empty variable, or one with no host,
// gives nullopt.
std::optional<ProxyEntry> entryFromEnv(const char* name, ProxyEntry::Type type) {
    const char* v = std::getenv(name);
    if (!v || !*v)
        return std::nullopt;
    std::string text = v;
    if (text.find("://") == std::string::npos)
        text = "http://" + text;
    auto url = Url::parse(text);
    if (!url || url->host().empty())
        return std::nullopt;
    ProxyEntry e;
    e.type = url->scheme().rfind("socks", 0) == 0 ? ProxyEntry::Type::Socks : type;
    e.host = url->host();
    e.port = url->port().value_or(e.type == ProxyEntry::Type::Socks ? 1080 : 8080);
    return e;
}

// Lower-case names are tried before upper-case ones, and all_proxy has no upper-case fallback.
// no_proxy items are split on commas and lower-cased. Empty items are skipped, but spaces are
// kept, so "a, b" yields " b".
SystemProxySettings fromEnvironment() {
    SystemProxySettings s;
    s.http = entryFromEnv("http_proxy", ProxyEntry::Type::Http);
    if (!s.http)
        s.http = entryFromEnv("HTTP_PROXY", ProxyEntry::Type::Http);
    s.https = entryFromEnv("https_proxy", ProxyEntry::Type::Https);
    if (!s.https)
        s.https = entryFromEnv("HTTPS_PROXY", ProxyEntry::Type::Https);
    s.socks = entryFromEnv("all_proxy", ProxyEntry::Type::Socks);
    const char* np = std::getenv("no_proxy");
    if (!np)
        np = std::getenv("NO_PROXY");
    if (np) {
        std::stringstream in(np);
        std::string item;
        while (std::getline(in, item, ','))
            if (!item.empty())
                s.exceptions.push_back(asciiLower(item));
    }
    return s;
}

// Only "localhost", "::1" and dotted IPv4 addresses whose first octet is 127 count; other IPv6
// spellings and names do not.
bool isLoopback(const std::string& host) {
    if (host == "localhost" || host == "::1")
        return true;
    in_addr a{};
    return inet_pton(AF_INET, host.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

} // namespace

SystemProxySettings ProxySettings::systemSettings() {
    std::lock_guard lock(g_settingsMutex);
    if (g_override)
        return *g_override;
    // Read once, on the first call that finds no override, and kept for the process's life; later
    // changes to the variables are not seen.
    static const SystemProxySettings env = fromEnvironment();
    return env;
}

void ProxySettings::setSystemSettings(std::optional<SystemProxySettings> settings) {
    std::lock_guard lock(g_settingsMutex);
    g_override = std::move(settings);
}

std::vector<ProxyEntry> ProxySettings::proxiesForURL(const Url& url, const SystemProxySettings& settings) {
    std::string host = asciiLower(url.host());
    if (isLoopback(host))
        return {};
    // An entry matches the host itself or any subdomain at a dot boundary. ".example.com" and
    // "example.com" both match "example.com" and "a.example.com", but not "badexample.com".
    for (const auto& ex : settings.exceptions) {
        if (ex == "*")
            return {};
        std::string suffix = ex[0] == '.' ? ex.substr(1) : ex;
        if (host == suffix ||
            (host.size() > suffix.size() && host.compare(host.size() - suffix.size(), suffix.size(), suffix) == 0 &&
             host[host.size() - suffix.size() - 1] == '.'))
            return {};
    }
    // A PAC address wins over fixed proxies: the caller gets one AutoConfigurationUrl entry and
    // has to fetch and run the script itself.
    if (!settings.autoConfigurationUrl.empty()) {
        ProxyEntry e;
        e.type = ProxyEntry::Type::AutoConfigurationUrl;
        e.autoConfigurationUrl = settings.autoConfigurationUrl;
        return {e};
    }
    // The scheme's own proxy comes first, and any scheme falls back to SOCKS. An https URL with
    // only an http proxy set therefore goes to SOCKS, or direct when there is none.
    if (url.scheme() == "https" && settings.https)
        return {*settings.https};
    if (url.scheme() == "http" && settings.http)
        return {*settings.http};
    if (settings.socks)
        return {*settings.socks};
    return {};
}

std::vector<ProxyEntry> ProxySettings::parsePacResult(const std::string& result) {
    std::vector<ProxyEntry> out;
    std::stringstream in(result);
    std::string item;
    // Each ';'-separated item is a kind word and an address. Unknown kinds are skipped, so "FOO x;
    // PROXY a:8080" gives one Http entry. DIRECT gives a Type::None entry with no host.
    while (std::getline(in, item, ';')) {
        std::stringstream words(item);
        std::string kind, address;
        words >> kind >> address;
        kind = asciiLower(kind);
        if (kind.empty())
            continue;
        ProxyEntry e;
        if (kind == "direct") {
            out.push_back(e);
            continue;
        }
        if (kind == "proxy" || kind == "http")
            e.type = ProxyEntry::Type::Http;
        else if (kind == "https")
            e.type = ProxyEntry::Type::Https;
        else if (kind == "socks" || kind == "socks4" || kind == "socks5")
            e.type = ProxyEntry::Type::Socks;
        else
            continue;
        // The last colon splits host from port, so "a:8080" gives host "a" and port 8080. Without
        // a colon the port is 1080 for SOCKS and 80 otherwise. atoi gives 0 for a non-number,
        // which the range check then drops.
        auto colon = address.rfind(':');
        if (colon == std::string::npos) {
            e.host = address;
            e.port = e.type == ProxyEntry::Type::Socks ? 1080 : 80;
        } else {
            e.host = address.substr(0, colon);
            e.port = std::atoi(address.c_str() + colon + 1);
        }
        if (e.host.empty() || e.port <= 0 || e.port > 65535)
            continue;
        out.push_back(e);
    }
    return out;
}

std::optional<std::string> ProxySettings::evaluatePacScript(const std::string& script, const Url& url,
                                                            double timeLimitSeconds) {
    // Only the answer is passed on; the run's words and pid are dropped, so failure, time-out and
    // memory exhaustion all come back as nullopt.
    return detail::runProxyScript(script, url.absoluteString(), url.host(), timeLimitSeconds).answer;
}

std::optional<std::vector<ProxyEntry>> ProxySettings::proxiesForURLFromScript(const std::string& script, const Url& url,
                                                                              double timeLimitSeconds) {
    auto result = evaluatePacScript(script, url, timeLimitSeconds);
    // nullopt only when the script gave no answer; an answer with no usable items gives an empty
    // list instead.
    if (!result)
        return std::nullopt;
    return parsePacResult(*result);
}

} // namespace pw::net
