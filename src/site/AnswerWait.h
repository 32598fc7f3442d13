#pragma once
// How long a run of requests waits for a host that gives no answer at all
// (no connection, or a time-out before any answer), and when it asks again:
// after 1 s, 2 s, then every 4 s, at once when the network comes back, until
// the host has been silent for kGiveUpAfterSeconds since its last answer (or
// since the run began). A whole-book download keeps one for the book's own
// requests and one for each cover, so that a silent picture host neither
// holds up the chapters nor uses up their wait.
//
// Main thread only. What it runs (asking again, giving up) it runs on the
// main run loop, holding itself, so the owner may let go of it there.
#include "platform/core/Cancelable.h"

#include <functional>
#include <memory>
#include <string>

namespace pw {

class Reachability;

class AnswerWait : public std::enable_shared_from_this<AnswerWait> {
public:
    // How long a host may answer nothing before the run gives up on it: the
    // end then comes within a minute of its last answer, the last try's
    // time-out and the user's reading of it included.
    static constexpr double kGiveUpAfterSeconds = 55;

    // Counting from now.
    static std::shared_ptr<AnswerWait> create();
    AnswerWait();
    ~AnswerWait();
    AnswerWait(const AnswerWait&) = delete;
    AnswerWait& operator=(const AnswerWait&) = delete;

    // The host answered (whatever it said), or the run begins: the silence
    // is counted from now.
    void heard();
    // The time-out of a request sent now: `usual` until a request went
    // unanswered, then what is left of the wait (half a second at least), so
    // that a try never outlasts it.
    double requestTimeOut(double usual) const;
    // A request to `url` got no answer: `redo` runs when it is time to ask
    // again, or `giveUp` (perhaps at once) when the host has been silent too
    // long.
    void askAgainLater(const std::string& url, std::function<void()> redo, std::function<void()> giveUp);
    // Something waits to be asked again.
    bool isWaiting() const { return static_cast<bool>(m_redo); }
    // Forgets what waits: nothing of it runs.
    void stop();

private:
    void waitOrGiveUp();
    void askNow();
    double left() const;

    double m_lastAnswerAt = 0;
    int m_tries = 0; // tries since the last answer
    std::function<void()> m_redo;
    std::function<void()> m_giveUp;
    core::Cancelable m_retry;
    std::string m_host;
    std::unique_ptr<Reachability> m_reachability; // the host, watched from the first silence to the next answer
};

} // namespace pw
