#pragma once

// The reader's side of a reading worker: one process (pagewell-reading) that
// reads one file for the reader, confined by the kernel and ended by the
// reader when an answer passes its time or its CPU seconds, or is no longer
// wanted. The next request then starts another, which attaches the same file
// (and opens the book again) before it takes it: the reader never waits
// behind a read that nobody wants any more, and never trusts what comes back
// before it has checked it.
//
// Processes are started ready, confined and warm, three ahead of need
// (WorkerSpares.cpp), so a book opens without waiting for a process to start.

#include "reading/worker/BookMemory.h"
#include "reading/worker/WorkerChannel.h"

#include "platform/process/ConfinedProcess.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pw::worker {

// The worker program: $PAGEWELL_READING, else pagewell-reading beside the
// running program.
std::string workerProgram();
// Tests put a program of their own in its place (a worker that misbehaves),
// with arguments; an empty path puts the real one back. Spare processes of
// the one before are ended.
void setWorkerProgramForTests(const std::string& path, std::vector<std::string> arguments = {});
// Tests shorten the wall-clock wait for an answer, CPU seconds included (a
// worker that blocks without working); 0 puts the limits' own back.
void setAnswerWaitForTests(double seconds);
// Tests: while held, each spare process started and ready is held before it
// is kept (and watched while it waits), so a test may end one there; the pid
// of the one held, 0 when none is.
void holdSparesUnkeptForTests(bool held);
pid_t spareHeldUnkeptForTests();
// How long the reader waits for an answer the worker may spend `cpuSeconds`
// on, before it ends the worker.
double answerWaitSeconds(double cpuSeconds);

// What the reader's workers have done, for the whole process (tests and
// benchmarks read differences).
struct WorkerCounts {
    uint64_t started = 0;  // processes started
    uint64_t ended = 0;    // processes the reader ended (killed) before their time
    uint64_t requests = 0; // requests answered
    uint64_t refused = 0;  // answers refused by the reader's checks
    uint64_t waited = 0;   // processes taken that were not ready (their start was waited for)
    uint64_t stuck = 0;    // processes ended for spending no CPU time while an answer was awaited
    uint64_t retried = 0;  // requests asked again of a fresh process, the one before lost not by the book's doing
    // Processes found lost while idle (killed, stopped, or ended by the idle
    // watch for spending CPU time with no job) and replaced before a job was
    // given them: spares, and a book's between its jobs.
    uint64_t replaced = 0;
    // Attaches sent to a process that had already ended (its socket found
    // closed as the file was sent): none, as a take looks at its spare first.
    uint64_t attachesToGone = 0;
    // Processes that ended before they were taken for a job (not ready,
    // found ended, stopped or spinning while kept ready): failed starts,
    // after a few of which in a row the starts are held back.
    uint64_t failedStarts = 0;
    // Takes that found no process ready while starts were held back: their
    // jobs failed at once, as with a worker lost.
    uint64_t heldBack = 0;
};
WorkerCounts workerCounts();

// The reader's own descriptor of the file its workers read, and its name.
struct WorkerFile {
    UniqueFd fd;
    std::string name;
    // Opens the file for reading; null when it cannot be opened.
    static std::shared_ptr<const WorkerFile> open(const std::string& path);
    // A file already open (a memfd of bytes, say), which it then owns.
    static std::shared_ptr<const WorkerFile> adopt(int fd, std::string name);
};

struct Job {
    Kind kind = Kind::Failed;
    std::string payload;
    // CPU seconds the job may spend; the worker is ended past them.
    double cpuSeconds = 0;
    // Whether the caller still wants the answer (asked every few ms).
    std::function<bool()> wanted;
    // How long the caller waits for the answer at most, in seconds (a
    // page's pictures share a wait); 0: the job's own (answerWaitSeconds).
    double waitSeconds = 0;
    // The most its answer's payload may hold, but an answer with a body
    // (read by `body`, as it comes).
    uint64_t maxPayload = 64 * 1024;
    BodyRead body;
    // What the worker may map for it past what it holds (its share of the
    // book's workers' memory, which it waits for).
    uint64_t memoryBytes = 0;
    // The worker goes on working once it answered (a chapter reads the next
    // one ahead): its share stays held until the next job, and a process
    // lost meanwhile was not this job's doing (the next job is asked again
    // of a fresh one).
    bool worksOn = false;
};

struct Reply {
    Waited waited = Waited::Ended;
    FrameHead head;
    std::string payload;
    // CPU seconds the worker spent on it, as the reader measured them.
    double cpuSpent = 0;
    // Why there is no answer (how the worker ended), or the worker's word
    // when it failed the request.
    std::string why;
    // The first process asked was lost to something not the book's doing
    // (killed or stopped from outside, its socket closed): this is the
    // answer of the fresh one the job was asked again of (cpuSpent counts
    // both).
    bool retried = false;
    // No process was had for it: starts are held back after processes that
    // ended as they started (startsHeldFor). Nothing of the book's is at
    // fault; asked again once they go on, it may be answered.
    bool heldBack = false;
    bool answered() const { return waited == Waited::Answered && head.kind == Kind::Answered; }
};

class BookWorker {
public:
    // `opensBook`: jobs need the book opened (Open answered once by this
    // worker's first process); a process started again opens it before its
    // first job. `memory`: the book's workers' memory, shared with its
    // other workers (null: one of its own). `quietSeconds`: its process is
    // ended once idle this long on the shared clock (workers kept for the
    // app's life); 0: kept between jobs however long. Between jobs its
    // process is watched (process::watchIdle): one that spends CPU time with
    // no job (past what it reads ahead) is ended, and one killed or stopped
    // meanwhile is replaced before its next job.
    BookWorker(std::shared_ptr<const WorkerFile> file, bool opensBook, std::shared_ptr<BookMemory> memory = nullptr,
               double quietSeconds = 0);
    ~BookWorker();
    BookWorker(const BookWorker&) = delete;
    BookWorker& operator=(const BookWorker&) = delete;

    // Any thread; one job at a time (another waits its turn). A process lost
    // in the job, but not by the book's doing, is replaced and the job asked
    // once more (see lostToOthers in the .cpp): a user's kill, the kernel's
    // out-of-memory killer or a stop costs no chapter. One ended at the
    // job's own bounds (its CPU seconds, its memory, a crash, an answer
    // that does not hold) is not asked again.
    Reply ask(Job job);
    // Ends the process now, whatever it is doing (any thread; also by the
    // caller of a job whose answer it refused). Jobs asked after it start
    // another.
    void end();
    // Ends it for good: every job after it is refused at once (the book was
    // left).
    void close();
    // Another file for the next jobs, read by the same process (a list of
    // books' titles read one after another without a process each).
    void setFile(std::shared_ptr<const WorkerFile> file);

    // The process's id while one runs (tests end it from outside).
    pid_t pid() const;

private:
    // How a process that gave no answer came to give none, as the reader
    // saw it while it waited.
    struct Waiting {
        bool overtime = false; // ended by the reader past the job's CPU seconds
        bool stuck = false;    // ended by the reader for working no more
        bool late = false;     // past the wait its own time was given
    };
    Reply attempt(const Job& job, bool& lostToOthers);
    // The process started, attached and the book opened again where need
    // be; else false, with how it failed in `failed`.
    bool ready(Reply& failed, const std::function<bool()>& wanted, Waiting& waiting);
    // A process taken from the spares, held to the book's memory.
    bool takeProcess(Reply& failed);
    // The file handed to it; `lost`: it was lost at that (its socket
    // closed, or stuck), not refused.
    bool attachFile(Reply& failed, const std::function<bool()>& wanted, Waiting& waiting, bool& lost);
    Reply exchange(const Job& job, Waiting& waiting);
    // Under m_turn: lets go of the process (ended before, or ending now),
    // and says how it ended.
    process::Ending reap();

    // Its process's memory: held to what it maps now and `bytes` more,
    // charged to the book's (`m_memory`) as what it holds past its start.
    bool holdMemory(uint64_t bytes, const Job& job, Clock::time_point deadline);
    void settleMemory();
    // Ends the process when it is idle and keeps memory past its start
    // (another job of the book waits for it): true when it did.
    bool letGoIfIdle();
    // Under m_turn, after a job: its process watched until the next one
    // (`job` the last, which it may go on with: a read ahead).
    void watchWhileIdle(const Job& job);
    // Under m_turn, before a job: one the watch ended, or found stopped or
    // gone now, is ended and reaped (the job takes another).
    void lookBeforeJob();
    // The watch ended process `pid` (or found it gone) while idle: reaped
    // now unless a job runs (which then finds it so). On the watch's thread.
    void endedWhileIdle(pid_t pid);
    // Whether its process was ended by the reader (end()), not yet reaped.
    bool endedByReader() const;

    std::shared_ptr<const WorkerFile> m_file;
    const bool m_opensBook;
    std::shared_ptr<BookMemory> m_memory;
    uint64_t m_startBytes = 0; // what its process mapped when it was taken
    uint64_t m_ceiling = 0;    // its process's hard memory limit, as its confinement set it
    uint64_t m_charged = 0;    // what it has taken of the book's memory
    uint32_t m_number = 0;     // the last request's number
    uint64_t m_holder = 0;     // its number among the book's memory's holders
    std::mutex m_turn; // one job at a time
    mutable std::mutex m_state;
    process::Child m_child; // under m_state for its pid; its socket used under m_turn
    bool m_attached = false;
    bool m_ending = false; // killed: the next job reaps it
    bool m_bookOpened = false; // the book opened once: a new process opens it again
    bool m_workingOn = false;  // the last job's worksOn: its share held, the process maybe working
    uint64_t m_jobShare = 0;   // the share the last job held
    const double m_quietSeconds;
    uint64_t m_watch = 0;      // under m_turn: its process's ticket with the idle watch, while idle
    std::atomic<bool> m_closed{false};
};

// Processes kept ready ahead of need (WorkerSpares.cpp says why so many).
inline constexpr size_t kSpareWorkers = 3;
// Starts the spare processes now, as many as are not ready (a reader about
// to open a book calls it ahead of need).
void prepareWorker();
// Spare processes ready now (benchmarks wait for them as a user's first tap
// would come after them).
size_t sparesReady();
// Seconds of the shared clock (core::Clock) for which no process is started,
// after processes that ended before they were taken for a job, a few in a
// row (WorkerSpares.cpp says how long); 0 when one may be started now.
double startsHeldFor();

} // namespace pw::worker
