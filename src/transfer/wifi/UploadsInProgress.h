#pragma once
// The uploads the Wi-Fi screen's server is receiving, by the names they will
// be stored under: the connections enter a file as they begin writing it and
// take it out once it is stored or given up, so the screen can name the
// uploads that leaving it would cut off. Any thread.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pw {

class UploadsInProgress : public std::enable_shared_from_this<UploadsInProgress> {
public:
    // One upload entered; it leaves the list when the ticket is let go.
    class Ticket {
    public:
        Ticket() = default;
        Ticket(std::weak_ptr<UploadsInProgress> list, uint64_t id) : m_list(std::move(list)), m_id(id) {}
        Ticket(Ticket&& other) noexcept { *this = std::move(other); }
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { reset(); }
        void reset();
        explicit operator bool() const { return m_id != 0; }

    private:
        std::weak_ptr<UploadsInProgress> m_list;
        uint64_t m_id = 0;
    };

    static std::shared_ptr<UploadsInProgress> create() { return std::shared_ptr<UploadsInProgress>(new UploadsInProgress); }

    // Enters an upload; an empty ticket once the list is closed: the server
    // is about to stop, and an upload begun now is refused rather than cut
    // off unnamed.
    Ticket begin(std::string name);
    // The names of the uploads in progress, in the order they began.
    std::vector<std::string> names() const;
    // Closes the list to new uploads and answers those in progress.
    std::vector<std::string> close();
    // Takes uploads again (the user stayed).
    void reopen();
    // Called, on the thread that made the change and outside the list's
    // lock, each time an upload enters or leaves the list: the screen's
    // question names the uploads that still run.
    void setOnChange(std::function<void()> onChange);

private:
    UploadsInProgress() = default;
    void end(uint64_t id);
    void changed() const;

    mutable std::mutex m_lock;
    std::map<uint64_t, std::string> m_uploads;
    std::shared_ptr<const std::function<void()>> m_onChange;
    uint64_t m_next = 1;
    bool m_closed = false;
};

} // namespace pw
