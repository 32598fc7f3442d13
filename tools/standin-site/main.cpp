// standin-site: the stand-in for the site and the account service on
// 127.0.0.1, for running the app without the real services.
//
//   standin-site --plist <file> [--log <file>] [--poetry <dir>] [--covers <dir>]
//                [--control <file>]
//
// Writes a SiteHosts.plist naming every host to <file> once all listen (the
// app reads it from its Library folder), logs one line per request, and runs
// until SIGINT or SIGTERM. SIGUSR1 makes the site go away (its ports close),
// SIGUSR2 brings it back on the same ports.
//
// With --control, the program reads one command at a time written to that
// file (and then removes it), for trying the app by hand:
//   away       the ports close (connections are refused)
//   hang       connections are taken and nothing is answered
//   blink <s>  away for <s> seconds, then back by itself
//   back       answers again (ends a hang or an absence)
#include "Catalogue.h"
#include "StandinSite.h"
#include "platform/core/RunLoop.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>

namespace {

volatile std::sig_atomic_t g_stop = 0;
volatile std::sig_atomic_t g_away = 0;
void onSignal(int) {
    g_stop = 1;
}
void onAway(int) {
    g_away = 1;
}
void onBack(int) {
    g_away = 0;
}

// One command of the control file; false when it is not one.
bool runCommand(pw::standin::StandinSite& site, const std::string& line) {
    std::istringstream in(line);
    std::string word;
    in >> word;
    if (word == "away") {
        site.goAway();
    } else if (word == "hang") {
        site.hang();
    } else if (word == "back") {
        if (!site.comeBack())
            std::cerr << "standin-site: " << pw::standin::StandinSite::kCannotComeBack << "\n";
    } else if (word == "blink") {
        double seconds = 0;
        if (!(in >> seconds) || seconds <= 0)
            return false;
        site.blink(seconds);
    } else {
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::string plist, logFile, control;
    pw::standin::StandinSite::Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--plist")
            plist = argv[i + 1];
        else if (arg == "--log")
            logFile = argv[i + 1];
        else if (arg == "--poetry")
            options.poetry = argv[i + 1];
        else if (arg == "--covers")
            options.covers = argv[i + 1];
        else if (arg == "--control")
            control = argv[i + 1];
        else {
            std::cerr << "standin-site: unknown option " << arg << "\n";
            return 2;
        }
    }
    if (plist.empty()) {
        std::cerr << "usage: standin-site --plist <file> [--log <file>] [--poetry <dir>] [--covers <dir>] "
                     "[--control <file>]\n";
        return 2;
    }
    auto log = std::make_shared<std::ofstream>();
    if (!logFile.empty())
        log->open(logFile, std::ios::app);
    auto mutex = std::make_shared<std::mutex>();
    options.log = [log, mutex](const std::string& line) {
        std::lock_guard lock(*mutex);
        if (log->is_open())
            *log << line << std::endl;
        else
            std::cout << line << std::endl;
    };
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGUSR1, onAway);
    std::signal(SIGUSR2, onBack);
    pw::standin::StandinSite site(options);
    if (!site.catalogue().available())
        std::cerr << "standin-site: the chinese-poetry package was not found; the catalogue is empty "
                     "(run scripts/setup.sh)\n";
    if (!site.writeSiteHosts(plist)) {
        std::cerr << "standin-site: cannot write " << plist << "\n";
        return 1;
    }
    std::cerr << "standin-site: interface " << site.baseUrl(pw::standin::Host::Interface) << ", account "
              << site.baseUrl(pw::standin::Host::Account) << "; hosts written to " << plist << "\n";
    // The signals tell a change: a command of the control file may have
    // changed the site meanwhile.
    std::sig_atomic_t seenAway = 0;
    auto& loop = pw::core::RunLoop::current();
    while (!g_stop) {
        if (g_away != seenAway) {
            seenAway = g_away;
            bool done = true;
            if (seenAway)
                site.goAway();
            else
                done = site.comeBack();
            std::cerr << "standin-site: " << (!done ? pw::standin::StandinSite::kCannotComeBack : seenAway ? "gone away" : "back") << "\n";
        }
        if (!control.empty() && std::filesystem::exists(control)) {
            std::ifstream in(control);
            std::string line;
            std::getline(in, line);
            in.close();
            // An empty file is still being written: it is read again next time.
            if (!line.empty()) {
                std::filesystem::remove(control);
                if (runCommand(site, line))
                    std::cerr << "standin-site: " << line << "\n";
                else
                    std::cerr << "standin-site: unknown command \"" << line << "\"\n";
            }
        }
        // A blink comes back through this loop.
        loop.runMode(pw::core::RunLoop::kDefaultMode, 0.2);
    }
    return 0;
}
