#pragma once
#include "platform/net/Url.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pw {

namespace net {
class StreamLoop;
}
class RQHTTPRequest;

// Chooses the proxy a request goes through: the system settings, or the
// proxy auto-configuration script they (or the caller) name, fetched over
// HTTP or read from a local file and run with a time limit.
//
// A script over HTTP is fetched once for the whole run and kept: every
// request that needs it meanwhile waits for that one fetch, and every later
// one runs the script kept. The fetch is held to kScriptFetchSeconds in all
// and to kLongestScript bytes; a fetch that fails (or passes either) sends
// the requests waiting for it direct and keeps nothing. A failure, of a
// fetch or of a script's run, holds for a spell of kFailureSpellSeconds on
// the shared clock: meanwhile the requests that need that script go direct
// at once, with no fetch and no run; after it, or at once after a network
// change, the script is fetched (and run) again.
class RQProxyResolver {
public:
    struct Choice {
        std::string host;
        int port = 0;
        std::string type; // "HTTP", "HTTPS" or "SOCKS"
    };
    // Takes the script's text; nothing when it could not be had.
    using Script = std::shared_ptr<const std::string>;
    using Done = std::function<void(Script)>;

    // The longest a script's fetch over HTTP may take, from its start to its
    // last byte: a server that drips it holds the requests waiting no longer.
    static constexpr double kScriptFetchSeconds = 10;
    // The longest script, fetched or read from a file.
    static constexpr size_t kLongestScript = 16u << 20;
    // How long a failed fetch or run of a script sends requests direct
    // without trying it again: a reader's requests come seconds apart, so
    // a failure costs one request its wait, not each of them.
    static constexpr double kFailureSpellSeconds = 60;
    // The failures kept at most, of fetches and of runs each.
    static constexpr size_t kMostFailuresKept = 16;

    // The system settings' proxy for url; or, when they name a script,
    // nothing with pacUrl set to its address.
    static std::optional<Choice> fromSettings(const net::Url& url, std::string& pacUrl);
    // The script's first answer for url; nothing means going direct.
    static std::optional<Choice> fromScript(const std::string& script, const net::Url& url);

    // Hands the script at pacUrl to done, for a request that loop carries
    // (nothing: go direct). A local one is read there, and one over HTTP
    // already kept is handed over at once, as is an unusable address; one
    // over HTTP not kept yet is fetched (or its fetch under way joined) and
    // handed over on loop's thread once it ends, unless cancelled.
    void resolve(std::shared_ptr<net::StreamLoop> loop, const std::string& pacUrl, double timeOutSeconds, Done done);
    // Stops waiting for the script; its answer never comes. A fetch over
    // HTTP goes on for the other requests waiting for it, and for the next.
    void cancel();
    // The script has been handed over: forget the wait.
    void fetchAnswered();

    // The network changed: the script kept is forgotten, and the next request
    // that needs it fetches it again. Called on every reachability
    // notification.
    static void networkChanged();

    // One fetch of a script over HTTP, shared by the requests waiting for it.
    struct PACFileFetch;

private:
    // A local script being read, a piece at a time, on the thread that
    // carries the request waiting for it.
    struct FileRead {
        std::shared_ptr<net::StreamLoop> loop;
        int PACFileReadStream = -1; // the script file, read without waiting
        std::string PACFileData;    // what has been read of it
        uint64_t timer = 0;
        Done done;
    };
    static void widenSharedQueue(int by);
    void fetchPACFile(std::shared_ptr<net::StreamLoop> loop, const std::string& path, double timeOutSeconds, Done done);
    static void handleEvent(const std::shared_ptr<FileRead>& read);
    static void timeOutPACRead(const std::shared_ptr<FileRead>& read);
    static void finishPACRead(const std::shared_ptr<FileRead>& read, bool ended);

    void fetchPACFileOverHttp(std::shared_ptr<net::StreamLoop> loop, const std::string& pacUrl, double timeOutSeconds,
                              Done done);
    static void startPACFileRequest(const std::shared_ptr<PACFileFetch>& fetch, double timeOutSeconds);
    // The script request has ended (finished or failed): its script, if it
    // came whole, is kept, and every request waiting for it goes on.
    static void finishedDownloadingPACFile(const std::shared_ptr<PACFileFetch>& fetch, RQHTTPRequest& pacRequest);
    static void endPACFileFetch(const std::shared_ptr<PACFileFetch>& fetch, Script script);
    static void watchTheNetwork();

    std::shared_ptr<FileRead> m_fileRead;

    // The fetch over HTTP this resolver waits for, and its place in the line.
    std::shared_ptr<PACFileFetch> m_PACFileRequest;
    uint64_t m_waiter = 0;
};

} // namespace pw
