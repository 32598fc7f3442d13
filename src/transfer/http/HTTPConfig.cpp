/*
 * Holds what a connection needs from its server: the server, the document root, that root with
 * links resolved, an open handle on the root folder, and an optional queue. The three-argument
 * constructor standardizes the root, hands it to the two-argument one, and then stores the queue.
 * standardizePath is string work only and never touches the file system.
 */
#include "transfer/http/HTTPConfig.h"

#include <fcntl.h>

#include <cstdlib>
#include <vector>

namespace pw {

HTTPConfig::HTTPConfig(std::shared_ptr<HTTPServer> server, std::string documentRoot,
                       std::shared_ptr<core::DispatchQueue> queue)
    : HTTPConfig(std::move(server), standardizePath(documentRoot)) {
    m_queue = std::move(queue);
}

HTTPConfig::HTTPConfig(std::shared_ptr<HTTPServer> server, std::string documentRoot)
    : m_server(std::move(server)), m_documentRoot(std::move(documentRoot)) {
    m_realDocumentRoot = m_documentRoot;
    if (!m_documentRoot.empty()) {
        // realpath allocates its result with malloc, so it is freed here. If the root cannot be
        // resolved (it is missing, for instance), m_realDocumentRoot keeps the root as given.
        if (char* r = ::realpath(m_documentRoot.c_str(), nullptr)) {
            m_realDocumentRoot = r;
            std::free(r);
        }
        // The O_PATH handle is used only for lookups below the root. A failed open leaves -1,
        // which documentRootFd reports.
        m_rootFolder.reset(::open(m_documentRoot.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    }
}

std::string HTTPConfig::standardizePath(const std::string& path) {
    if (path.empty())
        return path;
    bool absolute = path.front() == '/';
    std::vector<std::string> parts;
    size_t i = 0;
    // The <= bound takes the piece after the last slash. A trailing slash gives an empty piece,
    // which is skipped, so "a/b/" becomes "a/b".
    while (i <= path.size()) {
        size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        std::string part = path.substr(i, j - i);
        // ".." drops the last kept part. In a relative path with nothing to drop it is kept, so
        // "../x/.." becomes "..". In an absolute path it stops at the root, so "/a/../../b"
        // becomes "/b".
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k)
            out += "/";
        out += parts[k];
    }
    // An empty result comes only from a relative path that cancels out, such as "a/..", which
    // gives ".". An absolute path always keeps at least "/".
    return out.empty() ? "." : out;
}

} // namespace pw
