/*
 * Builds, adds, advances and ends the animations that change a layer's presentation values, never
 * its model. A property setter calls propertyWillChange, which makes an animation for a view
 * animation block or, for a free-standing layer, an implicit one, and passes it to addAnimation.
 * The layer registers with the shared Animator while it holds any animation and unregisters once
 * the list is empty. The Animator's ticks call tickAnimations to fire start and stop callbacks and
 * drop finished animations. Each animation reads its own local time, the Animator's now minus the
 * moment it was added.
 */
#include "platform/ui/Layer.h"

#include "platform/device/Device.h"
#include "platform/ui/Animator.h"

#include <algorithm>
#include <cmath>

// The layer's animations: those its property changes make, those added to
// it, and how they advance, end and show.
namespace pw::ui {

// --- animations ---

void Layer::propertyWillChange(const char* key, const AnimationValue& oldValue, const AnimationValue& newValue) {
    if (oldValue == newValue)
        return;
    placeChanged();
    Animator& an = Animator::shared();
    // Inside a view animation block every change animates, delegate or not, with the block's
    // timing; fillsBackwards keeps the start value on screen during the delay instead of the new
    // model value.
    if (auto* block = an.currentBlock()) {
        const auto& o = an.blockOptions(*block);
        // Starting from the value shown now, not the old model value, lets a change made
        // mid-animation carry on from where the layer is; oldValue is the fallback for a key the
        // state cannot read.
        auto current = layerStateValue(presentation(), key);
        auto anim = PropertyAnimation::basic(key, current ? *current : oldValue, newValue, o.duration);
        anim->delay = o.delay;
        anim->timing = o.curve;
        anim->repeatCount = o.repeatCount;
        anim->autoreverses = o.autoreverses;
        anim->fillsBackwards = true;
        anim->onStop = an.blockMember(*block);
        addAnimation(std::move(anim), key);
        return;
    }
    // Implicit animation needs all four: implicit animations on, no delegate (a view's layer),
    // actions not disabled, and a tree on screen; a zero transaction duration means the change
    // just happens.
    if (m_implicit && !m_delegate && !an.disableActions() && isInVisibleTree()) {
        const double d = an.transactionDuration();
        if (d <= 0)
            return;
        auto current = layerStateValue(presentation(), key);
        auto anim = PropertyAnimation::basic(key, current ? *current : oldValue, newValue, d);
        anim->timing = TimingFunction::EaseInOut;
        addAnimation(std::move(anim), key);
    }
}

void Layer::addAnimation(std::shared_ptr<Animation> animation, const std::string& key) {
    if (!animation)
        return;
    // An empty key never replaces anything; a non-empty one first removes the animation under that
    // key, whose onStop then gets false.
    if (!key.empty())
        removeAnimation(key);
    animation->m_addedAt = Animator::shared().now();
    animation->m_started = false;
    if (auto* t = dynamic_cast<Transition*>(animation.get()); t && t->m_before.isNull()) {
        // The transition starts from what the screen shows: a screen swapped
        // in just before, in the same turn, is not shown yet, and a picture
        // of the tree as it stands would slide the new screen out too.
        s_drawingShown = true;
        t->m_before = snapshot(device::Device::current().screen().scale);
        s_drawingShown = false;
    }
    m_animations.emplace_back(key, std::move(animation));
    if (!m_registered) {
        m_registered = true;
        Animator::shared().registerLayer(this);
    }
    placeChanged();
}

void Layer::removeAnimation(const std::string& key) {
    for (auto it = m_animations.begin(); it != m_animations.end(); ++it) {
        if (it->first == key) {
            auto a = it->second;
            m_animations.erase(it);
            placeChanged();
            // The callback runs after the erase, so it sees the list without this animation and
            // may add a new one under the same key.
            if (a->onStop)
                a->onStop(false);
            break;
        }
    }
    // This runs even when no key matched, so an empty list always leaves the Animator's set.
    if (m_animations.empty() && m_registered) {
        m_registered = false;
        Animator::shared().unregisterLayer(this);
    }
}

void Layer::removeAllAnimations() {
    placeChanged();
    // Taking the list out before the callbacks run lets an onStop add fresh animations without
    // touching the ones being stopped.
    auto all = std::move(m_animations);
    m_animations.clear();
    if (m_registered) {
        m_registered = false;
        Animator::shared().unregisterLayer(this);
    }
    for (auto& a : all)
        if (a.second->onStop)
            a.second->onStop(false);
}

std::shared_ptr<Animation> Layer::animationForKey(const std::string& key) const {
    for (const auto& a : m_animations)
        if (a.first == key)
            return a.second;
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& a : m_animations)
        keys.push_back(a.first);
    return keys;
}

double Layer::localNow() const {
    return Animator::shared().now();
}

LayerState Layer::presentation() const {
    const LayerState& model = s_drawingShown && m_shown ? m_shown->model : m_model;
    if (m_animations.empty())
        return model;
    LayerState s = model;
    const double now = localNow();
    // Animations are applied in the order they were added, so a later one working on the same key
    // overrides an earlier one.
    for (const auto& a : m_animations)
        a.second->applyAt(s, now - a.second->m_addedAt);
    return s;
}

void Layer::tickAnimations(double now) {
    // Holds the layer alive while callbacks run, since one may drop its last owner; like
    // shared_from_this, this needs the layer to be owned by a shared_ptr (see create()).
    auto self = shared_from_this();
    // The frame drawn next measures it at that frame's time.
    placeChanged();
    std::vector<std::shared_ptr<Animation>> started, finished;
    for (auto& [key, a] : m_animations) {
        const double local = now - a->m_addedAt;
        if (!a->m_started && local >= a->delay) {
            a->m_started = true;
            started.push_back(a);
        }
        // An animation kept after completion stays in the list and goes on holding its last value.
        if (a->removedOnCompletion && a->isFinishedAt(local))
            finished.push_back(a);
    }
    if (!finished.empty()) {
        m_animations.erase(std::remove_if(m_animations.begin(), m_animations.end(),
                                          [&](const auto& e) {
                                              return std::find(finished.begin(), finished.end(), e.second) !=
                                                     finished.end();
                                          }),
                           m_animations.end());
    }
    bool anyFilling = !m_animations.empty();
    if (!anyFilling && m_registered) {
        m_registered = false;
        Animator::shared().unregisterLayer(this);
    }
    // Callbacks run only once the list and the registration are up to date, so they may add or
    // remove animations safely; onStop is moved out so it fires once.
    for (auto& a : started)
        if (a->onStart)
            a->onStart();
    for (auto& a : finished)
        if (a->onStop) {
            auto fn = std::move(a->onStop);
            fn(true);
        }
}

bool Layer::finishAnimations() {
    auto self = shared_from_this();
    const double now = Animator::shared().now();
    std::vector<std::shared_ptr<Animation>> ended;
    bool held = false;
    for (auto& [key, a] : m_animations) {
        const double length = a->delay + a->activeDuration();
        if (std::isinf(length))
            continue;
        if (a->removedOnCompletion) {
            ended.push_back(a);
        } else if (now - a->m_addedAt < length) {
            // Kept at its last value from now on.
            a->m_addedAt = now - length;
            held = true;
        }
    }
    if (ended.empty() && !held)
        return false;
    placeChanged();
    m_animations.erase(
        std::remove_if(m_animations.begin(), m_animations.end(),
                       [&](const auto& e) { return std::find(ended.begin(), ended.end(), e.second) != ended.end(); }),
        m_animations.end());
    if (m_animations.empty() && m_registered) {
        m_registered = false;
        Animator::shared().unregisterLayer(this);
    }
    for (auto& a : ended) {
        // An animation ended before its delay ran out still reports its start first, so every
        // onStop(true) follows an onStart.
        if (!a->m_started) {
            a->m_started = true;
            if (a->onStart)
                a->onStart();
        }
        if (a->onStop) {
            auto fn = std::move(a->onStop);
            fn(true);
        }
    }
    // Animations that were only held do not count: the result is true only when some were removed.
    return !ended.empty();
}

} // namespace pw::ui
