#include "reading/worker/WorkerSpares.h"

#include "reading/ReadingLimits.h"
#include "reading/worker/BookWorker.h"

#include "platform/process/watch/IdleWatch.h"
#include "platform/process/watch/StartPacing.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <unistd.h>
#include <vector>

namespace pw::worker {

namespace {

// How much its word that it is ready may say.
constexpr uint64_t kReadyAnswerMost = 64 * 1024;

std::mutex g_spareProgramMutex;
std::string g_spareTestProgram;
std::vector<std::string> g_spareTestArguments;

struct SpareProgram {
    std::string path;
    std::vector<std::string> arguments;
};

SpareProgram spareProgram() {
    std::lock_guard lock(g_spareProgramMutex);
    if (!g_spareTestProgram.empty())
        return {g_spareTestProgram, g_spareTestArguments};
    return {workerProgram(), {}};
}

// A process started and ready: confined, its libraries loaded, waiting for
// its file.
std::optional<process::Child> launchReady(std::string& why) {
    const SpareProgram p = spareProgram();
    process::Launch launch;
    launch.program = p.path;
    launch.arguments = p.arguments;
    // Its heap advised for huge pages: a chapter of tens of megabytes is
    // parsed and encoded in memory the worker takes afresh, and faulting it
    // in 4 KB at a time had cost a third of the read. The only variable it
    // gets; none of the reader's.
    launch.environment = {"GLIBC_TUNABLES=glibc.malloc.hugetlb=1"};
    auto child = process::launchConfined(launch, &why);
    if (!child)
        return std::nullopt;
    spares::tally().started.fetch_add(1, std::memory_order_relaxed);
    FrameHead head;
    std::string payload;
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                             std::chrono::duration<double>(limits::kWorkerReadyWaitSeconds));
    const Waited w = awaitFrame(child->socket, head, payload, kReadyAnswerMost, deadline, {});
    if (w != Waited::Answered || head.kind != Kind::Ready) {
        const auto ending = process::endChild(*child, true);
        why = std::string("the reading worker did not start (") +
              (w == Waited::Answered ? "it said something else" : waitedName(w)) + "; " + ending.words + ")";
        if (w == Waited::Answered && head.kind == Kind::Failed)
            why += ": " + payload;
        return std::nullopt;
    }
    return child;
}

// Processes kept ready ahead of need: a book opens, and its first picture
// decodes, without waiting for a start (a tenth of a second to half a
// second of a core's work). Three: a book's reads and its first picture's
// worker, or three books' reads tapped one right after another. Those taken
// are replaced one after another by a thread of their own, a moment after
// the last take (kReplaceAfter): a start run at once had doubled the CPU
// time of the very open that took the spare, on a loaded machine, and of
// the page's layout after it. A take that finds none ready hurries the
// next start and waits for it, which is nearer its end than one it would
// begin; only when none is coming (none was asked for before, or the last
// start failed) does it start one itself.
//
// A spare is watched while it waits (process::watchIdle): one killed from
// outside (the kernel's out-of-memory killer, a session's end) or stopped is
// dropped and replaced at once, and one that spends CPU time waiting is
// ended. A take looks at the one it takes once more (one system call, no
// round trip): a spare is known alive and not stopped before it is given a
// job, else it is ended apart and the next taken. A retry after a worker
// was lost so goes to a worker that answers, not to a spare lost with it.
//
// A process that ends before it is taken (not ready, or dropped or found
// lost so) is a failed start, and the starts are paced after a few in a
// row (process::StartPacing: a second, doubled for each after, up to a
// minute), where a program or a machine that ended each as it started had
// had three hundred started a minute, stopped or spinning. Meanwhile a take
// that finds none ready starts none and fails at once, its job with it: the
// book says "书籍打开失败", a chapter "读取章节失败", a picture shows its alt
// text, each as when a worker is lost; asked again once the pause is over, it
// is read. One taken alive starts them going again at once.
constexpr size_t kSpares = kSpareWorkers;
constexpr auto kReplaceAfter = std::chrono::milliseconds(300);
// How often the filler looks at the shared clock while starts are held back
// (a clock a test steps tells no one it moved).
constexpr auto kHeldLookEvery = std::chrono::milliseconds(100);

class Spares {
public:
    static Spares& shared() {
        // Never destroyed: the filler may be starting one while the process ends.
        static auto* spares = new Spares;
        return *spares;
    }

    std::optional<process::Child> take(std::string& why, bool& heldBack) {
        heldBack = false;
        // Each round takes one spare or waits for one started; a machine
        // that kills each as it starts costs a few starts, then one of this
        // take's own, and then its starts are held back.
        for (size_t round = 0; round <= kSpares; ++round) {
            std::optional<Spare> spare;
            {
                std::unique_lock lock(m_mutex);
                const bool coming = m_wanted;
                m_wanted = true;
                m_lastTake = Clock::now();
                if (m_ready.empty() && m_pacing.heldFor() <= 0) {
                    spares::tally().waited.fetch_add(1, std::memory_order_relaxed);
                    if (coming) {
                        ++m_hurries;
                        m_changed.notify_all();
                        // Until one is ready, or none is coming: the last
                        // start failed, or the starts are held back now.
                        m_changed.wait(lock, [&] {
                            return !m_ready.empty() || !m_wanted || m_pacing.heldFor() > 0;
                        });
                    }
                }
                if (!m_ready.empty()) {
                    spare = m_ready.back();
                    m_ready.pop_back();
                }
                m_wanted = true; // a start that failed stopped the filling: this take asks again
                m_changed.notify_all();
            }
            if (!spare)
                break;
            // Never under m_mutex: the watch's call for a spare takes it.
            if (process::unwatchIdle(spare->watch) == process::IdleEnd::Alive) {
                lived();
                return spare->child;
            }
            spares::tally().replaced.fetch_add(1, std::memory_order_relaxed);
            failedStart();
            spares::endApart(spare->child);
        }
        // Held back: a pause under way, or the one start it allows made by
        // another take (the filler's is waited for, above).
        if (const double held = m_pacing.heldFor(); held > 0 || !m_pacing.startNow()) {
            heldBack = true;
            spares::tally().heldBack.fetch_add(1, std::memory_order_relaxed);
            why = "no reading worker is started for " + std::to_string(static_cast<int>(std::ceil(held))) +
                  " s more: the last " + std::to_string(m_pacing.failuresInARow()) +
                  " ended before they were given any work";
            return std::nullopt;
        }
        auto child = launchReady(why);
        if (child)
            lived(); // given its job at once
        else
            failedStart();
        return child;
    }

    void prepare() {
        std::lock_guard lock(m_mutex);
        m_wanted = true;
        ++m_hurries; // now: nothing is being opened yet
        m_changed.notify_all();
    }

    size_t ready() {
        std::lock_guard lock(m_mutex);
        return m_ready.size();
    }

    double heldFor() const { return m_pacing.heldFor(); }

    void holdUnkept(bool held) {
        std::lock_guard lock(m_mutex);
        m_holdUnkept = held;
        m_changed.notify_all();
    }

    pid_t heldUnkept() {
        std::lock_guard lock(m_mutex);
        return m_heldUnkept;
    }

    void flush() {
        std::vector<Spare> ended;
        {
            std::lock_guard lock(m_mutex);
            ended.swap(m_ready);
            ++m_generation;
            // Spares of the new program wait for a take that asks for them;
            // what the program before did at its starts says nothing of it.
            m_wanted = false;
            m_pacing.forget();
            m_changed.notify_all();
        }
        for (Spare& spare : ended) {
            process::unwatchIdle(spare.watch);
            process::endChild(spare.child, true);
        }
    }

private:
    struct Spare {
        process::Child child;
        uint64_t watch = 0; // its ticket with the idle watch
    };

    // A process ended before it was taken: counted, and told to whoever
    // waits for a spare (the starts may be held back from now on).
    void failedStart() {
        spares::tally().failedStarts.fetch_add(1, std::memory_order_relaxed);
        std::lock_guard lock(m_mutex);
        m_pacing.failed();
        m_changed.notify_all();
    }

    void lived() {
        std::lock_guard lock(m_mutex);
        m_pacing.lived();
        m_changed.notify_all();
    }

    // The watch ended this spare (it spent CPU time waiting, or was found
    // stopped) or found it gone: dropped, reaped, and replaced as a take's
    // would be. On the watch's thread.
    void dropSpare(pid_t pid) {
        std::optional<Spare> dropped;
        {
            std::lock_guard lock(m_mutex);
            const auto it = std::find_if(m_ready.begin(), m_ready.end(),
                                         [&](const Spare& spare) { return spare.child.pid == pid; });
            if (it == m_ready.end())
                return; // taken meanwhile: the take finds it so
            dropped = *it;
            m_ready.erase(it);
            m_changed.notify_all();
        }
        spares::tally().replaced.fetch_add(1, std::memory_order_relaxed);
        failedStart();
        process::unwatchIdle(dropped->watch);
        process::endChild(dropped->child, true);
    }

    Spares() {
        std::thread([this] { fill(); }).detach();
    }

    void fill() {
        for (;;) {
            uint64_t generation;
            {
                std::unique_lock lock(m_mutex);
                auto lacking = [&] { return m_wanted && m_ready.size() < kSpares; };
                m_changed.wait(lock, lacking);
                // A moment after the last take (each take moves it on), or
                // at once for a take that found none.
                const uint64_t hurries = m_hurries;
                while (m_hurries == hurries && Clock::now() < m_lastTake + kReplaceAfter)
                    m_changed.wait_until(lock, m_lastTake + kReplaceAfter);
                if (!lacking())
                    continue; // flushed meanwhile
                // Held back after failed starts: none until the pause is
                // over, then one until it is known to have lived or failed
                // (either is told on m_changed).
                if (m_pacing.heldFor() > 0) {
                    m_changed.wait_for(lock, kHeldLookEvery);
                    continue;
                }
                if (!m_pacing.startNow()) {
                    m_changed.wait(lock);
                    continue;
                }
                generation = m_generation;
            }
            std::string why;
            auto child = launchReady(why);
            std::unique_lock lock(m_mutex);
            // Only a spare that is to be kept: one of a program since replaced is
            // ended below, never kept.
            if (child && m_holdUnkept && generation == m_generation) {
                m_heldUnkept = child->pid;
                m_changed.notify_all();
                m_changed.wait(lock, [&] { return !m_holdUnkept; });
                m_heldUnkept = 0;
            }
            if (child && generation == m_generation && m_ready.size() < kSpares) {
                // Watched once it is kept, under the lock its drop takes: one
                // that ended as it started, found so at the watch's first
                // look, had been told of before it was kept, and was kept as
                // ready, dead, for good.
                const pid_t pid = child->pid;
                const uint64_t watch =
                    process::watchIdle(pid, {}, [this, pid](process::IdleEnd) { dropSpare(pid); });
                m_ready.push_back({*child, watch});
                child.reset();
            } else if (!child && generation == m_generation) {
                m_wanted = false; // the next take starts one itself, and says why
                spares::tally().failedStarts.fetch_add(1, std::memory_order_relaxed);
                m_pacing.failed();
            }
            m_changed.notify_all();
            lock.unlock();
            if (child) // a program since replaced
                process::endChild(*child, true);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Spare> m_ready;
    bool m_wanted = false;
    uint64_t m_generation = 0;
    Clock::time_point m_lastTake{};
    uint64_t m_hurries = 0; // takes that found none ready, and prepares
    process::StartPacing m_pacing;
    // Tests: a spare started is held here before it is kept (and watched).
    bool m_holdUnkept = false;
    pid_t m_heldUnkept = 0;
};

} // namespace

namespace spares {

Tally& tally() {
    static Tally counted;
    return counted;
}

std::optional<process::Child> take(std::string& why, bool& heldBack) {
    return Spares::shared().take(why, heldBack);
}

void endApart(process::Child child) {
    if (child.pid > 0)
        ::kill(child.pid, SIGKILL);
    std::thread([child]() mutable { process::endChild(child, true); }).detach();
}

} // namespace spares

std::string workerProgram() {
    if (const char* given = std::getenv("PAGEWELL_READING"); given && *given)
        return given;
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return "/usr/local/bin/pagewell-reading";
    self[n] = 0;
    std::string path(self);
    return path.substr(0, path.rfind('/') + 1) + "pagewell-reading";
}

void setWorkerProgramForTests(const std::string& path, std::vector<std::string> arguments) {
    {
        std::lock_guard lock(g_spareProgramMutex);
        g_spareTestProgram = path;
        g_spareTestArguments = std::move(arguments);
    }
    Spares::shared().flush();
}

void prepareWorker() {
    Spares::shared().prepare();
}

size_t sparesReady() {
    return Spares::shared().ready();
}

double startsHeldFor() {
    return Spares::shared().heldFor();
}

void holdSparesUnkeptForTests(bool held) {
    Spares::shared().holdUnkept(held);
}

pid_t spareHeldUnkeptForTests() {
    return Spares::shared().heldUnkept();
}

} // namespace pw::worker
