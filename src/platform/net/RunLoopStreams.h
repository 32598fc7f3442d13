#pragma once
#include "platform/core/FdWatch.h"
#include "platform/net/StreamLoop.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

typedef void CURLM;
typedef void CURL;

namespace pw::core {
class RunLoop;
class Timer;
} // namespace pw::core

namespace pw::net {

// HTTP streams carried by a thread's own run loop, in one mode: the thread
// that waits for a synchronous request runs that request's streams itself
// while its loop turns in the request's mode, so a request costs it no
// hand-off to another thread and no wake-up but the answer's own arrival.
//
// One libcurl multi handle per thread and mode, its sockets watched and its
// time-outs kept by the run loop (a timer descriptor, on the machine's own
// clock like the library's); the connections it opens stay in its cache
// between the thread's requests. Posted calls and timers go to the run loop
// in the mode, on its clock. Everything but post, postAfter and cancelTimer
// belongs to the loop's thread.
class RunLoopStreams final : public StreamLoop, public std::enable_shared_from_this<RunLoopStreams> {
public:
    // The calling thread's streams for `mode`, made on first use and kept
    // while the thread lives.
    static std::shared_ptr<RunLoopStreams> current(std::string_view mode);
    ~RunLoopStreams() override;
    RunLoopStreams(const RunLoopStreams&) = delete;
    RunLoopStreams& operator=(const RunLoopStreams&) = delete;

    bool isCurrent() const override;
    // Dropped once the thread and its loop are gone.
    void post(Task task) override;
    TimerId postAfter(double seconds, Task task) override;
    void cancelTimer(TimerId id) override;
    void addStream(HttpStream* stream) override;
    void removeStream(HttpStream* stream) override;

    const std::string& mode() const { return m_mode; }

private:
    RunLoopStreams(const std::shared_ptr<core::RunLoop>& loop, std::string mode);
    void setUp();
    static int onSocket(CURL* easy, int socket, int what, void* self, void* socketData);
    static int onTimer(CURLM* multi, long milliseconds, void* self);
    void watchSocket(int socket, int what);
    void armTimer(long milliseconds);
    void socketReady(int socket, unsigned events);
    void timerFired();
    void act(int socket, int events);
    void serveCompletions();

    std::weak_ptr<core::RunLoop> m_loop;
    const std::thread::id m_owner;
    const std::string m_mode;
    CURLM* m_multi = nullptr;
    int m_timerFd = -1;
    core::FdWatch m_timerWatch;
    std::map<int, core::FdWatch> m_sockets;
    std::map<void*, HttpStream*> m_streams; // easy handle -> stream

    std::mutex m_timersMutex; // timers are set and cancelled from any thread
    std::map<TimerId, std::shared_ptr<core::Timer>> m_timers;
    TimerId m_nextTimer = 1;
};

} // namespace pw::net
