#pragma once

// A user's next tap on a book comes after the reading workers the last one
// took are started again (a tenth of a second); benchmarks that tap one book
// after another wait for them likewise, or they would time the starts.

#include "reading/worker/BookWorker.h"

#include <chrono>
#include <thread>

namespace pw::bench {

// How long the spares may take to start: a tenth of a second idle, seconds
// on a loaded machine. Past it no spare is kept, and what the benchmark
// times would be starts: it stops with that said.
inline constexpr auto kSpareStartLimit = std::chrono::seconds(20);

// False when the spares are not ready within the limit: the caller stops
// with an error (state.SkipWithError) rather than timing starts.
[[nodiscard]] inline bool waitForSpareWorkers() {
    worker::prepareWorker(); // as the app's main does: none is started before
    const auto giveUp = std::chrono::steady_clock::now() + kSpareStartLimit;
    while (worker::sparesReady() < worker::kSpareWorkers) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

} // namespace pw::bench
