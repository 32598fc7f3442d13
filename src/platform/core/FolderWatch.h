#pragma once
// Tells the run loop of the thread that made it when an entry of one folder
// (not of the folders inside it) comes, is written or goes: made under its
// name (a file being created, or a link made to a finished one), renamed in
// or out, closed after writing, or removed. The kernel keeps the events from
// the moment the watch is made, so a change made after that is never missed,
// however busy the loop; each turn of the loop hands over the names of all
// the entries changed since the last one, once each, in the order of their
// first change. When the kernel's queue overflowed, the names are unknown:
// `everything` is then true, and the folder has to be read again whole.
#include "platform/core/FdWatch.h"
#include "platform/core/UniqueFd.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pw::core {

class FolderWatch {
public:
    using Changed = std::function<void(const std::vector<std::string>& names, bool everything)>;

    // Watches `folder` (which must exist) on the calling thread's run loop;
    // nullptr when it cannot be watched. Destroyed on that thread, it stops:
    // `changed` is never called after.
    static std::unique_ptr<FolderWatch> start(const std::filesystem::path& folder, Changed changed);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

private:
    FolderWatch(UniqueFd fd, Changed changed) : m_fd(std::move(fd)), m_changed(std::move(changed)) {}
    void readEvents();

    UniqueFd m_fd;
    Changed m_changed;
    FdWatch m_watch;
};

} // namespace pw::core
