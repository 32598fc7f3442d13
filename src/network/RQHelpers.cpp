/*
 * Static helpers for a request layer: they read the media type and charset from Content-Type, work
 * out when a cached answer expires, parse RFC 1123 dates, compare origins and handle files. Stored
 * files are read only up to a bound. They are replaced by writing a uniquely named sibling and
 * renaming it over the target, so the target holds either the old bytes or all of the new ones.
 * File errors are built by fileError, which reads errno, so it must be called straight after the
 * failing system call.
 */
#include "network/RQHelpers.h"

#include "platform/core/Clock.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"
#include "platform/net/HeaderText.h"
#include "platform/net/HttpAuthentication.h"
#include "platform/net/MimeTypes.h"

#include <openssl/evp.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>

namespace pw {

void RQHelpers::parseMimeType(std::string* mimeType, std::string* charset, const std::string& contentType) {
    if (contentType.empty())
        return;
    auto semi = contentType.find(';');
    // With no ';', or one at the very start, the whole trimmed text becomes the media type and no
    // charset is looked for, so "; charset=utf-8" yields that whole string as the type.
    if (semi == std::string::npos || semi == 0) {
        if (mimeType)
            *mimeType = net::trimBlanks(contentType);
        return;
    }
    if (mimeType)
        *mimeType = net::trimBlanks(contentType.substr(0, semi));
    // rest is a lowercased copy starting at the ';', so an offset found in it maps back to
    // contentType by adding semi. The name is then cut from the original text to keep its case.
    std::string rest = net::asciiLower(contentType.substr(semi));
    auto cs = rest.find("charset=");
    if (cs == std::string::npos)
        return;
    // 8 is the length of "charset=". For "text/html; charset=UTF-8", semi is 9 and cs is 2, so the
    // name starts at 19 and is "UTF-8".
    std::string name = contentType.substr(semi + cs + 8);
    auto end = name.find(';');
    if (end != std::string::npos)
        name = name.substr(0, end);
    name = net::trimBlanks(name);
    if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
        name = name.substr(1, name.size() - 2);
    // An unknown or empty charset leaves *charset as the caller had it.
    if (!name.empty() && core::text::isCharsetKnown(name) && charset)
        *charset = name;
}

std::optional<double> RQHelpers::expiryDate(const RQHeaderMap& headers, double maxAge) {
    // A maxAge of zero means none was given, so max-age from Cache-Control is tried. For "max-age
    // = 3600", the spaces and '=' are skipped and strtod reads 3600. Text that isn't a number, or
    // "max-age=0", leaves zero and falls through to Expires.
    if (maxAge == 0) {
        auto cc = headers.find("Cache-Control");
        if (cc != headers.end()) {
            std::string v = net::asciiLower(cc->second);
            auto p = v.find("max-age");
            if (p != std::string::npos) {
                p += 7;
                while (p < v.size() && (v[p] == ' ' || v[p] == '='))
                    ++p;
                maxAge = std::strtod(v.c_str() + p, nullptr);
            }
        }
    }
    if (maxAge != 0)
        return core::Clock::shared().now() + maxAge;
    auto ex = headers.find("Expires");
    if (ex != headers.end())
        return dateFromRFC1123String(ex->second);
    return std::nullopt;
}

std::optional<double> RQHelpers::dateFromRFC1123String(const std::string& text) {
    // "Sun, 06 Nov 1994 08:49:37 GMT", also without the weekday or the seconds.
    std::string pattern = std::string(text.find(',') != std::string::npos ? "%a, " : "") + "%d %b %Y %H:%M";
    size_t colons = std::count(text.begin(), text.end(), ':');
    if (colons == 2)
        pattern += ":%S";
    tm t{};
    const char* end = ::strptime(text.c_str(), pattern.c_str(), &t);
    if (!end)
        return std::nullopt;
    // Whatever strptime left unread is taken as the zone. A date with no zone is rejected.
    std::string zone = net::trimBlanks(end);
    long offset = 0;
    if (zone.empty())
        return std::nullopt;
    if (zone == "GMT" || zone == "UTC" || zone == "UT" || zone == "Z") {
        offset = 0;
    } else if ((zone[0] == '+' || zone[0] == '-') && zone.size() == 5) {
        long hh = std::atol(zone.substr(1, 2).c_str()), mm = std::atol(zone.substr(3, 2).c_str());
        // "+0130" gives 1 and 30, so the offset is 5400 seconds. For a '-' sign it becomes
        // negative.
        offset = (hh * 3600 + mm * 60) * (zone[0] == '-' ? -1 : 1);
    } else if (zone == "EST" || zone == "EDT" || zone == "CST" || zone == "CDT" || zone == "MST" || zone == "MDT" ||
               zone == "PST" || zone == "PDT") {
        static const std::map<std::string, long> zones = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                                          {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
        offset = zones.at(zone) * 3600;
    } else {
        return std::nullopt;
    }
    // timegm reads the fields as UTC, and subtracting the offset moves local time to UTC. With
    // "-0500" the offset is -18000, so five hours are added.
    return static_cast<double>(::timegm(&t) - offset);
}

std::optional<std::string> RQHelpers::mimeTypeForFileAtPath(const std::string& path) {
    return net::mimeTypeForFileAtPath(path);
}

std::string RQHelpers::base64forData(const std::string& data) {
    return net::base64Encode(data);
}

bool RQHelpers::sameOrigin(const net::Url& a, const net::Url& b) {
    // Hosts compare without regard to case. Ports compare after defaults are filled in, so an
    // explicit default port matches an omitted one.
    return a.scheme() == b.scheme() && net::asciiLower(a.host()) == net::asciiLower(b.host()) &&
           a.portOrDefault() == b.portOrDefault();
}

bool RQHelpers::fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

std::optional<uint64_t> RQHelpers::fileSize(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(st.st_size);
}

bool RQHelpers::removeFileAtPath(const std::string& path, RQErrorPtr* err) {
    // A path that doesn't exist counts as removed.
    if (!fileExists(path))
        return true;
    if (::unlink(path.c_str()) != 0) {
        if (err)
            *err = fileError("Failed to delete file at path", path);
        return false;
    }
    return true;
}

std::string RQHelpers::temporaryPath() {
    std::string dir = "/tmp";
    // A non-empty TMPDIR replaces /tmp. Only a name is made here, and no file is created.
    if (const char* t = std::getenv("TMPDIR"); t && *t)
        dir = t;
    return dir + "/" + core::Uuid::generate();
}

RQFile RQHelpers::openFile(const std::string& path, const char* mode) {
    return RQFile(std::fopen(path.c_str(), mode));
}

std::optional<std::string> RQHelpers::readStoredFile(const std::string& path, uint64_t maxBytes) {
    // Opened without following a link and without waiting (a FIFO nobody
    // writes to would hold the opening thread for ever), then asked what it
    // is: only a regular file is read, and only as far as the bound, since
    // it may have grown since anyone looked at its size.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        // A maxBytes of zero means no bound.
        const uint64_t limit = maxBytes > 0 ? maxBytes : UINT64_MAX;
        std::string out;
        // The reservation uses the size from fstat, capped at the bound. The loop still reads
        // until end of file.
        out.reserve(static_cast<size_t>(std::min<uint64_t>(static_cast<uint64_t>(st.st_size), limit)));
        char buf[65536];
        bool ok = true;
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR)
                continue;
            // Going past the bound fails the whole read instead of truncating it. out.size() never
            // exceeds limit, so the subtraction can't wrap.
            if (n < 0 || static_cast<uint64_t>(n) > limit - out.size()) {
                ok = false;
                break;
            }
            if (n == 0)
                break;
            out.append(buf, static_cast<size_t>(n));
        }
        if (ok)
            bytes = std::move(out);
    }
    ::close(fd);
    return bytes;
}

namespace {

// Renames temp over path, removing a folder found there first when asked;
// temp is gone either way.
bool putStoredFileInPlace(const std::string& temp, const std::string& path, bool evenAFolder) {
    bool ok = ::rename(temp.c_str(), path.c_str()) == 0;
    // Only when asked, and only for errors that mean something occupies the target, is the target
    // deleted and the rename tried once more. remove_all must report at least one removed entry.
    if (!ok && evenAFolder && (errno == EISDIR || errno == ENOTEMPTY || errno == EEXIST)) {
        // A folder in the file's place is no stored answer.
        std::error_code ec;
        ok = std::filesystem::remove_all(path, ec) > 0 && ::rename(temp.c_str(), path.c_str()) == 0;
    }
    if (!ok)
        ::unlink(temp.c_str());
    return ok;
}

std::string storedFileBeside(const std::string& path) {
    // The sibling sits in the target's own directory, so the later rename stays on one file
    // system.
    return path + ".part-" + core::Uuid::generate();
}

} // namespace

bool RQHelpers::replaceStoredFile(const std::string& path, std::string_view bytes, bool evenAFolder) {
    const std::string temp = storedFileBeside(path);
    // O_EXCL makes the open fail rather than reuse an existing file with this name.
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    bool ok = true;
    // Partial writes are resumed from at, and EINTR is retried. A write of zero bytes counts as
    // failure, which ends the loop.
    for (size_t at = 0; ok && at < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        at += ok ? static_cast<size_t>(n) : 0;
    }
    // A failing close also fails the replacement, and the half-written sibling is removed.
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    return putStoredFileInPlace(temp, path, evenAFolder);
}

bool RQHelpers::replaceStoredFileWithCopy(const std::string& path, const std::string& source, bool evenAFolder) {
    const std::string temp = storedFileBeside(path);
    std::error_code ec;
    // On failure, whatever copy_file left at temp is removed.
    if (!std::filesystem::copy_file(source, temp, ec)) {
        std::filesystem::remove(temp, ec);
        return false;
    }
    return putStoredFileInPlace(temp, path, evenAFolder);
}

std::string RQHelpers::md5HexOfFile(const std::string& path) {
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_md5(), nullptr);
    // If the file can't be opened, no bytes are digested and the result is the hash of empty
    // input.
    if (RQFile in = openFile(path, "rb")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, in.get())) > 0)
            EVP_DigestUpdate(ctx.get(), buf, n);
    }
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    std::string hex;
    char two[3];
    // Two lowercase hex digits per digest byte, so MD5's 16 bytes give 32 characters.
    for (unsigned i = 0; i < len; ++i) {
        std::snprintf(two, sizeof two, "%02x", out[i]);
        hex += two;
    }
    return hex;
}

RQErrorPtr RQHelpers::posixError(int err) {
    return RQError::foreign("NSPOSIXErrorDomain", err, std::strerror(err));
}

RQErrorPtr RQHelpers::fileError(const std::string& what, const std::string& path) {
    // errno is saved before any string is built, since building strings could change it.
    int err = errno;
    return RQError::make(RQFileManagementError, what + " '" + path + "'", posixError(err));
}

} // namespace pw
