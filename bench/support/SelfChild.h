#pragma once

// The crafted benchmarks weigh each book in a process of its own (its peak
// memory is then its own): this program run again with arguments, its
// printed "measured k=v ..." line read back, and what the child measures.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace pw::bench {

// What follows "measured " on the child's output, with a space in front so
// every key reads as " key="; or, with nothing measured, why (`who` names
// the child in the words).
inline std::optional<std::string> measuredByChild(const std::vector<std::string>& arguments, const std::string& who,
                                                  std::string* why) {
    int out[2];
    if (::pipe(out) != 0) {
        *why = "no pipe";
        return std::nullopt;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    std::vector<char*> argv = {const_cast<char*>("/proc/self/exe")};
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, "/proc/self/exe", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (spawned != 0) {
        ::close(out[0]);
        *why = "not started";
        return std::nullopt;
    }
    std::string said;
    char buf[4096];
    for (ssize_t n; (n = ::read(out[0], buf, sizeof buf)) > 0;)
        said.append(buf, static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    const auto line = said.find("measured ");
    if (line == std::string::npos) {
        *why = WIFSIGNALED(status) ? who + " died of signal " + std::to_string(WTERMSIG(status))
                                   : who + " ended with " + std::to_string(WEXITSTATUS(status));
        return std::nullopt;
    }
    return " " + said.substr(line + 9, said.find('\n', line) - line - 9);
}

// The process's peak resident memory (VmHWM), MB; -1 unknown.
inline double peakResidentMb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stod(line.substr(6)) / 1024;
    return -1;
}

inline double wallSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The value of `key` on a measured line.
inline std::string valueOf(const std::string& line, const std::string& key) {
    const auto at = line.find(" " + key + "=");
    if (at == std::string::npos)
        return {};
    const auto from = at + key.size() + 2;
    return line.substr(from, line.find(' ', from) - from);
}

} // namespace pw::bench
