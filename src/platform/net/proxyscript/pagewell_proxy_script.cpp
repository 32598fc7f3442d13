// pagewell-proxy-script: runs proxy auto-configuration scripts for the
// reader, confined before it reads a byte of one. A script comes from the
// network and is run by a C library (duktape): whatever a crafted script
// does to it, the kernel holds this process to its limits (its address
// space, CPU seconds for each script and for its life), it reaches no file,
// no socket and starts no program, and the reader can end it at any moment.
// It answers the requests its socket (descriptor 0) brings, one at a time,
// until the socket ends; every request runs in a fresh script heap, so an
// answer never depends on the requests before it.
//
// Requests and answers: platform/net/ProxyScriptProtocol.h.

#include "platform/net/ProxyScriptProtocol.h"
#include "platform/net/proxyscript/ProxyScriptConfinement.h"

#include <duktape.h>

#include <arpa/inet.h>
#include <malloc.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

using namespace pw::net::scriptprocess;

bool readFully(int fd, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = read(fd, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool writeFully(int fd, const void* from, size_t n) {
    const auto* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

bool answer(Outcome outcome, const char* bytes = nullptr, size_t n = 0) {
    AnswerHead head;
    head.outcome = outcome;
    head.bytes = static_cast<uint32_t>(n);
    return writeFully(0, &head, sizeof head) && (n == 0 || writeFully(0, bytes, n));
}

// The heap's allocations go through the C library's, noting when one is
// refused: the address space limit is how a script that takes memory
// without end is stopped, and the reader is told that was why.
struct HeapState {
    bool refused = false;
};

void* heapAlloc(void* udata, duk_size_t size) {
    void* p = std::malloc(size);
    if (!p && size > 0)
        static_cast<HeapState*>(udata)->refused = true;
    return p;
}

void* heapRealloc(void* udata, void* ptr, duk_size_t size) {
    void* p = std::realloc(ptr, size);
    if (!p && size > 0)
        static_cast<HeapState*>(udata)->refused = true;
    return p;
}

void heapFree(void*, void* ptr) {
    std::free(ptr);
}

// An error the heap cannot recover from (one thrown while it had no memory
// left to throw it): the request fails and the process ends.
[[noreturn]] void heapFatal(void* udata, const char*) {
    answer(static_cast<HeapState*>(udata)->refused ? Outcome::OutOfMemory : Outcome::ScriptFailed);
    _exit(0);
}

// The helpers every proxy script may call. No name is looked up on the
// network: only literal addresses and "localhost" resolve.
const char* kScriptHelpers = R"JS(
function isPlainHostName(h) { return h.indexOf('.') < 0; }
function dnsDomainIs(h, d) { return h.length >= d.length && h.substring(h.length - d.length) == d; }
function localHostOrDomainIs(h, hd) { return h == hd || (h.indexOf('.') < 0 && hd.indexOf(h + '.') == 0); }
function isResolvable(h) { return dnsResolve(h) !== null; }
function dnsDomainLevels(h) { return h.split('.').length - 1; }
function shExpMatch(s, p) {
  var r = '^' + p.replace(/[.+^${}()|[\]\\]/g, '\\$&').replace(/\*/g, '.*').replace(/\?/g, '.') + '$';
  return new RegExp(r).test(s);
}
function __ip(a) { var p = a.split('.'); if (p.length != 4) return null;
  var n = 0; for (var i = 0; i < 4; i++) { var v = parseInt(p[i], 10); if (isNaN(v) || v < 0 || v > 255) return null; n = n * 256 + v; }
  return n; }
function isInNet(h, pat, mask) {
  var a = __ip(dnsResolve(h) || ''); var p = __ip(pat); var m = __ip(mask);
  if (a === null || p === null || m === null) return false;
  for (var i = 0; i < 4; i++) { var d = Math.pow(256, 3 - i);
    if ((Math.floor(a / d) % 256 & Math.floor(m / d) % 256) != (Math.floor(p / d) % 256 & Math.floor(m / d) % 256)) return false; }
  return true;
}
var __days = ['SUN','MON','TUE','WED','THU','FRI','SAT'];
function weekdayRange(a, b, gmt) {
  if (b === 'GMT') { gmt = b; b = undefined; }
  var d = new Date(); var t = gmt === 'GMT' ? d.getUTCDay() : d.getDay();
  var x = __days.indexOf(a); var y = b === undefined ? x : __days.indexOf(b);
  if (x < 0 || y < 0) return false;
  return x <= y ? (t >= x && t <= y) : (t >= x || t <= y);
}
function timeRange() {
  var args = Array.prototype.slice.call(arguments); var gmt = args[args.length - 1] === 'GMT';
  if (gmt) args.pop();
  var d = new Date(); var h = gmt ? d.getUTCHours() : d.getHours();
  if (args.length == 1) return h == args[0];
  if (args.length == 2) return args[0] <= args[1] ? (h >= args[0] && h < args[1]) : (h >= args[0] || h < args[1]);
  return false;
}
function dateRange() { return false; }
)JS";

duk_ret_t scriptDnsResolve(duk_context* ctx) {
    const char* host = duk_safe_to_string(ctx, 0);
    in_addr a{};
    if (std::strcmp(host, "localhost") == 0) {
        duk_push_string(ctx, "127.0.0.1");
        return 1;
    }
    if (inet_pton(AF_INET, host, &a) == 1) {
        duk_push_string(ctx, host);
        return 1;
    }
    duk_push_null(ctx);
    return 1;
}

duk_ret_t scriptMyIpAddress(duk_context* ctx) {
    duk_push_string(ctx, "127.0.0.1");
    return 1;
}

// The reader's zone as a fixed offset, which the C library reads from the
// variable itself (no zone file: none can be opened here).
void takeZone(int32_t secondsEast) {
    if (secondsEast < -26 * 3600 || secondsEast > 26 * 3600)
        secondsEast = 0;
    const int32_t west = -secondsEast;
    const int32_t magnitude = west < 0 ? -west : west;
    char zone[48];
    std::snprintf(zone, sizeof zone, "<ZONE>%c%d:%02d:%02d", west < 0 ? '-' : '+', magnitude / 3600,
                  magnitude / 60 % 60, magnitude % 60);
    setenv("TZ", zone, 1);
    tzset();
}

// Runs the script's FindProxyForURL(url, host) in a heap of its own, sends
// the outcome; false when the process should end (its socket is gone, or
// its memory ran out and what the heap left may not be whole).
bool run(const std::string& script, const std::string& url, const std::string& host) {
    HeapState state;
    duk_context* ctx = duk_create_heap(heapAlloc, heapRealloc, heapFree, &state, heapFatal);
    if (!ctx) {
        answer(Outcome::OutOfMemory);
        return false;
    }
    Outcome outcome = Outcome::ScriptFailed;
    std::string result;
    duk_push_c_function(ctx, scriptDnsResolve, 1);
    duk_put_global_string(ctx, "dnsResolve");
    duk_push_c_function(ctx, scriptMyIpAddress, 0);
    duk_put_global_string(ctx, "myIpAddress");
    if (duk_peval_string(ctx, kScriptHelpers) == 0) {
        duk_pop(ctx);
        if (duk_peval_lstring(ctx, script.data(), script.size()) == 0) {
            duk_pop(ctx);
            if (duk_get_global_string(ctx, "FindProxyForURL") && duk_is_function(ctx, -1)) {
                duk_push_lstring(ctx, url.data(), url.size());
                duk_push_lstring(ctx, host.data(), host.size());
                if (duk_pcall(ctx, 2) == 0 && duk_is_string(ctx, -1)) {
                    duk_size_t len = 0;
                    const char* text = duk_get_lstring(ctx, -1, &len);
                    if (len <= kLongestTextBytes) {
                        result.assign(text, len);
                        outcome = Outcome::Answered;
                    }
                }
            }
        }
    }
    if (outcome != Outcome::Answered && state.refused)
        outcome = Outcome::OutOfMemory;
    duk_destroy_heap(ctx);
    // Every byte the heap took is free again: hand it back, so the next
    // script has the whole of the process's memory.
    malloc_trim(0);
    if (!answer(outcome, result.data(), result.size()))
        return false;
    return outcome != Outcome::OutOfMemory;
}

int serveRequests() {
    std::string script;
    bool holdsScript = false;
    for (;;) {
        RequestHead head;
        if (!readFully(0, &head, sizeof head))
            return 0; // the reader closed the socket
        if (head.magic != kRequestMagic || head.scriptBytes > kLongestScriptBytes ||
            head.urlBytes > kLongestTextBytes || head.hostBytes > kLongestTextBytes)
            return 4;
        if (head.flags & kCarriesScript) {
            script.assign(head.scriptBytes, '\0');
            if (!readFully(0, script.data(), script.size()))
                return 0;
            holdsScript = true;
        }
        std::string url(head.urlBytes, '\0'), host(head.hostBytes, '\0');
        if (!readFully(0, url.data(), url.size()) || !readFully(0, host.data(), host.size()))
            return 0;
        if (!holdsScript) {
            if (!answer(Outcome::NoScript))
                return 0;
            continue;
        }
        takeZone(head.zoneOffsetSeconds);
        pw::process::allowCpuFor(head.cpuMilliseconds / 1000.0);
        const bool goOn = run(script, url, host);
        pw::process::allowCpuFor(0);
        if (!goOn)
            return 0;
    }
}

} // namespace

int main() {
    signal(SIGPIPE, SIG_IGN);
    std::string why;
    if (!pw::process::confineSelf(pw::net::scriptprocess::proxyScriptConfinement(), &why))
        return 3;
    // Its code is loaded (duktape and the C library): from now on no memory
    // becomes executable.
    if (!pw::process::forbidNewCode(&why))
        return 3;
    return serveRequests();
}
