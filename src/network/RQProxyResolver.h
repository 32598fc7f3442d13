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
class RQProxyResolver {
public:
    struct Choice {
        std::string host;
        int port = 0;
        std::string type; // "HTTP", "HTTPS" or "SOCKS"
    };
    // Takes the script's text; nothing when it could not be had.
    using Done = std::function<void(std::optional<std::string>)>;
    // Takes the finished (or failed) request that fetched the script.
    using FetchDone = std::function<void(RQHTTPRequest&)>;

    // The system settings' proxy for url; or, when they name a script,
    // nothing with pacUrl set to its address.
    static std::optional<Choice> fromSettings(const net::Url& url, std::string& pacUrl);
    // The script's first answer for url; nothing means going direct.
    static std::optional<Choice> fromScript(const std::string& script, const net::Url& url);

    // Fetches the script at pacUrl for a request that loop carries. A local
    // one is read there and handed to done (nothing: go direct), as is an
    // unusable address (at once); one over HTTP is fetched by a request of
    // its own handed to fetched when it ends, on loop's thread, unless
    // cancelled.
    void resolve(std::shared_ptr<net::StreamLoop> loop, const std::string& pacUrl, double timeOutSeconds, Done done,
                 FetchDone fetched);
    // Stops a fetch on its way; its answer never comes.
    void cancel();
    // The fetch has answered: forget it. Answers whether a script request
    // was still held (not cancelled meanwhile).
    //
    // The shared queue is one wider while a script request is held, and the
    // one that lets go of it (this, or a cancel, which the end of the request
    // waiting for it makes too) narrows it: an answer that finds its request
    // gone has nothing left to narrow.
    bool fetchAnswered();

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

    std::shared_ptr<FileRead> m_fileRead;

    std::shared_ptr<RQHTTPRequest> m_PACFileRequest;
};

} // namespace pw
