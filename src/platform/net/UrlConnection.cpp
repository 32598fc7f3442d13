/*
 * Makes one HTTP GET through a libcurl easy handle and gathers the body through a BodySink that
 * enforces an optional byte bound. get blocks the caller, while start runs get on a detached
 * thread and posts the answer to the caller's run loop unless the connection was cancelled. Every
 * load first calls ensureCurl, which initialises libcurl once and registers the exit hook. At exit
 * the hook sets g_exiting, which the progress callback turns into an abort, and waits for the
 * InFlight count to reach zero.
 */
#include "platform/net/UrlConnection.h"

#include "platform/core/RunLoop.h"
#include "platform/core/Thread.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

namespace pw::net {
namespace {

// The body as it comes, held to its bound.
struct BodySink {
    std::string* body;
    uint64_t maxBytes; // 0: none
    // Set when collectBody refused a chunk, so get reports a size failure rather than the write
    // error libcurl then returns.
    bool tooLarge = false;
};

size_t collectBody(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const size_t n = size * count;
    // With maxBytes 100, 90 bytes held and a 20-byte chunk, 110 > 100, so the chunk is refused
    // whole and nothing of it is kept.
    if (sink->maxBytes > 0 && sink->body->size() + n > sink->maxBytes) {
        sink->tooLarge = true;
        return 0; // the library then ends the load, reading no more
    }
    sink->body->append(data, n);
    return n;
}

std::string charsetOf(const char* contentType) {
    if (!contentType)
        return {};
    std::string type = contentType;
    std::string lower = type;
    for (auto& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto at = lower.find("charset=");
    if (at == std::string::npos)
        return {};
    // The offset found in the lowercase copy holds in the original because tolower keeps the
    // length; +8 skips "charset=", so "text/html; Charset=\"UTF-8\"" yields UTF-8 with its case
    // kept.
    std::string value = type.substr(at + 8);
    if (auto end = value.find(';'); end != std::string::npos)
        value.resize(end);
    while (!value.empty() && (value.back() == ' ' || value.back() == '"'))
        value.pop_back();
    while (!value.empty() && (value.front() == ' ' || value.front() == '"'))
        value.erase(0, 1);
    return value;
}

// Connections run on detached threads. A process that exits while one is
// still in libcurl would pull the library's state away under it, so at exit
// the transfers are told to stop and are waited for (briefly). The exit hook
// is registered after libcurl's own initialisation, so it runs before the
// clean-ups that initialisation registered.
std::atomic<bool> g_exiting{false};
std::mutex g_inFlightMutex;
std::condition_variable g_inFlightDone;
int g_inFlight = 0;

// Returns after two seconds even if transfers are still running, so exit is never held longer than
// that.
void stopConnectionsAtExit() {
    g_exiting = true;
    std::unique_lock lock(g_inFlightMutex);
    g_inFlightDone.wait_for(lock, std::chrono::seconds(2), [] { return g_inFlight == 0; });
}

void ensureCurl() {
    static std::once_flag init;
    std::call_once(init, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        std::atexit(stopConnectionsAtExit);
    });
}

int abortWhenExiting(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return g_exiting ? 1 : 0;
}

// One live instance per load started through start; the destructor wakes the exit hook on each
// decrement.
struct InFlight {
    InFlight() {
        std::lock_guard lock(g_inFlightMutex);
        ++g_inFlight;
    }
    ~InFlight() {
        std::lock_guard lock(g_inFlightMutex);
        --g_inFlight;
        g_inFlightDone.notify_all();
    }
};

} // namespace

UrlResponse UrlConnection::get(const std::string& url, double timeoutSeconds, uint64_t maxBodyBytes) {
    ensureCurl();

    UrlResponse response;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) {
        response.error = "could not create a connection";
        response.errorCode = CURLE_FAILED_INIT;
        return response;
    }
    char errorText[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl.get(), CURLOPT_HTTPGET, 1L);
    // Keeps libcurl from using signals for its time-outs, which it needs when it runs on several
    // threads.
    curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl.get(), CURLOPT_MAXREDIRS, 5L);
    // Seconds to milliseconds: 0.5 becomes 500, and 0 means libcurl never times out.
    curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(timeoutSeconds * 1000));
    BodySink sink{&response.body, maxBodyBytes};
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &collectBody);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
    if (maxBodyBytes > 0)
        curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(maxBodyBytes));
    curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl.get(), CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_XFERINFOFUNCTION, &abortWhenExiting);
    CURLcode code = curl_easy_perform(curl.get());
    // Checked before the generic failure because a refused chunk surfaces as a write error, not as
    // the size code.
    if (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) {
        response.errorCode = CURLE_FILESIZE_EXCEEDED;
        response.error = "the answer is larger than " + std::to_string(maxBodyBytes) + " bytes";
        response.body.clear();
        return response;
    }
    if (code != CURLE_OK) {
        response.errorCode = code;
        response.error = errorText[0] ? std::string(errorText) : std::string(curl_easy_strerror(code));
        response.body.clear();
        return response;
    }
    // An HTTP error status still takes this path: only transport failures set error.
    curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
    char* contentType = nullptr;
    curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &contentType);
    response.charset = charsetOf(contentType);
    return response;
}

std::shared_ptr<UrlConnection> UrlConnection::start(const std::string& url, double timeoutSeconds,
                                                    std::function<void(const UrlResponse&)> done,
                                                    uint64_t maxBodyBytes) {
    ensureCurl();
    auto connection = std::make_shared<UrlConnection>();
    // Weak so the worker never keeps the run loop alive; if the loop is gone when the answer
    // arrives, the answer is dropped.
    std::weak_ptr<core::RunLoop> caller = core::RunLoop::currentShared();
    auto inFlight = std::make_shared<InFlight>();
    core::Thread::detach(
        [connection, url, timeoutSeconds, maxBodyBytes, caller, done = std::move(done),
         inFlight = std::move(inFlight)]() mutable {
            // Declared first, released last: nothing of the caller's outlives the count.
            auto counted = std::move(inFlight);
            auto conn = std::move(connection);
            auto callback = std::move(done);
            // Shared so the posted task copies a pointer, not the body.
            auto response = std::make_shared<UrlResponse>(get(url, timeoutSeconds, maxBodyBytes));
            auto loop = caller.lock();
            if (!loop || conn->m_cancelled || g_exiting)
                return;
            loop->post([conn, response, callback = std::move(callback)] {
                // Checked again because cancel may come after the post but before the task runs on
                // the loop.
                if (!conn->m_cancelled && callback)
                    callback(*response);
            });
        },
        "url-connection");
    return connection;
}

} // namespace pw::net
