/*
 * Checks whether the site's interface host can be reached on a detached thread. When it cannot, an
 * alert is shown on the main thread, and at most one such alert is visible at a time.
 */
#include "foundation/frame/CheckNetwork.h"

#include "foundation/hosts/SiteHosts.h"
#include "network/Reachability.h"
#include "platform/core/RunLoop.h"
#include "platform/ui/AlertView.h"

#include <thread>

namespace pw {

std::string CheckNetwork::hostName() {
    std::string url = SiteHosts::baseUrl(SiteHosts::Service::Interface);
    if (auto p = url.find("://"); p != std::string::npos)
        url = url.substr(p + 3);
    if (auto p = url.find_first_of("/?#"); p != std::string::npos)
        url = url.substr(0, p);
    if (auto at = url.rfind('@'); at != std::string::npos)
        url = url.substr(at + 1);
    if (!url.empty() && url.front() == '[') {
        if (auto close = url.find(']'); close != std::string::npos)
            return url.substr(1, close - 1);
    }
    if (auto colon = url.rfind(':'); colon != std::string::npos)
        url = url.substr(0, colon);
    return url;
}

bool CheckNetwork::isExistenceNetwork() {
    auto r = Reachability::reachabilityWithHostName(hostName());
    if (!r)
        return false;
    const auto status = r->currentReachabilityStatus();
    // Only a WWAN or WiFi status counts as reachable; any other status reads as no network.
    return status == ReachableViaWWAN || status == ReachableViaWiFi;
}

void CheckNetwork::checkNetWork() {
    std::thread(&CheckNetwork::doCheckNetWork).detach();
}

void CheckNetwork::doCheckNetWork() {
    // When the host is reachable nothing happens. The alert runs on the main thread because it
    // touches the UI.
    if (!isExistenceNetwork())
        core::RunLoop::runOnMain(&CheckNetwork::checkNetWorkResult, false);
}

void CheckNetwork::checkNetWorkResult() {
    // One word at a time: a second action that finds the site away while
    // the first alert still shows adds nothing over it.
    static std::weak_ptr<ui::AlertView> shown;
    // The weak pointer does not keep the alert alive. Once it is released or no longer visible,
    // the next failure shows a new one.
    if (auto up = shown.lock(); up && up->isVisible())
        return;
    auto alert = ui::AlertView::create("提示", "似乎无法访问墨川书库，请检查下网络吧", {}, "知道了");
    alert->show();
    shown = alert;
}

} // namespace pw
