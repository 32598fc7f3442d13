#pragma once

// Frames over a reading worker's socket (WorkerProtocol.h), and the memfds
// that carry large answers. The reader's side waits for an answer within a
// deadline and while the answer is still wanted, and takes a memfd only once
// it has seen that it is one, sealed as agreed and as large as it says.

#include "platform/gfx/Image.h"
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
    Garbled, // not a frame, or one past its bound
};
const char* waitedName(Waited waited);

// The reader's side: the answer, waiting at most until `deadline` and while
// `wanted` (asked every few milliseconds) says so. The payload may be at
// most `maxPayload` bytes; one descriptor may come with the head.
Waited awaitFrame(int socket, FrameHead& head, std::string& payload, UniqueFd& passed, uint64_t maxPayload,
                  Clock::time_point deadline, const std::function<bool()>& wanted);

// ---- memfds ----

// A memfd holding `bytes`, sealed against every change (the worker's side).
UniqueFd sealedMemfd(std::string_view bytes);
// An empty memfd of an answer's kind, to be written (write(), or a
// PayloadWriter over it), then sealed against every change by sealAnswer.
UniqueFd answerMemfd();
bool sealAnswer(int fd);
// A memfd of `size` bytes, mapped for writing into: sealed against every
// change by seal(), after which only the descriptor remains.
class MemfdWriter {
public:
    explicit MemfdWriter(uint64_t size);
    ~MemfdWriter();
    MemfdWriter(const MemfdWriter&) = delete;
    MemfdWriter& operator=(const MemfdWriter&) = delete;
    uint8_t* data() { return m_data; }
    bool ok() const { return m_data != nullptr; }
    UniqueFd seal();

private:
    UniqueFd m_fd;
    uint8_t* m_data = nullptr;
    uint64_t m_size = 0;
};

// A memfd passed by a worker, taken once it is known to be a memfd sealed
// against writing, shrinking and growing, of at most `maxBytes` bytes (at
// least `leastBytes`): copied when it holds at most kReadBytes (a chapter,
// a book opened, its contents), else mapped read-only with its pages at
// once (a chapter of tens of megabytes).
class SealedBody {
public:
    static constexpr uint64_t kReadBytes = 1u << 20;
    static std::optional<SealedBody> map(int fd, uint64_t leastBytes, uint64_t maxBytes, std::string* why);
    SealedBody(SealedBody&& other) noexcept;
    SealedBody& operator=(SealedBody&&) = delete;
    ~SealedBody();
    std::string_view bytes() const {
        return m_data ? std::string_view(static_cast<const char*>(m_data), m_size) : std::string_view(m_copy);
    }

private:
    SealedBody(void* data, uint64_t size) : m_data(data), m_size(size) {}
    void* m_data = nullptr; // mapped
    uint64_t m_size = 0;
    std::string m_copy; // else copied
};

// The pixels of an answer: `width` x `rows` in a memfd that must be a
// memfd, sealed against shrinking, and hold at least that many.
std::optional<gfx::Image> pixelsFromMemfd(int fd, int width, int rows, std::string* why);

} // namespace pw::worker
