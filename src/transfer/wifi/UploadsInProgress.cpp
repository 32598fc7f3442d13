#include "transfer/wifi/UploadsInProgress.h"

namespace pw {

UploadsInProgress::Ticket& UploadsInProgress::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        reset();
        m_list = std::move(other.m_list);
        m_id = other.m_id;
        other.m_id = 0;
    }
    return *this;
}

void UploadsInProgress::Ticket::reset() {
    if (m_id == 0)
        return;
    if (auto list = m_list.lock())
        list->end(m_id);
    m_id = 0;
    m_list.reset();
}

UploadsInProgress::Ticket UploadsInProgress::begin(std::string name) {
    std::lock_guard guard(m_lock);
    if (m_closed)
        return {};
    const uint64_t id = m_next++;
    m_uploads.emplace(id, std::move(name));
    return Ticket(weak_from_this(), id);
}

std::vector<std::string> UploadsInProgress::names() const {
    std::lock_guard guard(m_lock);
    std::vector<std::string> out;
    out.reserve(m_uploads.size());
    for (const auto& [id, name] : m_uploads)
        out.push_back(name);
    return out;
}

std::vector<std::string> UploadsInProgress::close() {
    {
        std::lock_guard guard(m_lock);
        m_closed = true;
    }
    return names();
}

void UploadsInProgress::reopen() {
    std::lock_guard guard(m_lock);
    m_closed = false;
}

void UploadsInProgress::end(uint64_t id) {
    std::lock_guard guard(m_lock);
    m_uploads.erase(id);
}

} // namespace pw
