#include "site/AnswerWait.h"

#include "network/Reachability.h"
#include "platform/core/Clock.h"
#include "platform/core/RunLoop.h"
#include "platform/net/Url.h"

#include <algorithm>
#include <utility>

namespace pw {

namespace {
// Waits before the next try while the host is silent: 1 s, 2 s, then 4 s.
double retryDelay(int tries) {
    return tries <= 1 ? 1.0 : tries == 2 ? 2.0 : 4.0;
}

double clockNow() {
    return core::Clock::shared().monotonic();
}
} // namespace

std::shared_ptr<AnswerWait> AnswerWait::create() {
    return std::make_shared<AnswerWait>();
}

AnswerWait::AnswerWait() : m_lastAnswerAt(clockNow()) {}

AnswerWait::~AnswerWait() {
    stop();
}

void AnswerWait::heard() {
    m_lastAnswerAt = clockNow();
    m_tries = 0;
    m_reachability.reset();
}

double AnswerWait::left() const {
    return m_lastAnswerAt + kGiveUpAfterSeconds - clockNow();
}

double AnswerWait::requestTimeOut(double usual) const {
    if (m_tries == 0)
        return usual;
    return std::clamp(left(), 0.5, usual);
}

void AnswerWait::stop() {
    m_retry.cancel();
    m_redo = nullptr;
    m_giveUp = nullptr;
    m_reachability.reset();
}

void AnswerWait::askAgainLater(const std::string& url, std::function<void()> redo, std::function<void()> giveUp) {
    auto keep = shared_from_this(); // giving up may let go of this wait
    m_redo = std::move(redo);
    m_giveUp = std::move(giveUp);
    if (!m_reachability)
        if (auto parsed = net::Url::parse(url))
            m_host = parsed->host();
    waitOrGiveUp();
}

void AnswerWait::waitOrGiveUp() {
    const double remaining = left();
    // Less than half a second left is not worth another try.
    if (remaining < 0.5) {
        auto giveUp = std::exchange(m_giveUp, nullptr);
        stop();
        if (giveUp)
            giveUp();
        return;
    }
    std::weak_ptr<AnswerWait> weak = weak_from_this();
    m_retry.cancel();
    m_retry = core::RunLoop::main().postAfter(std::min(retryDelay(m_tries + 1), remaining), [weak] {
        if (auto self = weak.lock())
            self->askNow();
    });
    // The network coming back is a reason to try at once. The watch lasts
    // until the host answers, over several tries.
    if (!m_reachability && !m_host.empty()) {
        m_reachability = Reachability::reachabilityWithHostName(m_host);
        if (m_reachability) {
            m_reachability->setChangeHandler([weak](Reachability& r) {
                if (r.isReachable())
                    core::RunLoop::main().post([weak] {
                        if (auto self = weak.lock())
                            self->askNow();
                    });
            });
            m_reachability->startNotifier();
        }
    }
}

void AnswerWait::askNow() {
    if (!m_redo)
        return;
    auto keep = shared_from_this();
    m_retry.cancel();
    ++m_tries;
    // No way to the host at all: a request would only fail; this counts as a try.
    if (m_reachability && !m_reachability->isReachable())
        return waitOrGiveUp();
    auto redo = std::exchange(m_redo, nullptr);
    m_giveUp = nullptr;
    redo();
}

} // namespace pw
