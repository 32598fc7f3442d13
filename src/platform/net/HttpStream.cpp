/*
 * Carries one HTTP exchange on libcurl's easy interface. open builds the easy handle from
 * HttpStreamRequest (proxy, TLS, method and body, headers, connection reuse) and hands it to the
 * StreamLoop, which drives it. During transfers, curl calls onHeader, onWrite and onRead, which
 * feed or draw from the Client and the request. finishDoneStreams drains the multi handle's
 * completion messages and calls finished, which reports the end or the failure once. close takes
 * the stream out of the loop and frees the handle and the header list; the destructor calls it so
 * that no callback reaches a destroyed stream.
 */
#include "platform/net/HttpStream.h"

#include "platform/net/StreamLoop.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <strings.h>

namespace pw::net {
namespace {

// Drops CR, LF, space and tab from the end but only space and tab from the start: "  Accept:
// x\r\n" becomes "Accept: x".
std::string trim(std::string s) {
    while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ' || s.back() == '\t'))
        s.pop_back();
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return s.substr(i);
}

// Exact name, case ignored.
bool hasHeader(const HeaderList& headers, const char* name) {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& h) { return strcasecmp(h.first.c_str(), name) == 0; });
}

// Codes not listed, including write and read aborts other than by callback, map to Other.
StreamError kindFor(int code) {
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return StreamError::NameLookup;
    case CURLE_COULDNT_CONNECT:
        return StreamError::ConnectionFailed;
    case CURLE_OPERATION_TIMEDOUT:
        return StreamError::TimedOut;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return StreamError::ConnectionLost;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return StreamError::Tls;
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
        return StreamError::Malformed;
    case CURLE_ABORTED_BY_CALLBACK:
        return StreamError::Cancelled;
    default:
        return StreamError::Other;
    }
}

} // namespace

std::optional<std::string> HttpResponseHead::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (n.size() == name.size() && strncasecmp(n.c_str(), name.data(), name.size()) == 0)
            return v;
    return std::nullopt;
}

HttpStream::HttpStream(std::shared_ptr<StreamLoop> loop, HttpStreamRequest request, std::shared_ptr<Client> client)
    : m_loop(std::move(loop)), m_request(std::move(request)), m_client(std::move(client)) {}

HttpStream::~HttpStream() {
    close();
}

void HttpStream::EasyCleanup::operator()(CURL* easy) const {
    curl_easy_cleanup(easy);
}

void HttpStream::ListFree::operator()(curl_slist* list) const {
    curl_slist_free_all(list);
}

bool HttpStream::open() {
    // The handle stays after a transfer finishes, so a stream can be opened again only after
    // close.
    if (m_open || m_easy)
        return false;
    m_easy.reset(curl_easy_init());
    if (!m_easy)
        return false;
    CURL* e = m_easy.get();
    // If curl refuses the URL string, the handle is dropped so that a later open can try again.
    if (curl_easy_setopt(e, CURLOPT_URL, m_request.url.c_str()) != CURLE_OK) {
        m_easy.reset();
        return false;
    }
    // A member array, so its address stays valid for as long as the handle; finished prefers its
    // text.
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, m_errorBuffer);
    // Keeps curl from using signals (as for name lookup time-outs), which a multithreaded process
    // cannot share.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &HttpStream::onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &HttpStream::onWrite);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(m_request.receiveBufferSize));
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, m_request.httpVersion10 ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    // Keeps a proxy's CONNECT answer out of onHeader, so the head seen is the server's.
    curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, 1L);
    // Whoever owns the stream follows redirects, answers challenges and reads
    // gzip; the library only carries the bytes.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(e, CURLOPT_HTTP_CONTENT_DECODING, 0L);

    applyProxy(e);
    if (!applyTls(e)) {
        m_easy.reset();
        return false;
    }
    // Method and body come before headers, because whether there is a body decides which headers
    // are added.
    bool hasBody = applyMethodAndBody(e);
    applyHeaders(e, hasBody);
    // FORBID_REUSE closes the connection afterwards; FRESH_CONNECT refuses an idle one for this
    // request.
    if (!m_request.attemptPersistentConnection)
        curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    if (m_request.freshConnection || !m_request.attemptPersistentConnection)
        curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);

    m_open = true;
    // Set open before the loop takes it, since the loop may drive it from here on.
    m_loop->addStream(this);
    return true;
}

void HttpStream::applyProxy(CURL* e) {
    // Proxies come from the request only, never from the environment.
    if (!m_request.proxyHost.empty() && m_request.proxyPort != 0) {
        curl_easy_setopt(e, CURLOPT_PROXY, m_request.proxyHost.c_str());
        curl_easy_setopt(e, CURLOPT_PROXYPORT, static_cast<long>(m_request.proxyPort));
        long type = CURLPROXY_HTTP;
        if (m_request.proxyType == ProxyType::Socks4)
            type = CURLPROXY_SOCKS4;
        else if (m_request.proxyType == ProxyType::Socks5)
            type = CURLPROXY_SOCKS5_HOSTNAME;
        curl_easy_setopt(e, CURLOPT_PROXYTYPE, type);
    } else {
        curl_easy_setopt(e, CURLOPT_PROXY, "");
    }
}

bool HttpStream::applyTls(CURL* e) {
    if (!m_request.validatesSecureCertificate) {
        // Both the chain check and the host-name check are turned off together.
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 0L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 0L);
    }
    if (m_request.clientCertificateFile.empty())
        return true;
    // The key sits in the certificate file unless it was given apart.
    const std::string& keyFile =
        m_request.clientKeyFile.empty() ? m_request.clientCertificateFile : m_request.clientKeyFile;
    if (m_request.clientCertificateChainFiles.empty()) {
        curl_easy_setopt(e, CURLOPT_SSLCERT, m_request.clientCertificateFile.c_str());
        curl_easy_setopt(e, CURLOPT_SSLKEY, keyFile.c_str());
        return true;
    }
    // One PEM text: the client certificate first, then the chain in order;
    // the library sends every certificate after the first as the chain.
    // A file that cannot be read stops the request: sent without its chain
    // the certificate would be refused with a less telling error.
    std::string pem;
    // Reads a whole file and ends it with a newline, so two PEM blocks never share a line. An
    // unreadable file answers false.
    auto append = [&pem](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in)
            return false;
        std::ostringstream text;
        text << in.rdbuf();
        if (in.bad())
            return false;
        pem += text.str();
        if (!pem.empty() && pem.back() != '\n')
            pem += '\n';
        return true;
    };
    if (!append(m_request.clientCertificateFile))
        return false;
    for (const auto& file : m_request.clientCertificateChainFiles)
        if (!append(file))
            return false;
    // CURL_BLOB_COPY makes curl keep its own copy, so the local text may go once this returns.
    curl_blob blob{pem.data(), pem.size(), CURL_BLOB_COPY};
    curl_easy_setopt(e, CURLOPT_SSLCERT_BLOB, &blob);
    curl_easy_setopt(e, CURLOPT_SSLCERTTYPE, "PEM");
    curl_easy_setopt(e, CURLOPT_SSLKEY, keyFile.c_str());
    return true;
}

bool HttpStream::applyMethodAndBody(CURL* e) {
    const std::string& method = m_request.method;
    bool hasBody = m_request.body.has_value() || m_request.bodyReader;
    // HEAD takes precedence over a body, which is then never sent.
    if (method == "HEAD") {
        curl_easy_setopt(e, CURLOPT_NOBODY, 1L);
    } else if (hasBody) {
        // A string body gives its size; a reader gives bodyLength, where -1 means unknown length.
        int64_t length = m_request.body ? static_cast<int64_t>(m_request.body->size()) : m_request.bodyLength;
        curl_easy_setopt(e, CURLOPT_POST, 1L);
        curl_easy_setopt(e, CURLOPT_READFUNCTION, &HttpStream::onRead);
        curl_easy_setopt(e, CURLOPT_READDATA, this);
        curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(length));
        // POST mode carries the body, and any other verb such as PUT replaces the word sent.
        if (method != "POST")
            curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    } else if (method != "GET") {
        curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, method.c_str());
    }
    return hasBody;
}

void HttpStream::applyHeaders(CURL* e, bool hasBody) {
    for (const auto& [name, value] : m_request.headers) {
        // In curl, "Name;" sends a header with an empty value, while "Name:" would remove it.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        appendHeader(line);
    }
    // The library's own additions are left out unless asked for.
    if (hasBody && !hasHeader(m_request.headers, "Content-Type"))
        appendHeader("Content-Type:");
    if (!hasHeader(m_request.headers, "Expect"))
        appendHeader("Expect:");
    // Chunked only for a reader body of unknown length, and only when the caller has set no
    // Transfer-Encoding.
    if (hasBody && m_request.bodyLength < 0 && !m_request.body && !hasHeader(m_request.headers, "Transfer-Encoding"))
        appendHeader("Transfer-Encoding: chunked");
    // curl keeps the list's pointer, so the list lives in the stream until close.
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, m_headerList.get());
}

void HttpStream::appendHeader(const std::string& line) {
    // curl_slist_append answers the list's head, a new one when it was empty.
    curl_slist* head = curl_slist_append(m_headerList.get(), line.c_str());
    // Once the list exists, appending answers the same head. A failed append (nullptr) drops only
    // that line.
    if (head && !m_headerList)
        m_headerList.reset(head);
}

void HttpStream::close() {
    if (m_easy) {
        // Taken out of the loop's multi handle before the easy handle is cleaned up.
        m_loop->removeStream(this);
        m_easy.reset();
    }
    m_headerList.reset();
    m_open = false;
}

void HttpStream::pauseReceiving(bool paused) {
    // Nothing happens when the state is unchanged or there is no handle. CURLPAUSE_CONT resumes
    // all directions.
    if (paused == m_recvPaused || !m_easy)
        return;
    m_recvPaused = paused;
    curl_easy_pause(m_easy.get(), paused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
}

int HttpStream::localPort() const {
    long port = 0;
    if (m_easy)
        curl_easy_getinfo(m_easy.get(), CURLINFO_LOCAL_PORT, &port);
    // 0 until a connection exists.
    return static_cast<int>(port);
}

// Called once per header line, for interim answers too. A status line starts a new pending head:
// "HTTP/1.1 200 OK" gives version "1.1" and code 200, and "HTTP/2 200" gives "2". A blank line
// ends a head; answering n tells curl that every byte was taken.
size_t HttpStream::onHeader(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<HttpStream*>(self);
    size_t n = size * count;
    std::string line(data, n);
    if (line.rfind("HTTP/", 0) == 0) {
        s->m_pendingHead = HttpResponseHead{};
        std::string status = trim(line);
        s->m_pendingHead.statusLine = status;
        auto sp = status.find(' ');
        s->m_pendingHead.httpVersion = status.substr(5, sp == std::string::npos ? std::string::npos : sp - 5);
        if (sp != std::string::npos)
            s->m_pendingHead.statusCode = std::atoi(status.c_str() + sp + 1);
        return n;
    }
    std::string t = trim(line);
    if (t.empty()) {
        int code = s->m_pendingHead.statusCode;
        // Skipping 1xx heads other than 101 leaves m_head as the final answer's head; 101 ends the
        // head because the protocol switches.
        if (code >= 100 && code < 200 && code != 101)
            return n; // an interim answer; the real head follows
        s->m_head = s->m_pendingHead;
        if (s->m_client)
            s->m_client->streamReceivedHead(*s, *s->m_head);
        return n;
    }
    auto colon = t.find(':');
    if (colon == std::string::npos)
        return n;
    std::string name = trim(t.substr(0, colon));
    std::string value = trim(t.substr(colon + 1));
    // Set-Cookie lines are kept apart, one entry each, rather than among the other headers.
    if (strcasecmp(name.c_str(), "Set-Cookie") == 0)
        s->m_pendingHead.setCookies.push_back(value);
    else
        s->m_pendingHead.headers.emplace_back(name, value);
    return n;
}

size_t HttpStream::onWrite(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<HttpStream*>(self);
    size_t n = size * count;
    // Without a client the bytes are dropped, but the transfer goes on.
    if (!s->m_client)
        return n;
    if (!s->m_client->streamReceivedBytes(*s, data, n)) {
        s->m_stoppedByClient = true;
        // Answering less than n makes curl abort the transfer; m_stoppedByClient keeps finished
        // from reporting it.
        return 0;
    }
    return n;
}

size_t HttpStream::onRead(char* data, size_t size, size_t count, void* self) {
    auto* s = static_cast<HttpStream*>(self);
    size_t room = size * count;
    // Copies from the current offset, and answers 0 once all is sent, which curl takes as the end.
    // E.g. 250 KB with 64 KB of room: 64, 64, 64, 58, then 0.
    if (s->m_request.body) {
        const std::string& body = *s->m_request.body;
        size_t n = std::min(room, body.size() - s->m_bodyOffset);
        std::memcpy(data, body.data() + s->m_bodyOffset, n);
        s->m_bodyOffset += n;
        s->m_bodyBytesWritten += n;
        return n;
    }
    if (!s->m_request.bodyReader)
        return 0;
    int64_t got = s->m_request.bodyReader(data, room);
    if (got < 0)
        return CURL_READFUNC_ABORT;
    s->m_bodyBytesWritten += static_cast<uint64_t>(got);
    return static_cast<size_t>(got);
}

void HttpStream::finished(int curlCode) {
    // The loop has already taken the handle out of the multi handle.
    m_open = false;
    if (m_stoppedByClient)
        return;
    // A local copy keeps the client alive through its callback even if the stream is destroyed
    // there; nothing touches the stream afterwards.
    auto client = m_client;
    if (!client)
        return;
    if (curlCode == CURLE_OK) {
        // A transfer that ended well but never completed a final head is reported as not HTTP.
        if (!m_head) {
            client->streamFailed(*this, StreamError::Malformed, "no answer head");
            return;
        }
        client->streamEnded(*this);
        return;
    }
    std::string message = m_errorBuffer[0] ? m_errorBuffer : curl_easy_strerror(static_cast<CURLcode>(curlCode));
    client->streamFailed(*this, kindFor(curlCode), message);
}

void finishDoneStreams(void* multi, std::map<void*, HttpStream*>& streams) {
    int left = 0;
    // Messages other than DONE, and handles this map does not hold, are skipped.
    while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
        if (msg->msg != CURLMSG_DONE)
            continue;
        CURL* easy = msg->easy_handle;
        int code = msg->data.result;
        auto it = streams.find(easy);
        if (it == streams.end())
            continue;
        HttpStream* stream = it->second;
        // Erased and removed before finished, because finished may destroy the stream or close it.
        streams.erase(it);
        curl_multi_remove_handle(multi, easy);
        stream->finished(code); // may destroy the stream
    }
}

} // namespace pw::net
