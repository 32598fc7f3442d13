#pragma once
// The one engine that advances every running animation on the main thread.
// Layers with animations and per-frame tickers (deceleration, spinners) register
// here; `tick` moves them to the shared clock's time. The application drives
// `tick` from a run-loop timer while anything runs, so a manual clock drives it
// in tests.
#include "platform/ui/AnimationValue.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

namespace pw::ui {

class Layer;
class View;

struct BlockAnimationOptions {
    double duration = 0.2;
    double delay = 0;
    TimingFunction curve = TimingFunction::EaseInOut;
    double repeatCount = 1;
    bool autoreverses = false;
    bool allowUserInteraction = false;
};

class Animator {
public:
    static Animator& shared();

    // The clock's time, or while a frame is drawn the frame's one time: every
    // animated value of a frame, and the area marked for it, are read at it.
    double now() const;
    void beginFrame(double time);
    void endFrame();
    bool inFrame() const { return m_frameDepth > 0; }

    // --- view animation blocks ---
    struct Block;
    void beginBlock(const BlockAnimationOptions& options, std::function<void(bool finished)> completion);
    void endBlock();
    // The innermost open block, or null.
    Block* currentBlock() const;
    const BlockAnimationOptions& blockOptions(const Block& b) const;
    // The options and completion of the innermost open block (begin/commit style).
    BlockAnimationOptions* openBlockOptions();
    void setOpenBlockCompletion(std::function<void(bool finished)> completion);
    // An animation made by a block reports its end here.
    std::function<void(bool)> blockMember(Block& b);
    // Inside `performWithoutAnimation` property changes jump.
    void beginSuppressed();
    void endSuppressed();

    // --- transactions ---
    void transactionBegin();
    void transactionCommit();
    bool disableActions() const;
    void setDisableActions(bool d);
    double transactionDuration() const;
    void setTransactionDuration(double d);

    // --- registry ---
    void registerLayer(Layer* layer);
    void unregisterLayer(Layer* layer);

    // A function called on every tick until it returns false.
    using Ticker = std::function<bool(double now)>;
    uint64_t addTicker(Ticker ticker);
    // A ticker that only shows something in its view (a spinner, an endless
    // frame animation): while the view cannot be seen (it or an ancestor
    // hidden or fully transparent, or not in a visible window) it is not
    // called and does not keep the engine awake (`isActive` leaves it out).
    // It stays registered and runs again as soon as the view shows.
    uint64_t addTicker(Ticker ticker, std::weak_ptr<const View> owner);
    void removeTicker(uint64_t id);
    // Something that may let a view be seen changed (shown, made less than
    // fully transparent, put in a window, a window shown): a ticker of a view
    // that came into sight wakes the driver.
    void visibilityMayHaveChanged();

    // Work to run at the next tick (completions of blocks that animated nothing).
    void post(std::function<void()> fn);

    // --- bringing motion to its end ---
    // Motion that is no layer animation (a value a ticker moves, a step due
    // a moment after a slide): `finish` brings it to its end at once. The
    // owner removes it when it ends by itself or is stopped.
    uint64_t addMotion(std::function<void()> finish);
    void removeMotion(uint64_t id);
    // Brings what moves to its end at once, as if its time had passed: layer
    // animations of a finite length end and their completions hear they
    // finished, work posted for the next tick runs, and every motion added
    // above is finished. What those ends start is finished too, a few rounds
    // deep; endless animations and tickers run on. A turn of the interface
    // does this first, so nothing lands afterwards where it was headed for
    // the bounds of before.
    void finishRunningMotion();
    static constexpr int kFinishRounds = 4;

    void tick();
    bool isActive() const;
    // Whether something runs that ends by itself: an animation before its
    // end, a ticker, work posted for the next tick. Animations that repeat
    // for ever, and finished ones kept for their last value, are left out:
    // a screen that shows only those has come to rest.
    bool isSettling() const;
    // Layers whose animations run (their place changes with the time).
    const std::set<Layer*>& animatedLayers() const { return m_layers; }
    // Called when the engine goes from idle to active, so its driver can start.
    void setWakeHandler(std::function<void()> wake) { m_wake = std::move(wake); }
    // Layers with running animations, or a ticker, that count as interaction-blocking.
    bool blocksInteraction() const { return m_blockingInteraction > 0; }

private:
    Animator() = default;
    void wake();

    std::vector<std::shared_ptr<Block>> m_blocks;
    int m_suppressed = 0;
    struct Txn {
        bool disableActions = false;
        double duration = 0.25;
    };
    std::vector<Txn> m_transactions;
    std::set<Layer*> m_layers;
    struct TickerEntry {
        uint64_t id;
        Ticker fn;
        bool owned = false;
        std::weak_ptr<const View> owner;
    };
    // A live ticker that is to be called now: not removed, and its view, if
    // it has one, can be seen.
    static bool runsNow(const TickerEntry& e);
    std::vector<TickerEntry> m_tickers;
    uint64_t m_nextTicker = 1;
    std::vector<std::function<void()>> m_posted;
    struct Motion {
        uint64_t id;
        std::function<void()> finish;
    };
    std::vector<Motion> m_motions;
    uint64_t m_nextMotion = 1;
    std::function<void()> m_wake;
    int m_blockingInteraction = 0;
    double m_frameTime = 0;
    int m_frameDepth = 0;
    friend struct Block;
};

} // namespace pw::ui
