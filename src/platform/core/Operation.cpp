/*
 * Keeps each operation's flags under one mutex and moves it from waiting through executing to
 * finished; finish runs the completion, then the callbacks queues registered, both outside the
 * lock, and only then lets waitUntilFinished return. FunctionOperation wraps either kind of
 * function as main.
 */
#include "platform/core/Operation.h"

#include <algorithm>

namespace pw::core {

namespace {

class FunctionOperation final : public Operation {
public:
    explicit FunctionOperation(std::function<void()> fn) : m_body(std::move(fn)) {}
    explicit FunctionOperation(std::function<void(const Operation&)> fn) : m_watching(std::move(fn)) {}

protected:
    // At most one of the two functions is set, by whichever constructor ran.
    void main() override {
        if (m_body)
            m_body();
        if (m_watching)
            m_watching(*this);
    }

private:
    std::function<void()> m_body{};
    std::function<void(const Operation&)> m_watching{};
};

} // namespace

std::shared_ptr<Operation> Operation::create(std::function<void()> fn) {
    return std::make_shared<FunctionOperation>(std::move(fn));
}

std::shared_ptr<Operation> Operation::create(std::function<void(const Operation&)> fn) {
    return std::make_shared<FunctionOperation>(std::move(fn));
}

Operation::~Operation() = default;

void Operation::cancel() {
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
}

bool Operation::isCancelled() const {
    std::lock_guard lock(m_mutex);
    return m_cancelled;
}

bool Operation::isExecuting() const {
    std::lock_guard lock(m_mutex);
    return m_executing;
}

bool Operation::isFinished() const {
    std::lock_guard lock(m_mutex);
    return m_finished;
}

bool Operation::isReady() const {
    // Copied out and asked after the lock is released, so this mutex is never held while a
    // dependency's is taken.
    std::vector<std::shared_ptr<Operation>> deps;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return true;
        deps = m_dependencies;
    }
    return std::all_of(deps.begin(), deps.end(), [](const auto& d) { return d->isFinished(); });
}

void Operation::addDependency(const std::shared_ptr<Operation>& dep) {
    // Null, self and duplicate dependencies are ignored, so each is listed at most once.
    if (!dep || dep.get() == this)
        return;
    std::lock_guard lock(m_mutex);
    if (std::find(m_dependencies.begin(), m_dependencies.end(), dep) == m_dependencies.end())
        m_dependencies.push_back(dep);
}

void Operation::removeDependency(const std::shared_ptr<Operation>& dep) {
    std::lock_guard lock(m_mutex);
    m_dependencies.erase(std::remove(m_dependencies.begin(), m_dependencies.end(), dep), m_dependencies.end());
}

std::vector<std::shared_ptr<Operation>> Operation::dependencies() const {
    std::lock_guard lock(m_mutex);
    return m_dependencies;
}

void Operation::setQueuePriority(Priority priority) {
    std::lock_guard lock(m_mutex);
    m_priority = priority;
}

Operation::Priority Operation::queuePriority() const {
    std::lock_guard lock(m_mutex);
    return m_priority;
}

void Operation::setCompletion(std::function<void()> completion) {
    std::lock_guard lock(m_mutex);
    m_completion = std::move(completion);
}

void Operation::waitUntilFinished() {
    std::unique_lock lock(m_mutex);
    m_finishedCv.wait(lock, [this] { return m_settled; });
}

void Operation::start() {
    {
        std::lock_guard lock(m_mutex);
        // A second start, or one after finish, does nothing; a cancelled operation skips main but
        // still finishes, so its waiters and queue hear of it.
        if (m_finished || m_executing)
            return;
        if (!m_cancelled)
            m_executing = true;
    }
    if (isExecuting())
        main();
    finish();
}

void Operation::main() {}

void Operation::setExecuting() {
    std::lock_guard lock(m_mutex);
    // A finish that came first is not undone.
    if (!m_finished)
        m_executing = true;
}

void Operation::finish() {
    // Keep the operation alive while its waiters and queue hear of the end;
    // the last owner may be the queue that forgets it below.
    std::shared_ptr<Operation> self = weak_from_this().lock();
    std::function<void()> completion;
    std::vector<std::function<void()>> onFinish;
    {
        std::lock_guard lock(m_mutex);
        if (m_finished)
            return;
        m_finished = true;
        m_executing = false;
        // Taken out and run with the lock released: a queue's callback asks other operations
        // isReady, which locks this mutex again through isFinished.
        completion = std::move(m_completion);
        m_completion = nullptr;
        onFinish.swap(m_onFinish);
    }
    if (completion)
        completion();
    for (auto& fn : onFinish)
        fn();
    {
        std::lock_guard lock(m_mutex);
        // Set only after those callbacks, so waitUntilFinished returns after them while isFinished
        // is already true during them.
        m_settled = true;
    }
    m_finishedCv.notify_all();
}

void Operation::whenFinished(std::function<void()> fn) {
    {
        std::lock_guard lock(m_mutex);
        // finish flips the flag and swaps the list in one locked step, so a callback is either
        // handed to it or run here, never lost.
        if (!m_finished) {
            m_onFinish.push_back(std::move(fn));
            return;
        }
    }
    fn();
}

} // namespace pw::core
