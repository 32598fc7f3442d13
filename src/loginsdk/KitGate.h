#pragma once
// The account kit's process-wide objects (its facade, engine, configuration,
// store, run values and statistics) are freed and made afresh when the kit is
// reset. The threads the kit starts for itself (the guid fetch after the
// start-up, the SMS login's poll, the second factor) reach them only while
// they hold the gate, together, and let go of it around every wait: a fetch,
// a pause, a call handed to the main thread. A reset holds the gate alone, so
// it waits for the few steps under way and never frees what such a thread is
// using; the thread, taking the gate again, finds its engine gone and ends
// without touching the fresh kit.
#include <shared_mutex>

namespace pw {

class KitGate {
public:
    // Held shared by a thread of the kit's own (std::shared_lock), never
    // across a wait, and never by the thread that resets the kit.
    static std::shared_mutex& mutex();
    // Takes a kit thread's shared hold (a std::shared_lock on mutex(),
    // made without taking it), counted among the waiting until it has it.
    static void takeShared(std::shared_lock<std::shared_mutex>& hold);
    // Threads waiting now to take the gate, either way: a test sees a thread
    // held there rather than merely slow to come.
    static int waiting();

    // A reset's hold, alone. One taken on a thread that holds one already
    // (the kit's reset, resetting each of its objects) adds nothing.
    class Reset {
    public:
        Reset();
        ~Reset();
        Reset(const Reset&) = delete;
        Reset& operator=(const Reset&) = delete;

    private:
        bool m_taken = false;
    };
};

} // namespace pw
