/*
 * Serves a reply body from a file on disk, either by handing the open descriptor to the connection
 * or by reading it in pieces into one reused buffer. The path-taking create looks the file up with
 * stat and passes its size to the second create, which builds the object and marks it as sending
 * from the file. The descriptor is opened lazily by openFileIfNeeded, which fileForSending,
 * setOffset and readDataOfLength all call first. Any failure calls abort, which tells the
 * connection and sets a flag that makes every later call give nothing. m_fileOffset is the
 * position that offset() reports and isDone compares with the length.
 */
#include "transfer/http/HTTPFileResponse.h"

#include "transfer/http/HTTPConnection.h"
#include "transfer/log/WSLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace pw {

namespace {
// Passed as the level to every log call in this file.
constexpr int kFileResponseLogLevel = WSLogMessage::LevelErrorsAndWarnings;
}

std::shared_ptr<HTTPFileResponse> HTTPFileResponse::create(const std::optional<std::string>& filePath,
                                                           std::weak_ptr<HTTPConnection> connection) {
    // An empty optional gives nullptr, the same answer as a missing file.
    if (!filePath) {
        WS_LOG_WARN(kFileResponseLogLevel, "%s: Init failed - Nil filePath", "HTTPFileResponse");
        return nullptr;
    }
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is served with the size of its
    // target.
    if (::stat(filePath->c_str(), &st) != 0) {
        WS_LOG_WARN(kFileResponseLogLevel, "%s: Init failed - Unable to get file attributes. filePath: %s", "HTTPFileResponse",
                    filePath->c_str());
        return nullptr;
    }
    if (S_ISDIR(st.st_mode))
        return nullptr; // a folder has no bytes to serve
    // The size is fixed at this moment: contentLength keeps reporting it, and reads never go past
    // it even if the file grows later.
    return create(*filePath, static_cast<uint64_t>(st.st_size), std::move(connection));
}

std::shared_ptr<HTTPFileResponse> HTTPFileResponse::create(std::string filePath, uint64_t fileLength,
                                                           std::weak_ptr<HTTPConnection> connection,
                                                           std::shared_ptr<core::UniqueFd> openFile) {
    // Built with new rather than make_shared because the constructor is protected.
    auto response = std::shared_ptr<HTTPFileResponse>(
        new HTTPFileResponse(std::move(filePath), fileLength, std::move(connection)));
    // Only this factory sets the flag; a subclass built through the constructor keeps it false, so
    // its fileForSending answers nullptr.
    response->m_sendsFromFile = true;
    // A null or invalid descriptor is ignored, leaving the empty default holder so the file is
    // opened on first use.
    if (openFile && openFile->isValid())
        response->m_file = std::move(openFile);
    return response;
}

HTTPFileResponse::HTTPFileResponse(std::string filePath, uint64_t fileLength, std::weak_ptr<HTTPConnection> connection)
    : m_connection(std::move(connection)), m_filePath(std::move(filePath)), m_fileLength(fileLength) {}

HTTPFileResponse::~HTTPFileResponse() = default;

std::shared_ptr<const core::UniqueFd> HTTPFileResponse::fileForSending() {
    // If the file cannot be opened, the response is aborted and the connection gets nullptr.
    if (!m_sendsFromFile || !openFileIfNeeded())
        return nullptr;
    return m_file;
}

void HTTPFileResponse::abort() {
    // The connection is told only if it still exists; the flag is set either way.
    if (auto c = m_connection.lock())
        c->responseDidAbort(this);
    m_aborted = true;
}

bool HTTPFileResponse::openFile() {
    // reset puts the new descriptor into the shared holder, so every owner of m_file sees it;
    // O_CLOEXEC keeps it out of programs started through exec.
    m_file->reset(::open(m_filePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!m_file->isValid()) {
        WS_LOG_ERROR(kFileResponseLogLevel, "%s[%p]: Unable to open file. filePath: %s", "HTTPFileResponse",
                     static_cast<void*>(this), m_filePath.c_str());
        abort();
        return false;
    }
    return true;
}

bool HTTPFileResponse::openFileIfNeeded() {
    // An aborted response never reopens its file, so every later read returns empty.
    if (m_aborted)
        return false;
    if (m_file->isValid())
        return true;
    return openFile();
}

void HTTPFileResponse::setOffset(uint64_t offset) {
    if (!openFileIfNeeded())
        return;
    // The offset is stored before seeking, so after a failed lseek offset() still reports the
    // requested value while the response is aborted.
    m_fileOffset = offset;
    if (::lseek(m_file->get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
        WS_LOG_ERROR(kFileResponseLogLevel, "%s[%p]: lseek failed - errno(%i) filePath(%s)", "HTTPFileResponse",
                     static_cast<void*>(this), errno, m_filePath.c_str());
        abort();
    }
}

std::string HTTPFileResponse::readDataOfLength(uint32_t length) {
    if (!openFileIfNeeded())
        return {};
    // What is left is clamped at 0 when the offset is at or past the length. Example: length 1000,
    // offset 900, asked for 4096 gives toRead 100.
    uint64_t left = m_fileLength > m_fileOffset ? m_fileLength - m_fileOffset : 0;
    size_t toRead = static_cast<size_t>(std::min<uint64_t>(length, left));
    // Nothing left gives an empty result without touching the file or aborting.
    if (toRead == 0)
        return {};
    // One buffer, grown on demand and reused; the bytes handed out are a copy.
    if (!m_buffer || m_bufferSize < toRead) {
        // The buffer only grows: asking for 100 and then 50 keeps the 100-byte buffer.
        m_bufferSize = static_cast<uint32_t>(toRead);
        m_buffer.reset(new (std::nothrow) char[toRead]);
        if (!m_buffer) {
            m_bufferSize = 0;
            WS_LOG_ERROR(kFileResponseLogLevel, "%s[%p]: Unable to allocate buffer", "HTTPFileResponse",
                         static_cast<void*>(this));
            abort();
            return {};
        }
    }
    // A short read is accepted; the offset moves by what was read, and the rest comes on later
    // calls.
    ssize_t n = ::read(m_file->get(), m_buffer.get(), toRead);
    if (n < 0) {
        WS_LOG_ERROR(kFileResponseLogLevel, "%s: Error(%i) reading file(%s)", "HTTPFileResponse", errno, m_filePath.c_str());
        abort();
        return {};
    }
    // No bytes while the stat length says more remain means the file is now shorter than reported,
    // so the response aborts instead of returning empty forever.
    if (n == 0) {
        WS_LOG_ERROR(kFileResponseLogLevel, "%s: Read EOF on file(%s)", "HTTPFileResponse", m_filePath.c_str());
        abort();
        return {};
    }
    // This advance is what eventually makes isDone true, once the offset equals the length.
    m_fileOffset += static_cast<uint64_t>(n);
    return std::string(m_buffer.get(), static_cast<size_t>(n));
}

} // namespace pw
