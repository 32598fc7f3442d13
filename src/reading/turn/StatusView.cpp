/*
 * Draws the reader's status strip from a mix of pushed and pulled state. Messages arrive through a
 * notification and wait in a queue shared under a mutex. The book name, percent and clock are set
 * from outside. The battery is read through a replaceable source at each draw. Each draw shows
 * either the queue's front message alone, or the normal line laid out in fifteenths of the drawn
 * width.
 */
#include "reading/turn/StatusView.h"

#include "platform/core/Clock.h"
#include "platform/core/NotificationCenter.h"

namespace pw {

StatusView::StatusView(const gfx::Rect& frame) : ui::View(frame) {
    setBackgroundColor(gfx::Color::clear());
    setOpaque(false);
    // Monitoring is switched on before the default source set below reads the state and level.
    device::Device::current().setBatteryMonitoringEnabled(true);
    m_battery = [] {
        auto& d = device::Device::current();
        return Battery{d.batteryState(), d.batteryLevel()};
    };
}

void StatusView::didCreate() {
    // The observer holds only a weak reference, so the notification center does not keep the view
    // alive, and a notification arriving after the view is gone is dropped.
    std::weak_ptr<ui::View> weak = sharedFromThis();
    m_observer = core::NotificationCenter::defaultCenter().addObserver(
        kMessageNotification, [weak](const core::Notification& n) {
            if (auto self = weak.lock())
                static_cast<StatusView&>(*self).handleNotify(n);
        });
}

void StatusView::handleNotify(const core::Notification& notification) {
    const auto* map = notification.payload.asMap();
    if (!map)
        return;
    std::lock_guard lock(m_queueMutex);
    // Keys are ignored and non-string values skipped; each string value becomes one message, in
    // the map's iteration order.
    for (const auto& [key, value] : *map) {
        (void)key;
        if (auto text = value.asString())
            m_msgQueue.push_back(*text);
    }
}

std::vector<std::string> StatusView::queuedMessages() const {
    std::lock_guard lock(m_queueMutex);
    return {m_msgQueue.begin(), m_msgQueue.end()};
}

void StatusView::draw(gfx::Context& ctx, const gfx::Rect& rect) {
    // The count rises on every draw, with or without a message, so a message arriving when the
    // count is 3 is shown at draws 3, 4 and 5 and popped at 5.
    ++m_counter;
    ctx.setFillColor(m_fontColor);
    m_p = {5, 0};
    const double width = bounds().width();
    {
        std::unique_lock lock(m_queueMutex);
        if (!m_msgQueue.empty()) {
            // The message is copied before the pop and the unlock, so it is drawn outside the lock
            // even when this draw removes it.
            const std::string message = m_msgQueue.front();
            if (m_counter % 5 == 0)
                m_msgQueue.pop_front();
            lock.unlock();
            ctx.drawText(message, gfx::Rect(0, 1, width, bounds().height()), m_font, gfx::LineBreakMode::TruncateTail,
                         gfx::TextAlignment::Center);
            return;
        }
    }
    // With a drawn width of 300, u is 20: the name gets 160 points, the percent starts at 180, the
    // clock at 220 and the battery at 280.
    const double u = rect.width() / 15;
    ctx.drawText(m_bookName, gfx::Rect(m_p.x, m_p.y, 8 * u, bounds().height()), m_font,
                 gfx::LineBreakMode::TruncateTail);
    ctx.drawText(m_percent, gfx::Point{9 * u, 0}, m_font);
    if (m_clock.empty())
        refreshClock();
    ctx.drawText(m_clock, gfx::Point{11 * u, 0}, m_font);
    // Without a source the default state is Unknown, so only the unknown-power text is drawn.
    const Battery battery = m_battery ? m_battery() : Battery{};
    switch (battery.state) {
    case device::BatteryState::Unknown:
        ctx.drawText("电源未知", gfx::Point{width - 45, 0}, m_font);
        return;
    case device::BatteryState::Charging:
        ctx.drawText("正在充电", gfx::Point{width - 45, 0}, m_font);
        return;
    case device::BatteryState::Unplugged:
        // An unknown level of -1 clamps to 0 and gives a fully empty symbol; level 0.7 gives 0.3.
        // Unknown and Charging return earlier and leave the value from the last symbol drawn.
        m_batLeft = 1 - std::clamp(battery.level, 0.0f, 1.0f);
        break;
    case device::BatteryState::Full:
        m_batLeft = 0;
        break;
    }
    drawBattery(ctx, 14 * u);
}

void StatusView::refreshClock() {
    m_clock = m_formatter.format(core::Clock::shared().now());
}

void StatusView::drawBattery(gfx::Context& ctx, double x0) {
    ctx.setStrokeColor(m_fontColor);
    ctx.setLineWidth(1);
    ctx.beginPath();
    ctx.moveTo({x0, 5});
    ctx.lineTo({x0 + 2, 5});
    ctx.lineTo({x0 + 2, 3});
    ctx.lineTo({x0 + 16, 3});
    ctx.lineTo({x0 + 16, 11});
    ctx.lineTo({x0 + 2, 11});
    ctx.lineTo({x0 + 2, 9});
    ctx.lineTo({x0, 9});
    ctx.closePath();
    ctx.strokePath();
    // The charge fills the body from its right end.
    ctx.setFillColor(m_fontColor);
    // The fill always ends at x0 + 14; with 0.3 empty it starts at x0 + 7 and is 7 wide.
    ctx.fillRect({x0 + 4 + m_batLeft * 10, 5, 10 * (1 - m_batLeft), 4});
}

} // namespace pw
