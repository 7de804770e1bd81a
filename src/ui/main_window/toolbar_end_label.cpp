#include "ui/main_window/toolbar_end_label.h"

#include <QEvent>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace morvane {

namespace {

constexpr int GAP = 6; // between the label and what lies left of it, and after it

} // namespace

ToolbarEndLabel::ToolbarEndLabel(const QString& text, QToolBar* toolbar) : QLabel(text, toolbar), _toolbar(toolbar)
{
    toolbar->installEventFilter(this);
    _schedule_fit();
}

bool ToolbarEndLabel::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _toolbar) {
        switch (event->type()) {
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::Show:
            _schedule_fit();
            break;
        default:
            break;
        }
    }
    return QLabel::eventFilter(watched, event);
}

// After the bar's own layout has run for the same change.
void ToolbarEndLabel::_schedule_fit()
{
    if (_fit_pending)
        return;
    _fit_pending = true;
    QTimer::singleShot(0, this, [this] {
        _fit_pending = false;
        fit();
    });
}

void ToolbarEndLabel::fit()
{
    const QSize hint = sizeHint();
    const int reserved = hint.width() + 2 * GAP;
    if (reserved != _reserved) {
        _reserved = reserved;
        const QMargins margins = _toolbar->contentsMargins();
        _toolbar->setContentsMargins(margins.left(), margins.top(), reserved, margins.bottom());
    }
    // The right edge of the last item the bar shows: a button, a separator or its overflow button.
    int last_right = _toolbar->contentsRect().left();
    for (QWidget* item : _toolbar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (item != this && item->isVisibleTo(_toolbar) && !item->isWindow())
            last_right = std::max(last_right, item->geometry().right());
    const int x = std::min(last_right + 1 + GAP, _toolbar->width() - hint.width() - GAP);
    const int y = (_toolbar->height() - hint.height()) / 2;
    setGeometry(x, y, hint.width(), hint.height());
}

} // namespace morvane
