/*
 * Runs the main screen's notice bar, a queue of book and site notices shown one at a time on a
 * single message button with a close button beside it. The add methods append to the queue.
 * genMenuAndShow builds the controls once and slides the bar down. showMessage starts a cycle that
 * pops a notice, fades it in, waits kShowSeconds, and repeats until the queue is empty, which
 * closes the bar. close clears the queue and bumps a generation counter, and it cancels the
 * pending step, so a fade that ends after a close does not go on. A default-center close
 * notification also closes the bar, and taps on the shown notice go to the delegate.
 */
#include "shelf/MainTopNotifyView.h"

#include "platform/core/NotificationCenter.h"
#include "platform/core/RunLoop.h"
#include "platform/gfx/Font.h"
#include "platform/ui/Animator.h"
#include "platform/ui/Button.h"
#include "platform/ui/Layer.h"

namespace pw {

MainTopNotifyView::MainTopNotifyView() = default;

MainTopNotifyView::MainTopNotifyView(const gfx::Rect& frame) : View(frame) {}

MainTopNotifyView::~MainTopNotifyView() {
    m_pendingStep.cancel();
}

void MainTopNotifyView::didCreate() {
    View::didCreate();
    setup();
}

void MainTopNotifyView::setup() {
    std::weak_ptr<View> weak = weak_from_this();
    // The weak capture keeps the observer from holding the view alive. A notification that arrives
    // after the view is gone does nothing.
    m_closeObserver = core::NotificationCenter::defaultCenter().addObserver(kCloseNotification, [weak](const auto&) {
        if (auto self = std::static_pointer_cast<MainTopNotifyView>(weak.lock()))
            self->close();
    });
}

void MainTopNotifyView::addBookUpdateMessageWithRZBookId(int64_t rzBookId, std::string content) {
    addMessageWithRZBookId(rzBookId, std::move(content), NoticeBookUpdate);
}

void MainTopNotifyView::addBookDownMessageWithRZBookId(int64_t rzBookId, std::string content) {
    addMessageWithRZBookId(rzBookId, std::move(content), NoticeBookDownload);
}

void MainTopNotifyView::addMessageWithRZBookId(int64_t rzBookId, std::string content, int type) {
    // Ids of zero or below are dropped, so addBookUpdateMessageWithRZBookId(0, ...) queues
    // nothing. Equal ids are queued again each time, and notices are shown in the order they were
    // added.
    if (rzBookId <= 0)
        return;
    m_arrMessage.push_back({type, std::move(content), rzBookId, 0});
}

void MainTopNotifyView::addMessageWithNotifyId(int64_t notifyId, std::string content) {
    if (notifyId <= 0)
        return;
    m_arrMessage.push_back({NoticeSiteMessage, std::move(content), 0, notifyId});
}

void MainTopNotifyView::genMenuAndShow() {
    // Sizes come from the bounds at the first call. For a width of 280, the close button spans 245
    // to 280, the separator sits at 243, and the message button spans 5 to 237. The autoresizing
    // masks keep that split on later resizes.
    if (!m_hasGenMenu) {
        const double w = bounds().width();
        const double h = bounds().height();
        std::weak_ptr<View> weak = weak_from_this();
        // Turns a member function into a button target that holds the view only weakly.
        auto act = [weak](void (MainTopNotifyView::*fn)()) {
            return [weak, fn](ui::Control&) {
                if (auto self = std::static_pointer_cast<MainTopNotifyView>(weak.lock()))
                    ((*self).*fn)();
            };
        };

        m_btnClose = ui::Button::create(ui::ButtonType::Custom);
        m_btnClose->setFrame({w - 35, 1, 35, h - 2});
        m_btnClose->setAutoresizingMask(ui::FlexibleLeftMargin);
        m_btnClose->setTitle("X");
        m_btnClose->setTitleColor(gfx::Color::white());
        m_btnClose->addTarget(act(&MainTopNotifyView::close), ui::ControlEventTouchUpInside);
        addSubview(m_btnClose);

        m_btnMessage = ui::Button::create(ui::ButtonType::Custom);
        m_btnMessage->setFrame({5, 1, w - 48, h - 2});
        m_btnMessage->setAutoresizingMask(ui::FlexibleWidth);
        m_btnMessage->setTitleColor(gfx::Color::white());
        m_btnMessage->titleLabel().setFont(gfx::Font::systemFont(14));
        // Stays hidden until a cycle puts a notice on it, and each step of the cycle hides it
        // again first.
        m_btnMessage->setHidden(true);
        m_btnMessage->addTarget(act(&MainTopNotifyView::messageClick), ui::ControlEventTouchUpInside);
        addSubview(m_btnMessage);

        auto separator = ui::Layer::create();
        separator->setFrame({w - 37, 2, 1, h - 4});
        separator->setBackgroundColor(gfx::Color::fromWhite(0.3, 1));
        layer()->addSublayer(separator);

        layer()->setCornerRadius(3);
        setHidden(true);
        m_hasGenMenu = true;
    }
    showWithAnimate();
}

void MainTopNotifyView::showWithAnimate() {
    // An already open bar is not slid in again.
    if (m_isOpen)
        return;
    setHidden(false);
    m_isOpen = true;
    // Jumps 100 points up without animation and then eases back to identity over 0.4 seconds, so
    // the bar drops into place from above.
    performWithoutAnimation([this] { setTransform(gfx::AffineTransform::translation(0, -100)); });
    ui::BlockAnimationOptions options;
    options.duration = 0.4;
    options.curve = ui::TimingFunction::EaseOut;
    animate(options, [this] { setTransform(gfx::AffineTransform::identity()); });
}

void MainTopNotifyView::showMessage() {
    // While a cycle runs, new notices simply join the queue and that cycle shows them. Otherwise
    // any leftover step is cancelled before a fresh cycle starts.
    if (m_isShowMessage)
        return;
    m_pendingStep.cancel();
    showMessageLoop();
}

void MainTopNotifyView::showMessageLoop() {
    if (m_btnMessage)
        m_btnMessage->setHidden(true);
    // A closed bar stops the cycle without touching the queue or m_isShowMessage.
    if (!m_isOpen)
        return;
    // Running out of notices closes the whole bar, which also resets m_isShowMessage for the next
    // showMessage.
    if (m_arrMessage.empty()) {
        close();
        return;
    }
    m_isShowMessage = true;
    // The notice is moved out of the queue and kept as m_currentMessage, so a tap during its fade
    // or its wait reports this notice.
    m_currentMessage = std::move(m_arrMessage.front());
    m_arrMessage.pop_front();
    if (!m_btnMessage) // the cycle was started before the controls were built
        return close();
    // Fades from 0.1 to full over kFadeSeconds, and only then schedules the next step kShowSeconds
    // later.
    m_btnMessage->setAlpha(0.1);
    m_btnMessage->setHidden(false);
    m_btnMessage->setTitle(m_currentMessage->content);
    std::weak_ptr<View> weak = weak_from_this();
    const uint64_t generation = m_cycleGeneration;
    animate(
        kFadeSeconds, [this] { m_btnMessage->setAlpha(1.0); },
        [weak, generation](bool) {
            auto self = std::static_pointer_cast<MainTopNotifyView>(weak.lock());
            // A changed generation means close ran during the fade, so the cycle ends here instead
            // of posting another step.
            if (!self || self->m_cycleGeneration != generation)
                return;
            self->m_pendingStep = core::RunLoop::main().postAfter(kShowSeconds, [weak] {
                if (auto again = std::static_pointer_cast<MainTopNotifyView>(weak.lock()))
                    again->showMessageLoop();
            });
        });
}

void MainTopNotifyView::messageClick() {
    // Taps with no shown notice or no delegate are ignored. Site notices report their notifyId,
    // and book notices report their rzBookId. Both pass the notice type along.
    if (!m_currentMessage || m_delegate == nullptr)
        return;
    const MainTopNotifyMessage& m = *m_currentMessage;
    if (m.msgType == NoticeSiteMessage)
        m_delegate->notifyViewMessageClickWithNotifyId(m.notifyId, m.msgType);
    else
        m_delegate->notifyViewMessageClickWithRZBookId(m.rzBookId, m.msgType);
}

void MainTopNotifyView::close() {
    // The queue is emptied, so a reopened bar starts with no notices. m_currentMessage stays set,
    // so a late tap still reports the last notice.
    m_arrMessage.clear();
    m_isShowMessage = false;
    m_isOpen = false;
    ++m_cycleGeneration;
    m_pendingStep.cancel();
    setHidden(true);
}

} // namespace pw
