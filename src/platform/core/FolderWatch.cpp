#include "platform/core/FolderWatch.h"

#include "platform/core/RunLoop.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace pw::core {

namespace {

// What makes an entry new, complete, or gone. A file written in place shows
// when it is made and again when its writer closes it; one moved or linked
// in whole shows once.
constexpr uint32_t kFolderEvents =
    IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

} // namespace

std::unique_ptr<FolderWatch> FolderWatch::start(const std::filesystem::path& folder, Changed changed) {
    UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (fd.get() < 0)
        return nullptr;
    if (::inotify_add_watch(fd.get(), folder.c_str(), kFolderEvents | IN_ONLYDIR) < 0)
        return nullptr;
    std::unique_ptr<FolderWatch> watch(new FolderWatch(std::move(fd), std::move(changed)));
    FolderWatch* self = watch.get();
    watch->m_watch = RunLoop::current().watchFd(watch->m_fd.get(), FdReadable,
                                                [self](int, unsigned) { self->readEvents(); });
    return watch;
}

FolderWatch::~FolderWatch() {
    m_watch.reset();
}

void FolderWatch::readEvents() {
    std::vector<std::string> names;
    bool everything = false;
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        const ssize_t n = ::read(m_fd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            if (e->mask & (IN_Q_OVERFLOW | IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                everything = true;
                continue;
            }
            if (e->len == 0)
                continue;
            std::string name(e->name); // padded with NULs to its length
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(std::move(name));
        }
    }
    if (names.empty() && !everything)
        return;
    // The callback may end the watch; it is copied so that it outlives it.
    const Changed changed = m_changed;
    changed(names, everything);
}

} // namespace pw::core
