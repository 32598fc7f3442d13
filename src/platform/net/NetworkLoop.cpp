#include "platform/net/NetworkLoop.h"

#include "platform/net/HttpStream.h"

#include "platform/core/Assert.h"
#include "platform/core/Clock.h"
#include "platform/core/HandOffCount.h"
#include "platform/core/MainPostBatch.h"
#include "platform/core/RunLoop.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sched.h>
#include <cstdlib>
#include <future>
#include <mutex>

namespace pw::net {

void initialiseCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

namespace {

NetworkLoop* g_shared = nullptr;

} // namespace

namespace {

// How long the loop may spin for the main thread's answer to the reports it
// handed on: about what the main thread takes to wake and queue a next
// request (the next batch of a whole-book download) on a machine that wakes
// threads slowly.
constexpr std::chrono::microseconds kAnswerSpin{500};

bool runsOnSingleProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return ::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) == 1;
}

} // namespace

NetworkLoop::NetworkLoop() : m_mayspin(!runsOnSingleProcessor()) {
    initialiseCurlOnce();
    m_multi.reset(curl_multi_init());
    // Pipelining and multiplexing off: one request per connection at a time,
    // reused one after another, as HTTP/1.1 keep-alive does.
    curl_multi_setopt(m_multi.get(), CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, 32L);
    m_thread = std::thread([this] { run(); });
}

NetworkLoop::~NetworkLoop() {
    m_stop = true;
    curl_multi_wakeup(m_multi.get());
    if (m_thread.joinable())
        m_thread.join();
    for (auto& [easy, stream] : m_streams)
        curl_multi_remove_handle(m_multi.get(), easy);
    m_streams.clear();
}

void NetworkLoop::MultiCleanup::operator()(CURLM* multi) const {
    curl_multi_cleanup(multi);
}

NetworkLoop& NetworkLoop::shared() {
    static std::once_flag once;
    std::call_once(once, [] {
        // The loop's thread reads the clock until it is stopped at exit: made
        // first, the clock is destroyed only after that stop.
        core::Clock::shared();
        // Lives to the end of the process; its thread is stopped at exit so it
        // is not inside libcurl while the libraries tear down.
        g_shared = new NetworkLoop();
        std::atexit([] {
            g_shared->m_stop = true;
            curl_multi_wakeup(g_shared->m_multi.get());
            if (g_shared->m_thread.joinable())
                g_shared->m_thread.join();
        });
    });
    return *g_shared;
}

std::shared_ptr<NetworkLoop> NetworkLoop::sharedPtr() {
    // Never freed: the handle only lends the process's loop.
    static const std::shared_ptr<NetworkLoop> handle(&shared(), [](NetworkLoop*) {});
    return handle;
}

bool NetworkLoop::isCurrent() const {
    return std::this_thread::get_id() == m_thread.get_id();
}

void NetworkLoop::post(Task task) {
    if (!isCurrent())
        core::HandOffCount::countHandOff();
    bool first;
    {
        std::lock_guard lock(m_mutex);
        first = m_tasks.empty();
        m_tasks.push_back(std::move(task));
        m_posts.fetch_add(1, std::memory_order_release);
    }
    // Tasks posted behind one the loop has not taken yet ride on its wake-up,
    // the loop's own thread looks at its tasks before it waits again, and a
    // loop spinning for an answer sees it by itself.
    if (first && !isCurrent() && !m_spinning.load())
        wakeUp();
}

void NetworkLoop::wakeUp() {
    m_wakeUps.fetch_add(1, std::memory_order_relaxed);
    core::HandOffCount::countWakeUp();
    curl_multi_wakeup(m_multi.get());
}

NetworkLoop::TimerId NetworkLoop::postAfter(double seconds, Task task) {
    TimerId id;
    if (!isCurrent())
        core::HandOffCount::countHandOff();
    {
        std::lock_guard lock(m_mutex);
        id = m_nextTimer++;
        auto clock = core::Clock::sharedPtr();
        const double due = clock->monotonic() + seconds;
        m_timers.emplace(id, TimerEntry{due, std::move(clock), std::move(task)});
    }
    // The loop's own thread reckons its next wait after its tasks and timers.
    if (!isCurrent())
        wakeUp();
    return id;
}

void NetworkLoop::cancelTimer(TimerId id) {
    std::lock_guard lock(m_mutex);
    m_timers.erase(id);
}

void NetworkLoop::runAndWait(Task task) {
    if (isCurrent()) {
        task();
        return;
    }
    std::promise<void> done;
    auto future = done.get_future();
    post([&] {
        task();
        done.set_value();
    });
    future.wait();
}

void NetworkLoop::setMaxConnects(long total) {
    curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, total);
}

void NetworkLoop::addStream(HttpStream* stream) {
    PW_ASSERT_MSG(isCurrent(), "a stream joins its loop on the loop's thread");
    m_streams[stream->handle()] = stream;
    curl_multi_add_handle(m_multi.get(), stream->handle());
}

void NetworkLoop::removeStream(HttpStream* stream) {
    PW_ASSERT_MSG(isCurrent(), "a stream leaves its loop on the loop's thread");
    auto it = m_streams.find(stream->handle());
    if (it == m_streams.end())
        return;
    m_streams.erase(it);
    curl_multi_remove_handle(m_multi.get(), stream->handle());
}

void NetworkLoop::serveTimers() {
    for (;;) {
        Task task;
        {
            auto clock = core::Clock::sharedPtr();
            std::lock_guard lock(m_mutex);
            followClockLocked(clock);
            double now = clock->monotonic();
            auto next = m_timers.end();
            for (auto it = m_timers.begin(); it != m_timers.end(); ++it)
                if (it->second.due <= now && (next == m_timers.end() || it->second.due < next->second.due))
                    next = it;
            if (next == m_timers.end())
                return;
            task = std::move(next->second.task);
            m_timers.erase(next);
        }
        task();
    }
}

void NetworkLoop::followClockLocked(const std::shared_ptr<core::Clock>& clock) {
    // A timer set before the shared clock was replaced (a test's manual clock
    // came in, or went) keeps the time it had left, read on the new clock.
    for (auto& [id, t] : m_timers) {
        if (t.clock == clock)
            continue;
        if (t.clock)
            t.due = clock->monotonic() + (t.due - t.clock->monotonic());
        t.clock = clock;
    }
}

void NetworkLoop::serveCompletions() {
    finishDoneStreams(m_multi.get(), m_streams);
}

long NetworkLoop::millisecondsToWait() {
    long waitMs = 1000;
    long curlTimeout = -1;
    curl_multi_timeout(m_multi.get(), &curlTimeout);
    if (curlTimeout >= 0 && curlTimeout < waitMs)
        waitMs = curlTimeout;
    const auto clockHold = core::Clock::sharedPtr();
    const auto& clock = *clockHold;
    std::lock_guard lock(m_mutex);
    if (!m_tasks.empty())
        return 0;
    followClockLocked(clockHold);
    if (clock.isManual() && !m_timers.empty()) {
        // A manual clock moves without telling this loop: look again soon.
        return std::min(waitMs, 5L);
    }
    double now = clock.monotonic();
    for (auto& [id, t] : m_timers) {
        double ms = (t.due - now) * 1000.0 + 1;
        if (ms < 0)
            ms = 0;
        if (ms < static_cast<double>(waitMs))
            waitMs = static_cast<long>(ms);
    }
    return waitMs;
}

bool NetworkLoop::waitForAnswer(const HandOn& handOn) {
    m_spinning.store(true);
    const auto until = std::chrono::steady_clock::now() + kAnswerSpin;
    for (int i = 1; m_posts.load(std::memory_order_acquire) == handOn.posts; ++i) {
        // The main thread has run everything it was handed without answering.
        if (handOn.mainLoop->servedThrough() >= handOn.mark)
            break;
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
        if (i % 64 == 0) {
            if (std::chrono::steady_clock::now() >= until)
                break;
            // A main thread waiting for this processor gets it.
            if (i % 1024 == 0)
                std::this_thread::yield();
        }
    }
    m_spinning.store(false);
    // A post that saw the spin end wakes the loop; one that saw it still
    // going is in the list by now.
    std::lock_guard lock(m_mutex);
    return !m_tasks.empty();
}

void NetworkLoop::run() {
    // What a turn hands on to the main thread (reports, the indicator) goes
    // in one wake-up when the loop is about to wait, so the main thread does
    // not contend with the steps that end one request and start the next.
    // What is held waits one further turn at most.
    core::MainPostBatch toMain;
    bool carried = false;
    while (!m_stop) {
        std::vector<Task> tasks;
        {
            std::lock_guard lock(m_mutex);
            tasks.swap(m_tasks);
        }
        for (auto& t : tasks)
            t();
        serveTimers();
        int running = 0;
        curl_multi_perform(m_multi.get(), &running);
        serveCompletions();

        long waitMs = millisecondsToWait();
        std::optional<HandOn> handOn;
        if (waitMs > 0 || carried) {
            // The main thread may answer what it is handed with another
            // request at once (a queue's next batch): with nothing in flight
            // the loop waits for that answer awake, briefly, rather than be
            // woken for it.
            const bool waitForMain = waitMs > 0 && running == 0 && m_mayspin && toMain.holding();
            const uint64_t posts = m_posts.load(std::memory_order_acquire);
            toMain.flush();
            carried = false;
            if (waitForMain && toMain.mainLoopHandedTo())
                handOn = HandOn{toMain.mainLoopHandedTo(), toMain.mainMark(), posts};
        } else {
            carried = toMain.holding();
        }
        if (handOn && waitForAnswer(*handOn))
            waitMs = 0;
        if (waitMs > 0)
            curl_multi_poll(m_multi.get(), nullptr, 0, static_cast<int>(waitMs), nullptr);
    }
}

} // namespace pw::net
