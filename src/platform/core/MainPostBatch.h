#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pw::core {

class RunLoop;

// While one is open on a thread, the calls that thread queues for the main
// thread (RunLoop::runOnMain without waiting, or calls held for a loop's
// given mode) are held, and flush() hands them on together, in the order
// they were made, with one wake-up for each run of calls bound the same way.
// A worker loop that hands on several results in one turn (a request's end,
// its report, the indicator) then wakes the main thread once, and does so
// when it has nothing left to do rather than between two steps of its own
// work. A call that waits for the main thread hands on what is held first,
// so the order holds. Only the outermost batch of a thread holds; closing it
// flushes.
class MainPostBatch {
public:
    MainPostBatch();
    ~MainPostBatch();
    MainPostBatch(const MainPostBatch&) = delete;
    MainPostBatch& operator=(const MainPostBatch&) = delete;

    // Hands on what is held, each run of calls with one wake-up, and wakes
    // the loops queueCurrent left to be woken.
    void flush();
    // What is held, or loops still to be woken.
    bool holding() const { return !m_held.empty() || !m_owedWakes.empty(); }
    // The main loop and the mark of the last call handed to it so far (see
    // RunLoop::servedThrough); none when nothing went there.
    const std::shared_ptr<RunLoop>& mainLoopHandedTo() const { return m_mainLoop; }
    std::uint64_t mainMark() const { return m_mainMark; }

    // For RunLoop::runOnMain: takes fn when a batch is open on this thread.
    static bool hold(std::function<void()>& fn);
    // Takes fn, to be posted on loop in mode, when a batch is open on this
    // thread: the reports of a synchronous request go to its caller's loop
    // in the request's own mode.
    static bool hold(const std::shared_ptr<RunLoop>& loop, std::string_view mode, std::function<void()>& fn);
    // For RunLoop::runOnMain: hands on what this thread's batch holds.
    static void flushCurrent();
    // Queues what this thread's batch holds where it goes, at once, but
    // leaves waking those loops to the batch's next flush: a loop that looks
    // finds the calls queued, and one that sleeps is woken once with
    // whatever else the batch hands on by then.
    static void queueCurrent();

private:
    struct Held {
        std::shared_ptr<RunLoop> loop; // none: the main loop, in the common modes
        std::string mode;
        std::function<void()> fn;
    };
    void handOn(bool wake);

    std::vector<Held> m_held;
    // Loops given calls by queueCurrent and not woken yet (the main loop too).
    std::vector<std::shared_ptr<RunLoop>> m_owedWakes;
    std::shared_ptr<RunLoop> m_mainLoop;
    std::uint64_t m_mainMark = 0;
    bool m_outermost = false;
};

} // namespace pw::core
