/*
 * Carries out a WebSocket handshake and the older text framing on a socket taken over from an HTTP
 * connection. create moves the socket's delegate to this object and its queue. start then either
 * waits for an 8-byte challenge, for requests carrying both key headers, or answers at once and
 * opens. Reads are chained by tag: a one-byte frame start, then the rest up to the 0xFF end byte,
 * then the next start. didClose acts only once: it tells the delegate and posts the die
 * notification that the server listens for. An end seen before start is held until start runs.
 */
#include "transfer/http/WebSocket.h"

#include "platform/core/NotificationCenter.h"

#include "platform/core/Text.h"

#include "transfer/http/WSData.h"

#include <strings.h>

#include <cstdlib>

namespace pw {

namespace {
// Each read and write carries a tag, so socketDidReadData can tell which step a finished read
// belongs to.
enum : long {
    TagChallenge = 100,
    TagHandshakeHead = 200,
    TagHandshakeBody = 201,
    TagFrameStart = 300,
    TagFrameRest = 301,
    TagMessage = 0,
};
// The single 0xFF byte that ends a text frame.
const std::string kTerm(1, '\xFF');
} // namespace

bool WebSocket::isWebSocketRequest(const HTTPMessage& request) {
    auto upgrade = request.headerField("Upgrade");
    auto connection = request.headerField("Connection");
    // Whole header values are compared without regard to case, so a Connection value of
    // "keep-alive, Upgrade" does not match.
    return upgrade && connection && ::strcasecmp(upgrade->c_str(), "WebSocket") == 0 &&
           ::strcasecmp(connection->c_str(), "Upgrade") == 0;
}

bool WebSocket::isVersion76Request(const HTTPMessage& request) {
    // Having both keys marks the handshake that needs the extra 8-byte challenge.
    return request.headerField("Sec-WebSocket-Key1") && request.headerField("Sec-WebSocket-Key2");
}

std::optional<std::string> WebSocket::processKey(const std::string& key) {
    std::string digits;
    long long spaces = 0;
    // Digits are joined and spaces counted; other characters are ignored. Example: "1 2a3 " gives
    // digits 123 and 2 spaces, so the quotient is 61.
    for (char c : key) {
        if (c >= '0' && c <= '9')
            digits.push_back(c);
        if (c == ' ')
            ++spaces;
    }
    long long number = std::strtoll(digits.c_str(), nullptr, 10);
    // Without spaces the quotient is 0 instead of dividing by zero; the result is cut to 32 bits.
    uint32_t quotient = spaces > 0 ? static_cast<uint32_t>(number / spaces) : 0;
    std::string out(4, '\0');
    // Written big-endian: 61 becomes the bytes 00 00 00 3D.
    out[0] = static_cast<char>(quotient >> 24);
    out[1] = static_cast<char>(quotient >> 16);
    out[2] = static_cast<char>(quotient >> 8);
    out[3] = static_cast<char>(quotient);
    return out;
}

std::shared_ptr<WebSocket> WebSocket::create(std::optional<HTTPMessage> request,
                                             std::shared_ptr<AsyncTcpSocket> socket) {
    if (!request)
        return nullptr;
    auto ws = std::shared_ptr<WebSocket>(new WebSocket(std::move(*request), std::move(socket)));
    if (auto& socket = ws->m_asyncSocket) {
        // The socket is taken over and its state read in one step on its
        // queue: a client that reset before it was told so to the
        // connection, which hands it on, and would leave this WebSocket
        // waiting for a close that never comes; one that resets after it
        // tells this WebSocket, on its queue, after this step.
        socket->performBlock([&] {
            socket->synchronouslySetDelegateDelegateQueue(ws, ws->m_websocketQueue);
            ws->m_endedBeforeStart = socket->isDisconnected();
        });
    }
    return ws;
}

WebSocket::WebSocket(HTTPMessage request, std::shared_ptr<AsyncTcpSocket> socket)
    : m_request(std::move(request)), m_asyncSocket(std::move(socket)), m_isVersion76(isVersion76Request(m_request)) {}

WebSocket::~WebSocket() {
    // The delegate is cleared before disconnecting, so the closing socket does not call into the
    // object being destroyed.
    if (m_asyncSocket) {
        m_asyncSocket->synchronouslySetDelegateDelegateQueue({}, nullptr);
        m_asyncSocket->disconnect();
    }
}

std::shared_ptr<WebSocketDelegate> WebSocket::delegate() const {
    std::shared_ptr<WebSocketDelegate> d;
    // Read on the queue where setDelegate writes it, so a pending setDelegate is seen.
    m_websocketQueue->sync([&] { d = m_delegate.lock(); });
    return d;
}

void WebSocket::setDelegate(std::weak_ptr<WebSocketDelegate> delegate) {
    auto self = shared_from_this();
    m_websocketQueue->async([self, delegate] { self->m_delegate = delegate; });
}

void WebSocket::start() {
    auto self = shared_from_this();
    m_websocketQueue->async([self] {
        // A second start does nothing.
        if (self->m_isStarted)
            return;
        self->m_isStarted = true;
        // The server counts a WebSocket before it starts it: an end that
        // came before is told now, when the server can drop what it counted.
        if (self->m_endedBeforeStart) {
            self->didClose();
            return;
        }
        if (self->m_isVersion76) {
            // For this handshake the headers and body are sent only after the 8 challenge bytes
            // arrive.
            self->m_asyncSocket->readDataToLength(8, -1, TagChallenge);
        } else {
            // The other handshake has no body: headers, then open at once.
            self->sendResponseHeaders();
            self->didOpen();
        }
    });
}

void WebSocket::stop() {
    auto self = shared_from_this();
    m_websocketQueue->async([self] {
        if (self->m_asyncSocket)
            self->m_asyncSocket->disconnect();
    });
}

void WebSocket::sendResponseHeaders() {
    auto head = HTTPMessage::response(101, "Web Socket Protocol Handshake", HTTPMessage::kVersion11);
    head.setHeaderField("Upgrade", "WebSocket");
    head.setHeaderField("Connection", "Upgrade");
    // Used only when the request has no Origin or Host header.
    std::string hostAndPort = "localhost:" + std::to_string(m_asyncSocket->localPort());
    auto origin = m_request.headerField("Origin");
    head.setHeaderField(m_isVersion76 ? "Sec-WebSocket-Origin" : "WebSocket-Origin",
                        origin ? *origin : "http://" + hostAndPort);
    std::string scheme = m_asyncSocket->isSecure() ? "wss" : "ws";
    auto host = m_request.headerField("Host");
    head.setHeaderField(m_isVersion76 ? "Sec-WebSocket-Location" : "WebSocket-Location",
                        scheme + "://" + (host ? *host : hostAndPort) + m_request.url());
    m_asyncSocket->writeData(head.messageData(), -1, TagHandshakeHead);
}

void WebSocket::sendResponseBody(const std::string& challenge) {
    auto k1 = processKey(m_request.headerField("Sec-WebSocket-Key1").value_or(""));
    auto k2 = processKey(m_request.headerField("Sec-WebSocket-Key2").value_or(""));
    // processKey always returns a value here, so both dereferences hold; the digest covers 4 + 4
    // key bytes plus the 8 challenge bytes.
    m_asyncSocket->writeData(WSData::md5Digest(*k1 + *k2 + challenge), -1, TagHandshakeBody);
}

void WebSocket::didOpen() {
    m_isOpen = true;
    // The first frame read is queued before the delegate is told, so the delegate's own calls come
    // after it.
    m_asyncSocket->readDataToLength(1, -1, TagFrameStart);
    if (auto d = m_delegate.lock())
        d->webSocketDidOpen(*this);
}

void WebSocket::didReceiveMessage(const std::string& message) {
    if (auto d = m_delegate.lock())
        d->webSocketDidReceiveMessage(*this, message);
}

void WebSocket::didClose() {
    // Frames, disconnects and an early end can each lead here; only the first call acts.
    if (m_closed)
        return;
    m_closed = true;
    m_isOpen = false;
    if (auto d = m_delegate.lock())
        d->webSocketDidClose(*this);
    // this is the sender, which HTTPServer matches against its list to drop this WebSocket.
    core::NotificationCenter::defaultCenter().post(kWebSocketDidDieNotification, {}, this);
}

void WebSocket::sendMessage(const std::string& message) {
    auto self = shared_from_this();
    std::string frame;
    // The frame is built on the caller's thread: a 0x00 byte, the message, then 0xFF.
    frame.reserve(message.size() + 2);
    frame.push_back('\0');
    frame.append(message);
    frame.push_back('\xFF');
    m_websocketQueue->async([self, frame = std::move(frame)]() mutable {
        if (self->m_asyncSocket)
            self->m_asyncSocket->writeData(std::move(frame), -1, TagMessage);
    });
}

void WebSocket::socketDidReadData(const std::shared_ptr<AsyncTcpSocket>&, const std::string& data, long tag) {
    if (tag == TagChallenge) {
        sendResponseHeaders();
        sendResponseBody(data);
        didOpen();
    } else if (tag == TagFrameStart) {
        // A first byte with the high bit set closes the socket; any other byte, or none, starts a
        // text frame whose rest is read up to 0xFF.
        if (!data.empty() && (static_cast<unsigned char>(data[0]) & 0x80)) {
            didClose();
        } else {
            m_asyncSocket->readDataToData(kTerm, -1, TagFrameRest);
        }
    } else if (tag == TagFrameRest) {
        // The frame's bytes are read as UTF-8; what is not UTF-8 becomes U+FFFD.
        didReceiveMessage(core::text::toUtf8Lenient(
            core::text::toUtf16Lenient(std::string_view(data).substr(0, data.empty() ? 0 : data.size() - 1))));
        m_asyncSocket->readDataToLength(1, -1, TagFrameStart);
    }
}

void WebSocket::socketDidDisconnect(const std::shared_ptr<AsyncTcpSocket>&, const std::optional<SocketError>&) {
    // Before start the end is only recorded, so the server has counted this WebSocket before the
    // end is reported.
    if (!m_isStarted) {
        m_endedBeforeStart = true; // told at the start
        return;
    }
    didClose();
}

} // namespace pw
