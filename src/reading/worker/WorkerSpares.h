#pragma once

// The reading workers' processes as BookWorker takes them: started ready
// (confined, warm, waiting for their file), three kept ready ahead of need,
// their starts paced after starts that failed (process::StartPacing). Of
// reading/worker alone; BookWorker.h says what the rest of the reader sees.

#include "platform/process/ConfinedProcess.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

namespace pw::worker::spares {

// What the workers have done, for workerCounts().
struct Tally {
    std::atomic<uint64_t> started{0}, ended{0}, requests{0}, refused{0}, waited{0}, stuck{0}, retried{0},
        replaced{0}, attachesToGone{0}, failedStarts{0}, heldBack{0};
};
Tally& tally();

// A process ready for its first job: a spare taken (looked at once more,
// alive and not stopped), or one started now. nullopt, with why, when none
// could be started; `heldBack` when none was, starts being held back after
// failed ones.
std::optional<process::Child> take(std::string& why, bool& heldBack);

// Ended now and reaped on a thread of its own: the kernel frees a large
// process's memory as it exits, which a caller on a user's path (a book
// left, a take) had waited 5 to 40 ms for.
void endApart(process::Child child);

} // namespace pw::worker::spares
