/*
 * Serves a file's bytes to an HTTP connection asynchronously. create sizes the file with stat, and
 * the file is opened on the first setOffset or readDataOfLength. readDataOfLength either hands
 * over bytes already read, or records the wanted length and resumes a read source on the read
 * queue. readOnQueue reads at most that much, parks it as waiting data, pauses the source and
 * tells the connection, which then calls readDataOfLength again to take it. m_mutex guards the
 * offsets, buffers and connection that the caller's thread and the read queue share; the source's
 * cancel handler closes the descriptor.
 */
#include "transfer/http/HTTPAsyncFileResponse.h"

#include "transfer/http/HTTPConnection.h"
#include "transfer/log/WSLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace pw {

namespace {
constexpr int kAsyncFileLogLevel = WSLogMessage::LevelErrorsAndWarnings;
constexpr const char* kAsyncFileUnit = "HTTPAsyncFileResponse";
} // namespace

// Returns null when there is no path or stat fails. The length is fixed here from st_size, so
// isDone and the end-of-file checks use the size the file had at creation.
std::shared_ptr<HTTPAsyncFileResponse> HTTPAsyncFileResponse::create(const std::optional<std::string>& filePath,
                                                                     std::weak_ptr<HTTPConnection> connection) {
    if (!filePath) {
        WS_LOG_WARN(kAsyncFileLogLevel, "%s: Init failed - Nil filePath", kAsyncFileUnit);
        return nullptr;
    }
    struct stat st {};
    if (::stat(filePath->c_str(), &st) != 0) {
        WS_LOG_WARN(kAsyncFileLogLevel, "%s: Init failed - Unable to get file attributes. filePath: %s", kAsyncFileUnit,
                    filePath->c_str());
        return nullptr;
    }
    // Ownership must be shared from the start, because opening the file later takes weak_from_this
    // for the read handler.
    return std::shared_ptr<HTTPAsyncFileResponse>(
        new HTTPAsyncFileResponse(*filePath, static_cast<uint64_t>(st.st_size), std::move(connection)));
}

HTTPAsyncFileResponse::HTTPAsyncFileResponse(std::string filePath, uint64_t fileLength,
                                             std::weak_ptr<HTTPConnection> connection)
    : m_connection(std::move(connection)), m_filePath(std::move(filePath)), m_fileLength(fileLength) {}

HTTPAsyncFileResponse::~HTTPAsyncFileResponse() {
    // The source's cancel handler closes the file.
    cancelReadSource();
}

uint64_t HTTPAsyncFileResponse::offset() {
    std::lock_guard lock(m_mutex);
    return m_fileOffset;
}

bool HTTPAsyncFileResponse::isDone() {
    std::lock_guard lock(m_mutex);
    return m_fileOffset == m_fileLength;
}

// The flag is set under the lock, but responseDidAbort is called after it is released, so the
// connection can call back into this object without blocking on m_mutex.
void HTTPAsyncFileResponse::abort() {
    std::weak_ptr<HTTPConnection> connection;
    {
        std::lock_guard lock(m_mutex);
        m_aborted = true;
        connection = m_connection;
    }
    if (auto c = connection.lock())
        c->responseDidAbort(this);
}

// The caller holds m_mutex. Once aborted, the file is never opened again.
bool HTTPAsyncFileResponse::openFileIfNeeded() {
    if (m_aborted)
        return false;
    if (m_fileFD >= 0)
        return true;
    return openFileAndSetupReadSource();
}

bool HTTPAsyncFileResponse::openFileAndSetupReadSource() {
    m_fileFD = ::open(m_filePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (m_fileFD < 0) {
        WS_LOG_ERROR(kAsyncFileLogLevel, "%s: Unable to open file. filePath: %s", kAsyncFileUnit, m_filePath.c_str());
        return false;
    }
    m_readSource = core::DispatchSource::makeRead(m_fileFD, m_readQueue);
    std::weak_ptr<HTTPAsyncFileResponse> weak = weak_from_this();
    // The handler holds only a weak reference, so a pending event neither keeps the response alive
    // nor touches it after destruction.
    m_readSource->setEventHandler([weak] {
        if (auto self = weak.lock())
            self->readOnQueue();
    });
    int fd = m_fileFD;
    // The descriptor is captured by value, so it is closed when the source is cancelled even if
    // this object is already gone.
    m_readSource->setCancelHandler([fd] { ::close(fd); });
    m_readSourceSuspended = true; // sources start suspended
    return true;
}

void HTTPAsyncFileResponse::pauseReadSource() {
    if (m_readSource && !m_readSourceSuspended) {
        m_readSourceSuspended = true;
        m_readSource->suspend();
    }
}

void HTTPAsyncFileResponse::resumeReadSource() {
    if (m_readSource && m_readSourceSuspended) {
        m_readSourceSuspended = false;
        m_readSource->resume();
    }
}

void HTTPAsyncFileResponse::cancelReadSource() {
    if (!m_readSource)
        return;
    // A suspended source would never get to run its cancellation.
    resumeReadSource();
    m_readSource->cancel();
    m_readSource.reset();
}

void HTTPAsyncFileResponse::setOffset(uint64_t offset) {
    bool failed = false;
    {
        std::lock_guard lock(m_mutex);
        if (!openFileIfNeeded())
            return;
        // Example: setOffset(1000) sets both offsets to 1000 and drops any bytes buffered or
        // waiting from the old position before seeking. A failed seek aborts only after the lock
        // is released, since abort takes m_mutex itself.
        m_fileOffset = m_readOffset = offset;
        m_readBuffer.clear();
        m_data.reset();
        if (::lseek(m_fileFD, static_cast<off_t>(offset), SEEK_SET) < 0) {
            WS_LOG_ERROR(kAsyncFileLogLevel, "%s[%p]: lseek failed - errno(%i) filePath(%s)", kAsyncFileUnit, static_cast<void*>(this),
                         errno, m_filePath.c_str());
            failed = true;
        }
    }
    if (failed)
        abort();
}

// Works in two calls: the first returns "" and starts a read, and the call after
// responseHasAvailableData returns the bytes and advances m_fileOffset by their size. It also
// returns "" when aborted, when the file cannot be opened, or when every byte has been read.
std::string HTTPAsyncFileResponse::readDataOfLength(uint32_t length) {
    {
        std::lock_guard lock(m_mutex);
        if (m_data && !m_data->empty()) {
            std::string out = std::move(*m_data);
            m_data.reset();
            m_fileOffset += out.size();
            return out;
        }
        m_data.reset();
        if (!openFileIfNeeded() || m_readOffset >= m_fileLength)
            return {};
    }
    // Runs on the read queue so that setting the length and resuming are ordered against
    // readOnQueue.
    m_readQueue->sync([this, length] {
        std::lock_guard lock(m_mutex);
        m_readRequestLength = length;
        // A read that ran between the check above and now already left data
        // for the connection; reading again before it is taken would lose it.
        if (!hasDataWaiting())
            resumeReadSource();
    });
    return {}; // the data follows
}

void HTTPAsyncFileResponse::readOnQueue() {
    bool failed = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_aborted || !m_readSource)
            return;
        if (hasDataWaiting()) {
            // An event left over from an earlier resume: the last read's data
            // is not taken yet, and the connection has been told of it.
            pauseReadSource();
            return;
        }
        // Example: a request of 4096 with an empty buffer, 2000 bytes left in the file and 3000
        // reported readable reads 2000. A source reporting 0 readable falls back to what is left
        // in the file.
        uint64_t leftInFile = m_fileLength - m_readOffset;
        uint64_t room = m_readRequestLength > m_readBuffer.size() ? m_readRequestLength - m_readBuffer.size() : 0;
        // Bytes held back (a placeholder cut by the last read) must not stop reading.
        if (room == 0)
            room = 16384;
        uint64_t readable = m_readSource->data();
        size_t toRead = static_cast<size_t>(std::min({room, leftInFile, readable > 0 ? readable : leftInFile}));
        // Paused before reading, so each request gets one read; the next readDataOfLength resumes
        // it.
        pauseReadSource();
        if (toRead > 0) {
            size_t old = m_readBuffer.size();
            bool allocated = true;
            try {
                m_readBuffer.resize(old + toRead);
            } catch (const std::bad_alloc&) {
                allocated = false;
            }
            ssize_t n = allocated ? ::read(m_fileFD, m_readBuffer.data() + old, toRead) : -1;
            if (!allocated) {
                // The source stays paused; the reply is aborted below.
                WS_LOG_ERROR(kAsyncFileLogLevel, "%s[%p]: Unable to allocate buffer", kAsyncFileUnit,
                             static_cast<void*>(this));
                failed = true;
            } else if (n <= 0) {
                m_readBuffer.resize(old);
                if (n < 0)
                    WS_LOG_ERROR(kAsyncFileLogLevel, "%s: Error(%i) reading file(%s)", kAsyncFileUnit, errno, m_filePath.c_str());
                else
                    WS_LOG_ERROR(kAsyncFileLogLevel, "%s: Read EOF on file(%s)", kAsyncFileUnit, m_filePath.c_str());
                failed = true;
            } else {
                m_readBuffer.resize(old + static_cast<size_t>(n));
                m_readOffset += static_cast<uint64_t>(n);
            }
        }
        if (!failed)
            processReadBuffer();
    }
    if (failed)
        abort();
    else
        tellConnection();
}

bool HTTPAsyncFileResponse::hasDataWaiting() const {
    return m_data && !m_data->empty();
}

void HTTPAsyncFileResponse::processReadBuffer() {
    // The whole buffer becomes the waiting data, and clear leaves the moved-from buffer empty for
    // the next read.
    m_data = std::move(m_readBuffer);
    m_readBuffer.clear();
}

void HTTPAsyncFileResponse::tellConnection() {
    std::shared_ptr<HTTPConnection> c;
    {
        std::lock_guard lock(m_mutex);
        c = m_connection.lock();
    }
    if (c)
        c->responseHasAvailableData(this);
}

// After this, no further notifications reach the connection. If the file was never opened there is
// no source to cancel; otherwise it is cancelled on the read queue so it cannot overlap a running
// readOnQueue.
void HTTPAsyncFileResponse::connectionDidClose() {
    {
        std::lock_guard lock(m_mutex);
        m_connection.reset();
        if (m_fileFD < 0)
            return;
    }
    m_readQueue->sync([this] {
        std::lock_guard lock(m_mutex);
        cancelReadSource();
    });
}

} // namespace pw
