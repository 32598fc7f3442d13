#pragma once
// What a connection learns of its server when it is made.
#include "platform/core/DispatchQueue.h"
#include "platform/core/UniqueFd.h"

#include <memory>
#include <string>

namespace pw {

class HTTPServer;

class HTTPConfig {
public:
    // The document root is standardized ("." and ".." resolved, trailing
    // separators removed).
    HTTPConfig(std::shared_ptr<HTTPServer> server, std::string documentRoot,
               std::shared_ptr<core::DispatchQueue> queue);
    // The document root as given, and no queue.
    HTTPConfig(std::shared_ptr<HTTPServer> server, std::string documentRoot);

    // Held: a connection keeps its server while it lives.
    const std::shared_ptr<HTTPServer>& server() const { return m_server; }
    const std::string& documentRoot() const { return m_documentRoot; }
    // The root with symbolic links resolved (as given when it cannot be).
    const std::string& realDocumentRoot() const { return m_realDocumentRoot; }
    const std::shared_ptr<core::DispatchQueue>& queue() const { return m_queue; }
    // The document root's folder, opened for looking up paths below it; -1
    // when it cannot be opened.
    int documentRootFd() const { return m_rootFolder.get(); }

    static std::string standardizePath(const std::string& path);

private:
    std::shared_ptr<HTTPServer> m_server;
    std::string m_documentRoot;
    std::string m_realDocumentRoot;
    std::shared_ptr<core::DispatchQueue> m_queue;
    core::UniqueFd m_rootFolder;
};

} // namespace pw
