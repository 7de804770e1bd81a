#pragma once

// Puts a recorder in place of the real drag loop for one scope and keeps what each drag would
// have carried.

#include <QByteArray>
#include <QDrag>
#include <QImage>
#include <QMimeData>
#include <QPoint>
#include <QStringList>
#include <QWidget>

#include <vector>

#include "ui/panels/color_drag.h"

namespace morvane::testing {

struct RecordedDrag {
    QStringList formats;
    QByteArray payload;
    QImage image;
    QPoint hot_spot;
    Qt::DropActions actions;
    QObject* source = nullptr;
};

class DragRecorder {
public:
    DragRecorder()
    {
        _previous = set_drag_starter([this](QDrag& drag, Qt::DropActions actions) {
            RecordedDrag record;
            record.formats = drag.mimeData()->formats();
            record.payload = drag.mimeData()->data(ColorDropPayload::mime_type());
            record.image = drag.pixmap().toImage();
            record.hot_spot = drag.hotSpot();
            record.actions = actions;
            record.source = drag.source();
            drags.push_back(record);
            return Qt::CopyAction;
        });
    }
    ~DragRecorder() { set_drag_starter(std::move(_previous)); }
    DragRecorder(const DragRecorder&) = delete;
    DragRecorder& operator=(const DragRecorder&) = delete;

    std::vector<RecordedDrag> drags;

private:
    DragStarter _previous;
};

// Mouse events sent straight to a widget, with the buttons held stated.
inline void send_mouse(QWidget* widget, QEvent::Type type, QPoint position, Qt::MouseButton button,
                       Qt::MouseButtons held)
{
    QMouseEvent event(type, QPointF(position), QPointF(widget->mapToGlobal(position)), button, held,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace morvane::testing
