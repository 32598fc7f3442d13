#pragma once

namespace pw::core {

// Ends the process at once with `code`: what was written to the standard
// streams is flushed, and no destructor runs, neither of the caller's objects
// nor of the process's statics. Threads still at work (a read of minutes on
// a worker) are neither waited for nor left to meet what would be torn down
// under them. Under the leak checker its check runs first, as at a normal
// end.
[[noreturn]] void endProcessNow(int code);

} // namespace pw::core
