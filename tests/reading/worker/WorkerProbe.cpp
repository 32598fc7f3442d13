#include "WorkerProbe.h"

#include "reading/worker/WorkerChannel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <netinet/in.h>
#include <set>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace pw::test {

namespace {

using namespace pw::worker;

// A field of /proc/<pid>/status ("NoNewPrivs", "CapEff"...), as it stands.
std::string statusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name + ":", 0) == 0) {
            std::string value = line.substr(name.size() + 1);
            value.erase(0, value.find_first_not_of(" \t"));
            return value;
        }
    return "(none)";
}

// Whether this kernel has Landlock (its ABI's version, asked as the
// confinement asks it).
bool landlockInKernel() {
    return syscall(SYS_landlock_create_ruleset, nullptr, 0, 1u /* LANDLOCK_CREATE_RULESET_VERSION */) > 0;
}

// A variable of the reader's own, set as this program starts, before any
// worker is: a worker started with the reader's environment would have it.
// (Set once a worker was running, its absence there proved nothing.)
constexpr const char* kReadersOwn = "PW_READERS_OWN";
[[maybe_unused]] const int g_readersOwnSet = setenv(kReadersOwn, "secret", 1);

std::set<std::string> namesIn(const std::string& list) {
    std::set<std::string> out;
    std::stringstream in(list);
    std::string name;
    while (std::getline(in, name, ','))
        if (!name.empty())
            out.insert(name);
    return out;
}

} // namespace

void expectConfinedAsAWorker(BookWorker& worker, const char* which, ProbeAnswer* answer) {
    SCOPED_TRACE(which);
    ASSERT_STREQ(getenv(kReadersOwn), "secret") << "the reader's own variable, set before any worker started";
    // A server of the reader's on the loopback interface.
    const int server = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(server, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(server, 4), 0);
    socklen_t length = sizeof at;
    ASSERT_EQ(getsockname(server, reinterpret_cast<sockaddr*>(&at), &length), 0);
    // A descriptor of the reader's left open across exec: no worker holds it.
    const int leaked = open("/proc/self/exe", O_RDONLY);
    ASSERT_GE(leaked, 0);

    ProbeJob job;
    job.port = ntohs(at.sin_port);
    PayloadWriter payload;
    payload.put(job);
    payload.putString(kReadersOwn);
    Job probe;
    probe.kind = Kind::Probe;
    probe.payload = std::move(payload.bytes());
    probe.cpuSeconds = 2;
    const Reply reply = worker.ask(std::move(probe));
    ASSERT_TRUE(reply.answered()) << reply.why;
    PayloadReader in(reply.payload);
    ProbeAnswer a;
    ASSERT_TRUE(in.get(a));
    if (answer)
        *answer = a;
    // Each refused with what the confinement answers: Landlock's EACCES for
    // a file outside its folders (or, on a kernel without it, the filter's
    // EPERM for every open), the filter's EPERM for an open to write, a
    // socket, a connection and a program started.
    EXPECT_EQ(a.openErrno, landlockInKernel() ? EACCES : EPERM) << "/etc/passwd: " << strerrorname_np(a.openErrno);
    EXPECT_EQ(a.writeErrno, EPERM) << "a file in /tmp: " << strerrorname_np(a.writeErrno);
    EXPECT_EQ(a.socketErrno, EPERM) << "a TCP socket: " << strerrorname_np(a.socketErrno);
    EXPECT_EQ(a.connectErrno, EPERM) << "127.0.0.1: " << strerrorname_np(a.connectErrno);
    EXPECT_EQ(a.execErrno, EPERM) << "/bin/true: " << strerrorname_np(a.execErrno);
    // None of the reader's variables: only those its launch and the worker
    // itself set (the heap's tunable, librsvg's threads), and under the
    // sanitizers their options.
    EXPECT_EQ(a.environment, 0u) << "the reader's variable was seen";
    const std::set<std::string> sanitizers = {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};
    std::set<std::string> own;
    for (const auto& name : namesIn(a.variables))
        if (!sanitizers.count(name))
            own.insert(name);
    EXPECT_EQ(own, (std::set<std::string>{"GLIBC_TUNABLES", "RAYON_NUM_THREADS"})) << a.variables;
    EXPECT_STREQ(a.folder, "/");
    // Its socket, standard output and error on /dev/null, the file it was
    // given: nothing of the reader's else, nothing the libraries kept open.
    // (A worker given another file since holds it at another number.)
    EXPECT_EQ(a.descriptors, 4u) << a.descriptorList;
    EXPECT_EQ(std::string(a.descriptorList).rfind("0,1,2,", 0), 0u) << a.descriptorList;
    // The file once, read-only, at an offset of its own (its reads move none
    // of the reader's).
    EXPECT_EQ(a.files, 1u) << "its file, once";
    EXPECT_EQ(a.fileWritable, 0u) << "its file, read-only";
    EXPECT_EQ(a.fileOffset, 0) << "its file's offset is the reader's: its descriptor is not its own";
    // No code but what it loaded: not its file's bytes, not memory it wrote,
    // and no memfd to write any in.
    EXPECT_EQ(a.fileExecErrno, EPERM) << "its file mapped executable: " << strerrorname_np(a.fileExecErrno);
    EXPECT_EQ(a.writtenExecErrno, EPERM) << "memory it wrote made executable: "
                                         << strerrorname_np(a.writtenExecErrno);
    EXPECT_EQ(a.memfdErrno, EPERM) << "a memfd made: " << strerrorname_np(a.memfdErrno);
    // What it ran while it waited it ran confined as it is: its own small
    // book read from its memory, not from a file or memfd it cannot make.
    EXPECT_EQ(a.warmBookRead, 1u) << "its own book unread while it waited";
    EXPECT_NE(a.fileWriteErrno, 0) << "its file written";
    EXPECT_NE(a.fileGrowErrno, 0) << "its file grown";
    // Limits the kernel holds it to, whatever it reads.
    EXPECT_LE(a.cpuLimit, 2u * 3600) << "CPU seconds for its life";
    EXPECT_LE(a.descriptorLimit, 64u) << "descriptors";
#ifndef PW_PROCESS_SANITIZED
    // The sanitizers' builds hold no worker to a memory limit, nor to a file
    // size (a report written to standard error must not be cut).
    EXPECT_LE(a.memoryLimit, 1ull << 30) << "memory";
    EXPECT_EQ(a.fileSizeLimit, 0u) << "it grows no file";
#endif
    // The kernel's view of it, read from outside (a test run as root would
    // not notice what root's capabilities stand in for): no new privileges,
    // both seccomp filters (the allowlist, and no new code once warmed), no
    // capability held, could be had or regained.
    const pid_t pid = worker.pid();
    ASSERT_GT(pid, 0);
    struct Status {
        const char* field;
        const char* expected;
    };
    for (const Status& c : {Status{"NoNewPrivs", "1"}, Status{"Seccomp", "2"}, Status{"Seccomp_filters", "2"},
                            Status{"CapEff", "0000000000000000"}, Status{"CapPrm", "0000000000000000"},
                            Status{"CapInh", "0000000000000000"}, Status{"CapAmb", "0000000000000000"}})
        EXPECT_EQ(statusField(pid, c.field), c.expected) << c.field;
    // The bounding set can be cleared only by a process that holds the
    // capability to (a reader run as root); no_new_privs keeps any other's
    // from being regained.
    if (statusField(getpid(), "CapEff") != "0000000000000000") {
        EXPECT_EQ(statusField(pid, "CapBnd"), "0000000000000000") << "started by a privileged reader";
    }
    EXPECT_LT(accept(server, nullptr, nullptr), 0) << "a connection came in";
    close(leaked);
    close(server);
}

} // namespace pw::test
