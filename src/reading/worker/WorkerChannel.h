#pragma once

// Frames over a reading worker's socket (WorkerProtocol.h). The reader's side
// waits for an answer within a deadline and while the answer is still
// wanted, and reads a large one as it comes, into where it keeps it.

#include "reading/worker/WorkerProtocol.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pw::worker {

// A descriptor, closed with it.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void reset(int fd = -1);

private:
    int m_fd = -1;
};

// Sends a whole frame (blocking), with `passed` beside its head when given.
bool sendFrame(int socket, FrameHead head, std::string_view payload, int passed = -1);

// The worker's side: the next frame, blocking. False when the socket ended
// or the frame is not one (its payload past `maxPayload`).
bool readFrame(int socket, FrameHead& head, std::string& payload, UniqueFd& passed, uint64_t maxPayload);

using Clock = std::chrono::steady_clock;

enum class Waited {
    Answered,
    Ended,   // the socket closed: the worker is gone
    TimedOut,
    NotWanted, // the caller stopped wanting it
    Garbled, // not a frame, one past its bound, a body that does not hold, a descriptor with it
};
const char* waitedName(Waited waited);

// How an answer's payload is read when it is large (a chapter, an opened
// book, a page's pixels): as it comes, by `take`, which must read all of it
// and say whether it holds (`why` when not); at most `most` bytes.
struct BodyRead {
    uint64_t most = 0;
    std::function<bool(PayloadReader&, std::string& why)> take;
};

// The reader's side: the answer, waiting at most until `deadline` and while
// `wanted` (asked every few milliseconds) says so. The payload may be at
// most `maxPayload` bytes, but an answer's (Kind::Answered) is read by
// `body` when given. No descriptor may come with an answer. `why` says what
// did not hold, when something did not.
Waited awaitFrame(int socket, FrameHead& head, std::string& payload, uint64_t maxPayload,
                  Clock::time_point deadline, const std::function<bool()>& wanted, const BodyRead* body = nullptr,
                  std::string* why = nullptr);

// The worker's side of a large answer: its head, saying how much the body
// holds, then the body as `write` puts it, written on to the socket a
// megabyte at a time. `write` is called twice (counting, then writing), so
// it must put the same both times.
bool sendBody(int socket, FrameHead head, const std::function<void(PayloadWriter&)>& write);

} // namespace pw::worker
