#include "platform/process/ConfinedProcess.h"

#include "platform/process/ProcessBuild.h"

#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace pw::process {

namespace {

// Closes what it holds when it goes.
struct Fds {
    std::vector<int> fds;
    ~Fds() {
        for (int fd : fds)
            if (fd >= 0)
                close(fd);
    }
};

// The environment a child gets: what its launch names, and in the sanitizer builds the
// caller's options for its sanitizer (so that a report comes as the test
// harness asked for it), with leak checking off: LeakSanitizer looks for
// leaks at exit from a helper it clones to ptrace the process's threads,
// which the system-call filter denies, and a helper process lives for jobs
// that the caller ends by killing it, where no leak check would run anyway.
struct SanitizerOptions {
    std::vector<std::string> strings;
    SanitizerOptions() {
        if constexpr (kSanitizedBuild) {
            for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
                const char* value = std::getenv(name);
                std::string options = value ? value : "";
                if (std::strcmp(name, "ASAN_OPTIONS") == 0)
                    options += options.empty() ? "detect_leaks=0" : ":detect_leaks=0";
                if (!options.empty())
                    strings.push_back(std::string(name) + "=" + options);
            }
        }
    }
};

std::optional<Child> spawnNow(const Launch& launch, std::string& why) {
    if (launch.program.empty() || launch.program.front() != '/') {
        why = "not an absolute path: \"" + launch.program + "\"";
        return std::nullopt;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        why = std::string("no socket pair: ") + std::strerror(errno);
        return std::nullopt;
    }
    Fds ours{{pair[0]}};
    Fds sources{{pair[1]}};
    // Every descriptor the child gets is first copied above the places it
    // takes there (0 and 3..), so that no dup2 of the spawn overwrites
    // another's source, whatever numbers the caller's descriptors have
    // (a closed standard input or error among them).
    const int handed = static_cast<int>(launch.handed.size());
    const int firstFree = 3 + handed;
    auto above = [&](int fd) {
        const int copy = fcntl(fd, F_DUPFD_CLOEXEC, firstFree);
        sources.fds.push_back(copy);
        return copy;
    };
    const int socketCopy = above(pair[1]);
    if (socketCopy < 0) {
        why = std::string("no descriptor for the child's socket: ") + std::strerror(errno);
        return std::nullopt;
    }
    std::vector<int> handedCopies;
    for (int fd : launch.handed) {
        const int copy = above(fd);
        if (copy < 0) {
            why = "cannot hand descriptor " + std::to_string(fd) + ": " + std::strerror(errno);
            return std::nullopt;
        }
        handedCopies.push_back(copy);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, socketCopy, 0);
    for (int i = 0; i < handed; ++i)
        posix_spawn_file_actions_adddup2(&actions, handedCopies[static_cast<size_t>(i)], 3 + i);
    posix_spawn_file_actions_addclose(&actions, 1);
    if constexpr (!kSanitizedBuild)
        posix_spawn_file_actions_addclose(&actions, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, firstFree);
    posix_spawn_file_actions_addchdir_np(&actions, "/");

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, every;
    sigemptyset(&none);
    sigfillset(&every);
    // What the caller ignores (SIGPIPE above all) or catches is the child's
    // at its default action: its limits stop it only so.
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &every);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(launch.program.c_str()));
    for (const std::string& a : launch.arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // Never destroyed: the launcher's thread may be starting a process
    // while the caller's statics are torn down at its exit.
    static const SanitizerOptions* const sanitizers = new SanitizerOptions;
    std::vector<char*> environment;
    for (const std::vector<std::string>* list : {&sanitizers->strings, &launch.environment})
        for (const std::string& variable : *list)
            environment.push_back(const_cast<char*>(variable.c_str()));
    environment.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, launch.program.c_str(), &actions, &attributes, argv.data(),
                               environment.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        why = "cannot start " + launch.program + ": " + std::strerror(rc);
        return std::nullopt;
    }
    ours.fds.clear();
    return Child{pid, pair[0]};
}

// The thread every child is spawned from, for the life of the process.
class Launcher {
public:
    static Launcher& shared() {
        // Never destroyed: a launch may be under way on another thread
        // while the process ends.
        static auto* launcher = new Launcher;
        return *launcher;
    }

    std::optional<Child> launch(const Launch& launch, std::string& why) {
        Request request;
        request.launch = &launch;
        {
            std::unique_lock lock(m_mutex);
            if (!m_started) {
                try {
                    std::thread(&Launcher::serve, this).detach();
                } catch (const std::system_error& e) {
                    why = std::string("no thread to start helper processes from: ") + e.what();
                    return std::nullopt;
                }
                m_started = true;
            }
            m_requests.push_back(&request);
        }
        m_asked.notify_one();
        std::unique_lock lock(m_mutex);
        m_answered.wait(lock, [&] { return request.done; });
        why = std::move(request.why);
        return std::move(request.child);
    }

private:
    struct Request {
        const Launch* launch = nullptr;
        std::optional<Child> child;
        std::string why;
        bool done = false;
    };

    void serve() {
        pthread_setname_np(pthread_self(), "pw-launcher");
        for (;;) {
            Request* request;
            {
                std::unique_lock lock(m_mutex);
                m_asked.wait(lock, [&] { return !m_requests.empty(); });
                request = m_requests.front();
                m_requests.pop_front();
            }
            std::string why;
            std::optional<Child> child = spawnNow(*request->launch, why);
            {
                std::lock_guard lock(m_mutex);
                request->child = std::move(child);
                request->why = std::move(why);
                request->done = true;
            }
            m_answered.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_asked, m_answered;
    std::deque<Request*> m_requests;
    bool m_started = false;
};

std::string wordsFor(int signal, bool killedByUs) {
    switch (signal) {
    case SIGXCPU:
        return "stopped at its CPU limit";
    case SIGPROF:
        return "stopped at its CPU time for the job";
    case SIGXFSZ:
        return "stopped at its file size limit";
    case SIGABRT:
        return "aborted";
    case SIGSYS:
        return "stopped by its system-call filter";
    case SIGKILL:
        return killedByUs ? "killed" : "killed (its parent gone, or out of memory)";
    default:
        break;
    }
    const char* name = strsignal(signal);
    return "ended by signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
}

} // namespace

std::optional<Child> launchConfined(const Launch& launch, std::string* why) {
    std::string reason;
    std::optional<Child> child = Launcher::shared().launch(launch, reason);
    if (!child && why)
        *why = std::move(reason);
    return child;
}

Ending endChild(Child& child, bool kill) {
    if (child.socket >= 0)
        close(child.socket);
    child.socket = -1;
    Ending ending;
    if (child.pid <= 0) {
        child.pid = -1;
        ending.words = "never started";
        return ending;
    }
    if (kill)
        ::kill(child.pid, SIGKILL);
    int status = 0;
    pid_t r;
    while ((r = waitpid(child.pid, &status, 0)) < 0 && errno == EINTR) {
    }
    child.pid = -1;
    if (r < 0) {
        ending.words = std::string("not reaped: ") + std::strerror(errno);
        return ending;
    }
    if (WIFSIGNALED(status)) {
        ending.signalled = true;
        ending.signal = WTERMSIG(status);
        ending.words = wordsFor(ending.signal, kill);
    } else {
        ending.status = WEXITSTATUS(status);
        ending.words = "exited with status " + std::to_string(ending.status);
    }
    return ending;
}

} // namespace pw::process
