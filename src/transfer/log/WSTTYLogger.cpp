/*
 * Formats each message and writes it to a descriptor, standard error unless setOutput changes it.
 * One writev call per message keeps the parts of a line together. Nothing is written when the
 * output is not a terminal.
 */
#include "transfer/log/WSTTYLogger.h"

#include "transfer/log/WSLogFileFormatterDefault.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace pw {

// The app name and pid are fixed at construction, and their lengths are kept for the iovecs.
WSTTYLogger::WSTTYLogger()
    : m_isaTTY(::isatty(2) == 1), m_app(program_invocation_short_name), m_appLen(m_app.size()),
      m_pid(std::to_string(::getpid())), m_pidLen(m_pid.size()) {}

std::shared_ptr<WSTTYLogger> WSTTYLogger::sharedInstance() {
    static std::shared_ptr<WSTTYLogger> instance(new WSTTYLogger);
    return instance;
}

void WSTTYLogger::setOutput(int fd, bool isATTY) {
    m_fd = fd;
    m_isaTTY = isATTY;
}

void WSTTYLogger::logMessage(const WSLogMessage& message) {
    if (!m_isaTTY)
        return;
    auto formatter = logFormatter();
    std::string text;
    bool plain = true;
    if (formatter) {
        auto t = formatter->formatLogMessage(message);
        // A formatter that returns no text drops the message.
        if (!t)
            return;
        text = *t;
        // Formatter output identical to the raw text counts as plain and gets the prefix "<date>
        // <app>[<pid>:<first 8 chars of thread id>] "; any other output is written as is.
        plain = text == message.logMsg();
    } else {
        text = message.logMsg();
    }
    // Adds a newline only when the text lacks one.
    const char* nl = (!text.empty() && text.back() == '\n') ? "" : "\n";
    if (!plain) {
        iovec v[2] = {{text.data(), text.size()}, {const_cast<char*>(nl), std::strlen(nl)}};
        [[maybe_unused]] auto n = ::writev(m_fd, v, 2);
        return;
    }
    std::string ts = WSLogFileFormatterDefault::formatDate(message.timestamp(), "-");
    std::string tid = message.threadID().substr(0, 8);
    iovec v[10] = {
        {ts.data(), ts.size()},       {const_cast<char*>(" "), 1},
        {m_app.data(), m_appLen}, {const_cast<char*>("["), 1},
        {m_pid.data(), m_pidLen}, {const_cast<char*>(":"), 1},
        {tid.data(), tid.size()},     {const_cast<char*>("] "), 2},
        {text.data(), text.size()},   {const_cast<char*>(nl), std::strlen(nl)},
    };
    [[maybe_unused]] auto n = ::writev(m_fd, v, 10);
}

} // namespace pw
