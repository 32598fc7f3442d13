#pragma once
// Delegate callbacks arrive on other threads: a recorder notes them under one
// lock and a test waits, with a deadline, until what it expects is there.
#include "support/Patience.h"
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace pw::test {

struct Notifier {
    std::mutex m;
    std::condition_variable cv;

    template <class F>
    void record(F f) {
        {
            std::lock_guard l(m);
            f();
        }
        cv.notify_all();
    }
    template <class P>
    bool waitFor(P p, std::chrono::milliseconds t = std::chrono::seconds(static_cast<long>(kAnswerSeconds)),
                 pw::test::CallSite where = pw::test::CallSite::current()) {
        std::unique_lock l(m);
        if (cv.wait_for(l, t, p))
            return true;
        reportGaveUp(std::chrono::duration<double>(t).count(), where);
        return false;
    }
};

} // namespace pw::test
