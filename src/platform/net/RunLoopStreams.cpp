/*
 * Drives libcurl's multi interface from a thread's run loop. Curl's socket callback becomes fd
 * watches on the loop, and its timer callback arms a monotonic timerfd that the loop watches too.
 * Each wake-up calls curl_multi_socket_action and then hands finished transfers to
 * finishDoneStreams. One instance is kept per thread and mode in a thread-local list. Delayed
 * tasks become loop timers in the same mode; the timer map is the only state touched from other
 * threads, under its mutex. Loop callbacks hold weak pointers, so one that fires after the object
 * is gone does nothing.
 */
#include "platform/net/RunLoopStreams.h"

#include "platform/net/HttpStream.h"
#include "platform/net/NetworkLoop.h"

#include "platform/core/Assert.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Timer.h"

#include <curl/curl.h>

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

namespace pw::net {

namespace {
// Strong references: each instance lives until its thread ends and this list is destroyed.
thread_local std::vector<std::shared_ptr<RunLoopStreams>> t_streams;
} // namespace

// Linear search by mode. setUp runs only after a shared_ptr owns the object, because
// weak_from_this is empty inside the constructor and the watches would never reach it.
std::shared_ptr<RunLoopStreams> RunLoopStreams::current(std::string_view mode) {
    for (const auto& s : t_streams)
        if (s->mode() == mode)
            return s;
    initialiseCurlOnce();
    // The constructor is private, so make_shared cannot be used.
    auto made = std::shared_ptr<RunLoopStreams>(new RunLoopStreams(core::RunLoop::currentShared(), std::string(mode)));
    made->setUp();
    t_streams.push_back(made);
    return made;
}

RunLoopStreams::RunLoopStreams(const std::shared_ptr<core::RunLoop>& loop, std::string mode)
    : m_loop(loop), m_owner(std::this_thread::get_id()), m_mode(std::move(mode)) {}

void RunLoopStreams::setUp() {
    m_multi = curl_multi_init();
    // As on the network thread: one request per connection at a time, reused
    // one after another.
    curl_multi_setopt(m_multi, CURLMOPT_PIPELINING, CURLPIPE_NOTHING);
    // Up to 32 idle connections stay cached in the multi handle between the thread's requests.
    curl_multi_setopt(m_multi, CURLMOPT_MAXCONNECTS, 32L);
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, &RunLoopStreams::onSocket);
    // The raw this handed to curl stays valid while the multi handle lives; the destructor clears
    // both callbacks before cleaning it up.
    curl_multi_setopt(m_multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, &RunLoopStreams::onTimer);
    curl_multi_setopt(m_multi, CURLMOPT_TIMERDATA, this);
    // The library's own time-outs run on the machine's clock, never on a
    // test's manual one: a descriptor the loop watches like a socket.
    m_timerFd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // If timerfd_create failed there is no watch, and armTimer ignores curl's time-outs, so
    // transfers advance only on socket events.
    if (auto loop = m_loop.lock(); loop && m_timerFd >= 0) {
        std::weak_ptr<RunLoopStreams> weak = weak_from_this();
        m_timerWatch = loop->watchFd(
            m_timerFd, core::FdReadable,
            [weak](int, unsigned) {
                if (auto self = weak.lock())
                    self->timerFired();
            },
            m_mode);
    }
}

// Streams are detached first, and the callbacks are cleared before curl_multi_cleanup so that
// cleanup cannot call back into this object. The fd watches go before the timer descriptor is
// closed.
RunLoopStreams::~RunLoopStreams() {
    // Every stream holds its loop: none is left by now.
    for (auto& [easy, stream] : m_streams)
        curl_multi_remove_handle(m_multi, easy);
    m_streams.clear();
    if (m_multi) {
        curl_multi_setopt(m_multi, CURLMOPT_SOCKETFUNCTION, nullptr);
        curl_multi_setopt(m_multi, CURLMOPT_TIMERFUNCTION, nullptr);
        curl_multi_cleanup(m_multi);
    }
    m_sockets.clear();
    m_timerWatch.reset();
    if (m_timerFd >= 0)
        ::close(m_timerFd);
    // Moved out under the lock and invalidated outside it, as in cancelTimer, because a firing
    // timer takes the same mutex to erase itself.
    std::map<TimerId, std::shared_ptr<core::Timer>> timers;
    {
        std::lock_guard lock(m_timersMutex);
        timers.swap(m_timers);
    }
    for (auto& [id, timer] : timers)
        timer->invalidate();
}

bool RunLoopStreams::isCurrent() const {
    return std::this_thread::get_id() == m_owner;
}

void RunLoopStreams::post(Task task) {
    if (auto loop = m_loop.lock())
        loop->post(std::move(task), m_mode);
}

// An id is issued even when the loop is gone; its task then never runs, and cancelling that id
// does nothing.
StreamLoop::TimerId RunLoopStreams::postAfter(double seconds, Task task) {
    auto loop = m_loop.lock();
    std::lock_guard lock(m_timersMutex);
    const TimerId id = m_nextTimer++;
    if (!loop)
        return id;
    std::weak_ptr<RunLoopStreams> weak = weak_from_this();
    // One-shot timer. It erases its own entry before running the task, so a cancelTimer from
    // inside the task finds nothing. The task still runs if this object is already gone.
    auto timer = core::Timer::create(seconds, false, [weak, id, task = std::move(task)](core::Timer&) {
        if (auto self = weak.lock()) {
            std::lock_guard lock(self->m_timersMutex);
            self->m_timers.erase(id);
        }
        task();
    });
    m_timers.emplace(id, timer);
    loop->addTimer(timer, m_mode);
    return id;
}

void RunLoopStreams::cancelTimer(TimerId id) {
    std::shared_ptr<core::Timer> timer;
    {
        std::lock_guard lock(m_timersMutex);
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        timer = std::move(it->second);
        m_timers.erase(it);
    }
    // Outside the lock: a call under way on the loop's thread may want it.
    timer->invalidate();
}

// Keyed by the easy handle, so finishDoneStreams can map each completed transfer back to its
// stream.
void RunLoopStreams::addStream(HttpStream* stream) {
    PW_ASSERT_MSG(isCurrent(), "a stream joins its loop on the loop's thread");
    m_streams[stream->handle()] = stream;
    curl_multi_add_handle(m_multi, stream->handle());
}

// An unregistered stream is ignored, so a second removal does nothing.
void RunLoopStreams::removeStream(HttpStream* stream) {
    PW_ASSERT_MSG(isCurrent(), "a stream leaves its loop on the loop's thread");
    auto it = m_streams.find(stream->handle());
    if (it == m_streams.end())
        return;
    m_streams.erase(it);
    curl_multi_remove_handle(m_multi, stream->handle());
}

int RunLoopStreams::onSocket(CURL*, int socket, int what, void* self, void*) {
    static_cast<RunLoopStreams*>(self)->watchSocket(socket, what);
    return 0;
}

int RunLoopStreams::onTimer(CURLM*, long milliseconds, void* self) {
    static_cast<RunLoopStreams*>(self)->armTimer(milliseconds);
    return 0;
}

// CURL_POLL_REMOVE drops the socket's watch. A known socket only has its events changed, and a new
// one gets a watch that reaches this object through a weak pointer.
void RunLoopStreams::watchSocket(int socket, int what) {
    if (what == CURL_POLL_REMOVE) {
        m_sockets.erase(socket);
        return;
    }
    // CURL_POLL_INOUT sets both bits; CURL_POLL_NONE gives 0, which keeps the watch but waits for
    // nothing.
    unsigned events = ((what & CURL_POLL_IN) ? core::FdReadable : 0) | ((what & CURL_POLL_OUT) ? core::FdWritable : 0);
    if (auto it = m_sockets.find(socket); it != m_sockets.end()) {
        it->second.setEvents(events);
        return;
    }
    auto loop = m_loop.lock();
    if (!loop)
        return;
    std::weak_ptr<RunLoopStreams> weak = weak_from_this();
    m_sockets.emplace(socket, loop->watchFd(
                                  socket, events,
                                  [weak](int fd, unsigned ready) {
                                      if (auto self = weak.lock())
                                          self->socketReady(fd, ready);
                                  },
                                  m_mode));
}

// A negative value (curl's "no timer") leaves `due` zeroed, which disarms the descriptor. Zero
// becomes 1 ns, because a zero value would disarm instead of firing. For example, 1500 ms becomes
// 1500000000 ns, which is 1 s and 500000000 ns.
void RunLoopStreams::armTimer(long milliseconds) {
    if (m_timerFd < 0)
        return;
    itimerspec due{};
    if (milliseconds >= 0) {
        // Nothing disarms it but a zero: "at once" is the next instant.
        const long long ns = milliseconds == 0 ? 1 : static_cast<long long>(milliseconds) * 1000000;
        due.it_value.tv_sec = static_cast<time_t>(ns / 1000000000);
        due.it_value.tv_nsec = static_cast<long>(ns % 1000000000);
    }
    ::timerfd_settime(m_timerFd, 0, &due, nullptr);
}

void RunLoopStreams::socketReady(int socket, unsigned events) {
    int flags = 0;
    if (events & core::FdReadable)
        flags |= CURL_CSELECT_IN;
    if (events & core::FdWritable)
        flags |= CURL_CSELECT_OUT;
    if (events & core::FdError)
        flags |= CURL_CSELECT_ERR;
    act(socket, flags);
}

void RunLoopStreams::timerFired() {
    uint64_t expirations = 0;
    // Reading drains the expiration count so the descriptor stops reading as readable until it
    // fires again; the count itself is unused.
    [[maybe_unused]] ssize_t n = ::read(m_timerFd, &expirations, sizeof expirations);
    // CURL_SOCKET_TIMEOUT with no events tells curl to handle whatever time-outs are due.
    act(CURL_SOCKET_TIMEOUT, 0);
}

void RunLoopStreams::act(int socket, int events) {
    // A stream's end may let go of the last request holding this loop.
    auto keep = shared_from_this();
    int running = 0;
    curl_multi_socket_action(m_multi, socket, events, &running);
    serveCompletions();
}

void RunLoopStreams::serveCompletions() {
    finishDoneStreams(m_multi, m_streams);
}

} // namespace pw::net
