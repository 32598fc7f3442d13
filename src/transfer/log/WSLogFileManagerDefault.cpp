/*
 * Keeps log files in one folder, named "log-" plus a six-character id and ".txt". It lists them,
 * orders them newest first, creates new ones and prunes any beyond maximumNumberOfLogFiles.
 * Listing, sorting and pruning build fresh WSLogFileInfo objects on each call, so they read the
 * folder's current state. Both creating a file and changing the limit trigger pruning straight
 * away.
 */
#include "transfer/log/WSLogFileManagerDefault.h"

#include "platform/core/Paths.h"
#include "platform/core/RandomId.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace pw {

WSLogFileManagerDefault::WSLogFileManagerDefault() : m_logsDirectory(defaultLogsDirectory()) {}

WSLogFileManagerDefault::WSLogFileManagerDefault(std::string logsDirectory)
    : m_logsDirectory(std::move(logsDirectory)) {}

std::string WSLogFileManagerDefault::defaultLogsDirectory() {
    return (core::Paths::documents() / "Logs").string();
}

// Creates the folder on demand. If that fails it still returns the path, and directory iteration
// then finds no files.
std::string WSLogFileManagerDefault::logsDirectory() const {
    std::error_code ec;
    if (!fs::exists(m_logsDirectory, ec)) {
        fs::create_directories(m_logsDirectory, ec);
        if (ec)
            std::fprintf(stderr, "WSLogFileManagerDefault: Error creating logsDirectory: %s\n", ec.message().c_str());
    }
    return m_logsDirectory;
}

// Accepts names of at least ten characters that start with "log-" and continue with six characters
// from 0-9 and A-F. The rest is not checked, so "log-0A1B2C.txt" and "log-0A1B2Cxyz" both pass,
// while lowercase hex is rejected.
bool WSLogFileManagerDefault::isLogFile(const std::string& name) {
    if (name.size() < 10 || name.compare(0, 4, "log-") != 0)
        return false;
    for (size_t i = 4; i < 10; ++i)
        if (std::string_view("0123456789ABCDEF").find(name[i]) == std::string_view::npos)
            return false;
    return true;
}

std::vector<std::string> WSLogFileManagerDefault::unsortedLogFileNames() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(logsDirectory(), ec)) {
        auto n = e.path().filename().string();
        if (isLogFile(n))
            names.push_back(n);
    }
    return names;
}

std::vector<std::string> WSLogFileManagerDefault::unsortedLogFilePaths() const {
    std::vector<std::string> paths;
    for (auto& n : unsortedLogFileNames())
        paths.push_back((fs::path(m_logsDirectory) / n).string());
    return paths;
}

std::vector<WSLogFileInfo> WSLogFileManagerDefault::unsortedLogFileInfos() const {
    std::vector<WSLogFileInfo> infos;
    for (auto& p : unsortedLogFilePaths())
        infos.emplace_back(p);
    return infos;
}

// A file without a creation date sorts as time 0, after every dated file.
std::vector<WSLogFileInfo> WSLogFileManagerDefault::sortedLogFileInfos() const {
    auto infos = unsortedLogFileInfos();
    struct Key {
        double created;
        bool archived;
        size_t index;
    };
    std::vector<Key> keys;
    for (size_t i = 0; i < infos.size(); ++i)
        keys.push_back({infos[i].creationDate().value_or(0), infos[i].isArchived(), i});
    // Creation times are only as fine as the file system's clock tick, so a
    // file made right after another one rolled can carry the same time. Of
    // equal times the file not yet archived is the later one: it leads, so
    // pruning sets it aside and a new logger carries on writing it.
    std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        if (a.created != b.created)
            return a.created > b.created;
        return !a.archived && b.archived;
    });
    std::vector<WSLogFileInfo> sorted;
    for (auto& key : keys)
        sorted.push_back(infos[key.index]);
    return sorted;
}

std::vector<std::string> WSLogFileManagerDefault::sortedLogFilePaths() const {
    std::vector<std::string> v;
    for (auto& i : sortedLogFileInfos())
        v.push_back(i.filePath());
    return v;
}

std::vector<std::string> WSLogFileManagerDefault::sortedLogFileNames() const {
    std::vector<std::string> v;
    for (auto& i : sortedLogFileInfos())
        v.push_back(i.fileName());
    return v;
}

std::string WSLogFileManagerDefault::generateShortUUID() {
    return core::RandomId::uuidString().substr(0, 6);
}

// Draws ids until the path is free, creates the empty file, then prunes. The new file is
// unarchived and newest, so pruning sets it aside.
std::string WSLogFileManagerDefault::createNewLogFile() {
    auto dir = logsDirectory();
    std::string path;
    do {
        path = (fs::path(dir) / ("log-" + generateShortUUID() + ".txt")).string();
    } while (fs::exists(path));
    std::ofstream(path, std::ios::binary).flush();
    deleteOldLogFiles();
    return path;
}

// Example: six files, newest unarchived, limit 3. Then first = 1, indices 4 and 5 are removed, and
// the live file plus three others remain. Removal errors are ignored.
void WSLogFileManagerDefault::deleteOldLogFiles() {
    auto infos = sortedLogFileInfos();
    size_t first = 0;
    if (!infos.empty() && !infos[0].isArchived())
        first = 1; // the file being written
    unsigned keep = maximumNumberOfLogFiles();
    for (size_t i = first + keep; i < infos.size(); ++i) {
        std::error_code ec;
        fs::remove(infos[i].filePath(), ec);
    }
}

void WSLogFileManagerDefault::setMaximumNumberOfLogFiles(unsigned n) {
    // exchange stores the new limit and returns the old one, so an unchanged limit skips pruning.
    if (m_maximumNumberOfLogFiles.exchange(n) == n)
        return;
    deleteOldLogFiles(); // at once: the manager may be gone before a queued pruning runs
}

} // namespace pw
