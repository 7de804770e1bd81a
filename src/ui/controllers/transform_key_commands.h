#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The transform-key commands of the Animation menu, the Quick toolbar and the "Transform Keys &
// Auto Tween" window: keys of the camera and of the active layer's and group's transforms, with
// undo, the transform clipboard and the bulk operations inside timeline transactions.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>

#include "core/timeline/transform_keys.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QWidget;

namespace morvane {

class AnimationPanel;
class FloatingToolWindow;
class HistoryController;
class PlaybackController;
class ProjectSession;
class RasterCanvas;
class RasterProject;
class TimelineEngine;

class TransformKeyCommands : public CommandFamily {
    Q_OBJECT

public:
    TransformKeyCommands(Workspace workspace, ProjectSession& session, HistoryController& history,
                         TimelineEngine& engine, PlaybackController& playback, RasterCanvas& canvas,
                         AnimationPanel& panel, FloatingToolWindow& window);

    // The one modal box: the bake's warning (title, text). Tests answer it.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;

    // In memory only; replaced by each copy, kept across projects.
    std::optional<TransformKeyCopy> clipboard;

    void sync_panel();
    bool set_key();
    void delete_key();
    void values_edited();
    void interpolation_changed(const QString& mode);
    void camera_enabled_changed(bool enabled);
    void jump(int direction);
    void reset_values();
    void create_auto_tween();
    void create_loop(const QString& mode);
    void break_loop();
    void copy_key();
    void paste_key();
    void reverse_keys();
    void bake_keys(int step);
    void create_inbetween(double ratio);
    void mirror(const QString& axis);
    void show_controls();

private:
    RasterProject& _project() const;
    KeyTarget _target() const;
    // Runs a bulk operation inside the timeline transaction `label` and reports it.
    template <typename Operation>
    KeyOutcome _bulk(const QString& label, Operation&& operation);
    // After a command changed the project: the text editor's place and the panel.
    void _refresh();
    void _report(const KeyOutcome& outcome);

    Workspace _workspace;
    ProjectSession& _session;
    HistoryController& _history;
    TimelineEngine& _engine;
    PlaybackController& _playback;
    QPointer<RasterCanvas> _canvas;
    QPointer<AnimationPanel> _panel;
    QPointer<FloatingToolWindow> _window;
};

} // namespace morvane
