/*
 * Reads the request file into a ShotRequest and follows, turn by turn, whether the screen has gone
 * quiet. start() opens a quiet stretch; note() either counts a quiet turn or restarts the stretch
 * and records what moved. settled() needs two quiet turns and the quiet seconds since the last
 * activity.
 */
#include "app/ShotRequest.h"

#include <cstdlib>
#include <sstream>

namespace pw::app {

namespace {

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(" \t\r");
    return std::string(s.substr(first, last - first + 1));
}

// A positive number of seconds, or the fallback for anything else.
double secondsOr(const std::string& word, double fallback) {
    if (word.empty())
        return fallback;
    char* end = nullptr;
    const double v = std::strtod(word.c_str(), &end);
    // Only a number that fills the whole word and lies strictly between 0 and 3600 is taken;
    // "1.5s", "0" or "-2" keep the fallback.
    return end && *end == '\0' && v > 0 && v < 3600 ? v : fallback;
}

} // namespace

ShotRequest ShotRequest::parse(std::string_view text) {
    ShotRequest r;
    const auto eol = text.find('\n');
    r.path = trimmed(text.substr(0, eol));
    if (r.path == "-")
        r.path.clear();
    if (eol == std::string_view::npos)
        return r;
    std::istringstream words{std::string(text.substr(eol + 1))};
    std::string mode, quiet, limit;
    // Missing words stay empty, so "settled 2" keeps the default limit of 60.
    words >> mode >> quiet >> limit;
    if (mode == "now") {
        r.now = true;
    } else if (mode == "settled") {
        r.quiet = secondsOr(quiet, r.quiet);
        r.limit = secondsOr(limit, r.limit);
    }
    return r;
}

void SettleWatch::start(double now, double quiet) {
    m_quiet = quiet;
    m_since = now;
    m_quietTurns = 0;
    m_last.clear();
}

void SettleWatch::note(double now, const Turn& turn) {
    std::string what;
    auto add = [&what](bool on, const char* name) {
        if (on)
            what += (what.empty() ? "" : ",") + std::string(name);
    };
    add(turn.animating, "animating");
    add(turn.drew, "drawing");
    add(turn.input, "input");
    add(turn.network, "network");
    if (what.empty()) {
        ++m_quietTurns;
        return;
    }
    m_last = std::move(what);
    // Any activity moves the stretch's start to now, so settlesAt() lies at least the quiet
    // seconds after the last turn that moved.
    m_since = now;
    m_quietTurns = 0;
}

bool SettleWatch::settled(double now) const {
    return m_quietTurns >= 2 && now - m_since >= m_quiet;
}

} // namespace pw::app
