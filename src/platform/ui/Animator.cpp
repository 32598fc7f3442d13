#include "platform/ui/Animator.h"

#include "platform/core/Clock.h"
#include "platform/ui/Layer.h"
#include "platform/ui/View.h"
#include "platform/ui/Window.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pw::ui {

struct Animator::Block {
    BlockAnimationOptions options;
    std::function<void(bool)> completion;
    int pending = 0;
    bool allFinished = true;
    bool closed = false;
    bool done = false;

    void finishIfDone(const std::shared_ptr<Block>& self) {
        if (!closed || pending > 0 || done)
            return;
        done = true;
        if (completion) {
            auto fn = std::move(self->completion);
            fn(allFinished);
        }
    }
};

Animator& Animator::shared() {
    // Lives for the whole process: views still held at exit (by a run loop's
    // timers, say) reach it from their destructors.
    static Animator* animator = new Animator();
    return *animator;
}

double Animator::now() const {
    return m_frameDepth > 0 ? m_frameTime : core::Clock::shared().monotonic();
}

void Animator::beginFrame(double time) {
    if (m_frameDepth++ == 0)
        m_frameTime = time;
}

void Animator::endFrame() {
    if (m_frameDepth > 0)
        --m_frameDepth;
}

void Animator::beginBlock(const BlockAnimationOptions& options, std::function<void(bool)> completion) {
    auto b = std::make_shared<Block>();
    b->options = options;
    b->completion = std::move(completion);
    m_blocks.push_back(std::move(b));
}

void Animator::endBlock() {
    if (m_blocks.empty())
        return;
    auto b = m_blocks.back();
    m_blocks.pop_back();
    b->closed = true;
    if (b->pending == 0) {
        // Nothing was animated: the completion still runs, a turn later, as finished.
        b->done = true;
        if (b->completion) {
            auto fn = std::move(b->completion);
            post([fn = std::move(fn)] { fn(true); });
        }
    }
}

Animator::Block* Animator::currentBlock() const {
    if (m_suppressed > 0 || m_blocks.empty())
        return nullptr;
    return m_blocks.back().get();
}

BlockAnimationOptions* Animator::openBlockOptions() {
    return m_blocks.empty() ? nullptr : &m_blocks.back()->options;
}

void Animator::setOpenBlockCompletion(std::function<void(bool)> completion) {
    if (!m_blocks.empty())
        m_blocks.back()->completion = std::move(completion);
}

const BlockAnimationOptions& Animator::blockOptions(const Block& b) const {
    return b.options;
}

std::function<void(bool)> Animator::blockMember(Block& b) {
    std::shared_ptr<Block> self;
    for (auto& s : m_blocks)
        if (s.get() == &b)
            self = s;
    if (!self)
        return {};
    ++self->pending;
    return [self](bool finished) {
        --self->pending;
        self->allFinished = self->allFinished && finished;
        self->finishIfDone(self);
    };
}

void Animator::beginSuppressed() {
    ++m_suppressed;
}
void Animator::endSuppressed() {
    m_suppressed = std::max(0, m_suppressed - 1);
}

void Animator::transactionBegin() {
    m_transactions.push_back(m_transactions.empty() ? Txn{} : m_transactions.back());
}

void Animator::transactionCommit() {
    if (!m_transactions.empty())
        m_transactions.pop_back();
}

bool Animator::disableActions() const {
    return !m_transactions.empty() && m_transactions.back().disableActions;
}

void Animator::setDisableActions(bool d) {
    if (m_transactions.empty())
        return; // outside a transaction the setting would leak into every later change
    m_transactions.back().disableActions = d;
}

double Animator::transactionDuration() const {
    return m_transactions.empty() ? 0.25 : m_transactions.back().duration;
}

void Animator::setTransactionDuration(double d) {
    if (!m_transactions.empty())
        m_transactions.back().duration = d;
}

void Animator::registerLayer(Layer* layer) {
    m_layers.insert(layer);
    // Whatever else looked active, the driver may have stopped: starting it
    // is a no-op while it runs, so new work never waits on a guess.
    wake();
}

void Animator::unregisterLayer(Layer* layer) {
    m_layers.erase(layer);
}

uint64_t Animator::addTicker(Ticker ticker) {
    const uint64_t id = m_nextTicker++;
    m_tickers.push_back({id, std::move(ticker), false, {}});
    wake();
    return id;
}

uint64_t Animator::addTicker(Ticker ticker, std::weak_ptr<const View> owner) {
    const uint64_t id = m_nextTicker++;
    m_tickers.push_back({id, std::move(ticker), true, std::move(owner)});
    if (runsNow(m_tickers.back()))
        wake();
    return id;
}

namespace {
// Whether anything of the view can reach the screen: neither it nor an
// ancestor hidden or fully transparent (a fade still under way counts as
// seen), and its root a window that is shown.
bool viewCanBeSeen(const View& view) {
    const View* v = &view;
    for (;;) {
        if (v->isHidden())
            return false;
        if (v->alpha() <= 0 && v->layer()->presentation().opacity <= 0)
            return false;
        if (!v->superview())
            break;
        v = v->superview();
    }
    const auto* window = dynamic_cast<const Window*>(v);
    return window && window->isVisible();
}
} // namespace

bool Animator::runsNow(const TickerEntry& e) {
    if (!e.fn)
        return false;
    if (!e.owned)
        return true;
    const auto view = e.owner.lock();
    return view && viewCanBeSeen(*view);
}

void Animator::visibilityMayHaveChanged() {
    // A view's ticker that came into sight starts the driver (a no-op while
    // it runs).
    for (const auto& e : m_tickers)
        if (e.owned && runsNow(e)) {
            wake();
            return;
        }
}

void Animator::removeTicker(uint64_t id) {
    for (auto& t : m_tickers)
        if (t.id == id)
            t.fn = nullptr;
}

void Animator::post(std::function<void()> fn) {
    m_posted.push_back(std::move(fn));
    wake();
}

uint64_t Animator::addMotion(std::function<void()> finish) {
    const uint64_t id = m_nextMotion++;
    m_motions.push_back({id, std::move(finish)});
    return id;
}

void Animator::removeMotion(uint64_t id) {
    m_motions.erase(std::remove_if(m_motions.begin(), m_motions.end(), [id](const Motion& m) { return m.id == id; }),
                    m_motions.end());
}

void Animator::finishRunningMotion() {
    for (int round = 0; round < kFinishRounds; ++round) {
        bool ended = false;
        const std::vector<Layer*> layers(m_layers.begin(), m_layers.end());
        for (Layer* l : layers)
            // A completion run by an earlier layer may have freed this one.
            if (m_layers.count(l) && l->finishAnimations())
                ended = true;
        // A finish may stop another motion (a step due after a slide resets
        // the slide): each is looked up again before it runs.
        std::vector<uint64_t> ids;
        for (const auto& m : m_motions)
            ids.push_back(m.id);
        for (uint64_t id : ids) {
            const auto it =
                std::find_if(m_motions.begin(), m_motions.end(), [id](const Motion& m) { return m.id == id; });
            if (it == m_motions.end())
                continue;
            auto finish = std::move(it->finish);
            m_motions.erase(it);
            ended = true;
            if (finish)
                finish();
        }
        auto posted = std::exchange(m_posted, {});
        for (auto& fn : posted) {
            ended = true;
            fn();
        }
        if (!ended)
            break;
    }
}

void Animator::tick() {
    const double t = now();
    std::vector<Layer*> layers(m_layers.begin(), m_layers.end());
    for (Layer* l : layers) {
        if (m_layers.count(l))
            l->tickAnimations(t);
    }
    const size_t count = m_tickers.size();
    for (size_t i = 0; i < count && i < m_tickers.size(); ++i) {
        if (!runsNow(m_tickers[i]))
            continue;
        auto fn = m_tickers[i].fn; // a ticker may add or remove tickers
        if (!fn(t) && i < m_tickers.size())
            m_tickers[i].fn = nullptr;
    }
    // A view's ticker goes with its view even though it was not called.
    m_tickers.erase(std::remove_if(m_tickers.begin(), m_tickers.end(),
                                   [](const TickerEntry& e) { return !e.fn || (e.owned && e.owner.expired()); }),
                    m_tickers.end());
    auto posted = std::move(m_posted);
    m_posted.clear();
    for (auto& fn : posted)
        fn();
}

bool Animator::isActive() const {
    if (!m_layers.empty() || !m_posted.empty())
        return true;
    return std::any_of(m_tickers.begin(), m_tickers.end(), [](const TickerEntry& e) { return runsNow(e); });
}

bool Animator::isSettling() const {
    if (!m_posted.empty() || std::any_of(m_tickers.begin(), m_tickers.end(), runsNow))
        return true;
    const double t = now();
    return std::any_of(m_layers.begin(), m_layers.end(), [t](const Layer* layer) {
        for (const auto& key : layer->animationKeys()) {
            const auto a = layer->animationForKey(key);
            const double end = a ? a->m_addedAt + a->delay + a->activeDuration() : 0;
            if (a && std::isfinite(end) && t < end)
                return true;
        }
        return false;
    });
}

void Animator::wake() {
    if (m_wake)
        m_wake();
}

} // namespace pw::ui
