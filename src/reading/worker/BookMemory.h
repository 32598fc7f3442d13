#pragma once

// What the reading workers of one open book may map together (its reads',
// its pictures'), past what each held when it was ready: a job takes its
// share before it is asked, and waits for it while the others' jobs hold
// theirs; between jobs a worker keeps only what it still maps. The reader
// holds each worker to its share by the worker's address space limit, set
// from outside (process::limitMemoryOf), which the worker cannot raise.

#include "reading/worker/WorkerChannel.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace pw::worker {

class BookMemory {
public:
    explicit BookMemory(uint64_t bytes);

    // Takes `bytes` for a job once they are free: false when the job
    // stopped being wanted or the deadline came first.
    bool take(uint64_t bytes, const std::function<bool()>& wanted, Clock::time_point deadline);
    // Takes `bytes` whether free or not (what a worker holds already).
    void charge(uint64_t bytes);
    void give(uint64_t bytes);
    uint64_t taken() const;

private:
    const uint64_t m_bytes;
    mutable std::mutex m_mutex;
    std::condition_variable m_freed;
    uint64_t m_taken = 0;
};

} // namespace pw::worker
