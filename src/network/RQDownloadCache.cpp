/*
 * Caches HTTP responses as pairs of files in a session store and a permanent store under one
 * storage directory. Both files are named by the upper-case MD5 hex of the URL: the body with an
 * extension from the URL, and the headers as a property list ending ".cachedheaders".
 * storeResponseForRequest writes both after checking the request's error, status, cache policy
 * and, optionally, Cache-Control. canUseCachedDataForRequest and isCachedDataCurrentForRequest
 * weigh the request's policy flags, stored validators and stored expiry to decide whether the
 * stored copy may serve. Most public members take m_accessLock, and several of them call others
 * that take it too.
 */
#include "network/RQDownloadCache.h"

#include "network/RQHTTPRequest.h"
#include "network/RQHelpers.h"
#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/PropertyList.h"
#include "platform/core/Value.h"
#include "platform/net/HeaderText.h"
#include "platform/net/HttpAuthentication.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace pw {
namespace {

// Added to stored headers: the expiry in wall-clock seconds with three decimals, and the response
// status. writeHeadersAt stores them as numbers, and readHeadersAt turns them back into text.
constexpr const char* kExpiresHeader = "X-RQHTTPRequest-Expires";
constexpr const char* kStatusHeader = "X-RQHTTPRequest-Response-Status-Code";

double wallNow() {
    return core::Clock::shared().now();
}

std::string storeName(int policy) {
    // Any policy other than session duration goes to the permanent store.
    return policy == RQCacheForSessionDurationCacheStoragePolicy ? "SessionStore" : "PermanentStore";
}

} // namespace

RQDownloadCache& RQDownloadCache::sharedCache() {
    // Built once on first use and never freed; its storage lies in the platform's caches
    // directory.
    static RQDownloadCache* cache = [] {
        auto* c = new RQDownloadCache();
        c->setStoragePath((core::Paths::caches() / "RQHTTPRequestCache").string());
        return c;
    }();
    return *cache;
}

void RQDownloadCache::setStoragePath(const std::string& path) {
    std::lock_guard lock(m_accessLock);
    // The session store under the old path is emptied before the switch, and the one under the new
    // path after it exists, so session entries never outlive a change of path.
    clearCachedResponsesForStoragePolicy(RQCacheForSessionDurationCacheStoragePolicy);
    m_storagePath = path;
    // An empty path turns the cache off: every path lookup then gives nullopt.
    if (path.empty())
        return;
    // For the root and each store, a non-directory already in the way throws, and so does a
    // directory that still is not there after creation.
    for (const fs::path& dir : {fs::path(path), fs::path(path) / "SessionStore", fs::path(path) / "PermanentStore"}) {
        std::error_code ec;
        if (fs::exists(dir, ec)) {
            if (!fs::is_directory(dir, ec))
                throw RQCacheException("FileExistsAtCachePath", "Cannot create a directory for the cache at '" +
                                                                    dir.string() + "', because a file already exists");
            continue;
        }
        fs::create_directories(dir, ec);
        if (!fs::is_directory(dir, ec))
            throw RQCacheException("FailedToCreateCacheDirectory",
                                   "Failed to create a directory for the cache at '" + dir.string() + "'");
    }
    clearCachedResponsesForStoragePolicy(RQCacheForSessionDurationCacheStoragePolicy);
}

std::string RQDownloadCache::storagePath() const {
    std::lock_guard lock(m_accessLock);
    return m_storagePath;
}

void RQDownloadCache::setDefaultCachePolicy(int policy) {
    std::lock_guard lock(m_accessLock);
    // Zero stands for no choice and maps to asking the server when the stored copy is stale.
    m_defaultCachePolicy = policy == 0 ? RQAskServerIfModifiedWhenStaleCachePolicy : policy;
}

int RQDownloadCache::defaultCachePolicy() const {
    std::lock_guard lock(m_accessLock);
    return m_defaultCachePolicy;
}

void RQDownloadCache::setShouldRespectCacheControlHeaders(bool v) {
    std::lock_guard lock(m_accessLock);
    m_shouldRespectCacheControlHeaders = v;
}

bool RQDownloadCache::shouldRespectCacheControlHeaders() const {
    std::lock_guard lock(m_accessLock);
    return m_shouldRespectCacheControlHeaders;
}

// Unparsable text is hashed as written. One trailing slash is dropped, so a URL ending in '/'
// shares its key with the same URL without it. Text left empty has no key.
std::optional<std::string> RQDownloadCache::keyForURL(const std::string& url) {
    std::string text = url;
    if (auto parsed = net::Url::parse(url))
        text = parsed->absoluteString();
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    if (text.empty())
        return std::nullopt;
    return net::md5HexUpper(text);
}

const std::vector<std::string>& RQDownloadCache::fileExtensionsToHandleAsHTML() {
    static const std::vector<std::string> list = {"asp", "aspx", "jsp", "php", "rb", "py", "pl", "cgi"};
    return list;
}

// No extension, or a server-script one in any case such as "PHP", gives "html"; any other
// extension is kept as written, so "PNG" stays "PNG".
std::string RQDownloadCache::dataExtensionForURL(const std::string& url) {
    auto parsed = net::Url::parse(url);
    std::string ext = parsed ? parsed->pathExtension() : std::string();
    if (ext.empty())
        return "html";
    const auto& list = fileExtensionsToHandleAsHTML();
    if (std::find(list.begin(), list.end(), net::asciiLower(ext)) != list.end())
        return "html";
    return ext;
}

std::optional<std::string> RQDownloadCache::pathToFile(const std::string& fileName) {
    std::lock_guard lock(m_accessLock);
    if (m_storagePath.empty())
        return std::nullopt;
    // The session store is searched first, so its file hides a permanent one of the same name.
    for (const char* store : {"SessionStore", "PermanentStore"}) {
        fs::path p = fs::path(m_storagePath) / store / fileName;
        // Only a regular file itself is an entry's file (reading it checks
        // again: it may be replaced after this look).
        std::error_code ec;
        // symlink_status does not follow links, so a link, even one to a file, is not found here.
        if (fs::is_regular_file(fs::symlink_status(p, ec)))
            return p.string();
    }
    return std::nullopt;
}

// Unlike pathToFile, this accepts any kind of entry, links and directories included, for callers
// that read or remove whatever is there.
std::optional<std::string> RQDownloadCache::pathToEntry(const std::string& fileName) {
    std::lock_guard lock(m_accessLock);
    if (m_storagePath.empty())
        return std::nullopt;
    for (const char* store : {"SessionStore", "PermanentStore"}) {
        fs::path p = fs::path(m_storagePath) / store / fileName;
        std::error_code ec;
        if (fs::exists(fs::symlink_status(p, ec)))
            return p.string();
    }
    return std::nullopt;
}

std::optional<std::string> RQDownloadCache::pathToCachedResponseDataForURL(const std::string& url) {
    auto key = keyForURL(url);
    if (!key)
        return std::nullopt;
    return pathToFile(*key + "." + dataExtensionForURL(url));
}

std::optional<std::string> RQDownloadCache::pathToCachedResponseHeadersForURL(const std::string& url) {
    auto key = keyForURL(url);
    if (!key)
        return std::nullopt;
    return pathToFile(*key + ".cachedheaders");
}

std::optional<std::string> RQDownloadCache::pathToStoreCachedResponseHeadersForRequest(RQHTTPRequest& request) {
    std::lock_guard lock(m_accessLock);
    auto key = keyForURL(request.url());
    if (m_storagePath.empty() || !key)
        return std::nullopt;
    // The path the request's storage policy writes to, whether or not anything is there yet.
    return (fs::path(m_storagePath) / storeName(request.cacheStoragePolicy()) / (*key + ".cachedheaders")).string();
}

std::optional<std::string> RQDownloadCache::pathToStoreCachedResponseDataForRequest(RQHTTPRequest& request) {
    std::lock_guard lock(m_accessLock);
    auto key = keyForURL(request.url());
    if (m_storagePath.empty() || !key)
        return std::nullopt;
    return (fs::path(m_storagePath) / storeName(request.cacheStoragePolicy()) /
            (*key + "." + dataExtensionForURL(request.url())))
        .string();
}

std::optional<RQHeaderMap> RQDownloadCache::readHeadersAt(const std::string& path) {
    // The read is bounded by kLongestStoredHead.
    auto bytes = RQHelpers::readStoredFile(path, kLongestStoredHead);
    if (!bytes)
        return std::nullopt;
    auto value = core::PropertyList::parse(core::asByteView(*bytes));
    if (!value || !value->isMap())
        return std::nullopt;
    RQHeaderMap headers;
    // Values that are neither string, integer nor double are dropped; doubles come back with three
    // decimals, as the expiry was written.
    for (const auto& [k, v] : *value->asMap()) {
        if (auto s = v.asString())
            headers[k] = *s;
        else if (auto i = v.asInt())
            headers[k] = std::to_string(*i);
        else if (auto d = v.asDouble()) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.3f", *d);
            headers[k] = buf;
        }
    }
    return headers;
}

bool RQDownloadCache::writeHeadersAt(const std::string& path, const RQHeaderMap& headers) {
    core::Value map = core::Value::map();
    for (const auto& [k, v] : headers) {
        if (k == kExpiresHeader)
            map.set(k, core::Value(std::strtod(v.c_str(), nullptr)));
        else if (k == kStatusHeader)
            map.set(k, core::Value(static_cast<int64_t>(std::atoll(v.c_str()))));
        else
            map.set(k, core::Value(v));
    }
    auto bytes = core::PropertyList::serialize(map, core::PropertyList::Format::Xml);
    return bytes && RQHelpers::replaceStoredFile(path, core::asStringView(*bytes), true);
}

std::optional<RQHeaderMap> RQDownloadCache::cachedResponseHeadersForURL(const std::string& url) {
    auto path = pathToCachedResponseHeadersForURL(url);
    if (!path)
        return std::nullopt;
    return readHeadersAt(*path);
}

std::optional<std::string> RQDownloadCache::cachedResponseDataForURL(const std::string& url, uint64_t maxBytes) {
    // Whatever lies in the entry's place now is what the read judges: it
    // may have changed since the entry was looked at.
    auto key = keyForURL(url);
    if (!key)
        return std::nullopt;
    // The headers file need not exist here; the read itself, bounded by maxBytes, judges what it
    // finds.
    auto path = pathToEntry(*key + "." + dataExtensionForURL(url));
    if (!path)
        return std::nullopt;
    return RQHelpers::readStoredFile(*path, maxBytes);
}

std::optional<double> RQDownloadCache::expiryDateForRequest(RQHTTPRequest& request, double maxAge) {
    return RQHTTPRequest::expiryDateForRequest(request, maxAge);
}

// Only the expiry of headers already stored under the request's storage policy is rewritten; with
// no headers file or no expiry, nothing changes.
void RQDownloadCache::updateExpiryForRequest(RQHTTPRequest& request, double maxAge) {
    auto path = pathToStoreCachedResponseHeadersForRequest(request);
    if (!path)
        return;
    auto headers = readHeadersAt(*path);
    if (!headers)
        return;
    auto expiry = expiryDateForRequest(request, maxAge);
    if (!expiry)
        return;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", *expiry);
    (*headers)[kExpiresHeader] = buf;
    writeHeadersAt(*path, *headers);
}

bool RQDownloadCache::serverAllowsResponseCachingForRequest(RQHTTPRequest& request) {
    // Whole values are compared: a directive listed beside others does not count.
    const auto& h = request.responseHeaders();
    auto cc = h.find("Cache-Control");
    if (cc != h.end()) {
        std::string v = net::asciiLower(cc->second);
        // "no-cache, max-age=0" equals neither value, so such a response may still be cached.
        if (v == "no-cache" || v == "no-store")
            return false;
    }
    auto pragma = h.find("Pragma");
    if (pragma != h.end() && net::asciiLower(pragma->second) == "no-cache")
        return false;
    return true;
}

void RQDownloadCache::storeResponseForRequest(RQHTTPRequest& request, double maxAge) {
    std::lock_guard lock(m_accessLock);
    // Responses with an error, without headers or under the do-not-write flag are never stored,
    // and of the statuses only 200, 301, 302, 303 and 307 are.
    if (request.error() || !request.hasResponseHeaders() || (request.cachePolicy() & RQDoNotWriteToCacheCachePolicy))
        return;
    int status = request.responseStatusCode();
    if (status != 200 && status != 301 && status != 302 && status != 303 && status != 307)
        return;
    if (m_shouldRespectCacheControlHeaders && !serverAllowsResponseCachingForRequest(request))
        return;
    auto headersPath = pathToStoreCachedResponseHeadersForRequest(request);
    auto dataPath = pathToStoreCachedResponseDataForRequest(request);
    if (!headersPath || !dataPath)
        return;
    RQHeaderMap headers = request.responseHeaders();
    // The body is kept inflated, so Content-Encoding goes and a later reader does not inflate it
    // twice.
    if (request.isResponseCompressed())
        headers.erase("Content-Encoding");
    if (auto expiry = expiryDateForRequest(request, maxAge)) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.3f", *expiry);
        headers[kExpiresHeader] = buf;
    }
    headers[kStatusHeader] = std::to_string(status);
    // A body in memory is written out, while a downloaded file is copied unless it already lies at
    // the data path.
    if (request.downloadDestinationPath().empty()) {
        auto body = request.responseData();
        if (!body)
            return;
        // The stored length is the inflated body's.
        if (headers.count("Content-Length"))
            headers["Content-Length"] = std::to_string(body->size());
        if (!RQHelpers::replaceStoredFile(*dataPath, *body, true))
            return;
    } else if (request.downloadDestinationPath() != *dataPath) {
        if (!RQHelpers::replaceStoredFileWithCopy(*dataPath, request.downloadDestinationPath(), true))
            return;
        std::error_code ec;
        if (headers.count("Content-Length"))
            headers["Content-Length"] = std::to_string(fs::file_size(*dataPath, ec));
    }
    // The headers go last, after the body is in place; an early return on a body failure writes no
    // headers.
    writeHeadersAt(*headersPath, headers);
}

void RQDownloadCache::removeCachedDataForURL(const std::string& url) {
    std::lock_guard lock(m_accessLock);
    auto key = keyForURL(url);
    if (!key)
        return;
    // Whatever lies in the entry's places goes, a link or a folder too.
    std::error_code ec;
    // Each name is looked up in the session store first, so only the first store holding it loses
    // its entry.
    if (auto p = pathToEntry(*key + ".cachedheaders"))
        fs::remove_all(*p, ec);
    if (auto p = pathToEntry(*key + "." + dataExtensionForURL(url)))
        fs::remove_all(*p, ec);
}

void RQDownloadCache::removeCachedDataForRequest(RQHTTPRequest& request) {
    removeCachedDataForURL(request.url());
}

bool RQDownloadCache::isCachedDataCurrentForRequest(RQHTTPRequest& request) {
    std::lock_guard lock(m_accessLock);
    if (m_storagePath.empty())
        return false;
    auto cached = cachedResponseHeadersForURL(request.url());
    if (!cached || !pathToCachedResponseDataForURL(request.url()))
        return false;
    // A 304 answer confirms the stored copy without further checks.
    if (request.responseStatusCode() == 304)
        return true;
    if (request.hasResponseHeaders() && request.complete()) {
        // For a complete response, both validators must be present in both header sets and equal;
        // a missing one on either side makes the copy not current.
        for (const char* name : {"Etag", "Last-Modified"}) {
            auto now = request.responseHeaders().find(name);
            auto then = cached->find(name);
            if (now == request.responseHeaders().end() || then == cached->end() || now->second != then->second)
                return false;
        }
    }
    if (!m_shouldRespectCacheControlHeaders)
        return true;
    auto expires = cached->find(kExpiresHeader);
    // With the expiry stored as 1000.5 and the clock at 1000.4, the copy is current; at 1000.6 it
    // is not.
    return expires != cached->end() && std::strtod(expires->second.c_str(), nullptr) >= wallNow();
}

bool RQDownloadCache::canUseCachedDataForRequest(RQHTTPRequest& request) {
    int policy = request.cachePolicy();
    if (policy & RQDoNotReadFromCacheCachePolicy)
        return false;
    if (policy & RQDontLoadCachePolicy)
        return true;
    // A headers file without its body (or the other way round) is nothing stored.
    if (!cachedResponseHeadersForURL(request.url()) || !pathToCachedResponseDataForURL(request.url()))
        return false;
    // Stored data serves as it stands under only-if-not-cached, or under fallback once the request
    // has completed.
    if ((policy & RQOnlyLoadIfNotCachedCachePolicy) ||
        (request.complete() && (policy & RQFallbackToCacheIfLoadFailsCachePolicy)))
        return true;
    // Either ask-server flag leaves the decision to the freshness check; the plain one only once
    // response headers have arrived.
    if ((policy & RQAskServerIfModifiedWhenStaleCachePolicy) ||
        ((policy & RQAskServerIfModifiedCachePolicy) && request.hasResponseHeaders()))
        return isCachedDataCurrentForRequest(request);
    return false;
}

void RQDownloadCache::clearCachedResponsesForStoragePolicy(int storagePolicy) {
    std::lock_guard lock(m_accessLock);
    if (m_storagePath.empty())
        return;
    fs::path dir = fs::path(m_storagePath) / storeName(storagePolicy);
    std::error_code ec;
    // A missing store has nothing to clear.
    if (!fs::is_directory(dir, ec))
        return;
    fs::directory_iterator it(dir, ec);
    if (ec)
        throw RQCacheException("FailedToTraverseCacheDirectory",
                               "Listing cache directory failed at path '" + dir.string() + "'");
    // The first entry that cannot be removed throws, and the entries after it stay.
    for (const auto& entry : it) {
        std::error_code rec;
        fs::remove_all(entry.path(), rec);
        if (rec)
            throw RQCacheException("FailedToRemoveCacheFile",
                                   "Failed to remove cached data at path '" + dir.string() + "'");
    }
}

} // namespace pw
