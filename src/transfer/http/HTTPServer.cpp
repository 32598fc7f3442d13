/*
 * Runs a listening socket and turns each accepted socket into a connection object, keeping the
 * live connections and WebSockets in lists guarded by their own locks. Settings and the running
 * state belong to the server queue: getters run synchronously on it through onServerQueue, setters
 * are queued asynchronously through assignOnServerQueue, and start, stop and publishing run there
 * too. Connections and WebSockets leave the lists by posting a die notification, which the server
 * observes through a weak reference. When a service type is set, starting also publishes the
 * service through a publisher from the factory. The outcome is kept under a separate lock for
 * lastPublishError.
 */
#include "transfer/http/HTTPServer.h"

#include "platform/core/NotificationCenter.h"

#include "transfer/http/HTTPConnection.h"
#include "transfer/log/WSLog.h"
#include "transfer/http/WebSocket.h"

namespace pw {

namespace {
// The start and publishing messages are logged at this level.
constexpr int kServerLogLevel = WSLogMessage::LevelWithInfo;
constexpr const char* kServerUnit = "HTTPServer";
} // namespace

std::shared_ptr<HTTPServer> HTTPServer::create(PublisherFactory publisherFactory) {
    // Built with new because the constructor is private.
    auto server = std::shared_ptr<HTTPServer>(new HTTPServer);
    server->m_publisherFactory = std::move(publisherFactory);
    // The listening socket is made with the server and the server queue before any observer is
    // registered.
    server->m_asyncSocket = AsyncTcpSocket::create(server, server->m_serverQueue);
    // Connections and WebSockets of any server announce their end; each
    // server drops those of its own lists.
    std::weak_ptr<HTTPServer> weak = server;
    auto& center = core::NotificationCenter::defaultCenter();
    // The observers hold the server weakly, so they never keep it alive, and a notification that
    // arrives after it is gone is ignored.
    server->m_connectionDidDieObserver =
        center.addObserver(kHTTPConnectionDidDieNotification, [weak](const core::Notification& n) {
            if (auto self = weak.lock())
                self->connectionDidDie(n);
        });
    server->m_webSocketDidDieObserver =
        center.addObserver(kWebSocketDidDieNotification, [weak](const core::Notification& n) {
            if (auto self = weak.lock())
                self->webSocketDidDie(n);
        });
    return server;
}

HTTPServer::HTTPServer() {
    // The default factory makes a plain HTTPConnection; setConnectionClass can replace it, and a
    // factory that returns nullptr makes the accept add nothing.
    m_connectionClass = [](std::shared_ptr<AsyncTcpSocket> socket, std::shared_ptr<HTTPConfig> config) {
        return std::make_shared<HTTPConnection>(std::move(socket), std::move(config));
    };
}

HTTPServer::~HTTPServer() {
    // Runs stop synchronously on the server queue, so every connection and WebSocket is stopped
    // before the members go away.
    m_serverQueue->sync([this] { doStop(false); });
    // Detaching the delegate keeps the socket from calling back into the object being destroyed.
    if (m_asyncSocket)
        m_asyncSocket->synchronouslySetDelegateDelegateQueue({}, nullptr);
}

template <class F>
auto HTTPServer::onServerQueue(F f) const -> decltype(f()) {
    // Blocks the caller until f has run on the server queue, and returns f's result.
    return m_serverQueue->syncResult(std::move(f));
}

// Settings change in the queue's order with the reads above; the caller does
// not wait for it.
template <class T>
void HTTPServer::assignOnServerQueue(T HTTPServer::*member, std::type_identity_t<T> value) {
    // The queued block holds a strong reference, so the server lives until the pending assignment
    // has run.
    auto self = shared_from_this();
    m_serverQueue->async([self, member, value = std::move(value)] { (*self).*member = value; });
}

std::optional<std::string> HTTPServer::documentRoot() const {
    return onServerQueue([this] { return m_documentRoot; });
}
void HTTPServer::setDocumentRoot(std::optional<std::string> root) {
    assignOnServerQueue(&HTTPServer::m_documentRoot, std::move(root));
}
HTTPServer::ConnectionFactory HTTPServer::connectionClass() const {
    return onServerQueue([this] { return m_connectionClass; });
}
void HTTPServer::setConnectionClass(ConnectionFactory factory) {
    assignOnServerQueue(&HTTPServer::m_connectionClass, std::move(factory));
}
std::string HTTPServer::interface() const {
    return onServerQueue([this] { return m_interface; });
}
void HTTPServer::setInterface(std::string interface) {
    assignOnServerQueue(&HTTPServer::m_interface, std::move(interface));
}
uint16_t HTTPServer::port() const {
    return onServerQueue([this] { return m_port; });
}
void HTTPServer::setPort(uint16_t port) {
    assignOnServerQueue(&HTTPServer::m_port, std::move(port));
}
uint16_t HTTPServer::listeningPort() const {
    // Reads 0 while the server is not running; otherwise it reads the port the socket is actually
    // bound to.
    return onServerQueue([this]() -> uint16_t { return m_isRunning ? m_asyncSocket->localPort() : 0; });
}
std::string HTTPServer::domain() const {
    return onServerQueue([this] { return m_domain; });
}
void HTTPServer::setDomain(std::string domain) {
    assignOnServerQueue(&HTTPServer::m_domain, std::move(domain));
}
std::string HTTPServer::name() const {
    return onServerQueue([this] { return m_name; });
}
void HTTPServer::setName(std::string name) {
    assignOnServerQueue(&HTTPServer::m_name, std::move(name));
}
std::string HTTPServer::type() const {
    return onServerQueue([this] { return m_type; });
}
void HTTPServer::setType(std::string type) {
    assignOnServerQueue(&HTTPServer::m_type, std::move(type));
}
std::optional<std::string> HTTPServer::publishedName() const {
    return onServerQueue([this]() -> std::optional<std::string> {
        // nullopt when nothing is being published.
        if (!m_netService)
            return std::nullopt;
        return m_netService->publishedName();
    });
}
HTTPServer::TxtRecord HTTPServer::TXTRecordDictionary() const {
    return onServerQueue([this] { return m_txtRecordDictionary; });
}
void HTTPServer::setTXTRecordDictionary(TxtRecord txt) {
    auto self = shared_from_this();
    // A running publisher is given the new record as well, so the advertisement changes without
    // republishing.
    m_serverQueue->async([self, txt] {
        self->m_txtRecordDictionary = txt;
        if (self->m_netService)
            self->m_netService->setTxtRecord(txt);
    });
}
size_t HTTPServer::maxConnections() const {
    return onServerQueue([this] { return m_maxConnections; });
}
void HTTPServer::setMaxConnections(size_t n) {
    assignOnServerQueue(&HTTPServer::m_maxConnections, std::move(n));
}

bool HTTPServer::start(SocketError* error) {
    SocketError err;
    // err is captured by reference; the block runs synchronously, so err is filled before it is
    // copied out below.
    bool ok = onServerQueue([&] {
        bool success = m_asyncSocket->acceptOnInterface(m_interface, m_port, &err);
        if (success) {
            WS_LOG_INFO(kServerLogLevel, "%s: Started HTTP server on port %hu", kServerUnit, m_asyncSocket->localPort());
            m_isRunning = true;
            // Publishing happens only after a successful bind, because it advertises the bound
            // local port.
            publishBonjour();
        } else {
            WS_LOG_ERROR(kServerLogLevel, "%s: Failed to start HTTP Server: %s", kServerUnit, err.description.c_str());
        }
        return success;
    });
    // On success the caller's error is reset to an empty SocketError rather than left as it was.
    if (error)
        *error = ok ? SocketError{} : err;
    return ok;
}

void HTTPServer::stop(bool keepExistingConnections) {
    onServerQueue([&] { doStop(keepExistingConnections); });
}

void HTTPServer::doStop(bool keepExistingConnections) {
    // Publishing is stopped before the listening socket closes, so the service is not advertised
    // without a listener.
    unpublishBonjour();
    if (m_asyncSocket)
        m_asyncSocket->disconnect();
    m_isRunning = false;
    // With keepExistingConnections true, connections stay running and listed, and still leave
    // through their die notifications.
    if (!keepExistingConnections) {
        std::vector<std::shared_ptr<HTTPConnection>> connections;
        {
            std::lock_guard lock(m_connectionsLock);
            // The lists are swapped out under the lock and stopped outside it, so a connection
            // that posts its end while stopping can take the same lock in connectionDidDie.
            connections.swap(m_connections);
        }
        for (auto& c : connections)
            c->stop();
        std::vector<std::shared_ptr<WebSocket>> sockets;
        {
            std::lock_guard lock(m_webSocketsLock);
            sockets.swap(m_webSockets);
        }
        for (auto& w : sockets)
            w->stop();
    }
}

bool HTTPServer::isRunning() const {
    return onServerQueue([this] { return m_isRunning; });
}

std::optional<std::string> HTTPServer::lastPublishError() const {
    // A separate lock because the outcome is written from the publishing thread, not from the
    // server queue.
    std::lock_guard lock(m_publishLock);
    return m_lastPublishError;
}

void HTTPServer::publishBonjour() {
    // Without a type nothing is published and m_netService stays null.
    if (m_type.empty())
        return;
    // Each publishing gets a fresh publisher; the default one is used when no factory was given.
    m_netService = m_publisherFactory ? m_publisherFactory() : std::make_unique<net::ServicePublisher>();
    // The values are copied into the report so it names the settings that were used, even if they
    // change afterwards.
    std::string domain = m_domain, type = m_type, name = m_name;
    // The report comes on the publishing thread, where the server is named
    // but never held: a reference taken there could become the last one, and
    // the server ending there would stop the publisher from inside its own
    // report. The server stops the publisher, which waits for that thread,
    // before it ends, and a stopped publisher reports nothing more.
    HTTPServer* server = this;
    auto onResult = [server, domain, type, name](bool published, const std::string& error) {
        if (published)
            server->netServiceDidPublish(domain, type);
        else
            server->netServiceDidNotPublish(domain, type, name, error);
    };
    std::string error;
    // A false return means publishing failed at once; it is recorded the same way as a failure
    // reported later.
    if (!m_netService->publish(name, type, domain, m_asyncSocket->localPort(), m_txtRecordDictionary, onResult,
                               &error)) {
        // No publishing here (no daemon, for one): the server serves on.
        netServiceDidNotPublish(domain, type, name, error);
    }
}

// The publishing thread's reports: logged, and the outcome kept; nothing
// else follows, and the server serves on either way.
void HTTPServer::netServiceDidPublish(const std::string& domain, const std::string& type) {
    {
        std::lock_guard lock(m_publishLock);
        // An empty string marks success, which differs from nullopt, meaning no outcome is known
        // yet.
        m_lastPublishError = std::string();
    }
    WS_LOG_INFO(kServerLogLevel, "Bonjour Service Published: domain(%s) type(%s) name(%s)", domain.c_str(),
                type.c_str(), m_netService ? m_netService->publishedName().c_str() : "");
}

void HTTPServer::netServiceDidNotPublish(const std::string& domain, const std::string& type, const std::string& name,
                                         const std::string& error) {
    {
        std::lock_guard lock(m_publishLock);
        m_lastPublishError = error;
    }
    WS_LOG_WARN(kServerLogLevel, "Failed to Publish Service: domain(%s) type(%s) name(%s) - %s", domain.c_str(),
                type.c_str(), name.c_str(), error.c_str());
}

void HTTPServer::republishBonjour() {
    auto self = shared_from_this();
    m_serverQueue->async([self] {
        // The old publisher is stopped first; publishing happens again only while the server runs.
        self->unpublishBonjour();
        if (self->m_isRunning)
            self->publishBonjour();
    });
}

void HTTPServer::unpublishBonjour() {
    if (m_netService) {
        // Stopping before reset makes the publisher wait for its thread, so no report arrives for
        // a publisher that is gone.
        m_netService->stop();
        m_netService.reset();
    }
}

void HTTPServer::addWebSocket(const std::shared_ptr<WebSocket>& ws) {
    std::lock_guard lock(m_webSocketsLock);
    m_webSockets.push_back(ws);
}

size_t HTTPServer::numberOfHTTPConnections() const {
    std::lock_guard lock(m_connectionsLock);
    return m_connections.size();
}

size_t HTTPServer::numberOfWebSocketConnections() const {
    std::lock_guard lock(m_webSocketsLock);
    return m_webSockets.size();
}

// The root is read on the server queue (at once when already there, as on
// accepting).
std::shared_ptr<HTTPConfig> HTTPServer::config() const {
    // const_pointer_cast is used because this getter is const while HTTPConfig takes the server
    // itself; an unset root becomes an empty string, and all connections share the one connection
    // queue.
    return std::make_shared<HTTPConfig>(std::const_pointer_cast<HTTPServer>(shared_from_this()),
                                        onServerQueue([this] { return m_documentRoot.value_or(""); }),
                                        m_connectionQueue);
}

std::shared_ptr<core::DispatchQueue> HTTPServer::newSocketQueueForConnectionFromAddress(const std::string&,
                                                                                        AsyncTcpSocket&) {
    // Each accepted socket gets a queue of its own (nullptr): its reads, writes
    // and sends from files run beside those of other sockets, while the HTTP
    // work of all connections stays on the one connection queue.
    return nullptr;
}

void HTTPServer::socketDidAcceptNewSocket(const std::shared_ptr<AsyncTcpSocket>&,
                                          const std::shared_ptr<AsyncTcpSocket>& newSocket) {
    {
        std::lock_guard lock(m_connectionsLock);
        // The limit counts HTTP connections only; WebSockets are not included.
        if (m_connections.size() >= m_maxConnections) {
            // The refused socket is detached from any delegate before it is closed, so it reports
            // nothing back.
            newSocket->synchronouslySetDelegateDelegateQueue({}, nullptr);
            newSocket->disconnect();
            return;
        }
    }
    // Each connection gets a new config built from the document root as it is at this moment.
    auto connection = m_connectionClass(newSocket, config());
    if (!connection)
        return;
    {
        std::lock_guard lock(m_connectionsLock);
        m_connections.push_back(connection);
    }
    // The connection is started only after it is listed, so a die notification it posts finds it
    // in the list.
    connection->start();
}

void HTTPServer::connectionDidDie(const core::Notification& notification) {
    // Because it is declared before the lock_guard, it is destroyed after the lock is released, so
    // a connection's destructor never runs while the lock is held.
    std::shared_ptr<HTTPConnection> dropped; // released outside the lock
    std::lock_guard lock(m_connectionsLock);
    for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
        // Entries are matched by raw pointer against the sender; only the first match is removed,
        // and an unknown sender changes nothing.
        if (it->get() == notification.sender) {
            dropped = std::move(*it);
            m_connections.erase(it);
            break;
        }
    }
}

void HTTPServer::webSocketDidDie(const core::Notification& notification) {
    // Declared before the lock for the same reason as in connectionDidDie.
    std::shared_ptr<WebSocket> dropped;
    std::lock_guard lock(m_webSocketsLock);
    for (auto it = m_webSockets.begin(); it != m_webSockets.end(); ++it) {
        if (it->get() == notification.sender) {
            dropped = std::move(*it);
            m_webSockets.erase(it);
            break;
        }
    }
}

} // namespace pw
