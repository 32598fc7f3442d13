/*
 * Implements the kit gate: one process-wide shared mutex, a count of threads blocked while taking
 * it, and a thread-local flag. The flag makes a nested Reset on the same thread leave m_taken
 * false, so only the outermost Reset unlocks.
 */
#include "loginsdk/KitGate.h"

#include <atomic>

namespace pw {
namespace {

// Whether this thread holds the gate alone.
thread_local bool t_resetting = false;
std::atomic<int> g_waiting{0};

} // namespace

std::shared_mutex& KitGate::mutex() {
    static std::shared_mutex m;
    return m;
}

void KitGate::takeShared(std::shared_lock<std::shared_mutex>& hold) {
    ++g_waiting;
    hold.lock();
    --g_waiting;
}

int KitGate::waiting() {
    return g_waiting;
}

KitGate::Reset::Reset() {
    if (t_resetting)
        return;
    ++g_waiting;
    mutex().lock();
    --g_waiting;
    t_resetting = true;
    m_taken = true;
}

KitGate::Reset::~Reset() {
    if (!m_taken)
        return;
    t_resetting = false;
    mutex().unlock();
}

} // namespace pw
