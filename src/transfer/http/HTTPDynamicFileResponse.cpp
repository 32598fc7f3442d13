#include "transfer/http/HTTPDynamicFileResponse.h"

#include "transfer/log/WSLog.h"

#include <sys/stat.h>

namespace pw {

namespace {
// Its making is the asynchronous file response's, warnings included.
constexpr int kDynamicFileLogLevel = WSLogMessage::LevelErrorsAndWarnings;
constexpr const char* kDynamicFileUnit = "HTTPAsyncFileResponse";
} // namespace

std::shared_ptr<HTTPDynamicFileResponse>
HTTPDynamicFileResponse::create(const std::optional<std::string>& filePath, std::weak_ptr<HTTPConnection> connection,
                                const std::string& separator, std::map<std::string, std::string> replacements) {
    // An empty separator would match everywhere and never move the search on.
    if (separator.empty())
        return nullptr;
    if (!filePath) {
        WS_LOG_WARN(kDynamicFileLogLevel, "%s: Init failed - Nil filePath", kDynamicFileUnit);
        return nullptr;
    }
    struct stat st {};
    if (::stat(filePath->c_str(), &st) != 0) {
        WS_LOG_WARN(kDynamicFileLogLevel, "%s: Init failed - Unable to get file attributes. filePath: %s",
                    kDynamicFileUnit, filePath->c_str());
        return nullptr;
    }
    auto r = std::shared_ptr<HTTPDynamicFileResponse>(
        new HTTPDynamicFileResponse(*filePath, static_cast<uint64_t>(st.st_size), std::move(connection)));
    r->m_separator = separator;
    r->m_replacementDict = std::move(replacements);
    return r;
}

bool HTTPDynamicFileResponse::isDone() {
    std::lock_guard lock(m_mutex);
    return m_readOffset == m_fileLength && m_readBuffer.empty() && !m_data;
}

void HTTPDynamicFileResponse::processReadBuffer() {
    std::string& b = m_readBuffer;
    const std::string& sep = m_separator;
    size_t n = sep.size();
    // Start of a placeholder not yet closed (npos: none is open).
    size_t open = std::string::npos;
    size_t i = 0;
    // Places a separator may start: none unless the bytes outnumber it.
    auto stopIndex = [&] { return b.size() > n ? b.size() - n + 1 : 0; };
    while (i < stopIndex()) {
        if (b.compare(i, n, sep) != 0) {
            ++i;
            continue;
        }
        if (open == std::string::npos) {
            open = i;
            i += n;
            continue;
        }
        const size_t s1 = open, s2 = i;
        open = std::string::npos;
        std::string name = b.substr(s1 + n, s2 - s1 - n);
        auto it = m_replacementDict.find(name);
        if (it != m_replacementDict.end()) {
            b.replace(s1, s2 + n - s1, it->second);
            i = s1 + it->second.size();
        } else {
            i = s2 + n;
        }
    }
    bool allRead = m_readOffset == m_fileLength;
    if (allRead) {
        m_data = std::move(b);
        b.clear();
        return;
    }
    // Keep back an open placeholder, or a separator that may be cut in two,
    // for the next read to complete.
    size_t keepFrom = open != std::string::npos ? open : stopIndex();
    m_data = b.substr(0, keepFrom);
    b.erase(0, keepFrom);
    // The offset handed out counts file bytes, which no longer match the
    // output after replacements; it is not used for a chunked reply.
}

} // namespace pw
