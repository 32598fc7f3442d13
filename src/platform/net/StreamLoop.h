#pragma once
#include <cstdint>
#include <functional>
#include <map>

namespace pw::net {

class HttpStream;

// What carries HTTP streams: one thread on which every stream of the loop,
// every stream event and every timer callback runs. The network thread
// (NetworkLoop) carries the streams of asynchronous requests; a thread's own
// run loop (RunLoopStreams) carries those of the synchronous requests that
// thread waits for.
class StreamLoop {
public:
    using Task = std::function<void()>;
    using TimerId = uint64_t;

    virtual ~StreamLoop() = default;

    // Whether the calling thread is the one that carries the loop.
    virtual bool isCurrent() const = 0;
    // Safe from any thread; runs on the loop's thread, in order.
    virtual void post(Task task) = 0;
    // Runs task after `seconds` of core::Clock's monotonic time unless
    // cancelled; safe from any thread.
    virtual TimerId postAfter(double seconds, Task task) = 0;
    virtual void cancelTimer(TimerId id) = 0;

    // The loop's thread only; the stream's events then arrive there.
    virtual void addStream(HttpStream* stream) = 0;
    virtual void removeStream(HttpStream* stream) = 0;
};

// Hands every stream that the multi handle `multi` (a CURLM) reports done its
// end, once, and takes it out of `streams` and the handle first: a stream's end
// may destroy it. Both loops that carry streams serve their completions so.
void finishDoneStreams(void* multi, std::map<void*, HttpStream*>& streams);

} // namespace pw::net
