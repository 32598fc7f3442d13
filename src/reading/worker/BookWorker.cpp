#include "reading/worker/BookWorker.h"

#include "platform/process/ProcessBuild.h"
#include "reading/ReadingLimits.h"
#include "reading/worker/BookCodec.h"

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace pw::worker {

namespace {

constexpr double kReadyWaitSeconds = limits::kWorkerReadyWaitSeconds;
constexpr double kCpuGraceSeconds = limits::kWorkerCpuGraceSeconds;
// How much an answer to an attach may say (a word).
constexpr uint64_t kSmallAnswer = 64 * 1024;

std::mutex g_programMutex;
std::string g_testProgram;
std::vector<std::string> g_testArguments;
std::atomic<double> g_answerWait{0};

std::atomic<uint64_t> g_started{0}, g_ended{0}, g_requests{0}, g_refused{0};

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

Clock::duration duration(double seconds) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The CPU time a child has spent (all its threads), as the kernel counts it;
// the reader's own measure, whatever the child says.
double cpuOf(pid_t pid) {
    clockid_t clock;
    timespec t{};
    if (pid <= 0 || clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &t) != 0)
        return 0;
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

struct Program {
    std::string path;
    std::vector<std::string> arguments;
};

Program program() {
    std::lock_guard lock(g_programMutex);
    if (!g_testProgram.empty())
        return {g_testProgram, g_testArguments};
    return {workerProgram(), {}};
}

// A process started and ready: confined, its libraries loaded, waiting for
// its file.
std::optional<process::Child> launchReady(std::string& why) {
    const Program p = program();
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
    g_started.fetch_add(1, std::memory_order_relaxed);
    FrameHead head;
    std::string payload;
    UniqueFd passed;
    const Waited w =
        awaitFrame(child->socket, head, payload, passed, kSmallAnswer, Clock::now() + duration(kReadyWaitSeconds), {});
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

// Processes kept ready ahead of need, started again on a thread of their
// own as they are taken: a book opens, and its first picture decodes,
// without waiting for a start. Two: a book's reads and its first picture's
// worker.
constexpr size_t kSpares = 2;
class Spares {
public:
    static Spares& shared() {
        // Never destroyed: the filler may be starting one while the process ends.
        static auto* spares = new Spares;
        return *spares;
    }

    std::optional<process::Child> take(std::string& why) {
        std::optional<process::Child> child;
        {
            std::unique_lock lock(m_mutex);
            if (!m_ready.empty()) {
                child = m_ready.back();
                m_ready.pop_back();
            }
            m_wanted = true;
        }
        m_wake.notify_one();
        if (!child)
            child = launchReady(why);
        return child;
    }

    void prepare() {
        {
            std::lock_guard lock(m_mutex);
            m_wanted = true;
        }
        m_wake.notify_one();
    }

    size_t ready() {
        std::lock_guard lock(m_mutex);
        return m_ready.size();
    }

    void flush() {
        std::vector<process::Child> ended;
        {
            std::lock_guard lock(m_mutex);
            ended.swap(m_ready);
            ++m_generation;
        }
        for (auto& c : ended)
            process::endChild(c, true);
    }

private:
    Spares() {
        std::thread([this] { fill(); }).detach();
    }

    void fill() {
        for (;;) {
            uint64_t generation;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_wanted && m_ready.size() < kSpares; });
                m_wanted = false;
                generation = m_generation;
            }
            std::string why;
            auto child = launchReady(why);
            if (!child)
                continue; // the next take starts one itself, and says why
            std::unique_lock lock(m_mutex);
            if (generation == m_generation && m_ready.size() < kSpares) {
                m_ready.push_back(*child);
                m_wanted = m_ready.size() < kSpares;
                continue;
            }
            lock.unlock();
            process::endChild(*child, true); // a program since replaced
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::vector<process::Child> m_ready;
    bool m_wanted = false;
    uint64_t m_generation = 0;
};

} // namespace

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
        std::lock_guard lock(g_programMutex);
        g_testProgram = path;
        g_testArguments = std::move(arguments);
    }
    Spares::shared().flush();
}

void setAnswerWaitForTests(double seconds) {
    g_answerWait.store(seconds);
}

double answerWaitSeconds(double cpuSeconds) {
    const double forTests = g_answerWait.load();
    return forTests > 0 ? forTests : cpuSeconds * process::kCpuStretch + limits::kAnswerWaitSeconds;
}

WorkerCounts workerCounts() {
    return {g_started.load(), g_ended.load(), g_requests.load(), g_refused.load()};
}

void prepareWorker() {
    Spares::shared().prepare();
}

size_t sparesReady() {
    return Spares::shared().ready();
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

BookWorker::BookWorker(std::shared_ptr<const WorkerFile> file, bool opensBook)
    : m_file(std::move(file)), m_opensBook(opensBook) {}

BookWorker::~BookWorker() {
    close();
    std::lock_guard turn(m_turn);
    reap();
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
        g_ended.fetch_add(1, std::memory_order_relaxed);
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

void BookWorker::reap() {
    process::Child child;
    {
        std::lock_guard lock(m_state);
        child = m_child;
        m_child = {};
        m_attached = false;
        m_ending = false;
    }
    if (child.pid > 0)
        process::endChild(child, true);
}

Reply BookWorker::ask(Job job) {
    Reply reply;
    if (m_closed.load()) {
        reply.why = "the book was left";
        return reply;
    }
    std::lock_guard turn(m_turn);
    if (job.wanted && !job.wanted()) {
        reply.waited = Waited::NotWanted;
        return reply;
    }
    if (!ready(reply.why, job.wanted)) {
        end();
        reap();
        return reply;
    }
    reply = exchange(job);
    if (reply.waited != Waited::Answered) {
        end();
        reap();
        if (reply.why.empty())
            reply.why = waitedName(reply.waited);
        return reply;
    }
    if (reply.head.kind == Kind::Failed) {
        reply.why = cutName(reply.payload, 512);
        return reply;
    }
    g_requests.fetch_add(1, std::memory_order_relaxed);
    if (job.kind == Kind::Open && m_opensBook)
        m_bookOpened = true;
    return reply;
}

bool BookWorker::ready(std::string& why, const std::function<bool()>& wanted) {
    if (m_closed.load()) {
        why = "the book was left";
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
    if (!running) {
        auto child = Spares::shared().take(why);
        if (!child)
            return false;
        std::lock_guard lock(m_state);
        m_child = *child;
        m_attached = false;
        if (m_closed.load()) {
            why = "the book was left";
            return false;
        }
    }
    if (m_attached)
        return true;
    Job attach;
    attach.kind = Kind::Attach;
    attach.payload = m_file->name;
    attach.cpuSeconds = 1;
    attach.wanted = wanted;
    FrameHead head;
    head.kind = Kind::Attach;
    head.cpuSeconds = attach.cpuSeconds;
    if (!sendFrame(m_child.socket, head, attach.payload, m_file->fd.get())) {
        why = "the reading worker took no file";
        return false;
    }
    Reply attached = exchange(attach);
    if (!attached.answered()) {
        why = "the reading worker could not attach its file: " + attached.why;
        return false;
    }
    m_attached = true;
    if (!m_opensBook || !m_bookOpened)
        return true;
    // A process started again opens the book as the first one did.
    Job open;
    open.kind = Kind::Open;
    open.cpuSeconds = limits::kOpenCpuSeconds;
    open.wanted = wanted;
    open.maxPayload = 64;
    Reply opened = exchange(open);
    if (!opened.answered()) {
        why = "the book did not open again: " + opened.why;
        return false;
    }
    return true;
}

// Sends the job (but an attach, which ready() sent with its file) and waits
// for its answer.
Reply BookWorker::exchange(const Job& job) {
    Reply reply;
    const pid_t pid = m_child.pid;
    const int socket = m_child.socket;
    const double cpuStart = cpuOf(pid);
    if (job.kind != Kind::Attach) {
        FrameHead head;
        head.kind = job.kind;
        head.cpuSeconds = job.cpuSeconds;
        if (!sendFrame(socket, head, job.payload)) {
            reply.why = "the reading worker took no request";
            return reply;
        }
    }
    // Its CPU seconds take as long on a machine that gives it a core; the
    // wait past them stands against a worker that waits without working.
    const double waitFor = answerWaitSeconds(job.cpuSeconds);
    const auto deadline = Clock::now() + duration(waitFor);
    bool overtime = false;
    auto wanted = [&] {
        if (m_closed.load() || (job.wanted && !job.wanted()))
            return false;
        // As the worker's own timer has it (stretched in the sanitizers' builds).
        if (cpuOf(pid) - cpuStart > job.cpuSeconds * process::kCpuStretch + kCpuGraceSeconds) {
            overtime = true;
            return false;
        }
        return true;
    };
    // An answer that says how large its body is brings it in a memfd; the
    // payload itself is small but for the body-less answers' words.
    reply.waited = awaitFrame(socket, reply.head, reply.payload, reply.passed, job.maxPayload, deadline, wanted);
    reply.cpuSpent = cpuOf(pid) - cpuStart;
    if (reply.waited == Waited::NotWanted && overtime)
        reply.why = "past its CPU seconds";
    if (reply.waited == Waited::Answered && reply.head.request != job.kind) {
        reply.waited = Waited::Garbled;
        reply.why = "an answer to another request";
    }
    return reply;
}

} // namespace pw::worker
