#include "reader/ReaderLocalReads.h"

#include <atomic>
#include <utility>

#include "platform/core/Operation.h"
#include "platform/core/OperationQueue.h"
#include "platform/core/RunLoop.h"

namespace pw {

struct ReaderLocalReads::State {
    // A read under way and the number its answer must bear.
    struct Running {
        uint64_t id = 0;
        std::shared_ptr<core::Operation> op;
        void cancel() {
            if (op)
                op->cancel();
            *this = {};
        }
    };

    Launcher launcher;
    Delivery delivery;
    std::shared_ptr<LocalBook> book;
    int format = 0;
    std::string path;
    std::function<void(std::shared_ptr<LocalBook>)> opened;
    std::function<void()> aheadArrived;
    uint64_t nextId = 1;

    Running waited;
    Answer waitedAnswer;

    // The neighbours of `aheadOf`: [0] the next, [1] the previous.
    struct Ahead {
        Running running;
        std::optional<LocalBookRead> read;
    };
    int64_t aheadOf = -1;
    bool aheadContinues = false; // the next side is the rest of aheadOf
    bool aheadWanted = false;
    Ahead ahead[2];
    // What the chapter before aheadOf is paged with.
    TextPaging aheadPaging;
    // How many reads the user waited for have begun: paging ahead gives way
    // to each (it is done again should the turn back come after all).
    std::shared_ptr<std::atomic<uint64_t>> waitedBegun = std::make_shared<std::atomic<uint64_t>>(0);
};

ReaderLocalReads::ReaderLocalReads() : m_state(std::make_shared<State>()) {
    m_state->launcher = [](std::shared_ptr<core::Operation> op) {
        core::OperationQueue::reads().addOperation(std::move(op));
    };
    m_state->delivery = [](std::function<void()> fn) { core::RunLoop::runOnMain(std::move(fn), false); };
}

ReaderLocalReads::~ReaderLocalReads() {
    cancelAll();
}

void ReaderLocalReads::setLauncher(Launcher launcher) {
    m_state->launcher = std::move(launcher);
}

void ReaderLocalReads::setDelivery(Delivery delivery) {
    m_state->delivery = std::move(delivery);
}

void ReaderLocalReads::setBook(std::shared_ptr<LocalBook> book, int format, std::string path) {
    m_state->book = std::move(book);
    m_state->format = format;
    m_state->path = std::move(path);
}

void ReaderLocalReads::setOpened(std::function<void(std::shared_ptr<LocalBook>)> opened) {
    m_state->opened = std::move(opened);
}

const std::shared_ptr<LocalBook>& ReaderLocalReads::book() const {
    return m_state->book;
}

namespace {

using ReadsState = ReaderLocalReads::State;

// Runs `read` as an operation with copies of what it needs, and hands its
// answer to `arrive` on the main thread, through a weak handle on the
// reads' state: a read whose screen went hands nothing to anyone. A read
// cancelled before it ends hands nothing back either.
template <class Arrive>
void launchRead(const std::shared_ptr<ReadsState>& state, ReadsState::Running& slot, ReaderLocalReads::Read read,
                Arrive arrive) {
    const uint64_t id = state->nextId++;
    std::weak_ptr<ReadsState> weak = state;
    auto op = core::Operation::create([weak, id, book = state->book, format = state->format, path = state->path,
                                       read = std::move(read), arrive = std::move(arrive),
                                       delivery = state->delivery](const core::Operation& self) mutable {
        const LocalBook::Stop stopped = [&self] { return self.isCancelled(); };
        // A screen given no book opens it here, never on the main thread.
        std::shared_ptr<LocalBook> opened;
        if (!book) {
            opened = LocalBook::forFile(format, path);
            book = opened;
        }
        LocalBookRead answer;
        if (book)
            answer = read(*book, stopped);
        else
            answer.damaged = true;
        if (self.isCancelled())
            return;
        delivery([weak, id, opened = std::move(opened), answer = std::move(answer),
                  arrive = std::move(arrive)]() mutable {
            auto s = weak.lock();
            if (!s)
                return;
            if (opened && !s->book) {
                s->book = opened;
                if (auto told = s->opened)
                    told(opened);
            }
            arrive(*s, id, std::move(answer));
        });
    });
    // The slot holds the read before it can answer: a launcher may run it
    // (and its delivery) at once.
    slot = {id, op};
    auto launcher = state->launcher;
    launcher(std::move(op));
}

} // namespace

void ReaderLocalReads::startWaited(Read read, Answer answer) {
    auto& s = *m_state;
    s.waited.cancel();
    ++*s.waitedBegun;
    s.waitedAnswer = std::move(answer);
    launchRead(m_state, s.waited, std::move(read), [](ReadsState& st, uint64_t id, LocalBookRead r) {
        if (st.waited.id != id)
            return;
        st.waited = {};
        if (auto answerIt = std::exchange(st.waitedAnswer, {}))
            answerIt(std::move(r));
    });
}

void ReaderLocalReads::cancelWaited() {
    m_state->waited.cancel();
    m_state->waitedAnswer = {};
}

bool ReaderLocalReads::waitedUnderWay() const {
    return m_state->waited.op != nullptr;
}

void ReaderLocalReads::readAhead(int64_t chapterId, bool continues, TextPaging paging) {
    auto& s = *m_state;
    if (s.aheadOf != chapterId || !s.aheadWanted) {
        for (auto& side : s.ahead) {
            side.running.cancel();
            side.read.reset();
        }
        s.aheadOf = chapterId;
        s.aheadWanted = true;
    } else if (s.aheadContinues != continues) {
        // The chapter's rest came: its next is the chapter after it.
        s.ahead[0].running.cancel();
        s.ahead[0].read.reset();
    }
    s.aheadContinues = continues;
    auto& before = s.ahead[1];
    if (s.aheadPaging.layout != paging.layout ||
        (paging && before.read && before.read->text && !before.read->text->pages)) {
        // Its pages would be another layout's (a font or the canvas
        // changed), or its paging gave way to a read the user waited for.
        before.running.cancel();
        before.read.reset();
    }
    s.aheadPaging = std::move(paging);
    for (int k = 0; k < 2; ++k) {
        // An answer delivered at once may have moved the reader on already.
        if (s.aheadOf != chapterId)
            return;
        auto& side = s.ahead[k];
        if (side.read || side.running.op)
            continue;
        const bool previous = k == 1;
        const bool rest = !previous && continues;
        launchRead(
            m_state, side.running,
            [previous, rest, chapterId, paging = previous ? s.aheadPaging : TextPaging{}, begun = s.waitedBegun,
             since = s.waitedBegun->load()](LocalBook& book, const LocalBook::Stop& stopped) {
                LocalBookRead read = rest ? book.continuation(chapterId, stopped)
                                          : book.neighbour(previous, chapterId, std::nullopt, stopped);
                const auto givesWay = [&] { return (stopped && stopped()) || begun->load() != since; };
                if (paging && read.text && !givesWay()) {
                    auto starts = paging.pages(read.text->text, read.text->marks, givesWay);
                    // Cut short, it leaves no pages: paged again if wanted.
                    if (!givesWay())
                        read.text->pages = TextPages{std::move(starts), paging.layout};
                }
                return read;
            },
            [k](ReadsState& st, uint64_t id, LocalBookRead r) {
                auto& arrived = st.ahead[k];
                if (arrived.running.id != id)
                    return;
                arrived.running = {};
                arrived.read = std::move(r);
                if (auto told = st.aheadArrived)
                    told();
            });
    }
}

std::optional<LocalBookRead> ReaderLocalReads::takeAhead(bool previous, int64_t chapterId) {
    auto& s = *m_state;
    auto& side = s.ahead[previous ? 1 : 0];
    if (s.aheadOf != chapterId || !s.aheadWanted || !side.read)
        return std::nullopt;
    // The book's end is kept: the next turn there answers at once again.
    if (!side.read->text)
        return side.read;
    auto read = std::move(*side.read);
    side.read.reset();
    return read;
}

bool ReaderLocalReads::nothingAhead(bool previous, int64_t chapterId) const {
    const auto& s = *m_state;
    const auto& side = s.ahead[previous ? 1 : 0];
    return s.aheadOf == chapterId && s.aheadWanted && side.read && !side.read->text;
}

void ReaderLocalReads::setAheadArrived(std::function<void()> arrived) {
    m_state->aheadArrived = std::move(arrived);
}

void ReaderLocalReads::cancelAll() {
    auto& s = *m_state;
    cancelWaited();
    for (auto& side : s.ahead) {
        side.running.cancel();
        side.read.reset();
    }
    s.aheadWanted = false;
}

bool ReaderLocalReads::busy() const {
    const auto& s = *m_state;
    return s.waited.op || s.ahead[0].running.op || s.ahead[1].running.op;
}

} // namespace pw
