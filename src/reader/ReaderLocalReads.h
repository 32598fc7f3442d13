#pragma once

// The reads the reading screen makes of an EPUB book, made off the main
// thread: a chapter of thousands of pictures, or one past megabytes of
// markup, takes seconds to read, and the screen answers taps meanwhile.
//
// Two kinds of read. The one the user waits for (a contents row, a bookmark,
// a percent jump): one at a time, a new one replacing the one under way. And
// the chapters on either side of the one shown, read ahead as soon as it
// shows, so that a turn past its end usually finds its neighbour read.
//
// Each read runs as an operation (by default on the process's queue of
// reads) with copies of what it needs: the book, the place. It checks its
// operation's cancellation between its steps and hands its answer to the
// main thread, where it reaches these reads through a weak handle: a read
// replaced, read ahead of a chapter no longer shown, or left behind when the
// screen went is cancelled, stops soon and hands nothing back. Nothing here
// waits for a read. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "reading/local/LocalBook.h"

namespace pw {

namespace core {
class Operation;
}

class ReaderLocalReads {
public:
    // Where a read runs: the process's queue of reads unless a test holds
    // or steps the reads itself.
    using Launcher = std::function<void(std::shared_ptr<core::Operation>)>;
    // How an answer reaches the main thread: posted on the main run loop,
    // never run inside the read.
    using Delivery = std::function<void(std::function<void()>)>;
    using Read = std::function<LocalBookRead(LocalBook& book, const LocalBook::Stop& stopped)>;
    using Answer = std::function<void(LocalBookRead)>;

    ReaderLocalReads();
    ~ReaderLocalReads();
    ReaderLocalReads(const ReaderLocalReads&) = delete;
    ReaderLocalReads& operator=(const ReaderLocalReads&) = delete;

    void setLauncher(Launcher launcher);
    void setDelivery(Delivery delivery);
    // The book the reads read. Without one, the first read opens it from
    // the file (on its worker) and hands it to `opened` before its answer.
    void setBook(std::shared_ptr<LocalBook> book, int format, std::string path);
    void setOpened(std::function<void(std::shared_ptr<LocalBook>)> opened);
    const std::shared_ptr<LocalBook>& book() const;

    // A read the user waits for; the one under way, if any, is cancelled and
    // its answer dropped. The answer comes on the main thread, unless this
    // read is itself replaced or cancelled first.
    void startWaited(Read read, Answer answer);
    // The read the user waits for is let go: cancelled, its answer dropped.
    void cancelWaited();
    bool waitedUnderWay() const;

    // Reads ahead the neighbours of `chapterId` on both sides, the next one
    // first; neighbours read ahead of any other chapter are let go. A text
    // that `continues` (the chapter's first pages) has for its next the
    // rest of its chapter (LocalBook::continuation). The one before is
    // paged with `paging` too (its text's `pages`), in that read: a turn
    // back onto its last page waits for them as for its text. Paged in
    // another layout than `paging`'s, or its paging cut short by a read the
    // user waited for (which paging ahead gives way to), it is read and
    // paged again.
    void readAhead(int64_t chapterId, bool continues = false, TextPaging paging = {});
    // The neighbour of `chapterId` on that side, once read: handed over
    // (kept no more). Nullopt while it is still being read.
    std::optional<LocalBookRead> takeAhead(bool previous, int64_t chapterId);
    // The neighbour of `chapterId` on that side was read, and there is none
    // (the book ends there, or nothing after can be read).
    bool nothingAhead(bool previous, int64_t chapterId) const;
    // Called on the main thread each time a neighbour read ahead arrives.
    void setAheadArrived(std::function<void()> arrived);

    // Every read is cancelled and nothing under way hands anything back
    // (the screen leaves the book).
    void cancelAll();
    // Some read is under way (tests wait on it).
    bool busy() const;

    // What the reads share with the answers on their way (defined where
    // they are made).
    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace pw
