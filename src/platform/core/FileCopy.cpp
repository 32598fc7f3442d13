#include "platform/core/FileCopy.h"

#include "platform/core/UniqueFd.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace pw::core {

namespace {

// Copies bytes [from, to) of one descriptor to the same place of the other.
bool copyRange(int in, int out, off_t from, off_t to) {
    std::vector<char> buffer(1 << 16);
    while (from < to) {
        const auto want = static_cast<size_t>(std::min<off_t>(to - from, static_cast<off_t>(buffer.size())));
        const ssize_t got = ::pread(in, buffer.data(), want, from);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(out, buffer.data() + done, static_cast<size_t>(got - done), from + done);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0)
                return false;
            done += put;
        }
        from += got;
    }
    return true;
}

} // namespace

bool copyFileKeepingHoles(const std::filesystem::path& from, const std::filesystem::path& to) {
    UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        return false;
    struct stat st {};
    if (::fstat(in.get(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!out)
        return false;
    const off_t size = st.st_size;
    // Data stretch after data stretch; what lies between is a hole, which
    // the copy's length at the end leaves unstored.
    for (off_t at = 0; at < size;) {
        off_t data = ::lseek(in.get(), at, SEEK_DATA);
        bool told = true;
        if (data < 0) {
            if (errno == ENXIO)
                break; // only a hole to the end
            data = at; // no holes told: all of it is data
            told = false;
        }
        off_t hole = told ? ::lseek(in.get(), data, SEEK_HOLE) : size;
        if (hole < 0 || hole > size)
            hole = size;
        if (!copyRange(in.get(), out.get(), data, hole))
            return false;
        at = hole;
    }
    return ::ftruncate(out.get(), size) == 0;
}

} // namespace pw::core
