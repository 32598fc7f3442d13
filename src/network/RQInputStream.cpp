/*
 * Sends a request's body from an in-memory string or from a file read on demand. Each read() first
 * checks the engine's throttling under one lock shared by every stream, which can shorten the read
 * and calls the request's performThrottling. It then reads the bytes through readUnderlying and
 * counts them as bandwidth used. A file is opened by open() or, failing that, by the first read.
 * Once close() has run, a file stream's reads return -1. Any file-system failure is kept as errno,
 * and streamError turns it into an error.
 */
#include "network/RQInputStream.h"

#include "network/RQHTTPRequest.h"
#include "network/RQHelpers.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pw {
namespace {
// A single lock for all streams: read() holds it while it consults the throttle and the request,
// so setRequest waits for a read that is still in that step.
std::mutex& readLock() {
    static std::mutex m;
    return m;
}
} // namespace

std::shared_ptr<RQInputStream> RQInputStream::inputStreamWithData(std::string data, RQHTTPRequest* request) {
    std::shared_ptr<RQInputStream> s(new RQInputStream());
    s->m_data = std::move(data);
    s->m_request = request;
    return s;
}

// The file is not touched here, so a missing file shows up only at open(), at the first read, or
// as -1 from length().
std::shared_ptr<RQInputStream> RQInputStream::inputStreamWithFileAtPath(const std::string& path,
                                                                        RQHTTPRequest* request) {
    std::shared_ptr<RQInputStream> s(new RQInputStream());
    s->m_path = path;
    s->m_isFile = true;
    s->m_request = request;
    return s;
}

RQHTTPRequest* RQInputStream::request() const {
    std::lock_guard lock(readLock());
    return m_request;
}

void RQInputStream::setRequest(RQHTTPRequest* request) {
    // Under the read lock: once this returns no read is still throttling
    // through the request it replaced.
    std::lock_guard lock(readLock());
    m_request = request;
}

// Builds a fresh error from the saved errno on each call.
std::shared_ptr<RQError> RQInputStream::streamError() const {
    std::lock_guard lock(m_fileMutex);
    return m_error ? RQHelpers::posixError(m_errno) : nullptr;
}

RQInputStream::~RQInputStream() {
    close();
}

// Calling it while the file is open returns true and does not reopen it.
bool RQInputStream::open() {
    if (!m_isFile)
        return true;
    std::lock_guard lock(m_fileMutex);
    if (m_file)
        return true;
    m_file = std::fopen(m_path.c_str(), "rb");
    m_error = !m_file;
    m_errno = m_file ? 0 : errno;
    return m_file != nullptr;
}

// Marks the stream closed even when the file was never opened, so a later file read returns -1 and
// does not open it.
void RQInputStream::close() {
    std::lock_guard lock(m_fileMutex);
    m_closed = true;
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

// Taken from stat at each call, so it follows the file's current size and gives -1 when stat
// fails.
int64_t RQInputStream::length() const {
    if (!m_isFile)
        return static_cast<int64_t>(m_data.size());
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0)
        return -1;
    return static_cast<int64_t>(st.st_size);
}

// Data case, for example: with 10 bytes, an offset of 8 and a length of 4, n is 2 and the offset
// becomes 10. The next read gives 0, which means the end.
int64_t RQInputStream::readUnderlying(char* buffer, size_t length) {
    m_lastRequested = length;
    if (!m_isFile) {
        size_t n = std::min(length, m_data.size() - m_offset);
        std::memcpy(buffer, m_data.data() + m_offset, n);
        m_offset += n;
        return static_cast<int64_t>(n);
    }
    std::lock_guard lock(m_fileMutex);
    if (m_closed)
        return -1; // a late read after the request let go: no second start of the file
    if (!m_file) {
        m_file = std::fopen(m_path.c_str(), "rb");
        m_error = !m_file;
        if (!m_file) {
            m_errno = errno;
            return -1;
        }
    }
    size_t n = std::fread(buffer, 1, length, m_file);
    // A short count at end of file is not an error, and 0 without ferror is the end.
    if (n == 0 && std::ferror(m_file)) {
        m_error = true;
        m_errno = errno;
        return -1;
    }
    return static_cast<int64_t>(n);
}

// With throttling on and a limit of 1024, a maxLength of 4096 becomes 1024. A limit of 0 gives 1,
// so the body still moves. Only positive counts are added to the bandwidth used.
int64_t RQInputStream::read(char* buffer, size_t maxLength) {
    {
        std::lock_guard lock(readLock());
        if (RQHTTPRequest::isBandwidthThrottled()) {
            unsigned long limit = RQHTTPRequest::maxUploadReadLength();
            if (m_request)
                m_request->performThrottling();
            if (maxLength >= limit)
                maxLength = limit == 0 ? 1 : limit;
        }
    }
    int64_t n = readUnderlying(buffer, maxLength);
    if (n > 0)
        RQHTTPRequest::incrementBandwidthUsedInLastSecond(static_cast<unsigned long>(n));
    return n;
}

} // namespace pw
