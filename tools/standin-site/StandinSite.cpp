#include "StandinSite.h"

#include "Catalogue.h"
#include "endpoints/Endpoints.h"
#include "fakeaccount/FakeAccountService.h"
#include "fakeaccount/PortHold.h"

#include "platform/core/RunLoop.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <fstream>

namespace pw::standin {
namespace {

// Hosts that get a server here; the other slots stay empty, and add ignores them.
constexpr Host kServedHosts[] = {Host::Interface, Host::File,       Host::Image, Host::Interaction,
                                 Host::Store,     Host::Statistics, Host::Mobile};

// Every group of endpoints; a new group adds its line here.
constexpr void (*kEndpointGroups[])(StandinSite&) = {
    registerLoginEndpoints,    registerBookEndpoints,        registerAccountEndpoints,  registerStoreEndpoints,
    registerPurchaseEndpoints, registerInteractionEndpoints, registerFeedbackEndpoints,
};

// Puts a backslash before each regex metacharacter, so a literal path matches only itself: "/a.b"
// becomes "/a\.b" and no longer matches "/aXb".
std::string escapeRegex(const std::string& path) {
    std::string out;
    for (char c : path) {
        if (std::string_view(".^$|()[]{}*+?\\").find(c) != std::string_view::npos)
            out += '\\';
        out += c;
    }
    return out;
}

// Header names are stored lowercased so lookups ignore case; the unsigned char cast keeps tolower
// defined for bytes above 127.
std::string lower(std::string s) {
    for (auto& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

} // namespace

// Port is chosen at the first bind and reused when the site comes back, so URLs handed out stay
// valid.
struct StandinSite::HostServer {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    // The port while the site is away.
    test::PortHold hold;
};

// A missing key gives an empty string without adding an entry.
std::string Recorded::param(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
}

Reply Reply::text(int status, std::string body, std::string contentType) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    r.contentType = std::move(contentType);
    return r;
}

// thenAnswer true lets the real handler answer after the stall; otherwise the scripted reply is
// sent.
Reply Reply::stall(double seconds, bool thenAnswer) {
    Reply r;
    r.stallSeconds = seconds;
    r.passThrough = thenAnswer;
    return r;
}

// serve cuts the body only when afterBytes is 0 or more; a negative value sends it whole.
Reply Reply::drop(std::string body, long afterBytes) {
    Reply r;
    r.body = std::move(body);
    r.dropAfterBytes = afterBytes;
    return r;
}

std::string StandinSite::Call::param(const std::string& key) const {
    return request.get_param_value(key);
}
bool StandinSite::Call::hasParam(const std::string& key) const {
    return request.has_param(key);
}

StandinSite::StandinSite() : StandinSite(Options{}) {}

// Poetry defaults to the catalogue's folder. Covers come from the PW_STANDIN_COVERS environment
// variable when it is set and non-empty, otherwise from the build setting of that name if there is
// one.
StandinSite::StandinSite(Options options) : m_options(std::move(options)) {
    if (m_options.poetry.empty())
        m_options.poetry = Catalogue::defaultPoetryFolder();
    if (m_options.covers.empty()) {
        if (const char* env = std::getenv("PW_STANDIN_COVERS"); env && *env)
            m_options.covers = env;
#ifdef PW_STANDIN_COVERS
        else
            m_options.covers = PW_STANDIN_COVERS;
#endif
    }
    m_catalogue = std::make_unique<Catalogue>(m_options.poetry);
    m_account = std::make_unique<test::FakeAccountService>();
    m_account->accounts[kReaderName] = kReaderPassword;
    m_account->log = m_options.log;
    // The account service's own session ids belong to the reader.
    for (const char* id : {"S-100", "S-200", "S-300"})
        m_sessionIds[id] = kReaderId;
    // Accounts registered on the account service become new readers of the site.
    m_account->onRegistered = [this](const std::string&, const std::string& sessionId) {
        std::lock_guard lock(m_mutex);
        const int64_t user = kReaderId + 1 + static_cast<int64_t>(m_sessionIds.size());
        m_sessionIds[sessionId] = user;
    };
    // One slot per service host, indexed by the Host value; only served hosts get a server.
    m_hosts.resize(SiteHosts::kServiceCount);
    for (Host h : kServedHosts)
        m_hosts[static_cast<size_t>(h)] = std::make_unique<HostServer>();
    for (auto group : kEndpointGroups)
        group(*this);
    // Handlers are in place before any port accepts a request.
    start();
}

// Cancels a pending comeback first so it cannot run on a destroyed site. Setting m_stopping and
// notifying releases workers waiting in waitWhileHanging or waitOrStop, which must happen before
// stopServers can join the threads.
StandinSite::~StandinSite() {
    m_blinkBack.cancel();
    {
        std::lock_guard lock(m_stopMutex);
        m_stopping = true;
    }
    m_stopCv.notify_all();
    m_account->stopHanging();
    stopServers();
}

// Every host's listener stops, and its thread is waited for.
void StandinSite::stopServers() {
    // Stops every server before joining any, so they shut down together rather than one after
    // another.
    for (auto& h : m_hosts)
        if (h)
            h->server.stop();
    for (auto& h : m_hosts)
        if (h && h->thread.joinable())
            h->thread.join();
}

void StandinSite::start() {
    for (Host host : kServedHosts) {
        auto& h = *m_hosts[static_cast<size_t>(host)];
        // Anything else is recorded and answered 404 (or scripted).
        auto notFound = [](const Call&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not found", "text/plain");
        };
        // httplib tries handlers in registration order; these catch-alls come after the groups'
        // handlers, so they answer only paths nothing else matched.
        add(host, "GET", ".*", notFound);
        add(host, "POST", ".*", notFound);
        h.server.set_keep_alive_max_count(1000);
        // An idle kept-alive connection holds a worker; a short wait lets the
        // site stop promptly.
        h.server.set_keep_alive_timeout(1);
        // Head and body leave in separate writes: without this each answer
        // waits for the client's delayed acknowledgement.
        h.server.set_tcp_nodelay(true);
        // Any free port on the loopback interface; its number is kept for baseUrl and later
        // rebinding.
        h.port = h.server.bind_to_any_port("127.0.0.1");
        // h lives behind a unique_ptr, so the reference the thread holds stays valid while the
        // vector exists.
        h.thread = std::thread([&h] { h.server.listen_after_bind(); });
    }
    // The constructor returns only once every listener runs, so clients can connect at once.
    for (Host host : kServedHosts)
        while (!m_hosts[static_cast<size_t>(host)]->server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

std::string StandinSite::baseUrl(Host host) const {
    // The account service's test host is the stand-in account service too.
    if (host == Host::Account || host == Host::AccountTest)
        return m_account->baseUrl();
    return "http://127.0.0.1:" + std::to_string(m_hosts[static_cast<size_t>(host)]->port);
}

// Covers every service host, the account hosts included.
void StandinSite::pointApp() const {
    for (int i = 0; i < SiteHosts::kServiceCount; ++i)
        SiteHosts::set(static_cast<Host>(i), baseUrl(static_cast<Host>(i)));
}

std::string StandinSite::siteHostsPlist() const {
    // The marker tells scripts/run.sh this file is the stand-in's, not the user's.
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!-- written by standin-site -->\n"
                      "<plist version=\"1.0\">\n<dict>\n";
    for (int i = 0; i < SiteHosts::kServiceCount; ++i) {
        const Host h = static_cast<Host>(i);
        out += "\t<key>" + std::string(SiteHosts::key(h)) + "</key>\n\t<string>" + baseUrl(h) + "</string>\n";
    }
    return out + "</dict>\n</plist>\n";
}

// Writes a temporary file and renames it into place, so a reader sees either the old file or the
// whole new one. A failure to create the folder shows up as a failed write.
bool StandinSite::writeSiteHosts(const std::filesystem::path& file) const {
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    const auto tmp = file.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << siteHostsPlist();
        // A failed write returns false and leaves the .tmp file behind; the target is untouched.
        if (!out)
            return false;
    }
    std::filesystem::rename(tmp, file, ec);
    return !ec;
}

void StandinSite::get(Host host, const std::string& path, Handler handler) {
    add(host, "GET", escapeRegex(path), std::move(handler));
}

void StandinSite::post(Host host, const std::string& path, Handler handler) {
    add(host, "POST", escapeRegex(path), std::move(handler));
}

void StandinSite::getMatching(Host host, const std::string& pattern, Handler handler) {
    add(host, "GET", pattern, std::move(handler));
}

// at() throws for a Host value outside the slots. Any method other than "GET" is registered as
// POST.
void StandinSite::add(Host host, const std::string& method, const std::string& pattern, Handler handler) {
    auto& slot = m_hosts.at(static_cast<size_t>(host));
    if (!slot)
        return; // the account service has endpoints of its own
    auto wrapped = [this, host, handler = std::move(handler)](const httplib::Request& req, httplib::Response& res) {
        serve(host, handler, req, res);
    };
    if (method == "GET")
        slot->server.Get(pattern, wrapped);
    else
        slot->server.Post(pattern, wrapped);
}

// The request is recorded before any waiting, so hung, stalled or dropped requests still appear in
// requests(). Its index is kept so the status can be filled in afterwards.
void StandinSite::serve(Host host, const Handler& handler, const httplib::Request& req, httplib::Response& res) {
    Recorded r;
    r.host = host;
    r.method = req.method;
    r.path = req.path;
    r.target = req.target;
    for (const auto& [k, v] : req.params)
        r.params.emplace(k, v);
    for (const auto& [k, v] : req.headers)
        r.headers[lower(k)] = v;
    r.body = req.body;
    size_t index;
    {
        std::lock_guard lock(m_mutex);
        index = m_requests.size();
        m_requests.push_back(r);
    }
    waitWhileHanging();
    if (const double delay = nextAnswerDelay(); delay > 0)
        waitOrStop(delay);
    // Scripts match on host and path only, so a query string does not stop a match.
    std::optional<Reply> scripted = takeScript(host, req.path);
    if (scripted && scripted->stallSeconds > 0)
        waitOrStop(scripted->stallSeconds);
    if (!scripted || scripted->passThrough) {
        handler(Call{req, userOf(req), *this}, res);
    } else {
        res.status = scripted->status;
        for (const auto& [k, v] : scripted->headers)
            res.set_header(k, v);
        // The full length is announced but only `cut` bytes are sent, then the connection ends:
        // with a 10-byte body and afterBytes 4, the client is promised 10 bytes and gets 4.
        if (scripted->dropAfterBytes >= 0) {
            auto body = std::make_shared<std::string>(scripted->body);
            const size_t cut = std::min(body->size(), static_cast<size_t>(scripted->dropAfterBytes));
            res.set_content_provider(body->size(), scripted->contentType,
                                     [body, cut](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset < cut)
                                             sink.write(body->data() + offset, cut - offset);
                                         return false; // the connection ends here
                                     });
        } else {
            res.set_content(scripted->body, scripted->contentType);
        }
    }
    const int status = res.status == -1 ? 200 : res.status; // httplib's "not set yet" is a 200
    {
        std::lock_guard lock(m_mutex);
        m_requests[index].status = status;
    }
    if (m_options.log)
        m_options.log(std::string(SiteHosts::key(host)) + " " + req.method + " " + req.target + " -> " +
                      std::to_string(status));
}

// Queues `times` copies; each matching request uses up one. A times of 0 or less queues nothing.
void StandinSite::script(Host host, const std::string& path, Reply reply, int times) {
    std::lock_guard lock(m_mutex);
    auto& queue = m_scripts[{host, path}];
    for (int i = 0; i < times; ++i)
        queue.push_back(reply);
}

void StandinSite::clearScripts() {
    std::lock_guard lock(m_mutex);
    m_scripts.clear();
}

std::optional<Reply> StandinSite::takeScript(Host host, const std::string& path) {
    std::lock_guard lock(m_mutex);
    auto it = m_scripts.find({host, path});
    if (it == m_scripts.end() || it->second.empty())
        return std::nullopt;
    Reply r = std::move(it->second.front());
    it->second.pop_front();
    return r;
}

// An empty host or path matches everything, so requests() with no arguments returns every record
// in arrival order.
std::vector<Recorded> StandinSite::requests(std::optional<Host> host, const std::string& path) const {
    std::lock_guard lock(m_mutex);
    std::vector<Recorded> out;
    for (const auto& r : m_requests)
        if ((!host || r.host == *host) && (path.empty() || r.path == path))
            out.push_back(r);
    return out;
}

void StandinSite::clearRequests() {
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

void StandinSite::acceptSessionId(const std::string& sessionId, int64_t userId) {
    std::lock_guard lock(m_mutex);
    m_sessionIds[sessionId] = userId;
}

std::optional<int64_t> StandinSite::userForSessionId(const std::string& sessionId) const {
    std::lock_guard lock(m_mutex);
    auto it = m_sessionIds.find(sessionId);
    return it == m_sessionIds.end() ? std::nullopt : std::optional<int64_t>(it->second);
}

// Tokens join the counter and the user id: counter 5 and user 7 give "s5x7". The counter only
// grows, so tokens are never reused.
std::string StandinSite::openSession(int64_t userId) {
    std::lock_guard lock(m_mutex);
    std::string token = "s" + std::to_string(m_nextSession++) + "x" + std::to_string(userId);
    m_sessions[token] = userId;
    return token;
}

// The key must start the header or follow a space or semicolon, so a cookie whose name merely ends
// with the session cookie's name is skipped. The first real match decides: an unknown token gives
// no user, even if a later cookie would match.
std::optional<int64_t> StandinSite::userOf(const httplib::Request& request) const {
    const std::string cookies = request.get_header_value("Cookie");
    const std::string key = std::string(kSessionCookie) + "=";
    size_t at = 0;
    while ((at = cookies.find(key, at)) != std::string::npos) {
        if (at == 0 || cookies[at - 1] == ' ' || cookies[at - 1] == ';') {
            const size_t start = at + key.size();
            const size_t end = cookies.find(';', start);
            const std::string token = cookies.substr(start, end == std::string::npos ? std::string::npos : end - start);
            std::lock_guard lock(m_mutex);
            if (auto it = m_sessions.find(token); it != m_sessions.end())
                return it->second;
            return std::nullopt;
        }
        at += key.size();
    }
    return std::nullopt;
}

// Purchases stored with setPurchases win. Otherwise the reader owns the first two VIP chapters
// with a positive price, and any other user owns none. The lock is released before the catalogue
// is read.
std::set<int64_t> StandinSite::purchases(int64_t userId, int64_t bookId) const {
    {
        std::lock_guard lock(m_mutex);
        if (auto it = m_purchases.find({userId, bookId}); it != m_purchases.end())
            return it->second;
    }
    // The reader starts out owning the first two paid chapters of every book.
    std::set<int64_t> bought;
    if (userId == kReaderId)
        if (const Book* book = m_catalogue->book(bookId))
            for (const auto& c : book->chapters)
                if (c.vip && c.price > 0 && bought.size() < 2)
                    bought.insert(c.id);
    return bought;
}

void StandinSite::setPurchases(int64_t userId, int64_t bookId, std::set<int64_t> chapterIds) {
    std::lock_guard lock(m_mutex);
    m_purchases[{userId, bookId}] = std::move(chapterIds);
}

// Returns early when the site stops or goes away, so a stall never keeps a worker past shutdown.
void StandinSite::waitOrStop(double seconds) {
    std::unique_lock lock(m_stopMutex);
    m_stopCv.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return m_stopping || m_away; });
}

// least is clamped at 0 and most at least: (-1, 0.5) gives delays from 0 to 0.5 seconds, and a
// most of 0 turns delays off.
void StandinSite::setAnswerDelay(double least, double most) {
    std::lock_guard lock(m_mutex);
    m_delayLeast = std::max(0.0, least);
    m_delayMost = std::max(m_delayLeast, most);
}

double StandinSite::nextAnswerDelay() {
    std::lock_guard lock(m_mutex);
    if (m_delayMost <= 0)
        return 0;
    return std::uniform_real_distribution<double>(m_delayLeast, m_delayMost)(m_delayDraws);
}

void StandinSite::waitWhileHanging() {
    std::unique_lock lock(m_stopMutex);
    m_stopCv.wait(lock, [this] { return !m_hanging || m_stopping || m_away; });
}

// Going away twice does nothing the second time. Hanging is cleared so held workers finish instead
// of waiting forever.
void StandinSite::goAway() {
    m_blinkBack.cancel();
    {
        std::lock_guard lock(m_stopMutex);
        if (m_away)
            return;
        m_away = true;
        m_hanging = false;
    }
    m_stopCv.notify_all();
    // Every port is taken before its listener closes: a port left free while
    // the site is away could be given to another program on a busy machine,
    // and the site could not come back.
    for (auto& h : m_hosts)
        if (h)
            h->hold.hold(h->port);
    // Held requests let go first: a server stops only when its workers are done.
    m_account->stopHanging();
    stopServers();
    m_account->goAway();
}

// Hanging does nothing while away or already hanging. Requests already past waitWhileHanging are
// not held.
void StandinSite::hang() {
    {
        std::lock_guard lock(m_stopMutex);
        if (m_away || m_hanging)
            return;
        m_hanging = true;
    }
    m_account->hang();
}

bool StandinSite::isHanging() const {
    std::lock_guard lock(m_stopMutex);
    return m_hanging;
}

// Comes back after `seconds` on the current run loop; a failed return is only logged.
void StandinSite::blink(double seconds) {
    goAway();
    m_blinkBack = core::RunLoop::current().postAfter(seconds, [this] {
        if (!comeBack() && m_options.log)
            m_options.log(std::string("standin-site: ") + kCannotComeBack);
    });
}

// Always clears the away and hanging flags, so it also ends a hang; if the site was not away, it
// returns there with true. Otherwise each stopped server is bound again on its old port, and false
// means some host could not come back.
bool StandinSite::comeBack() {
    m_blinkBack.cancel();
    bool wasAway = false;
    {
        std::lock_guard lock(m_stopMutex);
        wasAway = m_away;
        m_away = false;
        m_hanging = false;
    }
    m_stopCv.notify_all();
    m_account->stopHanging();
    if (!wasAway)
        return true;
    bool back = m_account->comeBack();
    for (auto& h : m_hosts) {
        if (!h || h->server.is_running())
            continue;
        HostServer* host = h.get();
        // A failed bind would leave the listener's thread ending at once,
        // and a wait for it to run would never end.
        if (!host->server.bind_to_port("127.0.0.1", host->port)) {
            back = false;
            continue;
        }
        host->thread = std::thread([host] { host->server.listen_after_bind(); });
        while (!host->server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The hold is dropped only once the listener runs on the port again.
        host->hold.release();
    }
    return back;
}

bool StandinSite::isAway() const {
    std::lock_guard lock(m_stopMutex);
    return m_away;
}

const std::filesystem::path& StandinSite::coversFolder() const {
    return m_options.covers;
}

} // namespace pw::standin
