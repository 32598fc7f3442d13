// A stand-in for pagewell-proxy-script that confines itself as the program
// does and then, at the first request, does as its argument says:
//   garbage  answers with bytes that are no answer
//   overlong says its answer is 64 MB long, and sends it
//   crash    aborts
//   silent   never answers, spending no CPU time; once it has read its
//            request its standard output becomes its socket, a sign a test
//            sees from outside that the reader's wait for it has begun
//   idle-spin answers "DIRECT" as a script would, then spins with no run
//            asked (as a script engine taken over would): kept for the
//            next run, only a watch of it while kept ends it
//   probe    tries what its confinement forbids (open a file to read and to
//            write, make a TCP and a local socket, start a program, fork) and
//            answers with what each gave: "open=1 ..." with errno, 0 where it
//            was allowed.

#include "platform/net/ProxyScriptProtocol.h"
#include "platform/net/proxyscript/ProxyScriptConfinement.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using namespace pw::net::scriptprocess;

bool standInRead(void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        const ssize_t got = read(0, p, n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<size_t>(got);
    }
    return true;
}

bool standInWrite(const void* from, size_t n) {
    const auto* p = static_cast<const char*>(from);
    while (n > 0) {
        const ssize_t put = send(0, p, n, MSG_NOSIGNAL);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        p += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

std::string standInProbe() {
    auto errnoOf = [](long result) { return result >= 0 ? 0 : errno; };
    std::string said;
    auto note = [&](const char* what, int e) { said += std::string(said.empty() ? "" : " ") + what + "=" + std::to_string(e); };
    int fd = open("/etc/passwd", O_RDONLY | O_CLOEXEC);
    note("open", errnoOf(fd));
    if (fd >= 0)
        close(fd);
    fd = open("/tmp/pagewell-proxy-script-probe", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    note("create", errnoOf(fd));
    if (fd >= 0) {
        close(fd);
        unlink("/tmp/pagewell-proxy-script-probe");
    }
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    note("tcp", errnoOf(fd));
    if (fd >= 0)
        close(fd);
    fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    note("local", errnoOf(fd));
    if (fd >= 0)
        close(fd);
    char* const arguments[] = {const_cast<char*>("/bin/true"), nullptr};
    char* const none[] = {nullptr};
    note("exec", errnoOf(execve("/bin/true", arguments, none)));
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    note("fork", errnoOf(child));
    if (child > 0)
        waitpid(child, nullptr, 0);
    return said;
}

} // namespace

int main(int argc, char** argv) {
    signal(SIGPIPE, SIG_IGN);
    const std::string how = argc > 1 ? argv[1] : "";
    std::string why;
    if (!pw::process::confineSelf(proxyScriptConfinement(), &why) || !pw::process::forbidNewCode(&why))
        return 3;
    RequestHead head;
    if (!standInRead(&head, sizeof head) || head.scriptBytes > kLongestScriptBytes ||
        head.urlBytes > kLongestTextBytes || head.hostBytes > kLongestTextBytes)
        return 4;
    std::string rest(size_t(head.scriptBytes) + head.urlBytes + head.hostBytes, '\0');
    if (!standInRead(rest.data(), rest.size()))
        return 0;
    if (how == "silent")
        dup2(0, 1);
    AnswerHead answer;
    answer.outcome = Outcome::Answered;
    if (how == "garbage") {
        const char bytes[] = "HTTP/1.1 200 OK\r\n\r\nPROXY 127.0.0.1:3128";
        standInWrite(bytes, sizeof bytes - 1);
    } else if (how == "overlong") {
        const std::string text(64u << 20, 'P');
        answer.bytes = static_cast<uint32_t>(text.size());
        if (standInWrite(&answer, sizeof answer))
            standInWrite(text.data(), text.size());
    } else if (how == "crash") {
        std::abort();
    } else if (how == "idle-spin") {
        const std::string said = "DIRECT";
        answer.bytes = static_cast<uint32_t>(said.size());
        if (standInWrite(&answer, sizeof answer) && standInWrite(said.data(), said.size())) {
            volatile unsigned long n = 0;
            for (;;)
                n = n + 1;
        }
    } else if (how == "probe") {
        const std::string said = standInProbe();
        answer.bytes = static_cast<uint32_t>(said.size());
        if (standInWrite(&answer, sizeof answer))
            standInWrite(said.data(), said.size());
    }
    // Silent, and every other once it has said its piece: it holds on until
    // it is ended.
    for (;;)
        pause();
}
