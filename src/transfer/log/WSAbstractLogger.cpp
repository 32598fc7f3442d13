#include "transfer/log/WSAbstractLogger.h"

#include "transfer/log/WSLog.h"

namespace pw {

WSAbstractLogger::WSAbstractLogger(std::shared_ptr<WSLogFormatter> formatter) {
    m_formatterSlot->formatter = std::move(formatter);
}

// On the logger's own queue the formatter is the logger's to use at once;
// from elsewhere it is read and changed in the logging queue's order, so a
// change reaches every message queued after it and none queued before.
std::shared_ptr<WSLogFormatter> WSAbstractLogger::logFormatter() const {
    auto slot = m_formatterSlot;
    auto read = [slot] {
        std::lock_guard lock(slot->mutex);
        return slot->formatter;
    };
    if (loggerQueue()->isCurrent())
        return read();
    return WSLog::loggingQueue()->syncResult(read);
}

void WSAbstractLogger::setLogFormatter(std::shared_ptr<WSLogFormatter> formatter) {
    // The slot outlives the logger if need be, so a change still queued is harmless.
    auto slot = m_formatterSlot;
    auto write = [slot, formatter = std::move(formatter)]() mutable {
        std::lock_guard lock(slot->mutex);
        slot->formatter = std::move(formatter);
    };
    if (loggerQueue()->isCurrent())
        write();
    else
        WSLog::loggingQueue()->async(std::move(write));
}

std::shared_ptr<core::DispatchQueue> WSAbstractLogger::loggerQueue() const {
    std::lock_guard lock(m_mutex);
    // Made on first use: the name comes from the most derived class.
    if (!m_loggerQueue)
        m_loggerQueue = core::DispatchQueue::create(loggerName());
    return m_loggerQueue;
}

std::optional<std::string> WSAbstractLogger::textOf(const WSLogMessage& message) const {
    auto formatter = logFormatter();
    if (formatter)
        return formatter->formatLogMessage(message);
    return message.logMsg();
}

} // namespace pw
