#pragma once

// What the build this module was compiled in changes in it: under the
// sanitizers a confined process keeps the caller's standard error for their
// reports, gets their options, and is held by fewer limits (Confinement.h).

#include "platform/core/Sanitizers.h"

namespace pw::process {

#if defined(PW_PROCESS_SANITIZED)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// AddressSanitizer and ThreadSanitizer reserve terabytes of shadow memory:
// no memory limit can apply under them.
#if defined(PW_ADDRESS_SANITIZER) || defined(PW_THREAD_SANITIZER)
inline constexpr bool kShadowMemoryBuild = true;
#else
inline constexpr bool kShadowMemoryBuild = false;
#endif

// The sanitizers' checks make a process's work several times as costly in
// CPU time (a book page's drawing of ten drop shadows took 0.4 CPU seconds
// in the optimised build and over 3 under AddressSanitizer, a third of them
// in the kernel faulting its memory in): the CPU seconds a job is given
// stretch by this much in those builds, so that what fits in them in the
// optimised build fits there too, and a runaway is still stopped.
inline constexpr double kCpuStretch = kSanitizedBuild ? 4.0 : 1.0;

// ThreadSanitizer runs a thread of its own from before main.
#if defined(PW_THREAD_SANITIZER)
inline constexpr bool kRuntimeThreadBuild = true;
#else
inline constexpr bool kRuntimeThreadBuild = false;
#endif

} // namespace pw::process
