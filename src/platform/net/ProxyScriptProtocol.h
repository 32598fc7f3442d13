#pragma once

// What the reader and its proxy script process (pagewell-proxy-script) say
// over the process's socket: a request to run a script's FindProxyForURL for
// one address, and its answer. Both ends are built from this tree, on the
// same machine, so numbers go as they are in memory; the reader checks every
// length it is told before it reads what follows.

#include <cstdint>

namespace pw::net::scriptprocess {

inline constexpr uint32_t kRequestMagic = 0x50524f51; // "PROQ"
inline constexpr uint32_t kAnswerMagic = 0x5052414e;  // "PRAN"

// The script comes with this request; without it the process runs the one
// it was given last (a process keeps to one script for its whole life).
inline constexpr uint32_t kCarriesScript = 1u << 0;

// The longest script a process is given: what the reader fetches at most.
inline constexpr uint32_t kLongestScriptBytes = 16u << 20;
// The longest address, host or answer either end accepts: an answer names a
// few proxies.
inline constexpr uint32_t kLongestTextBytes = 1u << 20;

// Memory a process may map past what it holds once its code is loaded: the
// script's text as it came, the heap that compiles and runs it, and the
// answer. A script that needs more fails as out of memory.
inline constexpr uint64_t kProcessMemoryBytes = 96ull << 20;
// A process's CPU seconds for its whole life, under each request's own
// allowance: the reader starts another before one nears it.
inline constexpr uint32_t kProcessLifeCpuSeconds = 600;

struct RequestHead {
    uint32_t magic = kRequestMagic;
    uint32_t flags = 0;
    uint32_t scriptBytes = 0; // 0 unless kCarriesScript
    uint32_t urlBytes = 0;
    uint32_t hostBytes = 0;
    // The reader's local time zone now, seconds east of UTC: a script's
    // weekdayRange and timeRange read local time, and the process reads no
    // zone file.
    int32_t zoneOffsetSeconds = 0;
    // The CPU time the script may spend on this request (its process is
    // ended past it).
    uint32_t cpuMilliseconds = 0;
    uint32_t reserved = 0;
};
// Followed by the script's bytes (when carried), the address's, the host's.

enum class Outcome : uint32_t {
    Answered = 1,     // the bytes are FindProxyForURL's answer
    ScriptFailed = 2, // it did not compile, has no FindProxyForURL, threw, or answered no string
    OutOfMemory = 3,  // it passed the memory its process may map; the process ends after saying so
    NoScript = 4,     // asked to run the script it holds, it holds none
};

struct AnswerHead {
    uint32_t magic = kAnswerMagic;
    Outcome outcome = Outcome::ScriptFailed;
    uint32_t bytes = 0; // the answer's, which follow
    uint32_t reserved = 0;
};

} // namespace pw::net::scriptprocess
