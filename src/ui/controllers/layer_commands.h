#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The layer and group commands behind the Layers page, the Tool page's text buttons and styles
// and the Layers menu, and the list's synchronisation with the project: the rebuild, its
// thumbnails and their cache, the deferred rebuild while the user draws, plays or scrubs, and the
// loading of the page's property controls. Only the text style goes into the history.

#include <cstdint>
#include <functional>
#include <optional>

#include <QColor>
#include <QIcon>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"
#include "ui/panels/layer_list_thumbnails.h"

class QListWidgetItem;
class QTimer;
class QWidget;

namespace morvane {

class HistoryController;
class PlaybackController;
class ProjectSession;
class PropertiesPanel;
class RasterCanvas;
class RasterProject;
class TimelineWidget;
struct Layer;

// The questions the commands ask; tests answer them. Names in them are shown as plain text.
struct LayerPrompts {
    // A line of text, none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QString& text)>
        text;
    // One of `items`, the first pre-selected, none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& title, const QString& label,
                                         const QStringList& items)>
        item;
    // A colour, invalid when cancelled.
    std::function<QColor(QWidget* parent, const QColor& start, const QString& title)> color;
    std::function<void(QWidget* parent, const QString& title, const QString& text)> information;
};

LayerPrompts default_layer_prompts();

class LayerCommands : public CommandFamily {
    Q_OBJECT

public:
    // Registers the Layers menu's commands and takes the Layers page's requests; a child of the
    // window. `timeline_view` is repainted after changes it shows, and the end of a scrub on it
    // redraws the thumbnails; `sync_tools` shows the canvas's tool on the rail and the Tool page.
    LayerCommands(Workspace workspace, ProjectSession& session, RasterCanvas& canvas, PropertiesPanel& panel,
                  PlaybackController& playback, HistoryController& history, TimelineWidget& timeline_view,
                  std::function<void()> sync_tools);

    LayerPrompts prompts = default_layer_prompts();

    LayerThumbnailCache _layer_thumbnail_cache;
    // The group whose row the user selected; empty for none.
    QString selected_group_id;
    // Single-shot: 140 ms, 180 ms once a time-out found the user busy.
    QTimer* _thumbnail_timer = nullptr;
    QTimer* _layer_filter_timer = nullptr;
    QString _pending_filter_layer_id;

    void _trim_layer_thumbnail_cache(bool aggressive = false);
    void closing() override;

    // --- Synchronisation ---------------------------------------------------------------------
    void _sync_layers();
    void _sync_layers_deferred();
    void _sync_active_layer_controls();
    QIcon _layer_thumbnail(const Layer& layer);

    // --- Commands ------------------------------------------------------------------------------
    void _add_layer();
    void _add_text_layer();
    void _add_group();
    void _assign_active_to_group();
    void _ungroup_active_layer();
    void _delete_active_group();
    void _edit_text_layer();
    void _rasterize_text_layer();
    void _text_style_changed(const QVariantMap& values);
    void _duplicate_layer();
    void _delete_layer();
    void _move_layer(int direction);
    void _reorder_layers(const QStringList& top_to_bottom_ids);
    void _toggle_group_collapsed(const QString& group_id);
    void _layer_selected(int row);
    void _layer_changed(QListWidgetItem* item);
    void _layer_opacity_changed(int percent);
    void _layer_lock_changed(bool active);
    void _layer_alpha_lock_changed(bool active);
    void _layer_blend_changed(const QString& name);
    void _layer_filter_changed(const QString& name);
    void _layer_filter_strength_changed(int percent);
    void _choose_filter_color();
    void _flush_layer_filter_preview();

Q_SIGNALS:
    // The list and the page's controls were loaded from the project: the panels that show the
    // active layer's transform keys and colour follow here.
    void active_layer_controls_synced();

private:
    RasterProject& _project() const;
    // Runs `operation` as this family's own edit, whose notices start no deferred rebuild.
    template <typename Operation>
    decltype(auto) _edit(Operation&& operation);
    void _tell_layer_limit();
    QStringList _selected_layer_ids(bool fallback_active = true) const;
    QStringList _selected_group_ids() const;
    const Layer* _active_layer() const;
    // Counts deletions of `groups` keeping their members and reports them; false when none went.
    bool _delete_groups(const QStringList& groups);
    void _touch_active_layer(const std::function<void(Layer&)>& edit);
    // The project's notices that may change a thumbnail or the structure, from elsewhere.
    void _follow_change(std::uint32_t aspects);
    void _register_commands();
    void _connect_panel();

    Workspace _workspace;
    ProjectSession& _session;
    RasterCanvas& _canvas;
    PropertiesPanel& _panel;
    PlaybackController& _playback;
    HistoryController& _history;
    QWidget& _timeline_view;
    std::function<void()> _sync_tools;
    // Set while a command of this family edits the project: its own notices start nothing.
    bool _editing = false;
    int _last_frame = 0;
};

} // namespace morvane
