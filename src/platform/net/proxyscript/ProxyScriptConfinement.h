#pragma once

// How a proxy script's process confines itself: the one set of limits the
// program applies to itself, and that the tests' stand-in programs apply
// too; once the script engine is loaded, no new code (process::forbidNewCode).

#include "platform/net/ProxyScriptProtocol.h"
#include "platform/process/Confinement.h"

namespace pw::net::scriptprocess {

inline process::Confinement proxyScriptConfinement() {
    process::Confinement c;
    c.inherited = {0};
    c.memoryBytes = kProcessMemoryBytes;
    c.cpuSeconds = kProcessLifeCpuSeconds;
    // It answers over its socket, reads no file and writes none: no folder
    // is readable, so the system-call filter refuses every open, and no
    // memfd may be made.
    c.fileBytes = 0;
    c.memfds = false;
    c.descriptors = 8;
    c.readable = {};
    return c;
}

} // namespace pw::net::scriptprocess
