#pragma once

// A clock a test steps, which counts how often it was read: the reader reads
// it each time it looks at a worker it waits for, so a test knows the reader
// has seen a step without waiting a time of its own.

#include "platform/core/Clock.h"

#include <atomic>
#include <cstdint>

namespace pw::test {

class SteppedClock final : public core::Clock {
public:
    double now() const override { return 1'700'000'000.0 + m_at.load(); }
    double monotonic() const override {
        m_looks.fetch_add(1);
        return 1000.0 + m_at.load();
    }
    bool isManual() const override { return true; }
    void advance(double seconds) { m_at.store(m_at.load() + seconds); }
    double at() const { return m_at.load(); }
    uint64_t looks() const { return m_looks.load(); }

private:
    std::atomic<double> m_at{0};
    mutable std::atomic<uint64_t> m_looks{0};
};

} // namespace pw::test
