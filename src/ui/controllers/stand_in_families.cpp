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

LayersStandIn::LayersStandIn(Workspace workspace, ProjectSession& session)
    : CommandFamily(workspace.window), _session(session)
{
    _thumbnail_timer = delay_timer(workspace.window, 140);
    _layer_filter_timer = delay_timer(workspace.window, 70);
    _session.on_replaced(this, [this] { selected_group_id.clear(); });
}

void LayersStandIn::_trim_layer_thumbnail_cache(bool aggressive)
{
    const QString level = project_access::memory_pressure_level(_session.project());
    const std::size_t limit = aggressive || level == QLatin1String(MEMORY_CRITICAL) ? 24
                              : level == QLatin1String(MEMORY_CONSTRAINED)           ? 64
                                                                                     : 256;
    if (_layer_thumbnail_cache.size() > limit)
        _layer_thumbnail_cache.erase(_layer_thumbnail_cache.begin(),
                                     _layer_thumbnail_cache.end() - static_cast<std::ptrdiff_t>(limit));
}

void LayersStandIn::closing()
{
    _thumbnail_timer->stop();
    _layer_filter_timer->stop();
    _layer_thumbnail_cache.clear();
}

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

TimelineStandIn::TimelineStandIn(Workspace workspace, ProjectSession& session)
    : CommandFamily(workspace.window),
      _last_playback_frame(project_access::current_frame(session.project())),
      _last_interactive_frame(_last_playback_frame)
{
}

void TimelineStandIn::attach(const BuiltMenus& menus)
{
    onion_action = menus.action(QStringLiteral("toggle_onion"));
}

} // namespace morvane
