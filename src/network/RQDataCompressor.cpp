/*
 * Compresses bytes into gzip form with one zlib deflate stream per RQDataCompressor, fed piece by
 * piece through deflateBytes and finished by a call with shouldFinish set. compressor() returns an
 * instance whose stream is already set up. deflateBytes sets the stream up again if it is not
 * ready, and closeStream, which the destructor also runs, releases zlib's state. compressData
 * deflates a whole string in one finishing call, while compressDataFromFile lets
 * zlibfile::transcodeFile feed one compressor chunk by chunk and close it at the end.
 */
#include "network/RQDataCompressor.h"

#include "network/RQZlibFile.h"

#include <memory>

namespace pw {

RQDataCompressor::RQDataCompressor() = default;

RQDataCompressor::~RQDataCompressor() {
    closeStream();
}

// A setup failure is dropped here; deflateBytes tries the setup again on first use and reports its
// error then.
std::unique_ptr<RQDataCompressor> RQDataCompressor::compressor() {
    auto c = std::make_unique<RQDataCompressor>();
    c->setupStream();
    return c;
}

RQErrorPtr RQDataCompressor::deflateErrorWithCode(int code) {
    return zlibfile::errorWithCode("Compression", code);
}

// A ready stream is left as it is, so calling this mid-stream never resets output already begun.
// Window bits 15 + 16 ask zlib for a 32 KB window and a gzip header and trailer instead of zlib's
// own.
RQErrorPtr RQDataCompressor::setupStream() {
    if (m_streamReady)
        return nullptr;
    m_zStream = z_stream{};
    int status = deflateInit2(&m_zStream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (status != Z_OK)
        return deflateErrorWithCode(status);
    m_streamReady = true;
    return nullptr;
}

RQErrorPtr RQDataCompressor::closeStream() {
    if (!m_streamReady)
        return nullptr;
    // The flag drops before deflateEnd, so the destructor's later close of an already closed
    // stream does nothing.
    m_streamReady = false;
    int status = deflateEnd(&m_zStream);
    if (status != Z_OK) // Z_DATA_ERROR: the stream was never finished
        return deflateErrorWithCode(status);
    return nullptr;
}

std::optional<std::string> RQDataCompressor::compressBytes(const char* bytes, size_t length, RQErrorPtr* err,
                                                           bool shouldFinish) {
    // Zero length gives nullopt whatever shouldFinish says, so only deflateBytes can write a
    // trailer with no input.
    if (length == 0)
        return std::nullopt;
    return deflateBytes(bytes, length, err, shouldFinish);
}

std::optional<std::string> RQDataCompressor::deflateBytes(const char* bytes, size_t length, RQErrorPtr* err,
                                                          bool shouldFinish) {
    if (!m_streamReady) {
        if (auto e = setupStream()) {
            if (err)
                *err = e;
            return std::nullopt;
        }
    }
    // For 1000 input bytes the buffer starts at 564 bytes and grows by 564 whenever zlib fills it.
    size_t step = length / 2 + 64;
    std::string out(step, '\0');
    size_t written = 0;
    m_zStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes));
    m_zStream.avail_in = static_cast<uInt>(length);
    for (;;) {
        if (written >= out.size())
            out.resize(out.size() + step);
        m_zStream.next_out = reinterpret_cast<Bytef*>(out.data() + written);
        m_zStream.avail_out = static_cast<uInt>(out.size() - written);
        int status = deflate(&m_zStream, shouldFinish ? Z_FINISH : Z_NO_FLUSH);
        written = out.size() - m_zStream.avail_out;
        if (status == Z_STREAM_END)
            break;
        // Z_BUF_ERROR only means no progress with the room given; the loop grows the buffer and
        // calls again.
        if (status != Z_OK && status != Z_BUF_ERROR) {
            if (err)
                *err = deflateErrorWithCode(status);
            return std::nullopt;
        }
        // Without finishing, the piece is done once all input is taken and zlib left room unused.
        // When finishing, only Z_STREAM_END ends the loop.
        if (m_zStream.avail_out != 0 && m_zStream.avail_in == 0 && !shouldFinish)
            break;
    }
    out.resize(written);
    return out;
}

std::optional<std::string> RQDataCompressor::compressData(const std::string& data, RQErrorPtr* err) {
    if (data.empty())
        return std::nullopt; // nothing to compress is no data, not an empty gzip stream
    auto c = compressor();
    return c->compressBytes(data.data(), data.size(), err, true);
}

bool RQDataCompressor::compressDataFromFile(const std::string& source, const std::string& destination,
                                            RQErrorPtr* err) {
    auto c = compressor();
    // A short read is the end; a source whose length is a whole number of
    // chunks ends with an empty read, which finishes the stream too.
    auto feed = [&](const char* bytes, size_t n, bool& more, RQErrorPtr& e) {
        more = n == zlibfile::kChunk;
        return c->deflateBytes(bytes, n, &e, !more);
    };
    return zlibfile::transcodeFile("Compression", source, destination, err, feed, [&] { return c->closeStream(); });
}

} // namespace pw
