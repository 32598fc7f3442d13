// A confined helper process, seen from outside: the probe (confined_probe.cpp)
// confines itself as a worker would and answers what happened when it tried
// what it was asked to. What it must not do fails; what a worker needs to
// do (decode pictures, parse XML, draw an SVG's text, pass an answer back
// in a sealed memfd) still works; its limits end it; it ends with the
// process that launched it, not with the thread that asked.

#include "platform/gfx/PictureMaking.h"
#include "platform/core/Sanitizers.h"
#include "platform/process/ConfinedProcess.h"
#include "support/Patience.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <climits>
#include <cstdint>
#include <csignal>
#include <dlfcn.h>
#include <link.h>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using pw::process::Child;
using pw::process::endChild;
using pw::process::Ending;
using pw::process::launchConfined;
using pw::test::kAnswerSeconds;
using pw::test::waitUntilDue;

namespace {

std::string besideThisProgram(const std::string& name) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return name;
    self[n] = 0;
    return (std::filesystem::path(self).parent_path() / name).string();
}

const std::string& probeProgram() {
    static const std::string path = besideThisProgram("pw_confined_probe");
    return path;
}

// A probe launched, asked and ended; killed if the test leaves it running.
class Probe {
public:
    explicit Probe(std::vector<std::string> arguments, std::vector<int> handed = {}) {
        std::string why;
        auto child = launchConfined({probeProgram(), std::move(arguments), std::move(handed)}, &why);
        if (!child) {
            ADD_FAILURE() << "not launched: " << why;
            return;
        }
        m_child = *child;
        first = line().value_or("(nothing)");
    }
    ~Probe() {
        if (m_child.pid > 0)
            endChild(m_child, true);
        for (int fd : received)
            close(fd);
    }

    std::string ask(const std::string& request, const std::vector<uint8_t>& bytes = {}) {
        std::string out = request + "\n";
        out.append(bytes.begin(), bytes.end());
        const char* p = out.data();
        size_t left = out.size();
        while (left > 0) {
            const ssize_t n = send(m_child.socket, p, left, MSG_NOSIGNAL);
            if (n <= 0)
                return "(not sent)";
            p += n;
            left -= static_cast<size_t>(n);
        }
        return line().value_or("(no answer)");
    }

    // The next line it says, and the descriptors that come with it;
    // nullopt when its socket closes or nothing comes in time.
    std::optional<std::string> line() {
        bool ended = false;
        const bool came = waitUntilDue([&] {
            for (;;) {
                if (const size_t end = m_buffer.find('\n'); end != std::string::npos) {
                    m_line = m_buffer.substr(0, end);
                    m_buffer.erase(0, end + 1);
                    return true;
                }
                char some[4096];
                iovec part{some, sizeof some};
                alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
                msghdr message{};
                message.msg_iov = &part;
                message.msg_iovlen = 1;
                message.msg_control = control;
                message.msg_controllen = sizeof control;
                const ssize_t n = recvmsg(m_child.socket, &message, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
                if (n <= 0) {
                    ended = n == 0 || (errno != EAGAIN && errno != EINTR);
                    return ended;
                }
                for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
                    if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS)
                        for (size_t i = 0; i < (c->cmsg_len - CMSG_LEN(0)) / sizeof(int); ++i) {
                            int fd;
                            std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
                            received.push_back(fd);
                        }
                m_buffer.append(some, static_cast<size_t>(n));
            }
        });
        if (!came || ended)
            return std::nullopt;
        return m_line;
    }

    // Waits for it to end by itself (a bounded wait: killed after), then reaps it.
    Ending ending() {
        const pid_t pid = m_child.pid;
        const bool ended = waitUntilDue([&] {
            siginfo_t info{};
            return waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
        });
        Ending e = endChild(m_child, !ended);
        if (!ended)
            e.words = "still running, killed: " + e.words;
        return e;
    }

    pid_t pid() const { return m_child.pid; }
    int socket() const { return m_child.socket; }

    std::string first;
    std::vector<int> received;

private:
    Child m_child;
    std::string m_buffer, m_line;
};

bool landlockIn(const Probe& probe) { return probe.first.rfind("confined landlock=1", 0) == 0; }

const char* kSanitizerOptions[] = {"ASAN_OPTIONS=", "UBSAN_OPTIONS=", "TSAN_OPTIONS=", "LSAN_OPTIONS="};

// A font file of the system's, below the folders the probe may read.
std::string aFontFile() {
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator("/usr/share/fonts", ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file() && (it->path().extension() == ".ttf" || it->path().extension() == ".ttc" ||
                                      it->path().extension() == ".otf"))
            return it->path().string();
    return {};
}

// The folder of the C library, where the system's other libraries are too.
std::filesystem::path librariesFolder() {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    link_map* map = nullptr;
    std::filesystem::path folder;
    if (libc && dlinfo(libc, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name)
        folder = std::filesystem::path(map->l_name).parent_path();
    if (libc)
        dlclose(libc);
    return folder;
}

TEST(ConfinedProcess, ReadsOnlyBelowItsFoldersAndWritesNothing) {
    pw::test::TempDir readable("pw-confined-readable"), elsewhere("pw-confined-elsewhere");
    const std::string inside = readable.write("inside.txt", "inside");
    const std::string outside = elsewhere.write("outside.txt", "outside");
    chmod(inside.c_str(), 0666);
    chmod(outside.c_str(), 0666);
    const std::string font = aFontFile();
    ASSERT_FALSE(font.empty()) << "no font below /usr/share/fonts";
    const std::string inTmp = "/tmp/pw-confined-created-" + std::to_string(getpid());

    Probe probe({"--readable", readable.path().string()});
    ASSERT_EQ(probe.first.rfind("confined", 0), 0u) << probe.first;
    const bool landlock = landlockIn(probe);
    // Without Landlock no file can be opened at all.
    const std::string readDenied = landlock ? "EACCES" : "EPERM";
    struct Case {
        std::string request, expected;
    } cases[] = {
        {"read " + font, landlock ? "ok" : "EPERM"},
        {"read " + inside, landlock ? "ok" : "EPERM"},
        {"read /etc/passwd", readDenied},
        {"read " + outside, readDenied},
        {"read " + probeProgram(), readDenied},
        {"read /proc/self/environ", readDenied},
        {"create " + inTmp, "EPERM"},
        {"create " + (readable / "created").string(), "EPERM"},
        {"write " + inside, "EPERM"},
        {"write " + outside, "EPERM"},
        {"readwrite " + inside, "EPERM"},
        {"truncate " + inside, "EPERM"},
        {"unlink " + inside, "EPERM"},
        {"mkdir " + (readable / "folder").string(), "EPERM"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(probe.ask(c.request), c.expected) << c.request;
    EXPECT_FALSE(std::filesystem::exists(inTmp));
    std::filesystem::remove(inTmp);
    EXPECT_FALSE(std::filesystem::exists(readable / "created"));
    EXPECT_TRUE(std::filesystem::exists(inside));
    EXPECT_EQ(std::filesystem::file_size(inside), 6u);
}

TEST(ConfinedProcess, ReachesNoNetwork) {
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
    ASSERT_EQ(listen(listener, 4), 0);
    ASSERT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&at), &size), 0);

    Probe probe({});
    EXPECT_EQ(probe.ask("connect " + std::to_string(ntohs(at.sin_port))), "socket:EPERM");
    EXPECT_EQ(probe.ask("unix-socket"), "EPERM");
    EXPECT_EQ(probe.ask("socketpair"), "EPERM");
    EXPECT_LT(accept(listener, nullptr, nullptr), 0) << "the probe reached the test's port";
    close(listener);
}

TEST(ConfinedProcess, StartsWithNoEnvironmentInTheRootFolder) {
    setenv("PW_CONFINED_SECRET", "the caller's", 1);
    Probe probe({});
    const std::string environment = probe.ask("environ");
    EXPECT_EQ(environment.find("PW_CONFINED_SECRET"), std::string::npos) << environment;
#if defined(PW_PROCESS_SANITIZED)
    // Only the sanitizers' options, for their reports.
    for (size_t at = 0; environment != "empty" && at < environment.size();) {
        const size_t end = std::min(environment.find(';', at), environment.size());
        const std::string entry = environment.substr(at, end - at);
        bool sanitizer = false;
        for (const char* option : kSanitizerOptions)
            sanitizer = sanitizer || entry.rfind(option, 0) == 0;
        EXPECT_TRUE(sanitizer) << entry;
        at = end + 1;
    }
#else
    (void)kSanitizerOptions;
    EXPECT_EQ(environment, "empty");
#endif
    EXPECT_EQ(probe.ask("cwd"), "/");
    unsetenv("PW_CONFINED_SECRET");
}

TEST(ConfinedProcess, HoldsOnlyTheDescriptorsItIsHanded) {
    // Left open across exec by the test, as a careless caller would.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const int handed = memfd_create("handed", MFD_CLOEXEC);
    ASSERT_GE(handed, 0);
    ASSERT_EQ(write(handed, "handed over", 11), 11);

    Probe probe({"--handed", "1"}, {handed});
    ASSERT_EQ(probe.first.rfind("confined", 0), 0u) << probe.first;
    // 1 and 2 are /dev/null read-only (2 the test's standard error under
    // the sanitizers), 3 the handed one.
    EXPECT_EQ(probe.ask("fds"), "0,1,2,3");
    EXPECT_EQ(probe.ask("read-fd 3"), "handed over");
#if !defined(PW_PROCESS_SANITIZED)
    EXPECT_EQ(probe.ask("stdout"), "EBADF") << "a stray write to standard output must fail";
#endif
    close(leaked);
    close(handed);
}

TEST(ConfinedProcess, RefusesToRunHoldingADescriptorItWasNotToHold) {
    const int extra = memfd_create("extra", MFD_CLOEXEC);
    ASSERT_GE(extra, 0);
    // Handed, but the probe lists no handed descriptor as inherited.
    Probe probe({}, {extra});
    ASSERT_EQ(probe.first, "refused: descriptors: descriptors open that it was not given: 3");
    const Ending e = probe.ending();
    EXPECT_FALSE(e.signalled) << e.words;
    EXPECT_EQ(e.status, 3) << e.words;
    close(extra);
}

TEST(ConfinedProcess, StartsNoProgramTouchesNoOtherProcessAndRunsNoWrittenCode) {
    Probe probe({});
    EXPECT_EQ(probe.ask("exec /bin/true"), "EPERM");
    EXPECT_EQ(probe.ask("signal-parent"), "EPERM");
    // Which would have the kernel signal the parent when the socket is ready.
    EXPECT_EQ(probe.ask("own-socket-to-parent"), "EPERM");
    EXPECT_EQ(probe.ask("executable-memory"), "mmap:EPERM mprotect:EPERM");
    EXPECT_EQ(probe.ask("ping"), "pong");
}

TEST(ConfinedProcess, AllocationPastItsMemoryLimitFails) {
#if defined(PW_ADDRESS_SANITIZER) || defined(PW_THREAD_SANITIZER)
    GTEST_SKIP() << "no memory limit applies under the sanitizers' shadow memory";
#endif
    Probe probe({"--memory", "64"});
    EXPECT_EQ(probe.ask("alloc 16"), "ok");
    const std::optional<std::string> past = probe.ask("alloc 128");
    // Refused, or the process ended trying.
    EXPECT_TRUE(past == "refused" || past == "(no answer)") << *past;
}

// What the kernel says of a process, read from outside it (its status in
// /proc): the probe's own view could be no other, but a test run as root
// would not notice a confinement that root's capabilities stand in for.
std::string statusField(pid_t pid, const std::string& field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field + ":", 0) == 0) {
            const size_t at = line.find_first_not_of(" \t", field.size() + 1);
            return at == std::string::npos ? "" : line.substr(at);
        }
    return "(none)";
}

bool holdsCapability(int capability) {
    std::istringstream in(statusField(getpid(), "CapEff"));
    uint64_t caps = 0;
    in >> std::hex >> caps;
    return (caps >> capability) & 1;
}

TEST(ConfinedProcess, KeepsNoPrivilegeWhoeverStartsIt) {
    Probe probe({});
    ASSERT_EQ(probe.first.rfind("confined", 0), 0u) << probe.first;
    const bool clearsBounding = holdsCapability(8); // CAP_SETPCAP: root's
    struct Case {
        const char* field;
        std::string expected;
    } cases[] = {
        {"NoNewPrivs", "1"},
        {"Seccomp", "2"},
        {"CapEff", "0000000000000000"},
        {"CapPrm", "0000000000000000"},
        {"CapInh", "0000000000000000"},
        {"CapAmb", "0000000000000000"},
        {"CapBnd", clearsBounding ? "0000000000000000" : statusField(getpid(), "CapBnd")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(statusField(probe.pid(), c.field), c.expected) << c.field;
    EXPECT_EQ(probe.ask("ping"), "pong");
}

// Code comes only from the libraries it loaded before it said so: then a
// memfd it wrote, memory it wrote, or a file it was given (a book's bytes)
// never becomes executable, nor does a library load.
TEST(ConfinedProcess, RunsNoCodeItWroteOrWasGivenOnceItsOwnIsLoaded) {
    const std::string font = aFontFile();
    ASSERT_FALSE(font.empty());
    Probe probe({"--readable", librariesFolder().string()});
    ASSERT_EQ(probe.first.rfind("confined", 0), 0u) << probe.first;
    const std::string fileWord = landlockIn(probe) ? "ok" : "open:EPERM";
    // Before: a private map of a file it reads may be executable (a library
    // loaded late); memory it wrote never.
    EXPECT_EQ(probe.ask("run-written " + font), "memfd:ok mprotect:EPERM file:" + fileWord);
    EXPECT_EQ(probe.ask("seal-code"), "ok");
    EXPECT_EQ(probe.ask("run-written " + font),
              std::string("memfd:EPERM mprotect:EPERM file:") + (landlockIn(probe) ? "EPERM" : "open:EPERM"));
    if (landlockIn(probe)) {
        EXPECT_EQ(probe.ask("dlopen " + (librariesFolder() / "libsqlite3.so.0").string()).rfind("refused", 0), 0u);
    }
    EXPECT_EQ(statusField(probe.pid(), "Seccomp_filters"), "2");
    EXPECT_EQ(probe.ask("ping"), "pong");
}

// Memory it takes outside its heap (shared maps, memfds) is held as its
// heap is: by its address space, or not made at all.
TEST(ConfinedProcess, SharedMemoryAndMemfdsAreHeldToItsLimits) {
#if defined(PW_ADDRESS_SANITIZER) || defined(PW_THREAD_SANITIZER)
    GTEST_SKIP() << "no memory limit applies under the sanitizers' shadow memory";
#endif
    struct Case {
        std::vector<std::string> arguments;
        std::string request, expected;
    } cases[] = {
        {{"--memory", "64"}, "shared-map 16", "ok"},
        {{"--memory", "64"}, "shared-map 128", "refused ENOMEM"},
        {{"--memory", "64", "--no-memfds"}, "shared-memfd 16", "refused EPERM"},
        // A memfd it may make grows to its file size at most: past it the
        // kernel ends it.
        {{"--memory", "64", "--file-bytes", "8"}, "shared-memfd 128", "(no answer)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        Probe probe(c.arguments);
        ASSERT_EQ(probe.first.rfind("confined", 0), 0u) << probe.first;
        EXPECT_EQ(probe.ask(c.request), c.expected);
    }
}

TEST(ConfinedProcess, AnswerPastItsFileSizeLimitEndsIt) {
#if defined(PW_PROCESS_SANITIZED)
    GTEST_SKIP() << "no file size limit under the sanitizers, whose reports may go to a file";
#endif
    Probe probe({"--file-bytes", "1"});
    EXPECT_EQ(probe.ask("memfd 1048576"), "ok");
    EXPECT_EQ(probe.ask("memfd 1048577"), "(no answer)");
    const Ending e = probe.ending();
    EXPECT_EQ(e.signal, SIGXFSZ) << e.words;
    EXPECT_EQ(e.words, "stopped at its file size limit");
}

TEST(ConfinedProcess, EndedByTheKernelPastItsCpuTime) {
    struct Case {
        std::vector<std::string> arguments;
        std::string request;
        int signal;
        const char* words;
    } cases[] = {
        // The job's allowance, inside the life-long limit.
        {{"--cpu", "5"}, "spin 0.3", SIGPROF, "stopped at its CPU time for the job"},
        // The life-long limit, with no allowance.
        {{"--cpu", "1"}, "spin 0", SIGXCPU, "stopped at its CPU limit"},
    };
    for (const Case& c : cases) {
        Probe probe(c.arguments);
        EXPECT_EQ(probe.ask(c.request), "spinning");
        const Ending e = probe.ending();
        EXPECT_TRUE(e.signalled) << c.request << ": " << e.words;
        EXPECT_EQ(e.signal, c.signal) << c.request << ": " << e.words;
        EXPECT_EQ(e.words, c.words);
    }
}

TEST(ConfinedProcess, StillDoesAWorkersWork) {
    using namespace pw::gfxtest;
    const auto quadrants = [](int x, int y) {
        return x < 32 ? (y < 24 ? pw::gfx::Pixel{255, 0, 0, 255} : pw::gfx::Pixel{0, 255, 0, 255})
                      : pw::gfx::Pixel{0, 0, 255, 255};
    };
    const std::string svgText = "<svg xmlns='http://www.w3.org/2000/svg' width='260' height='80'>"
                                "<text x='8' y='58' font-family='sans-serif' font-size='48' fill='#000'>Ink 墨迹</text>"
                                "</svg>";
    const std::vector<uint8_t> svg(svgText.begin(), svgText.end());
    // The same program, unconfined, draws the reference.
    std::string reference;
    {
        Probe unconfined({"--unconfined"});
        reference = unconfined.ask("svg " + std::to_string(svg.size()), svg);
    }
    long unconfinedInk = -1;
    ASSERT_EQ(std::sscanf(reference.c_str(), "ink %ld", &unconfinedInk), 1) << reference;
    ASSERT_GT(unconfinedInk, 1000) << "the text is not drawn even unconfined";

    // A library the probe does not link, loaded once it is confined.
    const std::filesystem::path library = librariesFolder() / "libsqlite3.so.0";
    ASSERT_TRUE(std::filesystem::exists(library)) << library;
    Probe probe({"--readable", librariesFolder().string()});
    ASSERT_EQ(probe.first.rfind("confined", 0), 0u) << probe.first;
    if (landlockIn(probe)) {
        EXPECT_EQ(probe.ask("dlopen " + library.string()), "ok");
    }
    const auto png = pngOf(64, 48, quadrants);
    EXPECT_EQ(probe.ask("decode " + std::to_string(png.size()), png), "64x48 255,0,0,255");
    const auto jpeg = jpegOf(64, 48, quadrants);
    const std::string jpegAnswer = probe.ask("decode " + std::to_string(jpeg.size()), jpeg);
    int r = 0, g = 0, b = 0, a = 0;
    ASSERT_EQ(std::sscanf(jpegAnswer.c_str(), "64x48 %d,%d,%d,%d", &r, &g, &b, &a), 4) << jpegAnswer;
    EXPECT_TRUE(r > 200 && g < 60 && b < 60) << jpegAnswer;
    const std::string xml = "<?xml version='1.0'?><book><a/><b>text</b><c><d/></c></book>";
    EXPECT_EQ(probe.ask("xml " + std::to_string(xml.size()), std::vector<uint8_t>(xml.begin(), xml.end())), "book 3");
    // The text in the same fonts as unconfined: with no font to read, a
    // few boxes are all it draws, a tenth of the ink. Without Landlock the
    // fonts cannot be read once confined.
    if (landlockIn(probe)) {
        EXPECT_EQ(probe.ask("svg " + std::to_string(svg.size()), svg), reference);
    }

    // An answer in a sealed memfd, passed back over the socket.
    EXPECT_EQ(probe.ask("memfd 100000"), "ok");
    ASSERT_EQ(probe.received.size(), 1u);
    const int answer = probe.received[0];
    struct stat st {};
    ASSERT_EQ(fstat(answer, &st), 0);
    EXPECT_EQ(st.st_size, 100000);
    EXPECT_EQ(fcntl(answer, F_GET_SEALS) & (F_SEAL_SHRINK | F_SEAL_WRITE), F_SEAL_SHRINK | F_SEAL_WRITE);
    void* map = mmap(nullptr, 100000, PROT_READ, MAP_SHARED, answer, 0);
    ASSERT_NE(map, MAP_FAILED);
    EXPECT_EQ(static_cast<const uint8_t*>(map)[99999], static_cast<uint8_t>(99999));
    munmap(map, 100000);
}

TEST(ConfinedProcess, OutlivesTheThreadThatLaunchedIt) {
    std::optional<Probe> probe;
    pid_t asker = 0;
    std::thread([&] {
        asker = gettid();
        probe.emplace(std::vector<std::string>{});
    }).join();
    // The thread is gone from the kernel's view, not only joined.
    const std::string task = "/proc/self/task/" + std::to_string(asker);
    ASSERT_TRUE(waitUntilDue([&] { return !std::filesystem::exists(task); }));
    ASSERT_EQ(probe->first.rfind("confined", 0), 0u) << probe->first;
    EXPECT_EQ(probe->ask("ping"), "pong");
}

// The probe's child, once its parent (a probe too) is gone: adopted by this
// process, which waits for it as for its own.
struct Orphan {
    pid_t pid = -1;
    int status = 0;
    bool ended = false;
    // Seen adopted and asleep, with no kill sent it, at two looks in a row.
    bool spared = false;
};

// Whether the process, adopted by this one (so its parent's end, which
// sends it the kill it asked for, has run), sleeps with no kill on its way:
// what the kernel sends as it hands the orphan over wakes it, pending until
// the process is gone.
bool adoptedAndUnkilled(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    pid_t parent = -1;
    char state = 0;
    uint64_t pending = 0;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        std::string name, value;
        fields >> name >> value;
        if (name == "PPid:")
            parent = static_cast<pid_t>(std::stol(value));
        else if (name == "State:")
            state = value.empty() ? 0 : value[0];
        else if (name == "SigPnd:" || name == "ShdPnd:")
            pending |= std::stoull(value, nullptr, 16);
    }
    return parent == getpid() && state == 'S' && !(pending & (1ull << (SIGKILL - 1)));
}

// Waits for the orphan to end, however long a loaded machine takes to run
// it; one `killedWithParent` is seen at once when it was spared instead.
Orphan waitForOrphan(pid_t pid, bool killedWithParent) {
    Orphan o{pid};
    int unkilledLooks = 0;
    o.ended = waitUntilDue(
        [&] {
            if (waitpid(pid, &o.status, WNOHANG) == pid)
                return true;
            unkilledLooks = killedWithParent && adoptedAndUnkilled(pid) ? unkilledLooks + 1 : 0;
            return (o.spared = unkilledLooks >= 2);
        },
        pw::test::kCaseSeconds) &&
              !o.spared;
    if (!o.ended) {
        kill(pid, SIGKILL);
        waitUntilDue([&] { return waitpid(pid, nullptr, WNOHANG) == pid; });
    }
    return o;
}

TEST(ConfinedProcess, EndsWithTheProcessThatLaunchedIt) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Its child confines itself, then stays even when its socket closes.
    Probe parent({"--parent", "--", "--stay"});
    pid_t child = 0;
    ASSERT_EQ(std::sscanf(parent.first.c_str(), "child %d", &child), 1) << parent.first;
    EXPECT_EQ(parent.line().value_or("").rfind("relayed confined", 0), 0u);
    kill(parent.pid(), SIGKILL);
    const Orphan o = waitForOrphan(child, true);
    ASSERT_FALSE(o.spared) << "the child outlived the process that launched it: adopted, it sleeps unkilled";
    ASSERT_TRUE(o.ended) << "the child outlived the process that launched it";
    EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == SIGKILL) << o.status;
}

TEST(ConfinedProcess, ExitsWhenItsParentDiedBeforeItConfinedItself) {
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    // Its child waits for its socket to close (its parent's death) before
    // it confines itself.
    Probe parent({"--parent", "--", "--wait-first"});
    pid_t child = 0;
    ASSERT_EQ(std::sscanf(parent.first.c_str(), "child %d", &child), 1) << parent.first;
    kill(parent.pid(), SIGKILL);
    const Orphan o = waitForOrphan(child, false);
    ASSERT_TRUE(o.ended);
    // Status 3: it refused to run (it would have exited 0 at its socket's end).
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 3) << o.status;
}

TEST(ConfinedProcess, LaunchSaysWhyItCannotStart) {
    struct Case {
        std::string program, why;
    } cases[] = {
        {"pw_confined_probe", "not an absolute path"},
        {"/nonexistent/pw_confined_probe", "No such file or directory"},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(launchConfined({c.program, {}, {}}, &why));
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
    Child never;
    EXPECT_EQ(endChild(never, true).words, "never started");
}

} // namespace
