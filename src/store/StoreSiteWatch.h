#pragma once
// Waits for the site's return on behalf of the store pages whose load got no
// answer (its ports closed, or a site that took the connection and never
// answered). While a page waits, the watch asks the store host once every
// few seconds of the clock, and not at all while the device has no way to
// the site's host; the first answer of any kind, or any store request
// answered meanwhile, tells every page still waiting to load again. With no
// page waiting it asks nothing.
#include "platform/core/Cancelable.h"

#include <memory>
#include <string>
#include <vector>

namespace pw {

class RZHTTPRequest;
class StoreBaseViewController;

class StoreSiteWatch {
public:
    static constexpr double kInterval = 5;      // between one ask's end and the next
    static constexpr double kProbeTimeOut = 10; // one ask's own time-out

    static StoreSiteWatch& shared();

    // The page's loadAgainAfterFailure runs once the site answers.
    void waitForSite(const std::shared_ptr<StoreBaseViewController>& page);
    // A store request got an answer: the site is there.
    void siteAnswered();
    // Pages still waiting (alive).
    size_t waitingPages();
    // An ask is under way.
    bool isAsking() const { return m_asking; }
    // Forgets the pages and stops asking.
    void reset();
    // What the watch asks for: a small list of the store's.
    static std::string probeUrl();

private:
    void scheduleProbe(double delay);
    void probe();
    void stopAsking();

    std::vector<std::weak_ptr<StoreBaseViewController>> m_waiting;
    core::Cancelable m_next;
    std::shared_ptr<RZHTTPRequest> m_probe;
    bool m_asking = false; // m_probe is under way
};

} // namespace pw
