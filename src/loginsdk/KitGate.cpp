#include "loginsdk/KitGate.h"

namespace pw {
namespace {

// Whether this thread holds the gate alone.
thread_local bool t_resetting = false;

} // namespace

std::shared_mutex& KitGate::mutex() {
    static std::shared_mutex m;
    return m;
}

KitGate::Reset::Reset() {
    if (t_resetting)
        return;
    mutex().lock();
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
