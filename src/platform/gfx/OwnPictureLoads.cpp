#include "platform/gfx/OwnPictureLoads.h"

#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/OutsidePictures.h"

#include <sys/stat.h>

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pw::gfx {

namespace {

// What tells one file's contents from another's at a path: a file written
// anew (an atomic write is a new inode) or touched differs in one of them.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    int64_t writtenSeconds = 0;
    int64_t writtenNanoseconds = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    return FileIdentity{st.st_dev, st.st_ino, st.st_size, static_cast<int64_t>(st.st_mtim.tv_sec),
                        static_cast<int64_t>(st.st_mtim.tv_nsec)};
}

uint64_t pixelBytesOf(const Image& image) {
    return static_cast<uint64_t>(image.pixelWidth()) * static_cast<uint64_t>(image.pixelHeight()) * 4;
}

struct Asker {
    std::shared_ptr<std::atomic<int>> state;
    OwnPictureLoads::Done done;
};

// One file being loaded, and everyone waiting for it.
struct Flight {
    FileIdentity identity; // of the file when it was asked for
    std::vector<Asker> askers;
};

struct KeptPicture {
    std::string path;
    FileIdentity identity;
    Image image;
    uint64_t bytes = 0;
};

struct LoadsState {
    std::mutex mutex;
    // Most recently used first.
    std::list<KeptPicture> kept;
    std::unordered_map<std::string, std::list<KeptPicture>::iterator> index;
    uint64_t bytes = 0;
    std::unordered_map<std::string, std::shared_ptr<Flight>> flights;

    void forgetLocked(std::unordered_map<std::string, std::list<KeptPicture>::iterator>::iterator it) {
        bytes -= it->second->bytes;
        kept.erase(it->second);
        index.erase(it);
    }

    void keepLocked(const std::string& path, const FileIdentity& identity, const Image& image) {
        if (auto it = index.find(path); it != index.end())
            forgetLocked(it);
        const uint64_t size = pixelBytesOf(image);
        if (size > OwnPictureLoads::kKeptBytes / 4)
            return;
        kept.push_front({path, identity, image, size});
        index[path] = kept.begin();
        bytes += size;
        while (bytes > OwnPictureLoads::kKeptBytes && !kept.empty()) {
            bytes -= kept.back().bytes;
            index.erase(kept.back().path);
            kept.pop_back();
        }
    }
};

LoadsState& loadsState() {
    // Never destroyed: a load may end while the process exits.
    static LoadsState* state = new LoadsState();
    return *state;
}

// Runs on the main thread, after the calling thread's task.
void answerOnMain(std::function<void()> answer) {
    if (core::RunLoop::isMainThread())
        core::RunLoop::main().post(std::move(answer));
    else
        core::RunLoop::runOnMain(std::move(answer), false);
}

void answerAll(std::vector<Asker> askers, std::optional<Image> image) {
    answerOnMain([askers = std::move(askers), image = std::move(image)] {
        for (const Asker& asker : askers)
            if (core::Cancelable::claimToRun(*asker.state))
                asker.done(image);
    });
}

bool allCancelled(const Flight& flight) {
    for (const Asker& asker : flight.askers)
        if (asker.state->load() != core::Cancelable::Cancelled)
            return false;
    return true;
}

void loadNow(const std::string& path, const std::shared_ptr<Flight>& flight, const OwnPictureLoads::Loader& loader) {
    LoadsState& s = loadsState();
    std::optional<Image> image;
    {
        std::lock_guard lock(s.mutex);
        // Nobody wants it any more (a row scrolled past): not read, and no
        // later ask joins it; the operation's completion lets the askers go.
        if (allCancelled(*flight)) {
            if (auto it = s.flights.find(path); it != s.flights.end() && it->second == flight)
                s.flights.erase(it);
            return;
        }
    }
    // The identity is taken before the read: a file written anew meanwhile
    // is kept under the identity it had, which no later look matches.
    const auto identity = identityOf(path);
    if (identity)
        image = loader ? loader(path) : ownPictureFromFile(path);
    if (image && image->isNull())
        image.reset();
    std::vector<Asker> askers;
    {
        std::lock_guard lock(s.mutex);
        if (image && identity)
            s.keepLocked(path, *identity, *image);
        if (auto it = s.flights.find(path); it != s.flights.end() && it->second == flight)
            s.flights.erase(it);
        askers.swap(flight->askers);
    }
    answerAll(std::move(askers), std::move(image));
}

} // namespace

std::optional<Image> OwnPictureLoads::cached(const std::string& path) {
    const auto identity = identityOf(path);
    if (!identity)
        return std::nullopt;
    LoadsState& s = loadsState();
    std::lock_guard lock(s.mutex);
    auto it = s.index.find(path);
    if (it == s.index.end())
        return std::nullopt;
    if (!(it->second->identity == *identity)) {
        s.forgetLocked(it);
        return std::nullopt;
    }
    s.kept.splice(s.kept.begin(), s.kept, it->second);
    return it->second->image;
}

core::Cancelable OwnPictureLoads::load(const std::string& path, Done done, Loader loader) {
    auto state = std::make_shared<std::atomic<int>>(core::Cancelable::Pending);
    core::Cancelable handle(state);
    Asker asker{state, std::move(done)};
    const auto identity = identityOf(path);
    if (!identity) {
        // Nothing there to read: answered without a hand-off.
        std::vector<Asker> askers;
        askers.push_back(std::move(asker));
        answerAll(std::move(askers), std::nullopt);
        return handle;
    }
    LoadsState& s = loadsState();
    std::shared_ptr<Flight> flight;
    std::optional<Image> kept;
    {
        std::lock_guard lock(s.mutex);
        if (auto it = s.index.find(path); it != s.index.end() && it->second->identity == *identity) {
            s.kept.splice(s.kept.begin(), s.kept, it->second);
            kept = it->second->image;
        } else if (auto f = s.flights.find(path); f != s.flights.end() && f->second->identity == *identity) {
            // Being loaded: one decode for all. A file written anew since
            // its load began is loaded again.
            f->second->askers.push_back(std::move(asker));
            return handle;
        } else {
            flight = std::make_shared<Flight>();
            flight->identity = *identity;
            flight->askers.push_back(std::move(asker));
            s.flights[path] = flight;
        }
    }
    if (kept) {
        // Kept: answered as a load would be, without one.
        std::vector<Asker> askers;
        askers.push_back(std::move(asker));
        answerAll(std::move(askers), std::move(kept));
        return handle;
    }
    auto op = core::Operation::create([path, flight, loader = std::move(loader)] { loadNow(path, flight, loader); });
    // A load cancelled before it ran (the queue drained as the process or a
    // test ends) answers no one, and leaves no flight for a later ask to join.
    // What the askers gave is let go on the main thread, where they gave it.
    op->setCompletion([path, flight] {
        std::vector<Asker> unanswered;
        {
            LoadsState& s = loadsState();
            std::lock_guard lock(s.mutex);
            if (auto it = s.flights.find(path); it != s.flights.end() && it->second == flight)
                s.flights.erase(it);
            unanswered.swap(flight->askers);
        }
        if (!unanswered.empty())
            answerOnMain([unanswered = std::move(unanswered)] {});
    });
    core::OperationQueue::pictures().addOperation(std::move(op));
    return handle;
}

size_t OwnPictureLoads::keptCount() {
    LoadsState& s = loadsState();
    std::lock_guard lock(s.mutex);
    return s.kept.size();
}

uint64_t OwnPictureLoads::keptBytes() {
    LoadsState& s = loadsState();
    std::lock_guard lock(s.mutex);
    return s.bytes;
}

void OwnPictureLoads::clear() {
    LoadsState& s = loadsState();
    std::lock_guard lock(s.mutex);
    s.kept.clear();
    s.index.clear();
    s.bytes = 0;
}

} // namespace pw::gfx
