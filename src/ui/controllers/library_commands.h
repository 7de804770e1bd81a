#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The pose and shape library's commands: showing its window, saving the pose of the camera, a
// group or the active layer and the selected pixels as a shape, applying them back with undo,
// importing pictures as shapes and exchanging the library as bundles. The store is the panel's.

#include <functional>
#include <optional>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "core/util/json.h"
#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QWidget;

namespace morvane {

class FloatingToolWindow;
class HistoryController;
class LayerCommands;
class PoseShapeLibraryPanel;
class ProjectSession;
class RasterCanvas;
class RasterProject;
class TransformKeyCommands;

// The dialogs of the library commands, each one call; tests answer them.
struct LibraryPrompts {
    // The entered name (untrimmed), none when cancelled.
    std::function<std::optional<QString>(QWidget* parent, const QString& initial)> item_name;
    std::function<QStringList(QWidget* parent, const QString& title, const QString& filter)> open_files;
    std::function<QString(QWidget* parent, const QString& title, const QString& filter)> open_file;
    std::function<QString(QWidget* parent, const QString& title, const QString& filter, const QString& suggested)>
        save_file;
    // A warning box with that title, plain text.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warning;
};

LibraryPrompts default_library_prompts();

// ".mvlib" in place of the chosen name's extension, or appended when it has none.
QString library_bundle_path(const QString& chosen);

// Built-in comic, balloon, effect and manga items go into a layer of their own.
bool is_symbol_item(const Json& item);

class LibraryCommands : public CommandFamily {
    Q_OBJECT

public:
    LibraryCommands(Workspace workspace, ProjectSession& session, HistoryController& history, RasterCanvas& canvas,
                    LayerCommands& layers, TransformKeyCommands& transform_keys, PoseShapeLibraryPanel& panel,
                    FloatingToolWindow& window);

    LibraryPrompts prompts = default_library_prompts();

    void show_library();
    void save_pose(const QString& name, const QString& target);
    void save_shape(const QString& name);
    void apply_pose(const Json& item);
    void apply_shape(const Json& item);
    void import_images();
    void import_bundle();
    void export_bundle();
    // The supplied name trimmed, else the name asked for (trimmed); empty ends the command.
    QString item_name(const QString& supplied, const QString& fallback);

private:
    RasterProject& _project() const;
    // The group a group pose is about; empty when there is none.
    QString _pose_group() const;
    // What the store left to say (an index it set aside), in one warning.
    void _show_notices();

    Workspace _workspace;
    ProjectSession& _session;
    HistoryController& _history;
    RasterCanvas& _canvas;
    LayerCommands& _layers;
    TransformKeyCommands& _transform_keys;
    QPointer<PoseShapeLibraryPanel> _panel;
    QPointer<FloatingToolWindow> _window;
};

} // namespace morvane
