#pragma once

// The CPU time the reader (this whole test process) spends on a piece of
// work, and which of its threads spent it, in user or system time.
//
// The machines these tests run on are virtual, and a host may hold a core
// back for a while without the guest's knowing: the kernel then charges that
// time to whichever thread the core was running, so one measurement in very
// many comes out seconds high. The reader's wait for a costly drawing, about
// 0.01 CPU s however loaded the machine, once counted 5.9 s while two cores
// ran a build, four test programs and eight app runs; run again under such
// loads, it never came near its bound. A check of the reader's own work
// therefore measures the work again when it comes out past its bound, three
// times at most, and holds the last to the bound: a reader that does the work
// itself, or spins while it waits, is past it every time. What each
// measurement found goes with a failure.

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

namespace pw::test {

class ReaderCpu {
public:
    // The threads' ticks are read first: the clock's start leaves that
    // reading out of what is measured.
    ReaderCpu() : m_threads(threadTicks()), m_start(processSeconds()) {}

    // Seconds since it was made.
    double seconds() const { return processSeconds() - m_start; }

    // "0.012 CPU s (main 0.01 user 0 system, pw-launcher 0 user 0.01 system)"
    // for `spent` (what seconds() gave): the threads that spent any since it
    // was made, in the kernel's ticks.
    std::string said(double spent) const {
        char head[48];
        std::snprintf(head, sizeof head, "%.3f CPU s (", spent);
        std::string out = head;
        const double tick = 1.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
        bool first = true;
        for (const auto& [tid, now] : threadTicks()) {
            const auto was = m_threads.find(tid);
            const Ticks before = was == m_threads.end() ? Ticks{now.name, 0, 0} : was->second;
            if (now.user == before.user && now.system == before.system)
                continue;
            char line[128];
            std::snprintf(line, sizeof line, "%s%s %g user %g system", first ? "" : ", ", now.name.c_str(),
                          static_cast<double>(now.user - before.user) * tick,
                          static_cast<double>(now.system - before.system) * tick);
            out += line;
            first = false;
        }
        return out + (first ? "no thread's ticks)" : ")");
    }

private:
    struct Ticks {
        std::string name;
        unsigned long long user = 0, system = 0;
    };

    static double processSeconds() {
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
    }

    static std::map<long, Ticks> threadTicks() {
        std::map<long, Ticks> out;
        DIR* dir = opendir("/proc/self/task");
        if (!dir)
            return out;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] < '0' || entry->d_name[0] > '9')
                continue;
            const std::string path = std::string("/proc/self/task/") + entry->d_name + "/stat";
            FILE* f = std::fopen(path.c_str(), "r");
            if (!f)
                continue;
            char text[1024];
            const size_t n = std::fread(text, 1, sizeof text - 1, f);
            std::fclose(f);
            text[n] = 0;
            // "tid (name) state ppid ... utime stime": the name may hold
            // spaces and parentheses, so the fields are counted from its
            // last ')'; user and system time are the 12th and 13th after it.
            const std::string s(text);
            const size_t open = s.find('('), close = s.rfind(')');
            if (open == std::string::npos || close == std::string::npos || close < open)
                continue;
            Ticks t;
            t.name = s.substr(open + 1, close - open - 1);
            if (std::sscanf(s.c_str() + close + 1, " %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %*s %llu %llu", &t.user,
                            &t.system) == 2)
                out[std::strtol(entry->d_name, nullptr, 10)] = t;
        }
        closedir(dir);
        return out;
    }

    std::map<long, Ticks> m_threads;
    double m_start;
};

// `make()` again while what it made says its reader's CPU time
// (`readerCpu`, seconds) came out at `bound` or past it, three times in all
// at most; each measurement past it is kept in `readerCpuSaid`.
template <class Make>
auto madeWithinReaderCpu(double bound, Make make) {
    auto made = make();
    std::string earlier;
    for (int tries = 1; tries < 3 && made.readerCpu >= bound; ++tries) {
        earlier += made.readerCpuSaid + "; then ";
        made = make();
    }
    made.readerCpuSaid = earlier + made.readerCpuSaid;
    return made;
}

} // namespace pw::test
