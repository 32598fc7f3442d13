#pragma once

// How a reading worker confines itself: the one set of limits the worker
// program applies to itself, and that tests' stand-in workers apply too;
// once its drawing libraries are loaded and warmed, no new code
// (process::forbidNewCode).

#include "platform/process/Confinement.h"
#include "reading/ReadingLimits.h"

namespace pw::worker {

inline process::Confinement readingConfinement() {
    process::Confinement c;
    c.inherited = {0};
    c.memoryBytes = limits::kWorkerMemoryBytes;
    c.cpuSeconds = limits::kWorkerLifeCpuSeconds;
    // Its answers go over its socket: it makes no memfd and grows no file
    // (no file can be opened for writing at all), so all it holds is in
    // its address space.
    c.fileBytes = 0;
    c.memfds = false;
    c.descriptors = limits::kWorkerDescriptors;
    // A drawing's text is set in the system's fonts, which fontconfig finds
    // through its configuration and caches and FreeType opens by name; an
    // SVG's embedded picture is read by gdk-pixbuf's loaders, found through
    // their cache. Nothing else of the file system is read.
    c.readable = {"/usr/share/fonts",
                  "/usr/local/share/fonts",
                  "/etc/fonts",
                  "/var/cache/fontconfig",
                  "/usr/share/fontconfig",
                  "/usr/lib/x86_64-linux-gnu/gdk-pixbuf-2.0",
                  "/usr/lib/aarch64-linux-gnu/gdk-pixbuf-2.0",
                  "/usr/share/mime"};
    return c;
}

} // namespace pw::worker
