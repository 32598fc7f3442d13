/*
 * Batches log entries through the db_ hooks and drives two timers on the logger's queue.
 * logMessage counts each entry the subclass accepts: reaching saveThreshold saves at once, while
 * the first pending entry records its time and arms the save timer to fire saveInterval seconds
 * later. Every save resets the count and suspends the save timer, so that timer runs only while
 * entries wait. The delete timer calls db_delete every deleteInterval seconds while maxAge is
 * positive. didAddLogger creates both timers and willRemoveLogger saves and then removes them.
 */
#include "transfer/log/WSAbstractDatabaseLogger.h"

namespace pw {

using std::chrono::nanoseconds;

namespace {
// Turns fractional seconds into the nanoseconds the timers take: 0.5 gives 500000000, and anything
// below a nanosecond is cut off.
nanoseconds seconds(double s) {
    return nanoseconds(static_cast<long long>(s * 1e9));
}
} // namespace

WSAbstractDatabaseLogger::~WSAbstractDatabaseLogger() {
    destroySaveTimer();
    destroyDeleteTimer();
}

unsigned WSAbstractDatabaseLogger::saveThreshold() const {
    return onLoggerQueue([this] { return m_saveThreshold; });
}
double WSAbstractDatabaseLogger::saveInterval() const {
    return onLoggerQueue([this] { return m_saveInterval; });
}
double WSAbstractDatabaseLogger::maxAge() const {
    return onLoggerQueue([this] { return m_maxAge; });
}
double WSAbstractDatabaseLogger::deleteInterval() const {
    return onLoggerQueue([this] { return m_deleteInterval; });
}
bool WSAbstractDatabaseLogger::deleteOnEverySave() const {
    return onLoggerQueue([this] { return m_deleteOnEverySave; });
}

// A change is made at once on the logger's queue, else later there, the
// caller not waiting; the logger is kept until it is made. A logger that no
// shared pointer owns cannot be kept so, and its caller waits instead.
template <class F>
void WSAbstractDatabaseLogger::changeOnLoggerQueue(F f) {
    auto queue = loggerQueue();
    auto self = weak_from_this().lock();
    if (!self || queue->isCurrent()) {
        queue->sync(f);
        return;
    }
    queue->async([self, f = std::move(f)] { f(); });
}

void WSAbstractDatabaseLogger::setSaveThreshold(unsigned n) {
    changeOnLoggerQueue([=, this] {
        if (m_saveThreshold == n)
            return;
        m_saveThreshold = n;
        // Lowering the threshold to or below the pending count saves now: with 30 pending and n
        // set to 20, the batch is written without waiting for another entry. A threshold of 0
        // turns count-based saving off.
        if (m_unsavedCount >= m_saveThreshold && m_saveThreshold > 0)
            performSaveAndSuspendSaveTimer();
    });
}

void WSAbstractDatabaseLogger::setSaveInterval(double s) {
    changeOnLoggerQueue([=, this] {
        if (m_saveInterval == s)
            return;
        m_saveInterval = s;
        // A positive interval makes sure a timer exists and re-aims it from the first pending
        // entry's time. Nothing is armed while no entry is pending. Zero or less removes the
        // timer, leaving only threshold and explicit saves.
        if (m_saveInterval > 0) {
            if (!m_saveTimer)
                createSuspendedSaveTimer();
            updateAndResumeSaveTimer();
        } else {
            destroySaveTimer();
        }
    });
}

void WSAbstractDatabaseLogger::setMaxAge(double s) {
    changeOnLoggerQueue([=, this] {
        double old = m_maxAge;
        if (old == s)
            return;
        m_maxAge = s;
        // Turning the age limit off stops deletion. Turning it on, or tightening it, deletes at
        // once so entries past the new limit do not wait for a tick. Loosening it, say from 7 to
        // 14 days, only stores the value.
        bool wasOn = old > 0, isOn = s > 0;
        if (wasOn && !isOn) {
            destroyDeleteTimer();
        } else if (isOn && (!wasOn || s < old)) {
            performDelete();
            if (m_deleteTimer)
                updateDeleteTimer();
            else
                createAndStartDeleteTimer();
        }
    });
}

void WSAbstractDatabaseLogger::setDeleteInterval(double s) {
    changeOnLoggerQueue([=, this] {
        if (m_deleteInterval == s)
            return;
        m_deleteInterval = s;
        // The timer is re-aimed from the last deletion, so a shorter interval can fire soon. No
        // timer is made while maxAge is 0 or less.
        if (m_deleteInterval > 0) {
            if (m_deleteTimer)
                updateDeleteTimer();
            else
                createAndStartDeleteTimer();
        } else {
            destroyDeleteTimer();
        }
    });
}

void WSAbstractDatabaseLogger::setDeleteOnEverySave(bool on) {
    changeOnLoggerQueue([=, this] { m_deleteOnEverySave = on; });
}

void WSAbstractDatabaseLogger::savePendingLogEntries() {
    onLoggerQueue([this] { performSaveAndSuspendSaveTimer(); });
}

void WSAbstractDatabaseLogger::deleteOldLogEntries() {
    onLoggerQueue([this] { performDelete(); });
}

void WSAbstractDatabaseLogger::logMessage(const WSLogMessage& message) {
    // A false db_log means the subclass did not take the entry, so it is not counted.
    if (!db_log(message))
        return;
    ++m_unsavedCount;
    // With threshold 500, the 500th entry saves at once. Only the first entry of a batch stamps
    // the time and arms the timer, so the deadline stays measured from it.
    if (m_saveThreshold > 0 && m_unsavedCount >= m_saveThreshold) {
        performSaveAndSuspendSaveTimer();
    } else if (m_unsavedCount == 1) {
        m_unsavedTime = now();
        updateAndResumeSaveTimer();
    }
}

void WSAbstractDatabaseLogger::flush() {
    performSaveAndSuspendSaveTimer();
}

void WSAbstractDatabaseLogger::didAddLogger() {
    createSuspendedSaveTimer();
    createAndStartDeleteTimer();
}

void WSAbstractDatabaseLogger::willRemoveLogger() {
    // Pending entries are saved before the timers go, so removal loses nothing already accepted.
    performSaveAndSuspendSaveTimer();
    destroySaveTimer();
    destroyDeleteTimer();
}

void WSAbstractDatabaseLogger::performSaveAndSuspendSaveTimer() {
    // The hooks run only when something is pending, but the count, time and timer are reset either
    // way, so a tick with nothing pending just goes quiet.
    if (m_unsavedCount > 0) {
        if (m_deleteOnEverySave)
            db_saveAndDelete();
        else
            db_save();
    }
    m_unsavedCount = 0;
    m_unsavedTime = nanoseconds(0);
    // m_saveTimerSuspended mirrors the timer's state so each suspend is paired with one resume.
    if (m_saveTimer && !m_saveTimerSuspended) {
        m_saveTimer->suspend();
        m_saveTimerSuspended = true;
    }
}

void WSAbstractDatabaseLogger::performDelete() {
    // The time is recorded so updateDeleteTimer can aim the next tick one interval after this
    // deletion.
    if (m_maxAge > 0) {
        db_delete();
        m_lastDeleteTime = now();
    }
}

void WSAbstractDatabaseLogger::createSuspendedSaveTimer() {
    if (m_saveTimer || m_saveInterval <= 0)
        return;
    m_saveTimer = core::DispatchSource::makeTimer(loggerQueue());
    // The handler holds only a weak pointer, so the timer never keeps the logger alive; after the
    // logger is gone a tick does nothing.
    std::weak_ptr<WSAbstractDatabaseLogger> weak = weak_from_this();
    m_saveTimer->setEventHandler([weak] {
        if (auto self = weak.lock())
            self->performSaveAndSuspendSaveTimer();
    });
    m_saveTimerSuspended = true; // sources start suspended
}

void WSAbstractDatabaseLogger::updateAndResumeSaveTimer() {
    if (!m_saveTimer || m_saveInterval <= 0 || m_unsavedTime.count() == 0)
        return;
    // First entry at t=10 s, interval 60, now t=25 s: the first fire comes in 45 s, then every 60
    // s. A zero m_unsavedTime means nothing is pending and the timer is left as it is.
    auto first = m_unsavedTime + seconds(m_saveInterval) - now();
    m_saveTimer->setTimer(first, seconds(m_saveInterval));
    if (m_saveTimerSuspended) {
        m_saveTimer->resume();
        m_saveTimerSuspended = false;
    }
}

void WSAbstractDatabaseLogger::createAndStartDeleteTimer() {
    if (m_deleteTimer || m_deleteInterval <= 0 || m_maxAge <= 0)
        return;
    m_deleteTimer = core::DispatchSource::makeTimer(loggerQueue());
    std::weak_ptr<WSAbstractDatabaseLogger> weak = weak_from_this();
    m_deleteTimer->setEventHandler([weak] {
        if (auto self = weak.lock())
            self->performDelete();
    });
    updateDeleteTimer();
    m_deleteTimer->resume();
}

void WSAbstractDatabaseLogger::updateDeleteTimer() {
    if (!m_deleteTimer || m_deleteInterval <= 0 || m_maxAge <= 0)
        return;
    // With no deletion yet, the first tick is a full interval away. Otherwise it comes one
    // interval after the last one: last deletion at t=100 s, interval 300, now t=250 s gives 150
    // s.
    auto first =
        m_lastDeleteTime.count() > 0 ? m_lastDeleteTime + seconds(m_deleteInterval) - now() : seconds(m_deleteInterval);
    m_deleteTimer->setTimer(first, seconds(m_deleteInterval));
}

void WSAbstractDatabaseLogger::destroySaveTimer() {
    if (!m_saveTimer)
        return;
    m_saveTimer->cancel();
    m_saveTimer.reset();
    // A newly made timer starts suspended, so the flag is reset to match the next one.
    m_saveTimerSuspended = true;
}

void WSAbstractDatabaseLogger::destroyDeleteTimer() {
    if (!m_deleteTimer)
        return;
    m_deleteTimer->cancel();
    m_deleteTimer.reset();
}

} // namespace pw
