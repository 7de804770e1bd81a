#pragma once

// The colour drag every colour source writes (the canvas reads it, dropping the colour into the
// region under the pointer), the colour texts the colour lists keep, and the buttons that can be
// clicked or dragged.

#include <functional>

#include <QColor>
#include <QPoint>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QToolButton>
#include <QVariantList>

#include "ui/startup/failure_hooks.h"

class QContextMenuEvent;
class QDrag;
class QMimeData;
class QMouseEvent;
class QPainter;
class QPixmap;

namespace morvane {

// The drag data of a colour: one entry only, under the colour-drop MIME type, holding the colour
// as "#AARRGGBB" in UTF-8; copy is the only action.
struct ColorDropPayload {
    static QString mime_type();
    // Upper-case digits, the colour lists' form.
    static QString text(const QColor& color);
    // Data carrying `text` as the payload and nothing else.
    static QMimeData* mime_data(const QString& text);
};

// "#AARRGGBB" with upper-case digits.
QString color_hex(const QColor& color);

// Each value read as colour text, invalid ones skipped, as color_hex, first occurrence kept, at
// most max(1, limit) entries.
QStringList normalized_colors(const QVariantList& values, int limit);

// Runs a prepared drag with the given actions and returns the action it ended with. The default
// runs the real drag loop; tests put their own in place to read what would be dragged.
using DragStarter = std::function<Qt::DropAction(QDrag& drag, Qt::DropActions actions)>;

// Installs `starter` for every colour drag (an empty one restores the real drag) and returns the
// one it replaces.
DragStarter set_drag_starter(DragStarter starter);

// The drag image: a 42 x 42 transparent square with a circle of the colour, alpha included,
// outlined in light grey; its hot spot is the centre.
void paint_color_drag_image(QPainter& painter, const QColor& color);
inline constexpr int COLOR_DRAG_IMAGE_SIDE = 42;

// Drags `payload` with the colour's image from `source`; returns when the drag has ended.
void run_color_drag(QWidget* source, const QColor& color, const QString& payload);

// Starts the colour drag of `color` (upper-case text) from `source`; nothing for an invalid
// colour.
void begin_color_drag(QWidget* source, const QColor& color);

// The press, move and release rules shared by the colour buttons: a move of the left button by at
// least the start-drag distance (Manhattan length) starts a drag, and the release after it is no
// click.
class ColorDragGesture {
public:
    // Each returns true when the button's base handling should run.
    bool press(QAbstractButton& button, const QMouseEvent& event);
    // `start` runs the drag; it is called at most once per gesture.
    bool move(const QMouseEvent& event, const std::function<void()>& start);
    bool release(QAbstractButton& button, QMouseEvent& event);

    bool dragging() const { return _drag_started; }

private:
    QPoint _press_position;
    bool _drag_started = false;
};

// "rgba(r,g,b,a)" with 8-bit channels, alpha included, for style sheets.
QString color_css_rgba(const QColor& color);

// "background:#rrggbb;color:<text>;", the text white on colours of HSL lightness below 128 and
// near-black otherwise.
QString color_button_style(const QColor& color);

// A button of class `Base` that starts a colour drag on a left-button move of the start-drag
// distance; subclasses say what is dragged. Every handler is guarded.
template <typename Base>
class ColorDragSource : public Base {
public:
    using Base::Base;

protected:
    virtual void start_color_drag() = 0;

    void mousePressEvent(QMouseEvent* event) override
    {
        run_guarded([&] {
            if (_gesture.press(*this, *event))
                Base::mousePressEvent(event);
        });
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        run_guarded([&] {
            if (_gesture.move(*event, [this] { start_color_drag(); }))
                Base::mouseMoveEvent(event);
        });
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        run_guarded([&] {
            if (_gesture.release(*this, *event))
                Base::mouseReleaseEvent(event);
        });
    }

private:
    ColorDragGesture _gesture;
};

// A push button that can be clicked (its owner says what a click does) or dragged as a colour.
class DragColorButton : public ColorDragSource<QPushButton> {
    Q_OBJECT

public:
    explicit DragColorButton(const QString& text = QString(), QWidget* parent = nullptr);

    // Ignores an invalid colour.
    void set_color(const QColor& color);
    QColor color() const { return _color; }

protected:
    void start_color_drag() override;

private:
    QColor _color{0, 0, 0};
};

// A 28 x 28 palette swatch of one fixed colour: clicked it selects the colour, dragged it carries
// it; a removable one offers "Remove" in its context menu.
class SwatchButton : public ColorDragSource<QToolButton> {
    Q_OBJECT

public:
    explicit SwatchButton(const QColor& color, bool removable = false, QWidget* parent = nullptr);

    QColor color() const { return _color; }
    bool removable() const { return _removable; }

    // The swatch's style sheet: the opaque colour, a border readable on it, gold on hover.
    static QString style_for(const QColor& color);

Q_SIGNALS:
    void color_selected(const QColor& color);
    void remove_requested(const QString& color_text);

protected:
    void start_color_drag() override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    const QColor _color;
    const bool _removable;
};

// The drawing-colour button of the Tool page: clicked to edit the colour, dragged to drop it on
// the canvas. Its payload carries Qt's ARGB name (lower-case digits).
class ColorDropButton : public ColorDragSource<QPushButton> {
    Q_OBJECT

public:
    explicit ColorDropButton(const QString& text = QStringLiteral("Drawing Color"), QWidget* parent = nullptr);

    // Ignores an invalid colour.
    void set_drag_color(const QColor& color);
    QColor drag_color() const { return _color; }

protected:
    void start_color_drag() override;

private:
    QColor _color{0, 0, 0};
};

} // namespace morvane
