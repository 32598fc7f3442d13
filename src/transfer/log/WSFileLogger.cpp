/*
 * Appends each formatted message, ending in a newline, to a current log file, and rolls to a new
 * file once it reaches maximumFileSize bytes or rollingFrequency seconds of age. The file is
 * chosen lazily on the first write: the manager's newest unarchived file is reused if it is under
 * both limits, otherwise a new one is made. Rolling closes the descriptor, marks the file archived
 * and tells the manager, so the next write chooses again. A one-shot timer on the logger's queue
 * checks the age when the file falls due, and a size check follows each write.
 */
#include "transfer/log/WSFileLogger.h"

#include "transfer/log/WSLogFileFormatterDefault.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>

namespace pw {

WSFileLogger::WSFileLogger() : WSFileLogger(std::make_shared<WSLogFileManagerDefault>()) {}

WSFileLogger::WSFileLogger(std::shared_ptr<WSLogFileManager> manager)
    : WSAbstractLogger(std::make_shared<WSLogFileFormatterDefault>()), m_logFileManager(std::move(manager)) {}

WSFileLogger::~WSFileLogger() {
    // The timer's handler and a queued roll refer to this logger: stop the
    // one and let what is already on the queue finish before going.
    loggerQueue()->sync([this] {
        if (m_rollingTimer)
            m_rollingTimer->cancel();
    });
    // Once the queue has drained, pending bytes are synced to disk before the descriptor closes.
    if (m_currentLogFileHandle >= 0) {
        ::fsync(m_currentLogFileHandle);
        ::close(m_currentLogFileHandle);
    }
}

uint64_t WSFileLogger::maximumFileSize() const {
    return onLoggerQueue([this] { return m_maximumFileSize; });
}

// A change does not wait: made at once on the logger's queue, else queued
// there (the destructor lets what is queued finish first).
template <class F>
void WSFileLogger::changeOnLoggerQueue(F f) {
    auto queue = loggerQueue();
    if (queue->isCurrent())
        f();
    else
        queue->async(std::move(f));
}

void WSFileLogger::setMaximumFileSize(uint64_t bytes) {
    changeOnLoggerQueue([this, bytes] {
        m_maximumFileSize = bytes;
        maybeRollLogFileDueToSize();
    });
}

double WSFileLogger::rollingFrequency() const {
    return onLoggerQueue([this] { return m_rollingFrequency; });
}

void WSFileLogger::setRollingFrequency(double seconds) {
    changeOnLoggerQueue([this, seconds] {
        m_rollingFrequency = seconds;
        maybeRollLogFileDueToAge();
    });
}

void WSFileLogger::rollLogFile() {
    loggerQueue()->async([this] { rollLogFileNow(); });
}

std::optional<std::string> WSFileLogger::currentLogFilePath() const {
    return onLoggerQueue([this]() -> std::optional<std::string> {
        if (!m_currentLogFileInfo)
            return std::nullopt;
        return m_currentLogFileInfo->filePath();
    });
}

WSLogFileInfo* WSFileLogger::currentLogFileInfo() {
    if (m_currentLogFileInfo)
        return m_currentLogFileInfo.get();
    // The list's front is taken as the newest file, and an archived one is never reopened. For
    // example, a 2 MB newest file with a 1 MB maximum is archived and a fresh file is made
    // instead.
    auto infos = m_logFileManager->sortedLogFileInfos();
    if (!infos.empty()) {
        auto& newest = infos.front();
        if (!newest.isArchived()) {
            if (newest.fileSize() >= m_maximumFileSize || newest.age() >= m_rollingFrequency) {
                newest.setIsArchived(true);
                m_logFileManager->didArchiveLogFile(newest.filePath());
            } else {
                m_currentLogFileInfo = std::make_unique<WSLogFileInfo>(newest.filePath());
            }
        }
    }
    if (!m_currentLogFileInfo)
        m_currentLogFileInfo = std::make_unique<WSLogFileInfo>(m_logFileManager->createNewLogFile());
    return m_currentLogFileInfo.get();
}

int WSFileLogger::currentLogFileHandle() {
    if (m_currentLogFileHandle >= 0)
        return m_currentLogFileHandle;
    auto* info = currentLogFileInfo();
    // O_APPEND keeps every write at the end of the file. Without O_CREAT the path must name an
    // existing file. A failed open leaves -1, the message is dropped, and the next message tries
    // again.
    m_currentLogFileHandle = ::open(info->filePath().c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // The age timer is armed only once a file is actually open.
    if (m_currentLogFileHandle >= 0)
        scheduleTimerToRollLogFileDueToAge();
    return m_currentLogFileHandle;
}

void WSFileLogger::scheduleTimerToRollLogFileDueToAge() {
    if (m_rollingTimer)
        m_rollingTimer->clearTimer();
    if (!m_currentLogFileInfo)
        return;
    // Both times are seconds since the epoch. Created at 1000, frequency 86400, now 50000: the
    // delay is 37400 s. A missing creation date counts as 0, which makes the delay 0, so the check
    // runs at once.
    double due = m_currentLogFileInfo->creationDate().value_or(0) + m_rollingFrequency;
    double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    if (!m_rollingTimer) {
        m_rollingTimer = core::DispatchSource::makeTimer(loggerQueue());
        // The destructor cancels the timer on this queue, so `this` outlives it.
        m_rollingTimer->setEventHandler([this] { maybeRollLogFileDueToAge(); });
        m_rollingTimer->resume();
    }
    auto delay = std::chrono::nanoseconds(static_cast<long long>(std::max(0.0, due - now) * 1e9));
    // A zero repeat makes this one-shot; maybeRollLogFileDueToAge re-arms it if the file is not
    // yet old enough.
    m_rollingTimer->setTimer(delay, std::chrono::nanoseconds(0));
}

void WSFileLogger::maybeRollLogFileDueToAge() {
    if (!m_currentLogFileInfo)
        return;
    if (m_currentLogFileInfo->age() >= m_rollingFrequency)
        rollLogFileNow();
    else
        scheduleTimerToRollLogFileDueToAge();
}

void WSFileLogger::maybeRollLogFileDueToSize() {
    if (m_currentLogFileHandle < 0)
        return;
    // The end offset gives the file's size; a failed lseek returns -1 and skips the roll.
    off_t offset = ::lseek(m_currentLogFileHandle, 0, SEEK_END);
    if (offset >= 0 && static_cast<uint64_t>(offset) >= m_maximumFileSize)
        rollLogFileNow();
}

void WSFileLogger::rollLogFileNow() {
    if (m_currentLogFileHandle >= 0) {
        ::fsync(m_currentLogFileHandle);
        ::close(m_currentLogFileHandle);
        m_currentLogFileHandle = -1;
    }
    // No file is current after this, so the age timer is stopped until the next file opens and
    // re-arms it.
    if (m_rollingTimer)
        m_rollingTimer->clearTimer();
    if (m_currentLogFileInfo) {
        m_currentLogFileInfo->setIsArchived(true);
        m_logFileManager->didRollAndArchiveLogFile(m_currentLogFileInfo->filePath());
        m_currentLogFileInfo.reset();
    }
}

void WSFileLogger::logMessage(const WSLogMessage& message) {
    auto text = textOf(message);
    if (!text)
        return;
    // A newline is added only when missing, so an empty text becomes a blank line.
    if (text->empty() || text->back() != '\n')
        text->push_back('\n');
    int fd = currentLogFileHandle();
    if (fd < 0)
        return;
    size_t off = 0;
    // write may take fewer bytes than asked, so the loop continues from the offset it reached. An
    // error or a zero return stops it, and the rest of the message is lost.
    while (off < text->size()) {
        ssize_t n = ::write(fd, text->data() + off, text->size() - off);
        if (n <= 0)
            break;
        off += static_cast<size_t>(n);
    }
    // Checking after the write rolls the file that crossed the limit before the next message is
    // written.
    maybeRollLogFileDueToSize();
}

} // namespace pw
