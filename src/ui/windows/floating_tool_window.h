#pragma once

#include <optional>

#include <QDialog>
#include <QPointer>
#include <QSize>
#include <QString>

#include "ui/windows/floating_window_table.h"

class QAction;
class QScrollArea;
class QSettings;

namespace morvane {

// A secondary panel in its own non-modal tool window, owned by the main window. It keeps its
// content in a vertical scroll area, comes back where the user left it (geometry under
// "floatingWindows/<settings key>/geometry"), keeps itself inside the available area of its
// screen, and closing it only hides it, so the content and its state live on.
class FloatingToolWindow : public QDialog {
    Q_OBJECT

public:
    // The window takes ownership of `content`, which its vertical scroll area shows from the
    // first show on. The creator sets the minimum size.
    FloatingToolWindow(const QString& title, QWidget* content, const QString& settings_key,
                       QWidget* parent = nullptr, QSize default_size = QSize(340, 560));

    // How every command opens the window: stored geometry on the first call, fit, show, raise
    // and activate.
    void show_panel();
    // Fits the window inside the available area of its screen (less 6 px on each side) now.
    void fit_to_screen();
    // Checkable visibility action titled like the window, for window menus. Its checked state
    // follows the window's visibility without firing `toggled`.
    QAction* toggleViewAction() const { return _toggle_view_action; }

    void setVisible(bool visible) override;

protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void _restore_geometry_once();
    void _place_at_parent_right();
    void _ensure_visible_on_screen();
    void _schedule_fit_to_screen();
    void _run_scheduled_fit();
    void _sync_toggle_action(bool visible);
    void _set_visible_from_action(bool visible);
    void _store_geometry();

    QSettings* _settings = nullptr;
    QString _settings_key;
    bool _geometry_restored = false;
    std::optional<QSize> _preferred_minimum_size;
    bool _fit_pending = false;
    QAction* _toggle_view_action = nullptr;
    QScrollArea* _scroll = nullptr;
    QPointer<QWidget> _content;
};

// The window of `spec` around `content`, with its minimum size set; hidden.
FloatingToolWindow* create_floating_tool_window(const FloatingWindowSpec& spec, QWidget* content,
                                                QWidget* parent);

} // namespace morvane
