#pragma once

// A user's next tap on a book comes after the reading workers the last one
// took are started again (a tenth of a second); benchmarks that tap one book
// after another wait for them likewise, or they would time the starts.

#include "reading/worker/BookWorker.h"

#include <chrono>
#include <thread>

namespace pw::bench {

inline void waitForSpareWorkers() {
    worker::prepareWorker(); // as the app's main does: none is started before
    for (int i = 0; i < 10000 && worker::sparesReady() < worker::kSpareWorkers; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace pw::bench
