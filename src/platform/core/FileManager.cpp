/*
 * Static file and folder operations that report failure as false or nullopt: the std::filesystem
 * calls use their error_code overloads, and the POSIX calls are checked by return value. Reading
 * and writing go through FileHandle, and `move` falls back to copy-then-remove across file
 * systems. atomicWrite makes a uniquely named hidden temporary file in the target's folder,
 * writes, chmods and fsyncs it, and renames it over the target. With FileAndName durability it
 * also fsyncs the folder.
 */
#include "platform/core/FileManager.h"

#include "platform/core/FileHandle.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <system_error>

namespace pw::core {

namespace fs = std::filesystem;

bool FileManager::exists(const Path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

bool FileManager::isDirectory(const Path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

bool FileManager::isFile(const Path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool FileManager::createDirectories(const Path& path) {
    std::error_code ec;
    fs::create_directories(path, ec);
    // create_directories reports false when the folder already existed, so the result comes from
    // is_directory instead. That is true whether the folder was made now or before, and false if a
    // file sits at the path.
    return fs::is_directory(path, ec);
}

bool FileManager::remove(const Path& path) {
    std::error_code ec;
    fs::remove(path, ec);
    // `!ec` is evaluated before symlink_status reuses ec. symlink_status does not follow links, so
    // a symlink left behind still counts as present.
    return !ec && !fs::exists(fs::symlink_status(path, ec));
}

bool FileManager::removeAll(const Path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    return !ec;
}

std::optional<std::vector<std::string>> FileManager::list(const Path& dir) {
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec)
        return std::nullopt;
    std::vector<std::string> names;
    // increment(ec) is used instead of ++, so an error partway through gives nullopt rather than a
    // throw or a partial list.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec)
            return std::nullopt;
        names.push_back(it->path().filename().string());
    }
    // Sorting makes the result independent of the order the directory hands entries out.
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<std::uint64_t> FileManager::size(const Path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(st.st_size);
}

std::optional<double> FileManager::modificationTime(const Path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    // Example: 12 s and 250000000 ns give 12.25.
    return static_cast<double>(st.st_mtim.tv_sec) + static_cast<double>(st.st_mtim.tv_nsec) / 1e9;
}

bool FileManager::move(const Path& from, const Path& to) {
    // On one file system rename replaces an existing file at `to`. Only EXDEV, meaning different
    // file systems, gets the copy fallback; any other error is final.
    if (::rename(from.c_str(), to.c_str()) == 0)
        return true;
    if (errno != EXDEV)
        return false;
    // Another file system: copy, then remove the source only once the copy
    // is complete, so a failure never loses the file.
    if (!copy(from, to))
        return false;
    // removeAll rather than remove, because `from` may be a folder that was copied recursively.
    return removeAll(from);
}

bool FileManager::copy(const Path& from, const Path& to) {
    std::error_code ec;
    if (fs::is_directory(from, ec)) {
        fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        return !ec;
    }
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

std::optional<Bytes> FileManager::readFile(const Path& path) {
    auto handle = FileHandle::open(path, FileHandle::Mode::Read);
    if (!handle)
        return std::nullopt;
    return handle->readToEnd();
}

std::optional<std::string> FileManager::readText(const Path& path) {
    auto bytes = readFile(path);
    if (!bytes)
        return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

bool FileManager::writeFile(const Path& path, ByteView bytes) {
    auto handle = FileHandle::open(path, FileHandle::Mode::Write);
    // Write mode truncates on open, so a failed write leaves the old contents gone; atomicWrite is
    // the alternative that keeps them.
    return handle && handle->write(bytes);
}

bool FileManager::writeFile(const Path& path, std::string_view bytes) {
    return writeFile(path, asByteView(bytes));
}

namespace {

std::string uniqueSuffix() {
    // One generator per thread, so concurrent callers share no state. It is seeded from
    // random_device mixed with the steady clock.
    static thread_local std::mt19937_64 rng{
        std::random_device{}() ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string s;
    for (int i = 0; i < 10; ++i)
        s.push_back(digits[rng() % 36]);
    return s;
}

} // namespace

bool FileManager::atomicWrite(const Path& path, ByteView bytes, std::optional<mode_t> mode, Durability durability) {
    Path dir = path.parent_path();
    // A bare file name has an empty parent; "." makes both the temporary file and the folder sync
    // use the working directory.
    if (dir.empty())
        dir = ".";
    Path temp;
    int fd = -1;
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        // Example: "data/cfg.json" gives "data/.cfg.json.tmp-" plus ten characters. Staying in the
        // same folder keeps the rename on one file system.
        temp = dir / ("." + path.filename().string() + ".tmp-" + uniqueSuffix());
        // With an explicit mode the temporary file starts private, so a
        // secret never sits readable even for a moment; the mode is applied
        // before the rename. Without one the kernel applies the umask.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode ? 0600 : 0644);
        // O_EXCL makes a name clash fail with EEXIST, which just tries another name, up to eight
        // times; any other error ends the write at once.
        if (fd < 0 && errno != EEXIST)
            return false;
    }
    if (fd < 0)
        return false;

    bool ok = FileHandle::writeAll(fd, bytes);
    if (ok && mode)
        ok = ::fchmod(fd, *mode) == 0;
    // Syncing before the rename means the target name never points at contents not yet on disk.
    ok = ok && ::fsync(fd) == 0;
    // close runs even after an earlier step failed, so the descriptor is not leaked, and a close
    // error also fails the write.
    ok = (::close(fd) == 0) && ok;
    if (ok)
        ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // On any failure the temporary file is removed; the target was not renamed over, so it keeps
    // its old contents.
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    if (durability == Durability::ContentsOnly)
        return true;
    // Make the rename itself durable.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The folder sync is best effort: if the folder cannot be opened or synced the write still
    // returns true, since the rename has already happened.
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

bool FileManager::atomicWrite(const Path& path, std::string_view bytes, std::optional<mode_t> mode,
                              Durability durability) {
    return atomicWrite(path, asByteView(bytes), mode, durability);
}

} // namespace pw::core
