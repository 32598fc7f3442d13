/*
 * A thread-local pointer names the thread's open batch: only the first batch constructed claims
 * it, and the static calls act on that one. handOn turns held calls into posts, merging neighbours
 * bound the same way and noting what reached the main loop.
 */
#include "platform/core/MainPostBatch.h"

#include "platform/core/RunLoop.h"

#include <algorithm>

namespace pw::core {

namespace {
thread_local MainPostBatch* t_open = nullptr;
} // namespace

MainPostBatch::MainPostBatch() {
    if (!t_open) {
        t_open = this;
        m_outermost = true;
    }
}

MainPostBatch::~MainPostBatch() {
    if (!m_outermost)
        return;
    flush();
    t_open = nullptr;
}

void MainPostBatch::flush() {
    handOn(true);
    std::vector<std::shared_ptr<RunLoop>> owed;
    owed.swap(m_owedWakes);
    for (auto& loop : owed)
        loop->wakeUp();
}

void MainPostBatch::handOn(bool wake) {
    if (m_held.empty())
        return;
    std::vector<Held> held;
    held.swap(m_held);
    for (std::size_t i = 0; i < held.size();) {
        // Calls bound the same way one after another go in one post.
        std::vector<std::function<void()>> calls;
        std::size_t j = i;
        // Only neighbours merge: A, A, main, A gives three posts of two, one and one calls, in
        // order.
        for (; j < held.size() && held[j].loop == held[i].loop && held[j].mode == held[i].mode; ++j)
            calls.push_back(std::move(held[j].fn));
        std::shared_ptr<RunLoop> target = held[i].loop;
        if (target) {
            target->postAll(std::move(calls), held[i].mode, wake);
        } else {
            // A held entry with no loop goes through postOnMain, which reports the loop that took
            // the calls and a mark.
            std::uint64_t mark = 0;
            target = RunLoop::postOnMain(std::move(calls), wake, &mark);
            if (target) {
                m_mainLoop = target;
                m_mainMark = mark;
            }
        }
        // Without a wake each target is noted once, so the next flush wakes it a single time.
        if (!wake && target &&
            std::find(m_owedWakes.begin(), m_owedWakes.end(), target) == m_owedWakes.end())
            m_owedWakes.push_back(std::move(target));
        i = j;
    }
}

// fn is moved only when held; on false the caller still owns it.
bool MainPostBatch::hold(std::function<void()>& fn) {
    if (!t_open)
        return false;
    t_open->m_held.push_back(Held{nullptr, std::string(), std::move(fn)});
    return true;
}

bool MainPostBatch::hold(const std::shared_ptr<RunLoop>& loop, std::string_view mode, std::function<void()>& fn) {
    if (!t_open || !loop)
        return false;
    t_open->m_held.push_back(Held{loop, std::string(mode), std::move(fn)});
    return true;
}

void MainPostBatch::flushCurrent() {
    if (t_open)
        t_open->flush();
}

void MainPostBatch::queueCurrent() {
    if (t_open)
        t_open->handOn(false);
}

} // namespace pw::core
