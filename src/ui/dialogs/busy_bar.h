#pragma once

#include <functional>

#include <QProgressBar>
#include <QTimer>

class QPainter;
class QRectF;

namespace morvane {

// An indeterminate progress bar (range 0 to 0) whose segment sweeps from left to right while it
// is shown. Fusion draws an indeterminate bar full, with stripes too faint to see at a few pixels
// of height, so a waiting screen looked frozen.
class BusyBar : public QProgressBar {
    Q_OBJECT

public:
    static constexpr int PERIOD_MS = 1400; // one sweep
    static constexpr int FRAME_MS = 33;

    explicit BusyBar(QWidget* parent = nullptr);

    // The clock the sweep reads, in milliseconds; by default the time since construction.
    void set_clock(std::function<qint64()> clock);
    // Whether repaints are scheduled (only while shown).
    bool animating() const { return _frames.isActive(); }

    // The groove filling `rect` and the segment where it is `elapsed_ms` into the sweeps.
    static void paint(QPainter& painter, const QRectF& rect, qint64 elapsed_ms);

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QTimer _frames;
    std::function<qint64()> _clock;
};

} // namespace morvane
