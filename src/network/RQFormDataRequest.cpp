/*
 * Builds the body of a form post from items that callers add under keys: text pairs, files named
 * by path, and raw data items. Each add or set takes the base request's cancelledLock. The set
 * variants first remove every item under the key from their own list and then add one.
 * buildPostBody turns the items into a URL-encoded string or a multipart/form-data body, once per
 * request. Any file item streams the body through a temporary file and forces the multipart
 * format. copy carries the items but never a body already built, so the copy builds its own.
 */
#include "network/RQFormDataRequest.h"

#include "platform/core/Text.h"
#include "platform/core/Uuid.h"
#include "platform/net/MimeTypes.h"
#include "platform/net/Url.h"

#include <sys/stat.h>

#include <algorithm>

namespace pw {

// A factory that hands the request out in a shared_ptr, as newRequestOfThisClass does below.
std::shared_ptr<RQFormDataRequest> RQFormDataRequest::requestWithURL(const std::string& url) {
    return std::make_shared<RQFormDataRequest>(url);
}

// Form requests default to POST. When setRequestMethod changes the method to POST, it also turns
// off persistent connections.
RQFormDataRequest::RQFormDataRequest(const std::string& url) : RQHTTPRequest(url) {
    setRequestMethod("POST");
}

// Duplicates are allowed. Each call appends another pair, and every pair under one key is sent, in
// the order added.
void RQFormDataRequest::addPostValue(const std::string& value, const std::string& key) {
    std::lock_guard lock(cancelledLock());
    m_haveValues = true;
    m_postData.emplace_back(key, value);
}

// Every pair under the key is removed, then one pair is added at the end. So after setting b in
// (a,1),(b,2),(c,3), the list reads (a,1),(c,3),(b,new).
void RQFormDataRequest::setPostValue(const std::string& value, const std::string& key) {
    {
        std::lock_guard lock(cancelledLock());
        m_postData.erase(
            std::remove_if(m_postData.begin(), m_postData.end(), [&](const auto& p) { return p.first == key; }),
            m_postData.end());
    }
    addPostValue(value, key);
}

void RQFormDataRequest::addFile(const std::string& path, const std::string& key) {
    addFile(path, {}, {}, key);
}

void RQFormDataRequest::addFile(const std::string& path, const std::string& fileName, const std::string& contentType,
                                const std::string& key) {
    // stat fails for a missing path, and a directory is refused as well. Either case reports
    // RQInternalErrorWhileBuildingRequestType through failWithError.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        failWithError(RQError::make(RQInternalErrorWhileBuildingRequestType, "No file exists at " + path));
    std::string name = fileName;
    // With no file name given, the part after the last slash is sent: "/tmp/a/photo.jpg" gives
    // "photo.jpg". A path with no slash is used whole.
    if (name.empty()) {
        auto slash = path.rfind('/');
        name = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    std::string type = contentType;
    // The type comes from the file at the path when it can be found; otherwise the part is sent as
    // a generic byte stream.
    if (type.empty())
        type = net::mimeTypeForFileAtPath(path).value_or("application/octet-stream");
    std::lock_guard lock(cancelledLock());
    m_haveFiles = true;
    // isPath is true, so only the path is kept. The file's bytes are read when the body is built,
    // so the file must still exist then.
    m_fileData.push_back({key, name, type, path, true});
}

void RQFormDataRequest::setFile(const std::string& path, const std::string& key) {
    setFile(path, {}, {}, key);
}

void RQFormDataRequest::setFile(const std::string& path, const std::string& fileName, const std::string& contentType,
                                const std::string& key) {
    {
        std::lock_guard lock(cancelledLock());
        m_fileData.erase(
            std::remove_if(m_fileData.begin(), m_fileData.end(), [&](const auto& f) { return f.key == key; }),
            m_fileData.end());
    }
    addFile(path, fileName, contentType, key);
}

void RQFormDataRequest::addData(const std::string& data, const std::string& key) {
    // Data with no file name is sent as a part whose filename is "file".
    addData(data, "file", {}, key);
}

void RQFormDataRequest::addData(const std::string& data, const std::string& fileName, const std::string& contentType,
                                const std::string& key) {
    std::lock_guard lock(cancelledLock());
    m_haveFiles = true;
    // isPath is false, so data holds the bytes themselves. An empty content type becomes
    // application/octet-stream.
    m_fileData.push_back({key, fileName, contentType.empty() ? "application/octet-stream" : contentType, data, false});
}

void RQFormDataRequest::setData(const std::string& data, const std::string& key) {
    setData(data, "file", {}, key);
}

void RQFormDataRequest::setData(const std::string& data, const std::string& fileName, const std::string& contentType,
                                const std::string& key) {
    {
        std::lock_guard lock(cancelledLock());
        m_fileData.erase(
            std::remove_if(m_fileData.begin(), m_fileData.end(), [&](const auto& f) { return f.key == key; }),
            m_fileData.end());
    }
    addData(data, fileName, contentType, key);
}

// Only the exact spellings UTF-8 and utf-8 skip the converter. Any other charset is converted, and
// a conversion that fails yields an empty string, so that text is left out of the body.
std::string RQFormDataRequest::encodeText(const std::string& utf8) const {
    if (m_stringEncoding == "UTF-8" || m_stringEncoding == "utf-8")
        return utf8;
    return core::text::encodeFromUtf8(utf8, m_stringEncoding).value_or(std::string());
}

std::string RQFormDataRequest::encodeURL(const std::string& text) const {
    // Letters, digits and "-_." stay; everything else, the space included, is escaped.
    auto bytes = (m_stringEncoding == "UTF-8" || m_stringEncoding == "utf-8")
                     ? std::optional<std::string>(text)
                     : core::text::encodeFromUtf8(text, m_stringEncoding);
    // A key or value that cannot be converted to the charset is sent as empty text, so the pair
    // still appears as "=" with nothing on either side.
    if (!bytes)
        return {};
    return net::Url::percentEscape(*bytes, "-_.");
}

// Runs once per request: basePostBodyPreparation sets haveBuiltPostBody, and every later call
// returns at once. With nothing added, only the base preparation runs, and it measures whatever
// body was set directly.
void RQFormDataRequest::buildPostBody() {
    std::lock_guard lock(cancelledLock());
    if (haveBuiltPostBody())
        return;
    if (!m_haveValues && !m_haveFiles) {
        basePostBodyPreparation();
        return;
    }
    // This must come before anything is appended, because setupPostBody reads the flag on the
    // first append to choose a temporary file over memory.
    if (!m_fileData.empty())
        setShouldStreamPostDataFromDisk(true);
    if (m_postFormat == URLEncodedPostFormat)
        buildURLEncodedPostBody();
    else
        buildMultipartFormDataPostBody();
    // Runs after the parts are written, so the length it measures and the Content-Length it sets
    // cover the finished body, compressed first when compression is asked for.
    basePostBodyPreparation();
}

void RQFormDataRequest::buildURLEncodedPostBody() {
    // URL encoding has no place for files. Any file item switches the stored format to multipart
    // for good, and that format is built instead.
    if (!m_fileData.empty()) {
        m_postFormat = MultipartFormDataPostFormat;
        buildMultipartFormDataPostBody();
        return;
    }
    // The charset parameter names the encoding in lower case, so UTF-8 is sent as utf-8.
    std::string charset = m_stringEncoding;
    for (auto& c : charset)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    addRequestHeader("Content-Type", "application/x-www-form-urlencoded; charset=" + charset);
    std::string body;
    // Worked example: pairs (a,1),(b,2) give "a=1&b=2". An ampersand goes only between pairs, and
    // an empty list gives an empty body.
    for (size_t i = 0; i < m_postData.size(); ++i) {
        body += encodeURL(m_postData[i].first) + "=" + encodeURL(m_postData[i].second);
        if (i + 1 < m_postData.size())
            body += "&";
    }
    appendPostData(body);
}

void RQFormDataRequest::buildMultipartFormDataPostBody() {
    std::string charset = m_stringEncoding;
    for (auto& c : charset)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Each build makes a fresh boundary from a fixed prefix and a new UUID, so it is unlikely to
    // occur inside any value or file.
    m_boundary = "0xKhTmLbOuNdArY-" + core::Uuid::generate();
    addRequestHeader("Content-Type", "multipart/form-data; charset=" + charset + "; boundary=" + m_boundary);
    // Parts are separated by CRLF, two dashes and the boundary. The body opens with two dashes and
    // the boundary alone, and the closing delimiter below adds two more dashes.
    std::string separator = "\r\n--" + m_boundary + "\r\n";
    appendPostString("--" + m_boundary + "\r\n");
    for (size_t i = 0; i < m_postData.size(); ++i) {
        appendPostString(encodeText("Content-Disposition: form-data; name=\"" + m_postData[i].first + "\"\r\n\r\n"));
        appendPostString(encodeText(m_postData[i].second));
        // A separator follows each value unless that value is the last part of the whole body,
        // that is, the last value with no file items after it.
        if (i + 1 < m_postData.size() || !m_fileData.empty())
            appendPostString(separator);
    }
    for (size_t i = 0; i < m_fileData.size(); ++i) {
        const auto& f = m_fileData[i];
        appendPostString(
            encodeText("Content-Disposition: form-data; name=\"" + f.key + "\"; filename=\"" + f.fileName + "\"\r\n"));
        // The Content-Type line is not converted to the charset, and neither are the bytes of a
        // file or data item.
        appendPostString("Content-Type: " + f.contentType + "\r\n\r\n");
        // For a path, the file's bytes are copied into the body now, in chunks.
        if (f.isPath)
            appendPostDataFromFile(f.data);
        else
            appendPostData(f.data);
        if (i + 1 < m_fileData.size())
            appendPostString(separator);
    }
    appendPostString("\r\n--" + m_boundary + "--\r\n");
}

std::shared_ptr<RQHTTPRequest> RQFormDataRequest::newRequestOfThisClass(const std::string& url) const {
    return std::make_shared<RQFormDataRequest>(url);
}

std::shared_ptr<RQHTTPRequest> RQFormDataRequest::copy() const {
    // copyFieldsInto brings the caller's setup, including any body already built; the lines below
    // undo that part and hand over the form items.
    auto r = std::static_pointer_cast<RQFormDataRequest>(newRequestOfThisClass(url()));
    copyFieldsInto(*r);
    std::lock_guard lock(cancelledLock());
    if (haveBuiltPostBody()) {
        // The copy builds its own body from the values and files: the one
        // built here may sit in a temporary file this request removes when
        // it goes, and building again onto it would send it twice.
        r->setPostBody(std::string());
        // The path that copyFieldsInto carried names a file this request unlinks in its
        // destructor. The copy forgets that path and stops streaming. Its buildPostBody turns
        // streaming back on if file items exist.
        if (didCreateTemporaryPostDataFile()) {
            r->setPostBodyFilePath(std::string());
            r->setShouldStreamPostDataFromDisk(false);
        }
        // If this flag stayed set, the copy's buildPostBody would return at once, and the copy
        // would send an empty body.
        r->setHaveBuiltPostBody(false);
    }
    r->m_postData = m_postData;
    r->m_fileData = m_fileData;
    r->m_haveValues = m_haveValues;
    r->m_haveFiles = m_haveFiles;
    r->m_postFormat = m_postFormat;
    r->m_stringEncoding = m_stringEncoding;
    return r;
}

} // namespace pw
