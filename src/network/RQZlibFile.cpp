/*
 * Runs a whole file through a coding step supplied by the caller, block by block. transcodeFile
 * reads the source in kChunk-sized blocks and hands each one to feed. It writes whatever piece
 * feed returns to the destination, then flushes and calls finish. errorWithCode turns a numeric
 * status into an RQCompressionError. Both files are closed by FileCloser on every return path.
 */
#include "network/RQZlibFile.h"

#include "network/RQHelpers.h"

#include <cerrno>
#include <cstdio>
#include <memory>

namespace pw::zlibfile {
namespace {
struct FileCloser {
    void operator()(FILE* f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;
} // namespace

// snprintf cuts the message at 95 characters, and the code is printed as a short, so action
// "Inflation" with code 5 gives "Inflation of data failed with code 5".
RQErrorPtr errorWithCode(const char* action, int code) {
    char msg[96];
    std::snprintf(msg, sizeof msg, "%s of data failed with code %hi", action, static_cast<short>(code));
    return RQError::make(RQCompressionError, msg);
}

bool transcodeFile(const char* action, const std::string& source, const std::string& destination, RQErrorPtr* err,
                   const Feed& feed, const std::function<RQErrorPtr()>& finish) {
    // Every failure goes through here: the error is stored only when the caller passed err, and
    // false is returned either way.
    auto fail = [&](RQErrorPtr e) {
        if (err)
            *err = e;
        return false;
    };
    const std::string what = std::string(action) + " of " + source;
    // The file system's error goes with a failed read or write as its cause.
    auto writeFailed = [&] {
        // errno is read before the message is built, because building it could change errno.
        int writeError = errno;
        return fail(RQError::make(RQCompressionError,
                                  what + " failed because we were unable to write to the destination data file at " +
                                      destination,
                                  RQHelpers::posixError(writeError)));
    };
    File out(std::fopen(destination.c_str(), "wb"));
    if (!out)
        return fail(
            RQError::make(RQCompressionError, what + " failed because we were to create a file at " + destination));
    File in(std::fopen(source.c_str(), "rb"));
    if (!in)
        return fail(RQError::make(RQCompressionError, what + " failed the file does not exist"));
    std::string buffer(kChunk, '\0');
    bool more = true;
    while (more) {
        size_t n = std::fread(buffer.data(), 1, kChunk, in.get());
        if (std::ferror(in.get())) {
            int readError = errno;
            return fail(RQError::make(RQCompressionError,
                                      what + " failed because we were unable to read from the source data file",
                                      RQHelpers::posixError(readError)));
        }
        RQErrorPtr e;
        // feed decides when the input ends: more changes only through feed, so the loop stops only
        // when feed clears it, and a zero-byte read at end of file still reaches it.
        auto piece = feed(buffer.data(), n, more, e);
        // A null piece with no error means this block produced nothing to write, so reading goes
        // on.
        if (!piece) {
            if (e)
                return fail(e);
            continue;
        }
        if (!piece->empty() && std::fwrite(piece->data(), 1, piece->size(), out.get()) != piece->size())
            return writeFailed();
    }
    // Data still held by stdio reaches the file only here, so a full disk can show up at the flush
    // rather than in fwrite.
    if (std::fflush(out.get()) != 0)
        return writeFailed();
    // finish runs only after all output has been flushed, and its error fails the whole call.
    if (auto e = finish())
        return fail(e);
    return true;
}

} // namespace pw::zlibfile
