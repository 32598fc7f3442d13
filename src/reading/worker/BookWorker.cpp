#include "reading/worker/BookWorker.h"

#include "platform/core/Clock.h"
#include "platform/process/ProcessBuild.h"
#include "reading/ReadingLimits.h"
#include "reading/worker/BookCodec.h"
#include "reading/worker/WorkerSpares.h"

#include "platform/process/Confinement.h"
#include "platform/process/ProcessBuild.h"
#include "platform/process/watch/IdleWatch.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pw::worker {

namespace {

constexpr double kCpuGraceSeconds = limits::kWorkerCpuGraceSeconds;

// Reads what is left of an answer's body and keeps none of it.
bool skipAll(PayloadReader& in) {
    char piece[16384];
    while (in.left() > 0)
        if (!in.getBytes(piece, std::min<uint64_t>(sizeof piece, in.left())))
            return false;
    return true;
}

// How many processes a job may take to find one that takes its file: one
// lost at its attach (killed, or stopped while it waited) read none of the
// book. A machine that kills every one costs a few starts, then the job
// fails.
constexpr int kAttachTakes = 1 + static_cast<int>(kSpareWorkers);

std::atomic<double> g_answerWait{0};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

Clock::duration duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The CPU time a child has spent (all its threads), as the kernel counts it;
// the reader's own measure, whatever the child says (0 once it is gone).
double cpuOf(pid_t pid) {
    return std::max(0.0, process::cpuSecondsOf(pid));
}

} // namespace

void setAnswerWaitForTests(double seconds) {
    g_answerWait.store(seconds);
}

double answerWaitSeconds(double cpuSeconds) {
    const double forTests = g_answerWait.load();
    return forTests > 0 ? forTests : cpuSeconds * process::kCpuStretch + limits::kAnswerWaitSeconds;
}

WorkerCounts workerCounts() {
    const spares::Tally& t = spares::tally();
    WorkerCounts c;
    c.started = t.started.load();
    c.ended = t.ended.load();
    c.requests = t.requests.load();
    c.refused = t.refused.load();
    c.waited = t.waited.load();
    c.stuck = t.stuck.load();
    c.retried = t.retried.load();
    c.replaced = t.replaced.load();
    c.attachesToGone = t.attachesToGone.load();
    c.failedStarts = t.failedStarts.load();
    c.heldBack = t.heldBack.load();
    return c;
}

std::shared_ptr<const WorkerFile> WorkerFile::open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return adopt(fd, path.substr(path.rfind('/') + 1));
}

std::shared_ptr<const WorkerFile> WorkerFile::adopt(int fd, std::string name) {
    auto file = std::make_shared<WorkerFile>();
    file->fd.reset(fd);
    file->name = std::move(name);
    return file;
}

BookWorker::BookWorker(std::shared_ptr<const WorkerFile> file, bool opensBook, std::shared_ptr<BookMemory> memory,
                       double quietSeconds)
    : m_file(std::move(file)), m_opensBook(opensBook),
      m_memory(memory ? std::move(memory) : std::make_shared<BookMemory>(limits::kBookWorkersMemoryBytes)),
      m_quietSeconds(quietSeconds) {
    m_holder = m_memory->holds([this] { return letGoIfIdle(); });
}

BookWorker::~BookWorker() {
    m_memory->forget(m_holder);
    close();
    std::lock_guard turn(m_turn);
    // Watched no more (a call of the watch's for it under way is waited for).
    process::unwatchIdle(std::exchange(m_watch, 0));
    // Killed now (close); reaped apart: the kernel frees its memory as it
    // exits, which the thread leaving the book (the main one) had waited 5
    // to 40 ms for. Its share goes back to the book's other workers at once:
    // killed, it maps nothing more.
    process::Child child;
    {
        std::lock_guard lock(m_state);
        child = m_child;
        m_child = {};
    }
    m_memory->give(m_charged);
    m_charged = 0;
    if (child.pid > 0)
        spares::endApart(child);
}

pid_t BookWorker::pid() const {
    std::lock_guard lock(m_state);
    return m_ending ? -1 : m_child.pid;
}

void BookWorker::end() {
    std::lock_guard lock(m_state);
    // A job waiting for it sees its socket end; the next job reaps it and
    // starts another.
    if (m_child.pid > 0 && !m_ending) {
        ::kill(m_child.pid, SIGKILL);
        m_ending = true;
        spares::tally().ended.fetch_add(1, std::memory_order_relaxed);
    }
}

void BookWorker::setFile(std::shared_ptr<const WorkerFile> file) {
    std::lock_guard turn(m_turn);
    m_file = std::move(file);
    m_attached = false;
    m_bookOpened = false;
}

void BookWorker::close() {
    m_closed.store(true);
    end();
}

process::Ending BookWorker::reap() {
    process::unwatchIdle(std::exchange(m_watch, 0));
    process::Child child;
    {
        std::lock_guard lock(m_state);
        child = m_child;
        m_child = {};
        m_attached = false;
        m_ending = false;
    }
    m_memory->give(m_charged);
    m_charged = 0;
    m_workingOn = false;
    // A process already gone is reaped as it ended (the kill meets a
    // zombie): the signal that ended it, not ours.
    return process::endChild(child, true);
}

// Under the sanitizers a process maps terabytes of shadow memory and no
// memory limit applies: nothing is held or charged.
bool BookWorker::holdMemory(uint64_t bytes, const Job& job, Clock::time_point deadline) {
    if constexpr (process::kShadowMemoryBuild)
        return true;
    // What it holds already past an idle process's charge is this job's to
    // use: the job before's share, held still while it went on working, or
    // what its process kept mapped after its last job (a large chapter's
    // parse leaves the heap larger). This job takes only what it needs past
    // that. Asking its whole share again on top had it wait for memory it
    // held itself, which no other job of the book could let go: it failed
    // at its deadline, and every other job of the book waited as long.
    const uint64_t idle = limits::kIdleWorkerMemoryBytes;
    const uint64_t held = m_workingOn ? m_jobShare : (m_charged > idle ? m_charged - idle : 0);
    const uint64_t more = bytes > held ? bytes - held : 0;
    const auto wanted = [&] { return !m_closed.load() && (!job.wanted || job.wanted()); };
    if (more > 0 && !m_memory->take(more, wanted, deadline, m_holder))
        return false;
    m_charged += more;
    m_jobShare = held + more;
    // What it has charged, in all: it maps no more than that (what it keeps
    // is charged, so this is past what it maps now). One call: reading its
    // mapped size and its limits again around every chapter had cost more
    // than a short chapter's parse.
    process::limitMemoryTo(m_child.pid, m_startBytes + m_charged, m_ceiling);
    return true;
}

bool BookWorker::letGoIfIdle() {
    std::unique_lock turn(m_turn, std::try_to_lock);
    if (!turn || m_charged <= limits::kIdleWorkerMemoryBytes)
        return false;
    end();
    reap();
    return true;
}

void BookWorker::settleMemory() {
    if constexpr (process::kShadowMemoryBuild)
        return;
    const uint64_t mapped = process::mappedBytesOf(m_child.pid);
    if (mapped == 0)
        return; // gone: reaped next
    // What it keeps past its start stays charged to the book's memory.
    const uint64_t kept = (mapped > m_startBytes ? mapped - m_startBytes : 0) + limits::kIdleWorkerMemoryBytes;
    if (kept < m_charged)
        m_memory->give(m_charged - kept);
    else
        m_memory->charge(kept - m_charged);
    m_charged = kept;
    process::limitMemoryTo(m_child.pid, mapped + limits::kIdleWorkerMemoryBytes, m_ceiling);
}

namespace {

// Whether a process ended as `ending` was lost to something not the book's
// doing: a kill from outside (a user's, the kernel's out-of-memory killer),
// another's signal, its socket closed by an exit. What the book can make of
// it ends it otherwise: its CPU timer or limit (SIGPROF, SIGXCPU), its file
// size limit, a memory refusal (an allocation failed aborts it), a crash or
// its system-call filter. A kill after it spent its whole allowance counts
// as its CPU bound.
bool endedByOthers(const process::Ending& ending, double cpuSpent, double allowance) {
    if (!ending.signalled)
        return true;
    switch (ending.signal) {
    case SIGKILL:
        return cpuSpent < allowance;
    case SIGTERM:
    case SIGINT:
    case SIGHUP:
    case SIGQUIT:
    case SIGUSR1:
    case SIGUSR2:
    case SIGALRM:
    case SIGPIPE:
        return true;
    default:
        return false;
    }
}

} // namespace

Reply BookWorker::ask(Job job) {
    Reply reply;
    if (m_closed.load()) {
        reply.why = "the book was left";
        return reply;
    }
    std::lock_guard turn(m_turn);
    lookBeforeJob();
    bool lost = false;
    reply = attempt(job, lost);
    // Once: a book whose reads lose their process every time (or a machine
    // that kills every one) costs two processes a job, never more.
    if (lost && !m_closed.load() && !(job.wanted && !job.wanted())) {
        spares::tally().retried.fetch_add(1, std::memory_order_relaxed);
        const double spent = reply.cpuSpent;
        reply = attempt(job, lost);
        reply.cpuSpent += spent;
        reply.retried = true;
    }
    watchWhileIdle(job);
    return reply;
}

void BookWorker::lookBeforeJob() {
    if (m_watch == 0)
        return;
    if (process::unwatchIdle(std::exchange(m_watch, 0)) == process::IdleEnd::Alive)
        return;
    // Killed from outside, stopped, or ended by the watch while idle (or
    // ended by the reader itself): this job goes to another, and is not
    // asked twice for it.
    if (!endedByReader())
        spares::tally().replaced.fetch_add(1, std::memory_order_relaxed);
    reap();
}

bool BookWorker::endedByReader() const {
    std::lock_guard lock(m_state);
    return m_ending;
}

void BookWorker::watchWhileIdle(const Job& job) {
    if (m_watch != 0 || m_closed.load())
        return;
    pid_t pid;
    {
        std::lock_guard lock(m_state);
        if (m_child.pid <= 0 || m_ending)
            return;
        pid = m_child.pid;
    }
    process::IdleBounds bounds;
    // A chapter read ahead once it answered is work of its own, within a
    // chapter's CPU seconds as its timer has them.
    if (m_workingOn)
        bounds.cpuSeconds += job.cpuSeconds + kCpuGraceSeconds;
    bounds.quietSeconds = m_quietSeconds;
    m_watch = process::watchIdle(pid, bounds, [this, pid](process::IdleEnd) { endedWhileIdle(pid); });
}

void BookWorker::endedWhileIdle(pid_t pid) {
    std::unique_lock turn(m_turn, std::try_to_lock);
    if (!turn || m_watch == 0)
        return; // a job has it (or had it: it was replaced then)
    {
        std::lock_guard lock(m_state);
        if (m_child.pid != pid)
            return;
    }
    if (!endedByReader())
        spares::tally().replaced.fetch_add(1, std::memory_order_relaxed);
    reap();
}

// Under m_turn: the job asked of the process (started, attached and the book
// opened again first, where need be). `lostToOthers`: it gave no answer for
// a cause not the book's.
Reply BookWorker::attempt(const Job& job, bool& lostToOthers) {
    Reply reply;
    lostToOthers = false;
    if (job.wanted && !job.wanted()) {
        reply.waited = Waited::NotWanted;
        return reply;
    }
    Waiting waiting;
    bool started = true;
    // The job before may have left it working (reading ahead): what ends it
    // now may be that work's, never this job's.
    const bool workedOn = m_workingOn;
    if (!ready(reply, job.wanted, waiting)) {
        std::lock_guard lock(m_state);
        started = m_child.pid > 0;
    } else {
        reply = exchange(job, waiting);
        if (reply.waited == Waited::Answered) {
            if (reply.head.kind == Kind::Failed) {
                reply.why = cutName(reply.payload, 512);
                return reply;
            }
            spares::tally().requests.fetch_add(1, std::memory_order_relaxed);
            if (job.kind == Kind::Open && m_opensBook)
                m_bookOpened = true;
            return reply;
        }
        if (reply.why.empty())
            reply.why = waitedName(reply.waited);
    }
    // No answer: the process goes, and how it went says whose doing it was.
    // The reader's own ends say so themselves: past the job's CPU seconds is
    // the book's, stuck is not; a job no longer wanted (the book left, the
    // page turned) is asked of no one; a deadline passed while it worked, or
    // an answer that does not hold, are the book's.
    bool endedByReader = false;
    {
        std::lock_guard lock(m_state);
        endedByReader = m_ending; // end() from another thread: the book left, say
    }
    const bool othersMayHaveEnded =
        !waiting.overtime && !endedByReader && !m_closed.load() && reply.waited == Waited::Ended;
    end();
    const process::Ending ending = reap();
    if (waiting.stuck)
        lostToOthers = true;
    else if (started && workedOn && !endedByReader && !m_closed.load() && reply.waited == Waited::Ended)
        lostToOthers = true;
    else if (started && othersMayHaveEnded)
        lostToOthers = endedByOthers(ending, reply.cpuSpent, job.cpuSeconds);
    // How it went is said with the loss: a worker that ended by itself (its
    // CPU timer, a crash, an exit of its own) is told apart from one the
    // reader or another ended, whoever's doing it was.
    if ((lostToOthers && ending.signalled) || reply.waited == Waited::Ended)
        reply.why += " (" + ending.words + ")";
    return reply;
}

bool BookWorker::takeProcess(Reply& failed) {
    std::string& why = failed.why;
    auto child = spares::take(why, failed.heldBack);
    if (!child)
        return false;
    {
        std::lock_guard lock(m_state);
        m_child = *child;
        m_attached = false;
        m_number = 0;
        if (m_closed.load()) {
            why = "the book was left";
            failed.waited = Waited::NotWanted;
            return false;
        }
    }
    // From now on it is the book's: it may map no more than it does now
    // but for its jobs' shares.
    if constexpr (!process::kShadowMemoryBuild) {
        m_startBytes = process::mappedBytesOf(m_child.pid);
        m_ceiling = process::memoryCeilingOf(m_child.pid);
        m_charged = limits::kIdleWorkerMemoryBytes;
        m_memory->charge(m_charged);
        process::limitMemoryTo(m_child.pid, m_startBytes + limits::kIdleWorkerMemoryBytes, m_ceiling);
    }
    return true;
}

bool BookWorker::attachFile(Reply& failed, const std::function<bool()>& wanted, Waiting& waiting, bool& lost) {
    std::string& why = failed.why;
    Job attach;
    attach.kind = Kind::Attach;
    attach.payload = m_file->name;
    attach.cpuSeconds = 1;
    attach.wanted = wanted;
    FrameHead head;
    head.kind = Kind::Attach;
    head.cpuSeconds = attach.cpuSeconds;
    head.number = ++m_number;
    // A descriptor of its own, read-only: its reads move no offset of the
    // reader's (the same file opened again; the reader's own where /proc is not).
    UniqueFd own(::open(("/proc/self/fd/" + std::to_string(m_file->fd.get())).c_str(), O_RDONLY | O_CLOEXEC));
    if (!sendFrame(m_child.socket, head, attach.payload, own ? own.get() : m_file->fd.get())) {
        why = "the reading worker took no file";
        lost = true;
        // Its socket closed before the file went to it: the process had
        // ended before it was handed one, which a take's look at its spare
        // is there to keep from happening.
        siginfo_t info{};
        if (waitid(P_PID, static_cast<id_t>(m_child.pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            info.si_pid == m_child.pid)
            spares::tally().attachesToGone.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    own.reset();
    Reply attached = exchange(attach, waiting);
    if (!attached.answered()) {
        failed.waited = attached.waited;
        failed.cpuSpent = attached.cpuSpent;
        why = "the reading worker could not attach its file: " + attached.why;
        lost = attached.waited == Waited::Ended || waiting.stuck;
        return false;
    }
    m_attached = true;
    return true;
}

bool BookWorker::ready(Reply& failed, const std::function<bool()>& wanted, Waiting& waiting) {
    std::string& why = failed.why;
    if (m_closed.load()) {
        why = "the book was left";
        failed.waited = Waited::NotWanted;
        return false;
    }
    bool running, ending;
    {
        std::lock_guard lock(m_state);
        running = m_child.pid > 0;
        ending = m_ending;
    }
    if (ending) {
        reap();
        running = false;
    }
    if (m_attached)
        return true;
    for (int take = 1;; ++take) {
        if (!running && !takeProcess(failed))
            return false;
        running = true;
        bool lost = false;
        if (attachFile(failed, wanted, waiting, lost))
            break;
        // Lost at its attach (killed or stopped while it waited, as every
        // worker is when the kernel or a session ends them all), it read
        // nothing of the book: another is taken.
        if (!lost || take >= kAttachTakes || m_closed.load() || (wanted && !wanted()))
            return false;
        reap();
        running = false;
        waiting = Waiting{};
    }
    if (!m_opensBook || !m_bookOpened)
        return true;
    // A process started again opens the book as the first one did.
    Job open;
    open.kind = Kind::Open;
    open.cpuSeconds = limits::kOpenCpuSeconds;
    open.wanted = wanted;
    open.memoryBytes = limits::kJobMemoryBytes;
    // Its answer read and let go: the book is known already.
    open.body.most = limits::kMaxOpenedBytes;
    open.body.take = [](PayloadReader& in, std::string&) { return skipAll(in); };
    Reply opened = exchange(open, waiting);
    if (!opened.answered()) {
        failed.waited = opened.waited;
        failed.cpuSpent = opened.cpuSpent;
        why = "the book did not open again: " + opened.why;
        return false;
    }
    return true;
}

// Sends the job (but an attach, which ready() sent with its file) and waits
// for its answer.
Reply BookWorker::exchange(const Job& job, Waiting& waiting) {
    Reply reply;
    const pid_t pid = m_child.pid;
    const int socket = m_child.socket;
    // Its CPU seconds take as long on a machine that gives it a core; the
    // wait past them stands against a worker that waits without working.
    double waitFor = answerWaitSeconds(job.cpuSeconds);
    if (job.waitSeconds > 0)
        waitFor = std::min(waitFor, job.waitSeconds);
    // Memory another job of the book holds is let go when that job ends,
    // within its own bounds: the wait for it is that job's time, which a
    // loaded machine stretches, not this one's. It stands to the wall
    // clock's ceiling of an answer; this job's own wait starts once it has
    // its share.
    if (job.memoryBytes > 0) {
        const auto ceiling = Clock::now() + duration(waitFor * limits::kLoadedWaitTimes);
        if (!holdMemory(job.memoryBytes, job, ceiling)) {
            reply.waited = Clock::now() >= ceiling ? Waited::TimedOut : Waited::NotWanted;
            reply.why = "no memory for it within its time";
            return reply;
        }
    }
    const auto started = Clock::now();
    const double cpuStart = cpuOf(pid);
    if (job.kind != Kind::Attach) {
        FrameHead head;
        head.kind = job.kind;
        head.cpuSeconds = job.cpuSeconds;
        head.number = ++m_number;
        if (!sendFrame(socket, head, job.payload)) {
            reply.why = "the reading worker took no request";
            return reply;
        }
    }
    // The last time the worker was seen to work, on the shared clock: one
    // that spends no CPU time for kWorkerStuckSeconds will never answer.
    const std::shared_ptr<core::Clock> clock = core::Clock::sharedPtr();
    double cpuSeen = cpuStart;
    // The scheduling statistics are read at the first look, a slice of the
    // wait in (an answer that comes sooner, most chapters, costs no reading
    // of them; one that comes later has its first slice counted whole), and
    // then only where they decide: past the wait on the wall clock (the
    // worker's own time is never more), twice a second; and when the worker
    // has spent no CPU time for the stuck time. A wait of a costly
    // drawing's seconds so costs the reader a few readings, not one a slice.
    bool looked = false;
    double queuedStart = 0;
    process::ThreadTimes readerStart;
    double lateLookedAt = -1;
    double queuedIdle = -1; // the worker's time in the queue when first seen stuck
    double workedAt = clock->monotonic();
    auto wanted = [&] {
        if (m_closed.load() || (job.wanted && !job.wanted()))
            return false;
        const double cpu = cpuOf(pid);
        // As the worker's own timer has it (stretched in the sanitizers' builds).
        if (cpu - cpuStart > job.cpuSeconds * process::kCpuStretch + kCpuGraceSeconds) {
            waiting.overtime = true;
            return false;
        }
        if (!looked) {
            looked = true;
            queuedStart = process::queuedSecondsOf(pid);
            readerStart = process::thisThreadTimes();
        }
        // The wait counts the worker's own time, working or blocked, not the
        // time it stood ready for a core a loaded machine gave to others, nor
        // the time this thread (which reads the answer as it comes, and
        // takes it in) worked or stood ready for a core while the worker's
        // answer waited for it: a chapter that takes a second of CPU on a
        // machine at three times its cores' load waits minutes for them, and
        // is read.
        const double wall = seconds(Clock::now() - started);
        if (wall >= waitFor && wall - lateLookedAt >= 0.5) {
            lateLookedAt = wall;
            const double queued = process::queuedSecondsOf(pid);
            const process::ThreadTimes reader = process::thisThreadTimes();
            const double others = (queued - queuedStart) + (reader.ran - readerStart.ran) +
                                  (reader.queued - readerStart.queued);
            if (wall - others >= waitFor) {
                waiting.late = true;
                return false;
            }
        }
        const double now = clock->monotonic();
        if (cpu > cpuSeen) {
            cpuSeen = cpu;
            workedAt = now;
            queuedIdle = -1;
        } else if (now - workedAt >= limits::kWorkerStuckSeconds) {
            // Waiting for a core is not being stuck: the worker would work.
            // Its time in the queue is taken at the first look past the stuck
            // time and held to the next one's.
            const double queued = process::queuedSecondsOf(pid);
            if (queuedIdle < 0) {
                queuedIdle = queued;
            } else if (queued > queuedIdle) {
                workedAt = now;
                queuedIdle = -1;
            } else {
                waiting.stuck = true;
                spares::tally().stuck.fetch_add(1, std::memory_order_relaxed);
                return false;
            }
        }
        return true;
    };
    // An answer with a body (a chapter, pixels) is read as it comes by the
    // job's `body`; any other payload is small, a word or a few values. Past
    // its wait as the worker's own time counts it (above), and in any case
    // past kLoadedWaitTimes its wall-clock wait: a machine that gives the
    // worker no core for that long is not a machine to wait on.
    reply.waited = awaitFrame(socket, reply.head, reply.payload, job.maxPayload,
                              started + duration(waitFor * limits::kLoadedWaitTimes), wanted,
                              job.body.take ? &job.body : nullptr, &reply.why);
    reply.cpuSpent = cpuOf(pid) - cpuStart;
    const bool held = job.memoryBytes > 0 || m_workingOn;
    m_workingOn = false;
    if (job.memoryBytes > 0 && job.worksOn && reply.waited == Waited::Answered && reply.head.kind == Kind::Answered)
        m_workingOn = true; // its share stays held for what it goes on with
    else if (held)
        settleMemory();
    if (reply.waited == Waited::NotWanted && waiting.overtime)
        reply.why = "past its CPU seconds";
    if (reply.waited == Waited::NotWanted && waiting.late) {
        reply.waited = Waited::TimedOut;
        reply.why = "no answer within its time";
    }
    if (reply.waited == Waited::NotWanted && waiting.stuck) {
        reply.waited = Waited::TimedOut;
        reply.why = "stuck: no CPU time spent for seconds";
    }
    // Of this request, its kind and its number: a worker that answered one
    // request twice is not believed on the next.
    if (reply.waited == Waited::Answered && (reply.head.request != job.kind || reply.head.number != m_number)) {
        reply.waited = Waited::Garbled;
        reply.why = "an answer to another request";
    }
    if (reply.waited == Waited::Garbled)
        spares::tally().refused.fetch_add(1, std::memory_order_relaxed);
    return reply;
}

} // namespace pw::worker
