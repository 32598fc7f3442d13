#pragma once

// What the reading workers of one open book may map together (its reads',
// its pictures'), past what each held when it was ready: a job takes its
// share before it is asked, and waits for it while the others' jobs hold
// theirs; between jobs a worker keeps only what it still maps. The reader
// holds each worker to its share by the worker's address space limit, set
// from outside (process::limitMemoryTo), which the worker cannot raise.

#include "reading/worker/WorkerChannel.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace pw::worker {

class BookMemory {
public:
    explicit BookMemory(uint64_t bytes);

    // Takes `bytes` for a job once they are free: false when the job
    // stopped being wanted or the deadline came first. While they are not,
    // the book's idle workers that keep memory past their start are asked
    // to let it go (`holds`), but the one asking (`asking`, its number).
    bool take(uint64_t bytes, const std::function<bool()>& wanted, Clock::time_point deadline, uint64_t asking = 0);
    // A worker of the book: `letGo` ends it if it is idle and keeps memory
    // (true when it did, its share given back). The number to forget it by;
    // once forget returns it is asked no more.
    uint64_t holds(std::function<bool()> letGo);
    void forget(uint64_t holder);
    // Takes `bytes` whether free or not (what a worker holds already).
    void charge(uint64_t bytes);
    void give(uint64_t bytes);
    uint64_t taken() const;

private:
    const uint64_t m_bytes;
    mutable std::mutex m_mutex;
    std::mutex m_asking; // held while holders are asked, so none is forgotten meanwhile
    std::condition_variable m_freed;
    uint64_t m_taken = 0;
    uint64_t m_nextHolder = 0;
    std::vector<std::pair<uint64_t, std::function<bool()>>> m_holders;
};

} // namespace pw::worker
