#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

namespace pw {

class RQHTTPRequest;
struct RQError;

// The stream a request's body is sent from, over bytes or a file. Each read
// is held to the engine's bandwidth limit while throttling is on and counted
// as bandwidth used.
class RQInputStream {
public:
    static std::shared_ptr<RQInputStream> inputStreamWithData(std::string data, RQHTTPRequest* request);
    static std::shared_ptr<RQInputStream> inputStreamWithFileAtPath(const std::string& path, RQHTTPRequest* request);
    ~RQInputStream();
    RQInputStream(const RQInputStream&) = delete;
    RQInputStream& operator=(const RQInputStream&) = delete;

    bool open();
    void close();
    // Bytes read, 0 at the end, negative on error.
    int64_t read(char* buffer, size_t maxLength);
    // The whole body's length, -1 when unknown.
    int64_t length() const;
    // What stopped the file's reading (the file system's error); null when nothing did.
    std::shared_ptr<RQError> streamError() const;
    // The request throttled as the body is read. The request clears it before
    // it goes: the stream may still be read until its HTTP stream closes.
    RQHTTPRequest* request() const;
    void setRequest(RQHTTPRequest* request);
    // What the last read asked of the underlying stream (tests).
    size_t lastRequestedLength() const { return m_lastRequested; }

private:
    RQInputStream() = default;
    int64_t readUnderlying(char* buffer, size_t length);

    std::string m_data;
    size_t m_offset = 0;
    std::string m_path;
    FILE* m_file = nullptr;
    bool m_isFile = false;
    bool m_error = false;
    int m_errno = 0;
    // The file, closed by the request while its HTTP stream may still read.
    mutable std::mutex m_fileMutex;
    bool m_closed = false;
    RQHTTPRequest* m_request = nullptr;
    size_t m_lastRequested = 0;
};

} // namespace pw
