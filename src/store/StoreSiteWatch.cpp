#include "store/StoreSiteWatch.h"

#include "foundation/frame/CheckNetwork.h"
#include "platform/core/RunLoop.h"
#include "site/AnswerBounds.h"
#include "site/RZHTTPRequest.h"
#include "store/StoreBaseViewController.h"

#include <algorithm>
#include <utility>

namespace pw {

StoreSiteWatch& StoreSiteWatch::shared() {
    // Main thread only, as every store screen; never destroyed, so a late
    // answer of an ask never meets it gone.
    static StoreSiteWatch* watch = new StoreSiteWatch();
    return *watch;
}

std::string StoreSiteWatch::probeUrl() {
    return StoreBaseViewController::storeUrl("/BookStoreAPI/GetSearchTops.ashx");
}

size_t StoreSiteWatch::waitingPages() {
    std::erase_if(m_waiting, [](const auto& w) { return w.expired(); });
    return m_waiting.size();
}

void StoreSiteWatch::waitForSite(const std::shared_ptr<StoreBaseViewController>& page) {
    if (!page)
        return;
    const bool known = std::any_of(m_waiting.begin(), m_waiting.end(),
                                   [&](const auto& w) { return w.lock() == page; });
    if (!known)
        m_waiting.push_back(page);
    if (!m_asking && !m_next.isValid())
        scheduleProbe(kInterval);
}

void StoreSiteWatch::scheduleProbe(double delay) {
    m_next = core::RunLoop::main().postAfter(delay, [] {
        auto& watch = shared();
        watch.m_next = {};
        watch.probe();
    });
}

void StoreSiteWatch::probe() {
    if (waitingPages() == 0)
        return;
    // No way to the site's host at all (no network): nothing to ask yet.
    if (!CheckNetwork::isExistenceNetwork()) {
        scheduleProbe(kInterval);
        return;
    }
    auto request = RZHTTPRequest::requestWithURL(probeUrl());
    request->setShowAccurateProgress(false);
    request->setTimeOutSeconds(kProbeTimeOut);
    request->setMaxResponseBytes(AnswerBounds::kPage);
    // The ask is kept until the next one takes its place: it is never let go
    // from inside its own report.
    request->setCompletionBlock([] {
        auto& watch = shared();
        watch.m_asking = false;
        watch.siteAnswered();
    });
    request->setFailedBlock([] {
        auto& watch = shared();
        watch.m_asking = false;
        watch.scheduleProbe(kInterval);
    });
    m_probe = request;
    m_asking = true;
    request->startAsynchronous();
}

void StoreSiteWatch::stopAsking() {
    m_next.cancel();
    m_next = {};
    if (std::exchange(m_asking, false) && m_probe)
        m_probe->clearDelegatesAndCancel();
}

void StoreSiteWatch::siteAnswered() {
    stopAsking();
    auto waiting = std::exchange(m_waiting, {});
    for (const auto& w : waiting)
        if (auto page = w.lock())
            page->loadAgainAfterFailure();
}

void StoreSiteWatch::reset() {
    stopAsking();
    m_waiting.clear();
}

} // namespace pw
