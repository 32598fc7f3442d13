/*
 * Keeps one lazily made GlobalConstants per process behind a mutex. resetShared destroys it while
 * holding the kit gate alone. A new invoke id restarts the request counter. The SMS countdown's
 * IntervalProcess is made on the first start and reused for later ones.
 */
#include "loginsdk/GlobalConstants.h"

#include "loginsdk/KitGate.h"
#include "loginsdk/StringUtil.h"

#include <memory>

namespace pw {
namespace {

std::mutex& globalConstantsMutex() {
    static std::mutex m;
    return m;
}

std::unique_ptr<GlobalConstants>& sharedGlobalConstants() {
    static std::unique_ptr<GlobalConstants> p;
    return p;
}

} // namespace

GlobalConstants& GlobalConstants::sharedInstance() {
    std::lock_guard lock(globalConstantsMutex());
    if (!sharedGlobalConstants())
        sharedGlobalConstants().reset(new GlobalConstants());
    return *sharedGlobalConstants();
}

void GlobalConstants::resetShared() {
    // The gate is taken before the instance mutex. Kit threads hold the gate shared before
    // reaching sharedInstance's mutex, so taking the two in this order keeps a reset from waiting
    // on such a thread the other way round.
    KitGate::Reset gate;
    std::lock_guard lock(globalConstantsMutex());
    sharedGlobalConstants().reset();
}

void GlobalConstants::generateInvokeId() {
    std::string id = StringUtil::generateUUID();
    update([&](GlobalValues& v) {
        v.currentInvokeId = id;
        // The new id and the counter, restarted at 1, change in one locked update, so no reader
        // sees one without the other.
        v.reqId = 1;
    });
}

bool GlobalConstants::startProcessWithInterval(int seconds, IntervalProcess::Block block) {
    if (!m_countdown)
        m_countdown = std::make_unique<IntervalProcess>();
    return m_countdown->startIntervalWith(seconds, std::move(block));
}

void GlobalConstants::stopProcess() {
    if (m_countdown && m_countdown->isRunning()) {
        // remainExLogin is zeroed only while a countdown runs; stopping an idle or never-started
        // countdown changes nothing.
        update([](GlobalValues& v) { v.remainExLogin = 0; });
        m_countdown->stopProcess();
    }
}

} // namespace pw
