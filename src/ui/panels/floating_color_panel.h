#pragma once

// Content of the "Color Wheel" window: the primary and secondary colours, the HSV wheel, H/S/B/A
// sliders with number boxes, a HEX field, and the project palette and colour history as swatch
// grids. The panel owns no colour state of the application: the window pushes the colours and
// lists in, and being set from outside never signals back.

#include <map>

#include <QColor>
#include <QStringList>
#include <QWidget>

class QGridLayout;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace morvane {

class DragColorButton;
class HsvWheel;

class FloatingColorPanel : public QWidget {
    Q_OBJECT

public:
    static constexpr int MAX_HISTORY_COLORS = 24;
    static constexpr int MAX_PROJECT_COLORS = 32;

    explicit FloatingColorPanel(QWidget* parent = nullptr);

    // None of these signals.
    // Each valid colour replaces the shown one; every control follows.
    void set_colors(const QColor& primary, const QColor& secondary);
    // Normalised to upper-case "#AARRGGBB" without duplicates; a grid is rebuilt only when its
    // list changes.
    void set_history(const QStringList& colors);
    void set_project_palette(const QStringList& colors);

    // "Add Current" and "Clear": these do report the new palette.
    void add_current_to_project_palette();
    void clear_project_palette();

    QColor primary() const { return _primary; }
    QColor secondary() const { return _secondary; }
    const QStringList& history() const { return _history; }
    const QStringList& project_palette() const { return _project_palette; }

    QToolButton* mixer_button = nullptr;
    DragColorButton* primary_button = nullptr;
    QPushButton* secondary_button = nullptr;
    QToolButton* swap_button = nullptr;
    HsvWheel* wheel = nullptr;
    // Keyed "h", "s", "v", "a".
    std::map<QString, QSlider*> sliders;
    std::map<QString, QSpinBox*> spins;
    QLineEdit* hex_edit = nullptr;
    QTabWidget* tabs = nullptr;
    QPushButton* add_current_button = nullptr;
    QPushButton* clear_button = nullptr;
    QGridLayout* palette_grid = nullptr;
    QGridLayout* history_grid = nullptr;

Q_SIGNALS:
    void primary_changed(const QColor& color);
    void secondary_changed(const QColor& color);
    void swap_requested();
    void project_palette_changed(const QStringList& colors);
    void mixer_requested();

private:
    void _write_channels(const QColor& color);
    void _emit_primary(const QColor& color);
    void _style_buttons();
    void _wheel_moved(const QColor& color);
    void _slider_moved();
    void _hex_finished();
    void _swatch_clicked(const QColor& color);
    void _remove_from_palette(const QString& text);
    void _edit_primary();
    void _edit_secondary();
    void _rebuild(QGridLayout* grid, const QStringList& colors, bool removable);

    QColor _primary;
    QColor _secondary;
    QStringList _history;
    QStringList _project_palette;
    bool _syncing = false;
};

} // namespace morvane
