/*
 * Keeps a lock-guarded map from increasing ids to upload names. begin enters a name and returns a
 * Ticket, and the ticket's reset or destruction removes that entry through a weak pointer, which
 * does nothing once the list is gone. close refuses new entries until reopen, and each entry or
 * removal runs the change callback outside the lock.
 */
#include "transfer/wifi/UploadsInProgress.h"

namespace pw {

// Ends this ticket's own entry before taking over the other's, and leaves the other ticket empty
// so its destructor ends nothing.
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
    uint64_t id = 0;
    {
        std::lock_guard guard(m_lock);
        if (m_closed)
            return {};
        // Ids start at 1, so 0 marks an empty ticket.
        id = m_next++;
        m_uploads.emplace(id, std::move(name));
    }
    changed();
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

void UploadsInProgress::setOnChange(std::function<void()> onChange) {
    std::lock_guard guard(m_lock);
    m_onChange = onChange ? std::make_shared<const std::function<void()>>(std::move(onChange)) : nullptr;
}

void UploadsInProgress::end(uint64_t id) {
    {
        std::lock_guard guard(m_lock);
        // An id already removed causes no change notice.
        if (m_uploads.erase(id) == 0)
            return;
    }
    changed();
}

void UploadsInProgress::changed() const {
    std::shared_ptr<const std::function<void()>> onChange;
    {
        std::lock_guard guard(m_lock);
        onChange = m_onChange;
    }
    if (onChange)
        (*onChange)();
}

} // namespace pw
