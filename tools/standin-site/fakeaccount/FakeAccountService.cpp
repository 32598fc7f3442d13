#include "fakeaccount/FakeAccountService.h"

#include "loginsdk/cipher/MelkEncrypt.h"
#include "loginsdk/cipher/OADes.h"
#include "platform/core/Text.h"

#include <algorithm>
#include <httplib.h>
#include <openssl/evp.h>
#include <zlib.h>

namespace pw::test {
namespace {

// EVP_DecodeBlock decodes whole 4-character groups and counts padding as zero bytes, so the
// trailing '=' signs are subtracted: "QQ==" decodes to 3 bytes, pad is 2, and 1 byte remains. A
// length that is no multiple of 4, or a character EVP_DecodeBlock rejects, gives nullopt.
std::optional<std::string> base64Decode(const std::string& text) {
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out(text.size(), '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    if (n < 0)
        return std::nullopt;
    size_t pad = text.empty() ? 0 : (text.end()[-1] == '=') + (text.size() > 1 && text.end()[-2] == '=');
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

std::optional<std::string> gunzip(const std::string& data) {
    z_stream zs{};
    // Window bits 31 (15 plus 16) make zlib accept only a gzip wrapper, not a raw zlib stream.
    if (inflateInit2(&zs, 31) != Z_OK)
        return std::nullopt;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buf[16384];
    int status;
    // Output comes in 16 KiB slices until Z_STREAM_END. Input that ends early makes inflate report
    // a status other than Z_OK, so the loop ends with nullopt instead of spinning.
    do {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        status = inflate(&zs, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END) {
            inflateEnd(&zs);
            return std::nullopt;
        }
        out.append(buf, sizeof buf - zs.avail_out);
    } while (status != Z_STREAM_END);
    inflateEnd(&zs);
    return out;
}

// httplib keeps the query as a multimap; copying it into a map keeps one value per key, the last
// one met for a repeated key.
std::map<std::string, std::string> paramsOf(const httplib::Request& req) {
    std::map<std::string, std::string> out;
    for (const auto& [k, v] : req.params)
        out[k] = v;
    return out;
}

// The "^$^"-joined fields go into resultMsg as they stand, with no JSON escaping.
std::string passportAnswer(const std::string& fields) {
    return R"({"Result":0,"resultCode":0,"resultMsg":")" + fields + R"("})";
}

} // namespace

FakeAccountService::FakeAccountService() : m_server(std::make_unique<httplib::Server>()) {
    auto& s = *m_server;
    auto json = [](httplib::Response& res, const std::string& body) {
        res.set_content(body, "application/json; charset=utf-8");
    };
    // Endpoints that answer whatever the test stored for them last.
    auto stored = [this, json](std::string FakeAccountService::*answer) {
        return [this, json, answer](const httplib::Request& req, httplib::Response& res) {
            record(req.path, paramsOf(req));
            std::lock_guard lock(m_mutex);
            json(res, this->*answer);
        };
    };

    s.set_pre_routing_handler([this, json](const httplib::Request& req, httplib::Response& res) {
        {
            std::unique_lock lock(m_hangMutex);
            // Every request, whatever its route, waits here while hang() is in force;
            // stopHanging's notify_all lets all held requests go on.
            m_hangCv.wait(lock, [this] { return !m_hanging; });
        }
        std::string body;
        {
            std::lock_guard lock(m_mutex);
            // answerOverride is searched in key order, and the first key that ends req.path wins.
            // With no match the request goes on to its route; otherwise it is recorded and
            // answered here and the route never runs.
            auto it = std::find_if(answerOverride.begin(), answerOverride.end(), [&](const auto& entry) {
                return req.path.size() >= entry.first.size() &&
                       req.path.compare(req.path.size() - entry.first.size(), entry.first.size(), entry.first) == 0;
            });
            if (it == answerOverride.end())
                return httplib::Server::HandlerResponse::Unhandled;
            body = it->second;
        }
        // Recorded after the lock is left, because record takes m_mutex itself and std::mutex is
        // not recursive.
        record(req.path, paramsOf(req));
        json(res, body);
        return httplib::Server::HandlerResponse::Handled;
    });
    s.Get("/zel/config/obtain.shtm", stored(&FakeAccountService::configAnswer));
    s.Get("/zel/accquirguid/guid.shtm", [this, json](const httplib::Request& req, httplib::Response& res) {
        record(req.path, paramsOf(req));
        std::lock_guard lock(m_mutex);
        if (!guidAnswer.empty()) {
            json(res, guidAnswer);
            return;
        }
        json(res, R"({"Result":0,"resultCode":0,"guid":")" + guid + R"(","key":")" + key + R"(","ssnlist":")" +
                      ssnList + R"("})");
    });
    s.Get("/zel/autologin/verifyClientEx.shtm", [this, json](const httplib::Request& req, httplib::Response& res) {
        record(req.path, paramsOf(req));
        std::lock_guard lock(m_mutex);
        // Each poll consumes the front of pollAnswers; once the queue is empty, every poll gets
        // resultCode 1.
        if (pollAnswers.empty()) {
            json(res, R"({"resultCode":1,"resultMsg":"not yet"})");
            return;
        }
        json(res, pollAnswers.front());
        pollAnswers.pop_front();
    });
    s.Get("/zel/autologin/receiveVerificationSms.shtm", stored(&FakeAccountService::smsAnswer));
    s.Get("/zel/autologin/autoLogin.shtm", stored(&FakeAccountService::autoLoginAnswer));
    s.Get("/zel/passport/redirectex.shtm", [this, json](const httplib::Request& req, httplib::Response& res) {
        auto params = paramsOf(req);
        record(req.path, params);
        std::lock_guard lock(m_mutex);
        // The KeyWord step is recognised by the lower-case "requestcode" key and the later steps
        // by "RequestCode". Map lookups are case-sensitive, so neither key matches the other.
        if (params["requestcode"] == "204") {
            json(res, passportAnswer("GUID=" + passportGuid + "^$^KeyWord=" + keyWord));
            return;
        }
        const std::string& code = params["RequestCode"];
        // Credentials are checked only on step 201, and only when accounts holds entries. A name
        // that fails to decrypt, is unknown, or comes with another password gets RetValue=-2.
        if (code == "201" && !accounts.empty()) {
            // The kit sends Base64 unescaped: a "+" arrives as a space.
            auto plus = [](std::string v) {
                for (auto& c : v)
                    c = c == ' ' ? '+' : c;
                return v;
            };
            auto account = decryptPassportField(plus(params["Account"]));
            auto password = decryptPassportField(plus(params["Pwd"]));
            auto it = account ? accounts.find(*account) : accounts.end();
            if (it == accounts.end() || !password || it->second != *password) {
                json(res, passportAnswer("RetValue=-2^$^DescMsg=用户名或密码错误"));
                return;
            }
        }
        // A registered account's own session id in place of the scripted one.
        auto withSession = [this](const std::string& reply, const std::string& account) {
            auto it = sessionOf.find(account);
            if (it == sessionOf.end())
                return reply;
            const auto at = reply.find("SessionID=");
            if (at == std::string::npos)
                return reply;
            const auto end = reply.find("^$^", at);
            return reply.substr(0, at) + "SessionID=" + it->second +
                   (end == std::string::npos ? std::string() : reply.substr(end));
        };
        if (code == "201") {
            auto account = decryptPassportField([](std::string v) {
                for (auto& c : v)
                    c = c == ' ' ? '+' : c;
                return v;
            }(params["Account"]));
            // A failed decryption stores the empty name, so the scripted session id is answered
            // unless sessionOf has an entry for "". Steps 202, 203 and 205 reuse this name.
            m_lastAccount = account.value_or("");
            json(res, passportAnswer(withSession(passportReply, m_lastAccount)));
        } else if (code == "202" || code == "203") {
            json(res, passportAnswer(withSession(secondFactorReply, m_lastAccount)));
        } else if (code == "205") {
            json(res, passportAnswer(withSession(autoLoginReply, m_lastAccount)));
        } else {
            // Any other RequestCode, or none at all, answers Result 1.
            json(res, R"({"Result":1})");
        }
    });
    s.Get("/zel/username/existence.shtm", [this, json](const httplib::Request& req, httplib::Response& res) {
        auto params = paramsOf(req);
        record(req.path, params);
        std::lock_guard lock(m_mutex);
        json(res, std::string(R"({"Result":0,"resultCode":0,"resultMsg":"ok","existing":)") +
                      (taken(params["username"]) ? "true" : "false") + "}");
    });
    s.Get("/zel/username/register.shtm", [this, json](const httplib::Request& req, httplib::Response& res) {
        auto params = paramsOf(req);
        record(req.path, params);
        // The fields carry a four-digit length before the text.
        auto field = [this](const std::string& hex) -> std::optional<std::string> {
            auto text = decryptDeviceField(hex);
            if (!text || text->size() < 4)
                return std::nullopt;
            return text->substr(4);
        };
        auto account = field(params["username"]);
        auto password = field(params["password"]);
        std::string session;
        {
            std::lock_guard lock(m_mutex);
            // A taken name keeps its account: the service answers as its name
            // check would have.
            if (account && taken(*account)) {
                json(res, R"({"Result":0,"resultCode":-10890007,"resultMsg":"用户名已经存在"})");
                return;
            }
            // Fields that fail to decrypt, or an empty name, are not stored, yet the reply below
            // still says "registered".
            if (account && password && !account->empty()) {
                accounts[*account] = *password;
                // Ids follow the size of sessionOf: with it empty, the first new account gets
                // "S-400" and the next "S-401".
                session = "S-" + std::to_string(sessionOf.size() + 400);
                sessionOf[*account] = session;
            }
        }
        // The callback runs after the lock is released, so it may call back into the service, such
        // as requests(), without deadlocking.
        if (!session.empty() && onRegistered)
            onRegistered(*account, session);
        json(res, R"({"Result":0,"resultCode":0,"resultMsg":"registered"})");
    });
    s.Get("/zel/datacollect/sendBase64.shtm", [this](const httplib::Request& req, httplib::Response& res) {
        auto params = paramsOf(req);
        record(req.path, params);
        auto packed = base64Decode(params["msg"]);
        auto batch = packed ? gunzip(*packed) : std::nullopt;
        std::lock_guard lock(m_mutex);
        // A batch that fails Base64 or gunzip is kept as "<undecodable>", so statisticsBatches
        // still holds one entry per request.
        m_batches.push_back(batch.value_or("<undecodable>"));
        res.set_content("{}", "application/json");
    });
    // An idle kept-alive connection holds a worker; a short wait lets the
    // service stop promptly.
    s.set_keep_alive_timeout(1);
    // Binding to any free port before the thread starts gives m_port at once. The spin below makes
    // baseUrl usable as soon as the constructor returns.
    m_port = s.bind_to_any_port("127.0.0.1");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeAccountService::~FakeAccountService() {
    // Held requests are released first; a worker still blocked on m_hangCv would keep the
    // listener's thread from finishing, and the join would wait with it.
    stopHanging();
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

void FakeAccountService::hang() {
    std::lock_guard lock(m_hangMutex);
    m_hanging = true;
}

void FakeAccountService::stopHanging() {
    {
        std::lock_guard lock(m_hangMutex);
        m_hanging = false;
    }
    m_hangCv.notify_all();
}

void FakeAccountService::goAway() {
    // Held requests are released first for the same reason as in the destructor: they must finish
    // before the listener can stop.
    stopHanging();
    // A second goAway while already away does nothing, so the hold taken by the first one is kept.
    if (!m_server->is_running())
        return;
    // Taken before the listener closes: the port is never free meanwhile.
    m_portHold.hold(m_port);
    m_server->stop();
    if (m_thread.joinable())
        m_thread.join();
}

bool FakeAccountService::comeBack() {
    // Calling this while already listening returns true and changes nothing.
    if (m_server->is_running())
        return true;
    // A failed bind would leave the listener's thread ending at once, and a
    // wait for it to run would never end.
    if (!m_server->bind_to_port("127.0.0.1", m_port))
        return false;
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    while (!m_server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The hold is let go only after the new listener runs, so the port is never free between the
    // two.
    m_portHold.release();
    return true;
}

bool FakeAccountService::taken(const std::string& account) const {
    // Callers hold m_mutex. nameTaken makes every name count as taken, whatever accounts holds.
    return nameTaken || accounts.count(account) > 0;
}

std::string FakeAccountService::baseUrl() const {
    return "http://127.0.0.1:" + std::to_string(m_port);
}

void FakeAccountService::record(const std::string& path, const std::map<std::string, std::string>& params) {
    {
        std::lock_guard lock(m_mutex);
        // Only the push is under the lock. log runs outside it, so a slow log callback does not
        // hold up other handlers or readers.
        m_requests.push_back({path, params});
    }
    if (log)
        log("account GET " + path + " -> 200");
}

std::vector<FakeAccountService::Request> FakeAccountService::requests(const std::string& suffix) const {
    // An empty suffix matches every request; otherwise a path matches when it ends with the
    // suffix, so "guid.shtm" finds "/zel/accquirguid/guid.shtm". The result is a copy taken under
    // the lock.
    std::lock_guard lock(m_mutex);
    std::vector<Request> out;
    for (const auto& r : m_requests)
        if (suffix.empty() || (r.path.size() >= suffix.size() &&
                               r.path.compare(r.path.size() - suffix.size(), suffix.size(), suffix) == 0))
            out.push_back(r);
    return out;
}

std::string FakeAccountService::encryptForDevice(const std::string& value) const {
    return tarvzel::Encrypt(key, value);
}

std::optional<std::string> FakeAccountService::decryptDeviceField(const std::string& hex) const {
    return OADes::OADecrypt(key, hex);
}

std::optional<std::string> FakeAccountService::decryptPassportField(const std::string& value) const {
    // Text whose decoding is empty or not made of whole 8-byte blocks is refused before any key
    // work.
    auto sealed = base64Decode(value);
    if (!sealed || sealed->empty() || sealed->size() % 8 != 0)
        return std::nullopt;
    std::array<uint8_t, 8> keyText{};
    // The 8-byte key text is derived from the current keyWord and then widened to a 24-byte key.
    if (melk::DynamicKeyDecrypt(keyWord, keyText) != 0)
        return std::nullopt;
    const std::array<uint8_t, 24> tripleKey = melk::makeTripleKey(keyText);
    std::array<uint8_t, 8> chain = melk::initialisationVector();
    std::string plain;
    // Each 8-byte block goes through melk::my_3des and is XORed with the previous sealed block,
    // the first one with melk::initialisationVector(); this is the chaining of CBC decryption.
    for (size_t at = 0; at < sealed->size(); at += 8) {
        std::array<uint8_t, 8> block;
        for (size_t i = 0; i < 8; ++i)
            block[i] = static_cast<uint8_t>((*sealed)[at + i]);
        std::array<uint8_t, 8> open = block;
        melk::my_3des(open.data(), tripleKey.data(), 1);
        for (size_t i = 0; i < 8; ++i)
            plain.push_back(static_cast<char>(open[i] ^ chain[i]));
        chain = block;
    }
    // The last byte gives the padding length, from 1 to 8: 16 decrypted bytes ending in 0x03 keep
    // 13. Any other value gives nullopt. The remaining bytes are read as GB18030 and returned as
    // UTF-8.
    unsigned pad = static_cast<unsigned char>(plain.back());
    if (pad < 1 || pad > 8 || pad > plain.size())
        return std::nullopt;
    plain.resize(plain.size() - pad);
    return core::text::decodeToUtf8(plain, "GB18030");
}

std::vector<std::string> FakeAccountService::statisticsBatches() const {
    // Returns a copy taken under the lock.
    std::lock_guard lock(m_mutex);
    return m_batches;
}

} // namespace pw::test
