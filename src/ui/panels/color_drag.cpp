/*
 * Carries a colour out of a button by drag and drop, and styles the buttons that offer it.
 * ColorDragGesture decides when a held press becomes a drag and calls the start function it is
 * given; a button's start_color_drag leads to run_color_drag, which packs the colour's text and a
 * drawn disc into a QDrag. The drag is run by one shared, replaceable starter function, so the
 * blocking system drag can be swapped out.
 */
#include "ui/panels/color_drag.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QImage>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPointer>

#include "canvas/fill_support.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

Qt::DropAction run_real_drag(QDrag& drag, Qt::DropActions actions)
{
    return drag.exec(actions, Qt::CopyAction);
}

DragStarter& drag_starter()
{
    // Created on first use, so it is ready even if another file's static initialisation asks for
    // it.
    static DragStarter starter = run_real_drag;
    return starter;
}

} // namespace

QString ColorDropPayload::mime_type() { return COLORDROP_MIME_TYPE; }

QString ColorDropPayload::text(const QColor& color) { return color_hex(color); }

// The caller owns the result; run_color_drag passes it on to the QDrag.
QMimeData* ColorDropPayload::mime_data(const QString& text)
{
    auto* mime = new QMimeData();
    mime->setData(mime_type(), text.toUtf8());
    return mime;
}

QString color_hex(const QColor& color)
{
    // The form is #AARRGGBB in capitals, so opaque red is #FFFF0000. One spelling per colour lets
    // normalized_colors compare plain text.
    return color.name(QColor::HexArgb).toUpper();
}

QStringList normalized_colors(const QVariantList& values, int limit)
{
    // A limit of zero or less counts as 1.
    const qsizetype wanted = std::max(1, limit);
    QStringList result;
    for (const QVariant& value : values) {
        if (result.size() >= wanted)
            break;
        const QColor color = QColor::fromString(value.toString());
        if (!color.isValid())
            continue;
        const QString text = color_hex(color);
        // Compared after conversion, so "red" and "#FF0000" are one colour. The first one keeps
        // its place, and repeats do not use up the limit.
        if (!result.contains(text))
            result.append(text);
    }
    return result;
}

DragStarter set_drag_starter(DragStarter starter)
{
    DragStarter previous = std::move(drag_starter());
    // An empty starter brings back the real drag, so the stored function can always be called. The
    // previous one is returned for the caller to put back later.
    drag_starter() = starter ? std::move(starter) : DragStarter(run_real_drag);
    return previous;
}

void paint_color_drag_image(QPainter& painter, const QColor& color)
{
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(QStringLiteral("#F3F5F6")), 2));
    painter.setBrush(color);
    painter.drawEllipse(QRectF(4, 4, 34, 34));
}

void run_color_drag(QWidget* source, const QColor& color, const QString& payload)
{
    QImage image(COLOR_DRAG_IMAGE_SIDE, COLOR_DRAG_IMAGE_SIDE, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The painter must end before the image is turned into a pixmap, hence the inner scope.
        QPainter painter(&image);
        paint_color_drag_image(painter, color);
    }
    // Owned by the source, so a source destroyed during the drag takes the drag with it.
    auto* drag = new QDrag(source);
    drag->setMimeData(ColorDropPayload::mime_data(payload));
    drag->setPixmap(QPixmap::fromImage(image));
    drag->setHotSpot(QPoint(COLOR_DRAG_IMAGE_SIDE / 2, COLOR_DRAG_IMAGE_SIDE / 2));
    // The drag can run an event loop in which the source, and the drag with it, is destroyed; the
    // pointer then turns null and the deletion below is skipped.
    const QPointer<QDrag> alive(drag);
    // A copy, so replacing the shared starter during the drag does not destroy the function that
    // is running.
    const DragStarter starter = drag_starter();
    starter(*drag, Qt::CopyAction);
    if (alive)
        alive->deleteLater();
}

void begin_color_drag(QWidget* source, const QColor& color)
{
    if (!color.isValid())
        return;
    run_color_drag(source, color, ColorDropPayload::text(color));
}

bool ColorDragGesture::press(QAbstractButton&, const QMouseEvent& event)
{
    if (event.button() == Qt::LeftButton) {
        _press_position = event.position().toPoint();
        _drag_started = false;
    }
    return true;
}

bool ColorDragGesture::move(const QMouseEvent& event, const std::function<void()>& start)
{
    if (!(event.buttons() & Qt::LeftButton))
        return true;
    // Horizontal and vertical travel are added: if the start distance is 10, a move by 6 and 4
    // starts the drag, one by 5 and 4 does not.
    if ((event.position().toPoint() - _press_position).manhattanLength() < QApplication::startDragDistance())
        return true;
    // Set before start(), which may not return until the drag is over, so a release that arrives
    // meanwhile already finds it.
    _drag_started = true;
    start();
    return false;
}

bool ColorDragGesture::release(QAbstractButton& button, QMouseEvent& event)
{
    if (event.button() != Qt::LeftButton || !_drag_started)
        return true;
    // Clears the pressed look without a click; this release belongs to the drag. A release without
    // a drag returns true above and leaves the button alone.
    button.setDown(false);
    _drag_started = false;
    event.accept();
    return false;
}

QString color_css_rgba(const QColor& color)
{
    // Alpha is written from 0 to 255 like the other channels, so half-transparent red is
    // rgba(255,0,0,128).
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(QString::number(color.red()), QString::number(color.green()), QString::number(color.blue()),
             QString::number(color.alpha()));
}

QString color_button_style(const QColor& color)
{
    // White text on dark colours, near-black on light ones. The background drops the alpha, so the
    // button shows the colour opaque.
    const QString text = color.lightness() < 128 ? QStringLiteral("#FFFFFF") : QStringLiteral("#111111");
    return QStringLiteral("background:") + color.name(QColor::HexRgb) + QStringLiteral(";color:") + text
           + QStringLiteral(";");
}

DragColorButton::DragColorButton(const QString& text, QWidget* parent) : ColorDragSource<QPushButton>(text, parent)
{
    setToolTip(QStringLiteral("Click to edit. Drag onto the canvas to fill."));
}

void DragColorButton::set_color(const QColor& color)
{
    // An invalid colour is ignored and the last valid one stays ready for dragging.
    if (color.isValid())
        _color = color;
}

SwatchButton::SwatchButton(const QColor& color, bool removable, QWidget* parent)
    : ColorDragSource<QToolButton>(parent), _color(color), _removable(removable)
{
    setFixedSize(28, 28);
    QString tip = color_hex(color);
    if (removable)
        tip += QStringLiteral("\nRight-click to remove");
    setToolTip(tip);
    setStyleSheet(style_for(color));
    connect_guarded_call(this, &QToolButton::clicked, this, [this] { Q_EMIT color_selected(_color); });
}

QString SwatchButton::style_for(const QColor& color)
{
    const QString border = color.lightness() < 118 ? QStringLiteral("#FFFFFF") : QStringLiteral("#101010");
    return QStringLiteral("QToolButton{background:%1;border:2px solid %2;border-radius:4px;padding:0px;}"
                          "QToolButton:hover{border:2px solid #D7AA35;}")
        .arg(color.name(QColor::HexRgb).toUpper(), border);
}

void SwatchButton::start_color_drag() { begin_color_drag(this, _color); }

void SwatchButton::contextMenuEvent(QContextMenuEvent* event)
{
    run_guarded([&] {
        if (!_removable) {
            // Ignoring the event lets Qt offer it to the parent widget.
            event->ignore();
            return;
        }
        event->accept();
        QMenu menu(this);
        QAction* remove = menu.addAction(QStringLiteral("Remove"));
        // exec returns null when the menu is dismissed, which matches no action. The menu is a
        // child of this button, so receivers must keep the button alive until the handler returns.
        if (menu.exec(event->globalPos()) == remove)
            Q_EMIT remove_requested(color_hex(_color));
    });
}

void DragColorButton::start_color_drag() { begin_color_drag(this, _color); }

ColorDropButton::ColorDropButton(const QString& text, QWidget* parent) : ColorDragSource<QPushButton>(text, parent)
{
    setToolTip(QStringLiteral("Click to edit color. Drag this color onto the canvas to fill an enclosed region."));
}

void ColorDropButton::set_drag_color(const QColor& color)
{
    if (color.isValid())
        _color = color;
}

// Qt's own ARGB name, as the drawing-colour button has always written it.
void ColorDropButton::start_color_drag() { run_color_drag(this, _color, _color.name(QColor::HexArgb)); }

} // namespace morvane
