#pragma once

#include "platform/core/Operation.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pw::core {

// Runs operations on threads of its own: at most maxConcurrentOperationCount
// at once (1: one at a time, in order of priority and then of adding), each
// only after its dependencies finished. An asynchronous operation, whose
// start() only hands its work off, is started on the thread that let it go
// (the one adding it, or the one finishing what it waited for), outside the
// queue's lock. Destroying the queue cancels what has not started and waits
// for what runs (all but an operation destroying it from its own worker).
// The worker threads go by the queue's name.
class OperationQueue {
public:
    static constexpr int kDefaultMaxConcurrent = -1; // as many as the machine suits

    explicit OperationQueue(int maxConcurrent = kDefaultMaxConcurrent, std::string name = {});
    ~OperationQueue();
    OperationQueue(const OperationQueue&) = delete;
    OperationQueue& operator=(const OperationQueue&) = delete;

    // The application's shared queue: the one the application installed,
    // else a one-at-a-time queue of the process's own.
    static OperationQueue& shared();
    // Installs (or, with nullptr, removes) the queue shared() answers; the
    // installer keeps it alive while it is installed.
    static void setShared(OperationQueue* queue);
    // The process's queue for reads a screen hands off the main thread (a
    // long list read from disk), two at a time. A screen that goes cancels
    // its reads and never waits for them: a read keeps copies of what it
    // needs, reaches its screen only through a weak handle and may stop
    // early once cancelled. Whoever ends the process (or a test) drains it
    // first, so no read meets the files, databases or main loop gone.
    static OperationQueue& reads();
    // The process's queue for pictures a screen shows, loaded off the main
    // thread: files of the program's own making read and decoded, two at a
    // time. Kept apart from the reads, so a long chapter's read never holds
    // a row's picture, nor a screen of pictures a chapter.
    static OperationQueue& pictures();
    // The process's queue for downloaded pictures handed off the main thread
    // to wait for the confined decoder (two at a time, as many as there are
    // decoders for them): a crafted picture may keep one for seconds, and
    // the loads of the pictures a screen shows never wait behind it.
    static OperationQueue& outsidePictures();
    // Cancels every read (and every picture's load or decode handed off the
    // main thread) and waits for those under way to end.
    static void drainReads();

    void addOperation(std::shared_ptr<Operation> op);
    std::shared_ptr<Operation> addOperation(std::function<void()> fn);

    void setMaxConcurrentOperationCount(int count);
    int maxConcurrentOperationCount() const;

    void cancelAllOperations();
    void setSuspended(bool suspended); // a suspended queue starts nothing new
    bool isSuspended() const;
    void waitUntilAllOperationsAreFinished();
    // Operations added and not yet finished.
    std::size_t operationCount() const;
    std::vector<std::shared_ptr<Operation>> operations() const;
    const std::string& name() const;

private:
    struct State;
    std::shared_ptr<State> m_state{};
    std::string m_name{};
};

} // namespace pw::core
