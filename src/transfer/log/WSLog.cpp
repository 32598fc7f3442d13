/*
 * Runs the process-wide dispatcher. Each call to log or queueLogMessage takes one of
 * kMaxPendingMessages semaphore permits, then hops onto the logging queue. There lt_log hands the
 * message to each registered logger on that logger's own queue, and gives the permit back once all
 * of them have it. The logger list, group and queue live in one heap State made on first use. The
 * list is changed only by lt_ functions run on the logging queue, so adds and removes queued
 * before a message are seen by it. A separate mutex-guarded map keeps the classes whose levels
 * tools may read and change.
 */
#include "transfer/log/WSLog.h"

#include "platform/core/DispatchGroup.h"
#include "platform/core/NotificationCenter.h"
#include "platform/core/Semaphore.h"

#include <cstdarg>
#include <map>
#include <mutex>
#include <optional>
#include <cstdio>
#include <thread>
#include <vector>

namespace pw {

namespace {
// Pairs a logger with the queue its calls run on. The queue is fixed when the logger is added.
struct LoggerNode {
    std::shared_ptr<WSLogger> logger;
    std::shared_ptr<core::DispatchQueue> queue;
};

// Touched only on the logging queue, apart from the semaphore.
struct State {
    std::shared_ptr<core::DispatchQueue> queue = core::DispatchQueue::create("app.wslog");
    core::DispatchGroup group;
    core::Semaphore permits{WSLog::kMaxPendingMessages};
    unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<LoggerNode> nodes; // front = most recently added
    core::ObserverToken willTerminate;
};

// The initialising lambda runs once, as a function-local static. It builds the State and registers
// the will-terminate observer in the same step.
State& state() {
    // Lives for the process; loggers may log at exit.
    static State* s = [] {
        auto* made = new State;
        made->willTerminate = core::NotificationCenter::defaultCenter().addObserver(
            "UIApplicationWillTerminateNotification", [](const core::Notification&) { WSLog::applicationWillTerminate(); });
        return made;
    }();
    return *s;
}

// Runs on the logging queue. With more than one processor the loggers work in parallel, and the
// group wait holds this queue until all are done. On one processor they run one after another,
// each synchronously. Either way the next message does not start until every logger has had this
// one, so each logger sees messages in order.
void lt_log(const std::shared_ptr<WSLogMessage>& message) {
    auto& s = state();
    if (s.processors > 1) {
        for (auto& node : s.nodes) {
            auto logger = node.logger;
            s.group.async(node.queue, [logger, message] { logger->logMessage(*message); });
        }
        s.group.wait();
    } else {
        for (auto& node : s.nodes) {
            auto logger = node.logger;
            node.queue->sync([&] { logger->logMessage(*message); });
        }
    }
    // Gives back the permit queueLogMessage took for this message: one wait and one signal per
    // message.
    s.permits.signal();
}
} // namespace

std::shared_ptr<core::DispatchQueue> WSLog::loggingQueue() {
    return state().queue;
}

void WSLog::addLogger(const std::shared_ptr<WSLogger>& logger) {
    if (!logger)
        return;
    state().queue->async([logger] { lt_addLogger(logger); });
}

void WSLog::removeLogger(const std::shared_ptr<WSLogger>& logger) {
    if (!logger)
        return;
    state().queue->async([logger] { lt_removeLogger(logger); });
}

void WSLog::removeAllLoggers() {
    state().queue->async([] { lt_removeAllLoggers(); });
}

// A logger without its own queue gets a fresh one named after loggerName. Inserting at the front
// means lt_log and lt_flush visit the newest logger first. didAddLogger is called on the logging
// queue only after the logger is in the list.
void WSLog::lt_addLogger(const std::shared_ptr<WSLogger>& logger) {
    auto queue = logger->loggerQueue();
    if (!queue)
        queue = core::DispatchQueue::create(logger->loggerName());
    auto& nodes = state().nodes;
    nodes.insert(nodes.begin(), LoggerNode{logger, queue});
    logger->didAddLogger();
}

// willRemoveLogger is called even when the logger is not in the list. Only the first matching node
// is erased.
void WSLog::lt_removeLogger(const std::shared_ptr<WSLogger>& logger) {
    logger->willRemoveLogger();
    auto& nodes = state().nodes;
    for (auto it = nodes.begin(); it != nodes.end(); ++it) {
        if (it->logger == logger) {
            nodes.erase(it);
            break;
        }
    }
}

void WSLog::lt_removeAllLoggers() {
    auto& nodes = state().nodes;
    for (auto& node : nodes)
        node.logger->willRemoveLogger();
    nodes.clear();
}

// Formats in two passes. A measuring vsnprintf runs on a copy of the va_list, because a pass
// consumes it; the real pass then writes into a string of exactly that length. Example: "%d items"
// with 42 gives n = 8, an 8-char string and a buffer size of 9 for the terminator. A negative n
// (format error) or 0 gives empty text, and that message is still queued.
void WSLog::log(bool asynchronous, int level, int flag, int context, const char* file, const char* function, int line,
                const char* format, ...) {
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    va_end(args);
    queueLogMessage(std::make_shared<WSLogMessage>(std::move(text), level, flag, context, file, function, line),
                    asynchronous);
}

// Blocks the caller while 1000 messages are pending. The synchronous path returns only after every
// logger has handled the message; the error macro uses it.
void WSLog::queueLogMessage(std::shared_ptr<WSLogMessage> message, bool asynchronous) {
    auto& s = state();
    s.permits.wait();
    if (asynchronous)
        s.queue->async([message] { lt_log(message); });
    else
        s.queue->sync([&] { lt_log(message); });
}

// Synchronous on the serial logging queue, so messages queued before the call reach the loggers
// before they flush.
void WSLog::flushLog() {
    state().queue->sync([] { lt_flush(); });
}

void WSLog::lt_flush() {
    auto& s = state();
    for (auto& node : s.nodes) {
        auto logger = node.logger;
        s.group.async(node.queue, [logger] { logger->flush(); });
    }
    s.group.wait();
}

void WSLog::applicationWillTerminate() {
    flushLog();
}

long WSLog::availablePermits() {
    return state().permits.available();
}

namespace {
// Read from any thread; one plain lock, held for one look-up or change.
struct ClassRegistry {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<WSLogLevelClass>> classes;
};

ClassRegistry& classRegistry() {
    static auto* registry = new ClassRegistry; // classes may log at exit
    return *registry;
}

// The class's own operations run outside the lock: they may log themselves.
std::shared_ptr<WSLogLevelClass> findRegisteredClass(const std::string& name) {
    auto& r = classRegistry();
    std::lock_guard lock(r.mutex);
    auto it = r.classes.find(name);
    return it == r.classes.end() ? nullptr : it->second;
}
} // namespace

void WSLog::registerClass(const std::shared_ptr<WSLogLevelClass>& cls) {
    if (!cls || cls->className().empty())
        return;
    auto& r = classRegistry();
    std::lock_guard lock(r.mutex);
    // A second registration with the same name replaces the first.
    r.classes[cls->className()] = cls;
}

void WSLog::unregisterClass(const std::string& name) {
    auto& r = classRegistry();
    std::lock_guard lock(r.mutex);
    r.classes.erase(name);
}

bool WSLog::isRegisteredClass(const std::string& name) {
    return findRegisteredClass(name) != nullptr;
}

// std::map keeps entries ordered by name, which is what makes the result sorted.
std::vector<std::shared_ptr<WSLogLevelClass>> WSLog::registeredClasses() {
    auto& r = classRegistry();
    std::lock_guard lock(r.mutex);
    std::vector<std::shared_ptr<WSLogLevelClass>> out;
    for (auto& [name, cls] : r.classes)
        out.push_back(cls);
    return out;
}

// className is asked outside the lock, on the copied list.
std::vector<std::string> WSLog::registeredClassNames() {
    std::vector<std::string> names;
    for (auto& cls : registeredClasses())
        names.push_back(cls->className());
    return names;
}

// Checks identity, not just the name. A different object carrying a registered name gets -1, and
// setLogLevelForClass leaves it unchanged.
int WSLog::logLevelForClass(const WSLogLevelClass& cls) {
    return findRegisteredClass(cls.className()).get() == &cls ? cls.wsLogLevel() : -1;
}

int WSLog::logLevelForClassWithName(const std::string& name) {
    auto cls = findRegisteredClass(name);
    return cls ? logLevelForClass(*cls) : -1;
}

void WSLog::setLogLevelForClass(int level, WSLogLevelClass& cls) {
    if (findRegisteredClass(cls.className()).get() == &cls)
        cls.wsSetLogLevel(level);
}

void WSLog::setLogLevelForClassWithName(int level, const std::string& name) {
    if (auto cls = findRegisteredClass(name))
        setLogLevelForClass(level, *cls);
}

} // namespace pw
