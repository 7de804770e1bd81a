#include "ui/controllers/stand_in_families.h"

#include <QMainWindow>
#include <QTimer>

#include "core/common/settings.h"
#include "core/health/memory.h"
#include "ui/commands/command_surfaces.h"
#include "ui/lifecycle/project_access.h"
#include "ui/lifecycle/project_session.h"

namespace morvane {

namespace {

QColor stored_colour(const QVariant& value, const QColor& fallback)
{
    const QString text = value.toString().trimmed();
    const QColor colour(text);
    return text.isEmpty() || !colour.isValid() ? fallback : colour;
}

// Single-shot and stopped; a child of the window, as the window's other timers are.
QTimer* delay_timer(QMainWindow& window, int interval_ms)
{
    auto* timer = new QTimer(&window);
    timer->setSingleShot(true);
    timer->setInterval(interval_ms);
    return timer;
}

} // namespace

ColourStandIn::ColourStandIn(Workspace workspace, ProjectSession& session)
    : CommandFamily(workspace.window),
      secondary_color(stored_colour(workspace.settings.value(QStringLiteral("secondaryColor"), QStringLiteral("#FFFFFF")),
                                    QColor(QStringLiteral("#FFFFFF"))))
{
    _color_history_timer = delay_timer(workspace.window, 420);
    // A colour waiting for the history belongs to the project it was picked in.
    session.on_replaced(this, [this] {
        _color_history_timer->stop();
        _pending_history_color = QColor();
    });
}

} // namespace morvane
