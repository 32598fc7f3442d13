/*
 * Serves the upload and list pages for the import folder and receives a multipart form upload by
 * streaming the first part's content into a temporary file. That file is moved into the import
 * folder only once its terminating boundary and the form's closing delimiter have both arrived.
 * The base connection calls prepareForBodyWithSize, then processBodyData for each piece, then
 * finishBody. processBodyData routes pieces to the head parser until the first part's header block
 * is read, and to the body parser after that. Any failure is recorded once in m_uploadError and
 * the temporary file is dropped, so the response for /upload or /list becomes an error page
 * instead of the list.
 */
#include "transfer/wifi/RZHTTPConnection.h"

#include "foundation/paths/AppPaths.h"
#include "platform/core/Paths.h"
#include "platform/core/Text.h"
#include "platform/core/Uuid.h"
#include "reading/regex/RegexAdditions.h"
#include "transfer/wifi/RZHTTPDataResponse.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace pw {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDoctype = "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
                                      "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">";
constexpr std::string_view kHtmlStart = "<html xmlns=\"http://www.w3.org/1999/xhtml\">";
constexpr std::string_view kMeta = "<meta http-equiv=\"content-type\" content=\"text/html;charset=utf-8\" />";
// The header row and an opened tbody that appendRows fills; each page closes the tbody and table
// itself.
constexpr std::string_view kTableHead = "<table border='0' cellspacing='0' cellpadding='0'><thead><tr><th>文件名</th>"
                                        "</tr></thead><tbody id='filelist'>";

// Returns the extension without its dot, lowered byte by byte; for example "Book.TXT" gives "txt",
// and a name with no extension gives an empty string.
std::string lowerExtension(const std::string& name) {
    std::string ext = fs::path(name).extension().string();
    if (!ext.empty())
        ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    return ext;
}

// Matches case-insensitively over the whole text after a lenient UTF-8 to UTF-16 conversion and
// returns the given capture group (0 for the whole match) in UTF-8. No match and a regex error
// both give nullopt, so callers cannot tell them apart.
std::optional<std::string> match(const std::string& text, std::u16string_view pattern, int capture) {
    try {
        auto found = RegexAdditions::stringByMatching(core::text::toUtf16Lenient(text), pattern, RegexCaseless,
                                                      TextRange::whole(), capture);
        if (!found)
            return std::nullopt;
        return core::text::toUtf8Lenient(*found);
    } catch (const RegexException&) {
        return std::nullopt;
    }
}

// The document's start up to its style sheet link.
std::string pageStart(std::string_view styleLink) {
    std::string page;
    page += kDoctype;
    page += kHtmlStart;
    page += "<head>";
    page += kMeta;
    page += styleLink;
    return page;
}

// The double-quoted style link used by the upload and error pages; listPage passes a single-quoted
// equivalent of its own.
constexpr std::string_view kStyleLink = "<link href=\"s.css\" rel=\"stylesheet\" type=\"text/css\" />";

// One row per name, escaped so that a file name holding markup characters shows as text.
void appendRows(std::string& page, const std::vector<std::string>& files) {
    for (const auto& f : files) {
        page += "<tr><td>";
        page += RZHTTPConnection::escapeHTML(f);
        page += "</td></tr>";
    }
}

} // namespace

// uploads may be null, in which case the header parser skips entering the file in any list.
RZHTTPConnection::RZHTTPConnection(std::shared_ptr<AsyncTcpSocket> socket, std::shared_ptr<HTTPConfig> config,
                                   std::shared_ptr<UploadsInProgress> uploads)
    : HTTPConnection(std::move(socket), std::move(config)), m_uploads(std::move(uploads)) {}

RZHTTPConnection::~RZHTTPConnection() {
    // A connection torn down mid-upload removes its temporary file and ends its upload entry.
    discardTemporaryFile();
}

bool RZHTTPConnection::supportsMethod(const std::string& method, const std::string& path) {
    // Only these two paths accept POST; every other POST, and every other method, follows the base
    // rules.
    if (method == "POST")
        return path == "/upload" || path == "/list";
    return HTTPConnection::supportsMethod(method, path);
}

bool RZHTTPConnection::expectsRequestBodyFromMethod(const std::string& method, const std::string&) {
    // Decided by the method alone, whatever the path.
    return method == "POST" || method == "PUT";
}

std::shared_ptr<HTTPResponse> RZHTTPConnection::httpResponseForMethod(const std::string& method,
                                                                      const std::string& path) {
    if (path == "/upload" || path == "/list") {
        // A failure left by the body just received takes precedence over the list. It is cleared
        // here so that the following request shows the list again.
        if (m_uploadError != UploadError::None) {
            auto response = std::make_shared<RZHTTPDataResponse>(errorPage(m_uploadError));
            // Gives 400 for Incomplete and 500 for WriteFailed, taken from kErrorTexts.
            response->setStatusCode(statusForError(m_uploadError));
            response->setHeader("Content-Type", "text/html; charset=utf-8");
            m_uploadError = UploadError::None;
            return response;
        }
        // The list is reread on every request, so a file just stored by finishBody shows at once.
        loadFileList();
        if (path == "/upload") {
            auto response = std::make_shared<RZHTTPDataResponse>(uploadPage(m_fileList));
            response->setHeader("Server", "Pagewell");
            return response;
        }
        return std::make_shared<RZHTTPDataResponse>(listPage(m_fileList));
    }
    return HTTPConnection::httpResponseForMethod(method, path);
}

// ----- pages -----

void RZHTTPConnection::loadFileList() {
    // Cleared first, so a missing or unreadable import folder yields an empty list.
    m_fileList.clear();
    std::error_code ec;
    // An iteration error ends the scan quietly with the names gathered so far; the order is that
    // of the directory iteration, which is unspecified.
    for (fs::directory_iterator it(AppPaths::importFolder(), ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        const std::string ext = lowerExtension(name);
        // Only .txt, .umd and .epub names are listed, in any letter case.
        if (ext == "txt" || ext == "umd" || ext == "epub")
            m_fileList.push_back(name);
    }
}

std::string RZHTTPConnection::uploadPage(const std::vector<std::string>& files) {
    std::string page = pageStart(kStyleLink);
    page += "<title>墨川读书</title>";
    page += "</head><body><div id='main'><div id='header'>";
    // Posts to the relative action 'upload'. The field name is never checked: the body is parsed
    // by processBodyData whatever the part is called.
    page += "<form action='upload' enctype='multipart/form-data' method='post' class='upload'>";
    page += "<label>（请保持手机屏幕打开）&nbsp;&nbsp;</label><label>选择文件：</label>";
    page += "<input id='newfile' name='sfile' size='40' type='file' />";
    page += "<input name='btn' type='submit' value='上传' class='button' />";
    page += "</form></div>";
    page += kTableHead;
    appendRows(page, files);
    page += "</tbody></table>";
    page += "<div id='footer'><div class='content'>Powered by 墨川读书</div></div></div>";
    page += "</body></html>";
    return page;
}

std::string RZHTTPConnection::listPage(const std::vector<std::string>& files) {
    std::string page = pageStart("<link href='s.css' rel='stylesheet' type='text/css' />");
    page += "</head><body><div id='main'>";
    page += kTableHead;
    appendRows(page, files);
    page += "</tbody></table></div></body></html>";
    return page;
}

namespace {

struct ErrorText {
    RZHTTPConnection::UploadError error;
    int status;
    const char* message;
};

// UploadError::None has no entry, which is how statusForError yields 200 and errorPage an empty
// message for it.
constexpr ErrorText kErrorTexts[] = {
    {RZHTTPConnection::UploadError::Incomplete, 400, "上传未完成，文件没有保存，请重新上传"},
    {RZHTTPConnection::UploadError::WriteFailed, 500, "写入文件出错，文件没有保存"},
};

// A linear search that returns nullptr when the error has no entry.
const ErrorText* errorText(RZHTTPConnection::UploadError error) {
    for (const auto& e : kErrorTexts)
        if (e.error == error)
            return &e;
    return nullptr;
}

} // namespace

int RZHTTPConnection::statusForError(UploadError error) {
    const ErrorText* e = errorText(error);
    return e ? e->status : 200;
}

std::string RZHTTPConnection::errorPage(UploadError error) {
    const ErrorText* e = errorText(error);
    const std::string message = e ? e->message : "";
    std::string page = pageStart(kStyleLink);
    page += "<title>墨川读书</title>";
    // The message comes from the fixed table, so it is inserted without escaping.
    page += "</head><body><div id='main'><div id='header'><p class='error'>";
    page += message;
    page += "</p></div></div></body></html>";
    return page;
}

// Replaces the five HTML-special characters and copies every other byte, so UTF-8 names pass
// through unchanged. For example, "a<b&c" becomes "a&lt;b&amp;c".
std::string RZHTTPConnection::escapeHTML(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// ----- names -----

std::optional<std::string> RZHTTPConnection::boundaryOfContentType(const std::string& contentType) {
    // The type must begin with multipart/form-data (in any case), and the boundary runs up to a
    // quote, semicolon or comma. For example, 'multipart/form-data; boundary="xyz"' gives "--xyz",
    // the form a boundary line takes in the body. Any other type gives nullopt, and so does an
    // empty boundary.
    auto b = match(contentType, u"\\Amultipart/form-data.*boundary=\"?([^\";,]+)\"?", 1);
    if (!b || b->empty())
        return std::nullopt;
    return "--" + *b;
}

std::optional<std::string> RZHTTPConnection::fileNameOfPartHead(const std::string& headerBlock) {
    // Capture 1 is the quoted alternative, with backslash escapes kept as sent; the unquoted
    // alternative is group 2, which is not the one returned.
    return match(headerBlock, u"Content-Disposition:.* filename=(?:\"((?:\\\\.|[^\\\"])*)\"|([^;]*))", 1);
}

std::optional<std::string> RZHTTPConnection::storedFileName(const std::string& sentName, const std::string& userAgent) {
    std::string name = sentName;
    // Everything up to the last backslash is cut only for an MSIE-on-Windows agent and a name
    // starting with a drive letter and backslash or with a double backslash; "C:\books\a.txt"
    // leaves "a.txt". Other agents keep backslashes in the name.
    if (!userAgent.empty() && match(userAgent, u"MSIE .* Windows ", 0) &&
        match(name, u"\\A([a-zA-Z]:\\\\|\\\\\\\\)", 0)) {
        name = name.substr(name.rfind('\\') + 1);
    }
    // Anything up to the last slash is then dropped for any agent, so "dir/a.txt" gives "a.txt". A
    // name ending in a slash becomes empty and is refused below.
    if (const size_t slash = name.rfind('/'); slash != std::string::npos)
        name = name.substr(slash + 1);
    // kMaxFileNameLength counts bytes, so a UTF-8 name with fewer characters can still exceed it.
    if (name.empty() || name == "." || name == ".." || name.size() > kMaxFileNameLength)
        return std::nullopt;
    // Control bytes and DEL refuse the name; bytes of 0x80 and above, as in UTF-8, pass.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7F)
            return std::nullopt;
    return name;
}

// ----- the upload -----

uint64_t RZHTTPConnection::freeSpaceForUpload() {
    std::error_code ec;
    const auto info = fs::space(AppPaths::importFolder(), ec);
    // When the free space cannot be read, no limit is set, and only write errors can then stop an
    // upload.
    return ec ? UINT64_MAX : info.available;
}

void RZHTTPConnection::prepareForBodyWithSize(uint64_t contentLength) {
    // A request on the same connection after one that broke off.
    discardTemporaryFile();
    // Also clears the boundary, user agent and buffers left by an earlier request.
    resetParser();
    m_uploadError = UploadError::None;
    m_contentEnded = false;
    m_closingSeen = false;
    m_afterContent.clear();
    m_bytesWritten = 0;
    m_hasFileUpload = false;
    m_tmpFile.clear();
    // A missing or non-multipart Content-Type leaves m_requestBoundry empty, and the header parser
    // then ignores the whole body.
    if (const HTTPMessage* req = request()) {
        if (auto type = req->headerField("Content-Type")) {
            if (auto boundary = boundaryOfContentType(*type)) {
                m_requestBoundry = *boundary;
                // The terminator is CRLF plus the boundary, so the CRLF that ends a part's content
                // is never written into the file.
                m_requestBoundryTerminator = "\r\n" + *boundary;
            }
        }
        m_userAgent = req->headerField("User-Agent");
    }
    m_isParseHeader = true;
    m_spaceBudget = freeSpaceForUpload();
    // An unknown length (UINT64_MAX) is not checked here, because writeToTemporaryFile enforces
    // the same budget as bytes arrive. An early failure makes processBodyData drop every piece
    // that follows.
    if (m_requestBoundry && contentLength != UINT64_MAX && contentLength > m_spaceBudget)
        fail(UploadError::WriteFailed);
}

void RZHTTPConnection::processBodyData(const std::string& data) {
    // After any failure, the rest of the body is read and dropped.
    if (m_uploadError != UploadError::None)
        return;
    if (m_isParseHeader)
        handleMultipartHeader(data);
    else
        handleMultipartBody(data);
}

void RZHTTPConnection::handleMultipartHeader(const std::string& data) {
    m_isParseHeader = true;
    if (!m_requestBoundry)
        return;
    m_headBuffer += data;
    const std::string boundaryLine = *m_requestBoundry + "\r\n";
    // Compares only as much as has arrived, so a boundary line split across pieces still matches;
    // for example, "--x" against "--xyz\r\n" waits for more.
    const size_t common = std::min(m_headBuffer.size(), boundaryLine.size());
    if (m_headBuffer.compare(0, common, boundaryLine, 0, common) != 0) {
        // Not the start of the multipart body: examine the next piece afresh.
        m_headBuffer.clear();
        return;
    }
    // The whole boundary line must be present before the search for the blank line that ends the
    // headers.
    if (m_headBuffer.size() < boundaryLine.size())
        return;
    const size_t end = m_headBuffer.find("\r\n\r\n", boundaryLine.size());
    if (end == std::string::npos) {
        // Without a blank line within kMaxPartHeadLength bytes of headers, the upload is given up
        // as Incomplete rather than buffering without end.
        if (m_headBuffer.size() > boundaryLine.size() + kMaxPartHeadLength)
            fail(UploadError::Incomplete);
        return;
    }
    if (end - boundaryLine.size() > kMaxPartHeadLength) {
        fail(UploadError::Incomplete);
        return;
    }
    const std::string headerBlock = m_headBuffer.substr(boundaryLine.size(), end - boundaryLine.size());
    // The bytes after the blank line already belong to the part's content and are passed on below.
    std::string rest = m_headBuffer.substr(end + 4);
    m_headBuffer.clear();
    // Only the first part's head is ever parsed, since nothing sets m_isParseHeader back before
    // the next request, so the buffer's memory is released.
    m_headBuffer.shrink_to_fit();

    m_isParseHeader = false;
    const auto sent = fileNameOfPartHead(headerBlock);
    // A filename that is absent or empty (filename="") means that no file was chosen.
    if (sent && !sent->empty()) {
        // A name that cannot be a plain file name in Documents is refused
        // like a taken one: the content goes nowhere.
        m_fileName = storedFileName(*sent, m_userAgent.value_or(""));
        m_hasFileUpload = m_fileName.has_value();
    } else {
        // A form sent without a chosen file: nothing to store.
        m_fileName = sent;
        m_hasFileUpload = false;
    }
    // The temporary file is made for every first part, a file chosen or not.
    std::error_code ec;
    // Errors here are ignored, because the open below reports the outcome.
    fs::create_directories(core::Paths::tmp(), ec);
    // A fresh UUID name combined with O_EXCL means the open never reuses an existing file.
    m_tmpFile = (core::Paths::tmp() / core::Uuid::generate()).string();
    m_tmpUploadFileHandle = ::open(m_tmpFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    // When no file is wanted, a failed open is not an error, since the part's content is skipped
    // anyway.
    if (m_tmpUploadFileHandle < 0) {
        m_tmpFile.clear();
        if (m_hasFileUpload)
            fail(UploadError::WriteFailed);
        return;
    }
    if (m_hasFileUpload && m_uploads) {
        // The screen is being left and the server stops: a file begun now
        // would be cut off without the user having been told of it.
        m_receiving = m_uploads->begin(*m_fileName);
        // An empty ticket means the list is closed, and Incomplete turns the response into an
        // error page.
        if (!m_receiving) {
            fail(UploadError::Incomplete);
            return;
        }
    }
    // The content that arrived together with the head takes the same path as the pieces that
    // follow.
    handleMultipartBody(rest);
}

void RZHTTPConnection::handleMultipartBody(const std::string& data) {
    m_isParseHeader = false;
    // Once the file's content has ended, later pieces only feed the closing-delimiter watch, and
    // after the delimiter is seen they are dropped.
    if (m_contentEnded && !m_closingSeen && m_requestBoundryTerminator) {
        watchForClosingDelimiter(data);
        return;
    }
    // Pieces are dropped when there is no open temporary file, no chosen file or no known
    // terminator.
    if (!isOpen() || !m_hasFileUpload || m_contentEnded || !m_requestBoundryTerminator)
        return;
    const std::string& terminator = *m_requestBoundryTerminator;
    const size_t n = terminator.size();
    // The held-back tail and the new piece; searching from where a
    // terminator could begin that straddles the two.
    std::string buffer = std::move(m_remainBody);
    // A moved-from string is valid but unspecified, so it is cleared explicitly.
    m_remainBody.clear();
    buffer += data;
    const size_t pos = buffer.find(terminator);
    if (pos != std::string::npos) {
        // Only the bytes before the terminator are the file's content.
        if (writeToTemporaryFile(buffer.data(), pos)) {
            ::close(m_tmpUploadFileHandle);
            m_tmpUploadFileHandle = -1;
            m_contentEnded = true;
            // The terminator and what follows it are handed on, so a closing delimiter within this
            // same piece is found at once.
            watchForClosingDelimiter(buffer.substr(pos));
        }
        return;
    }
    // Holds back the last n bytes, the most that a terminator split between this piece and the
    // next could occupy. For example, with n = 7, 100 buffered bytes without a match write 93 and
    // keep 7.
    if (buffer.size() > n) {
        if (!writeToTemporaryFile(buffer.data(), buffer.size() - n))
            return;
        m_remainBody = buffer.substr(buffer.size() - n);
    } else {
        // A buffer no longer than the terminator is kept whole until more arrives.
        m_remainBody = std::move(buffer);
    }
}

void RZHTTPConnection::watchForClosingDelimiter(const std::string& data) {
    // The file is whole only once the form's closing delimiter has come:
    // without it the body may have been cut short after the file part.
    const std::string closing = *m_requestBoundryTerminator + "--";
    m_afterContent += data;
    if (m_afterContent.find(closing) != std::string::npos) {
        m_closingSeen = true;
        m_afterContent.clear();
    } else if (m_afterContent.size() > closing.size()) {
        // Keeps only the last closing.size() bytes: enough for a delimiter split across pieces to
        // be found with the next one, while memory stays bounded.
        m_afterContent.erase(0, m_afterContent.size() - closing.size());
    }
}

bool RZHTTPConnection::writeToTemporaryFile(const char* data, size_t length) {
    // The budget counts every byte of this upload against the free space read in
    // prepareForBodyWithSize.
    if (m_bytesWritten + length > m_spaceBudget) {
        fail(UploadError::WriteFailed);
        return false;
    }
    while (length > 0) {
        const ssize_t w = ::write(m_tmpUploadFileHandle, data, length);
        // Interrupted writes are retried, and short writes continue from where they stopped.
        if (w < 0 && errno == EINTR)
            continue;
        // A write of zero bytes counts as a failure, so the loop cannot spin.
        if (w <= 0) {
            fail(UploadError::WriteFailed);
            return false;
        }
        data += w;
        length -= static_cast<size_t>(w);
        m_bytesWritten += static_cast<uint64_t>(w);
    }
    return true;
}

void RZHTTPConnection::finishBody() {
    // A file counts as wanted only when a name was accepted and the temporary file was opened.
    const bool wanted = m_hasFileUpload && m_fileName && !m_tmpFile.empty();
    // The content must have reached its terminator and the form its closing delimiter; otherwise
    // the body was cut short and the upload is Incomplete.
    if (m_uploadError == UploadError::None && wanted && !(m_contentEnded && m_closingSeen))
        m_uploadError = UploadError::Incomplete;
    // A form without a file, or any failure, ends here with nothing stored, and m_uploadError
    // stays set for the response.
    if (m_uploadError != UploadError::None || !wanted) {
        discardTemporaryFile();
        resetParser();
        return;
    }
    if (isOpen()) {
        ::close(m_tmpUploadFileHandle);
        m_tmpUploadFileHandle = -1;
    }
    // Written and flushed before it shows up under its own name.
    if (int fd = ::open(m_tmpFile.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        const bool synced = ::fsync(fd) == 0;
        ::close(fd);
        // A failed sync drops the file as WriteFailed.
        if (!synced) {
            fail(UploadError::WriteFailed);
            resetParser();
            return;
        }
    }
    std::error_code ec;
    // Ensures the import folder exists; any error shows up at the link or copy below.
    fs::create_directories(AppPaths::importFolder(), ec);
    // m_fileName came from storedFileName, so it holds no slash and is never "." or "..", which
    // places the destination directly inside the import folder.
    const fs::path destination = AppPaths::importFolder() / *m_fileName;
    // link() never replaces an existing file, so a name taken meanwhile stays.
    if (::link(m_tmpFile.c_str(), destination.c_str()) == 0) {
        ::unlink(m_tmpFile.c_str());
        // Cleared so that the final discardTemporaryFile does not unlink the name a second time.
        m_tmpFile.clear();
    } else if (errno == EEXIST) {
        // The name is taken: the new file is dropped, the one there stays.
    } else {
        // Any other link error, such as a temporary folder on another file system, falls back to a
        // copy that also refuses an existing destination.
        fs::copy_file(m_tmpFile, destination, fs::copy_options::none, ec);
        if (ec) {
            // A name taken between the link attempt and the copy is treated like EEXIST: silently,
            // with no error.
            if (ec != std::errc::file_exists) {
                fs::remove(destination, ec);
                fail(UploadError::WriteFailed);
            }
        } else {
            ::unlink(m_tmpFile.c_str());
            m_tmpFile.clear();
        }
    }
    // Removes the temporary file when it was not stored, and ends the upload's entry in every
    // case.
    discardTemporaryFile();
    resetParser();
}

void RZHTTPConnection::socketDidDisconnect(const std::shared_ptr<AsyncTcpSocket>& sock,
                                           const std::optional<SocketError>& error) {
    // A body cut off by the client: nothing of it is kept.
    discardTemporaryFile();
    resetParser();
    HTTPConnection::socketDidDisconnect(sock, error);
}

// Only the first error is kept, so a later one cannot change what the page reports.
void RZHTTPConnection::fail(UploadError error) {
    if (m_uploadError == UploadError::None)
        m_uploadError = error;
    discardTemporaryFile();
    m_headBuffer.clear();
    m_remainBody.clear();
}

void RZHTTPConnection::discardTemporaryFile() {
    // Stored or given up: no longer being received.
    m_receiving.reset();
    // Each step checks its own state, so a repeated call does nothing more.
    if (isOpen()) {
        ::close(m_tmpUploadFileHandle);
        m_tmpUploadFileHandle = -1;
    }
    if (!m_tmpFile.empty()) {
        ::unlink(m_tmpFile.c_str());
        m_tmpFile.clear();
    }
}

void RZHTTPConnection::resetParser() {
    // m_uploadError, m_hasFileUpload and the byte counters are left alone, so that
    // httpResponseForMethod can still report a failure.
    m_requestBoundry.reset();
    m_requestBoundryTerminator.reset();
    m_userAgent.reset();
    m_fileName.reset();
    m_isParseHeader = true;
    m_remainBody.clear();
    m_headBuffer.clear();
}

} // namespace pw
