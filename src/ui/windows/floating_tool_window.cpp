#include "ui/windows/floating_tool_window.h"

#include <algorithm>

#include <QAction>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHideEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include "core/common/settings.h"
#include "core/util/numeric.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

// Space kept free between a window and the edges of its screen's available area.
constexpr int SCREEN_INSET = 6;
// Space kept free between a window placed beside its parent's right edge and that edge.
constexpr int PARENT_INSET = 12;

} // namespace

FloatingToolWindow::FloatingToolWindow(const QString& title, QWidget* content, const QString& settings_key,
                                       QWidget* parent, QSize default_size)
    : QDialog(parent)
{
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
    setWindowTitle(title);
    setModal(false);
    setAttribute(Qt::WA_DeleteOnClose, false);

    setObjectName(settings_key);
    _settings_key = QStringLiteral("floatingWindows/") + settings_key + QStringLiteral("/geometry");
    _settings = new ApplicationSettings(this);

    _toggle_view_action = new QAction(title, this);
    _toggle_view_action->setCheckable(true);
    _toggle_view_action->setChecked(false);
    connect(_toggle_view_action, &QAction::toggled, this,
            [this](bool visible) { run_guarded([&] { _set_visible_from_action(visible); }); });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(true);
    _scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Owned from here on; the scroll area takes it as its widget on the first show (below).
    if (content)
        content->setParent(_scroll->viewport());
    _content = content;
    layout->addWidget(_scroll);

    resize(default_size);
}

void FloatingToolWindow::setVisible(bool visible)
{
    // Handing the content to the scroll area lays it out for the viewport's width, which costs
    // more than building most panels; a window that is never opened never pays it.
    if (visible && _content && !_scroll->widget())
        _scroll->setWidget(_content);
    QDialog::setVisible(visible);
}

void FloatingToolWindow::show_panel()
{
    _restore_geometry_once();
    // As in showEvent: the fit must not count as a placement, or a window shown for the first
    // time would stay in the screen's corner, over the tool rail and the canvas's left edge.
    const bool placed = testAttribute(Qt::WA_Moved);
    _ensure_visible_on_screen();
    setAttribute(Qt::WA_Moved, placed);
    show();
    raise();
    activateWindow();
}

void FloatingToolWindow::fit_to_screen()
{
    // The workspace fits its windows before any is shown: that is no placement either.
    const bool placed = testAttribute(Qt::WA_Moved);
    _ensure_visible_on_screen();
    setAttribute(Qt::WA_Moved, placed);
}

void FloatingToolWindow::showEvent(QShowEvent* event)
{
    run_guarded([&] {
        // A fit is no explicit placement: a window that nobody placed yet goes beside its
        // parent's right edge, and the deferred fit pulls that inside.
        _restore_geometry_once();
        if (!testAttribute(Qt::WA_Moved))
            _place_at_parent_right();
        const bool placed = testAttribute(Qt::WA_Moved);
        _ensure_visible_on_screen();
        setAttribute(Qt::WA_Moved, placed);
        _sync_toggle_action(true);
        QDialog::showEvent(event);
        _schedule_fit_to_screen();
    });
}

void FloatingToolWindow::resizeEvent(QResizeEvent* event)
{
    run_guarded([&] {
        QDialog::resizeEvent(event);
        if (event->size() != event->oldSize())
            _schedule_fit_to_screen();
    });
}

void FloatingToolWindow::hideEvent(QHideEvent* event)
{
    run_guarded([&] {
        _store_geometry();
        // Shown again, it comes back where it was rather than over its parent once more.
        setAttribute(Qt::WA_Moved, true);
        _sync_toggle_action(false);
        QDialog::hideEvent(event);
    });
}

void FloatingToolWindow::closeEvent(QCloseEvent* event)
{
    run_guarded([&] {
        _store_geometry();
        _sync_toggle_action(false);
        // Delete-on-close is off, so the accepted close only hides the window.
        event->accept();
    });
}

void FloatingToolWindow::_restore_geometry_once()
{
    if (_geometry_restored)
        return;
    _geometry_restored = true;
    const QVariant stored = _settings->value(_settings_key);
    if (stored.typeId() != QMetaType::QByteArray)
        return;
    const QByteArray geometry = stored.toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
}

void FloatingToolWindow::_place_at_parent_right()
{
    const QWidget* parent = parentWidget();
    if (!parent || !parent->isVisible())
        return;
    // Over the panels at the workspace's right, clear of the tool rail and the middle of the
    // canvas, which a dialog's own placement over the parent's centre would cover.
    const QRect area(parent->mapToGlobal(QPoint(0, 0)), parent->size());
    const QSize frame = frameGeometry().size();
    move(area.right() + 1 - PARENT_INSET - frame.width(), area.top() + (area.height() - frame.height()) / 2);
}

void FloatingToolWindow::_ensure_visible_on_screen()
{
    QScreen* screen = nullptr;
    if (QWindow* handle = windowHandle())
        screen = handle->screen();
    if (!screen)
        screen = this->screen();
    if (!screen)
        screen = QGuiApplication::screenAt(frameGeometry().center());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;

    const QRect area =
        screen->availableGeometry().adjusted(SCREEN_INSET, SCREEN_INSET, -SCREEN_INSET, -SCREEN_INSET);
    if (area.width() <= 0 || area.height() <= 0)
        return;

    // The minimum asked for at the first fit stays the wish: a small screen caps it for a while,
    // a larger one gives it back.
    if (!_preferred_minimum_size)
        _preferred_minimum_size = minimumSize();
    const QSize minimum(clamp(_preferred_minimum_size->width(), 0, area.width()),
                        clamp(_preferred_minimum_size->height(), 0, area.height()));
    setMinimumSize(minimum);
    setMaximumSize(area.size());

    const QRect current = geometry();
    const int width = std::min(std::max(current.width(), minimum.width()), area.width());
    const int height = std::min(std::max(current.height(), minimum.height()), area.height());
    const int x = clamp(current.x(), area.left(), std::max(area.left(), area.right() - width + 1));
    const int y = clamp(current.y(), area.top(), std::max(area.top(), area.bottom() - height + 1));
    const QRect fitted(x, y, width, height);
    if (fitted != geometry())
        setGeometry(fitted);
}

void FloatingToolWindow::_schedule_fit_to_screen()
{
    if (_fit_pending)
        return;
    _fit_pending = true;
    QTimer::singleShot(0, this, [this] { run_guarded([this] { _run_scheduled_fit(); }); });
}

void FloatingToolWindow::_run_scheduled_fit()
{
    _fit_pending = false;
    _ensure_visible_on_screen();
}

void FloatingToolWindow::_sync_toggle_action(bool visible)
{
    const QSignalBlocker blocker(_toggle_view_action);
    _toggle_view_action->setChecked(visible);
}

void FloatingToolWindow::_set_visible_from_action(bool visible)
{
    if (visible)
        show_panel();
    else
        hide();
}

void FloatingToolWindow::_store_geometry()
{
    _settings->setValue(_settings_key, saveGeometry());
}

FloatingToolWindow* create_floating_tool_window(const FloatingWindowSpec& spec, QWidget* content, QWidget* parent)
{
    auto* window = new FloatingToolWindow(QString::fromUtf8(spec.title), content, QString::fromUtf8(spec.settings_key),
                                          parent, spec.default_size);
    window->setMinimumSize(spec.minimum_size);
    return window;
}

} // namespace morvane
