#pragma once

// Proxy auto-configuration scripts run in processes apart (the program
// pagewell-proxy-script, found beside the running program or at
// $PAGEWELL_PROXY_SCRIPT), started with process::launchConfined and confined
// before they read a script: a script comes from the network and its
// engine is a C library. A process keeps to the script it was first given
// and is kept for the next run of that same script (a few are kept, the
// oldest ended first); one that fails, runs out of time or of memory is
// ended, and the next run starts another. ProxySettings::evaluatePacScript
// is the way in; this is its working, open to the tests that look at the
// processes from outside.

#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace pw::net::detail {

struct ScriptRun {
    std::optional<std::string> answer; // FindProxyForURL's, when it gave one
    // How it went: "answered", "the script failed", "out of memory",
    // "timed out", "not started: ..." or how its process ended ("stopped at
    // its CPU time for the job", ...).
    std::string words;
    pid_t pid = -1; // the process that ran it
};

// Runs script's FindProxyForURL(url, host) in a confined process, ended
// once the shared clock has passed timeLimitSeconds (a manual clock as it is
// moved, the system's own monotonic reading unpinned otherwise) or the
// script has spent its CPU seconds.
ScriptRun runProxyScript(const std::string& script, const std::string& url, const std::string& host,
                         double timeLimitSeconds);

// The script processes there are now, running a script or kept for the next.
std::vector<pid_t> proxyScriptProcesses();

// Tests' stand-in programs, started with these arguments in place of
// pagewell-proxy-script from now on (an empty path: the program again);
// the processes kept are ended.
void setProxyScriptProgramForTests(const std::string& path, std::vector<std::string> arguments = {});

} // namespace pw::net::detail
