#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// File > Import's Image, Image Sequence and Movie Reference: one picture painted into the current
// drawing as an undoable edit, and sequences and movies brought in as drawing keys of the active
// raster layer in one timeline record.

#include <functional>
#include <memory>

#include <QString>
#include <QStringList>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QWidget;

namespace morvane {

class ExportController;
class HistoryController;
class ImportFeedback;
class PlaybackController;
class ProjectSession;
class RasterProject;

// The dialogs of the imports, each one call; tests answer them.
struct ImportPrompts {
    // The files chosen, none when cancelled.
    std::function<QStringList(QWidget* parent, const QString& title, const QString& filter)> open_files;
    std::function<QString(QWidget* parent, const QString& title, const QString& filter)> open_file;
    // Warning box titled with the program's name, plain text.
    std::function<void(QWidget* parent, const QString& text)> warning;
    // The progress the frame imports show: a window-modal dialog with Cancel.
    std::function<std::unique_ptr<ImportFeedback>(QWidget* parent)> progress;
};

ImportPrompts default_import_prompts();

class ImportCommands : public CommandFamily {
    Q_OBJECT

public:
    ImportCommands(Workspace workspace, ProjectSession& session, HistoryController& history, ExportController& exporter,
                   PlaybackController& playback);

    ImportPrompts prompts = default_import_prompts();

    void import_image();
    void import_image_sequence();
    void import_movie();

private:
    RasterProject& _project() const;
    // The status that refuses a frame import on the active layer, or empty text.
    QString _frame_import_refusal() const;

    Workspace _workspace;
    ProjectSession& _session;
    HistoryController& _history;
    ExportController& _exporter;
    PlaybackController& _playback;
};

} // namespace morvane
