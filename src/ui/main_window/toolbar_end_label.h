#pragma once

#include <QLabel>

class QToolBar;

namespace morvane {

// A label at the end of a horizontal tool bar that stays readable when the bar is too narrow for
// all its buttons: its width is kept free at the bar's right end, so the buttons that do not fit
// go into the bar's overflow menu before the label does. With room for everything it sits right
// after the last button.
class ToolbarEndLabel : public QLabel {
    Q_OBJECT

public:
    ToolbarEndLabel(const QString& text, QToolBar* toolbar);

    // Places the label now (it also follows the bar's resizes and relayouts by itself).
    void fit();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void _schedule_fit();

    QToolBar* _toolbar;
    int _reserved = -1;
    bool _fit_pending = false;
};

} // namespace morvane
