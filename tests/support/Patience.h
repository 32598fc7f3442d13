#pragma once
// How long a test waits for something due to happen before it calls it a
// hang. Only a hang should reach it: on a machine whose cores are all busy,
// a sanitizer build can take minutes over what takes a second on a quiet
// one, and a late answer is not a fault. A wait for something that must NOT
// happen passes its own short time instead.
#include <chrono>
#include <functional>
#include <thread>

namespace pw::test {
inline constexpr double kHangSeconds = 600;

// Polls `done` until it holds, from a thread that serves no run loop (what it
// waits for happens on other threads); false only when a hang is the reason.
inline bool waitUntilDue(const std::function<bool()>& done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::duration<double>(kHangSeconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace pw::test
