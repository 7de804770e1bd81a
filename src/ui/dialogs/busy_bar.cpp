/*
 * Paints a gold segment that sweeps through a rounded groove. A timer requests repaints between
 * showEvent and hideEvent, and each paint works out the position afresh from the clock, so a late
 * or lost frame doesn't slow the sweep.
 */
#include "ui/dialogs/busy_bar.h"

#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <memory>

namespace morvane {

namespace {

constexpr double SEGMENT_SHARE = 0.3; // of the groove's width

} // namespace

BusyBar::BusyBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 0);
    setTextVisible(false);
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    _clock = [started] { return started->elapsed(); };
    _frames.setInterval(FRAME_MS);
    connect(&_frames, &QTimer::timeout, this, [this] { update(); });
}

void BusyBar::set_clock(std::function<qint64()> clock)
{
    _clock = std::move(clock);
}

void BusyBar::paint(QPainter& painter, const QRectF& rect, qint64 elapsed_ms)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // Half a pixel inwards, so the one-pixel outline stays inside `rect`.
    const QRectF groove = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = groove.height() / 2;
    QPainterPath outline;
    outline.addRoundedRect(groove, radius, radius);
    painter.fillPath(outline, QColor(0x15, 0x17, 0x1A));

    // The second modulo keeps the phase within 0 to 1 for negative times: -100 gives 1300 / 1400,
    // about 0.93.
    const double phase = double(((elapsed_ms % PERIOD_MS) + PERIOD_MS) % PERIOD_MS) / PERIOD_MS;
    const double width = groove.width() * SEGMENT_SHARE;
    // Starts and ends just out of sight. In a groove 100 wide from 0, the 30-wide segment runs
    // from -30 through 35 at half phase towards 100.
    const double left = groove.left() - width + (groove.width() + width) * phase;
    const QRectF segment(left, groove.top(), width, groove.height());
    QLinearGradient gold(segment.topLeft(), segment.topRight());
    gold.setColorAt(0.0, QColor(0xC7, 0x9B, 0x2F, 0));
    gold.setColorAt(0.6, QColor(0xC7, 0x9B, 0x2F));
    gold.setColorAt(1.0, QColor(0xF1, 0xC7, 0x5B));
    painter.setClipPath(outline);
    painter.fillRect(segment, gold);
    painter.setClipping(false);
    painter.setPen(QPen(QColor(0x3A, 0x3F, 0x47), 1));
    painter.drawPath(outline);
    painter.restore();
}

void BusyBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    paint(painter, QRectF(rect()), _clock());
}

void BusyBar::showEvent(QShowEvent* event)
{
    QProgressBar::showEvent(event);
    _frames.start();
}

void BusyBar::hideEvent(QHideEvent* event)
{
    _frames.stop();
    QProgressBar::hideEvent(event);
}

} // namespace morvane
