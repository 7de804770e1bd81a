#pragma once

#ifndef MORVANE_UI_CONTROLLERS_LAYER
#error "a header of the command layer is included from a library below it"
#endif

// The timeline audio commands: link, replace and remove the project's WAV sound, from the File
// and Playback menus, the control bar's Audio button and the timeline's audio menu.

#include <functional>

#include <QPointer>
#include <QString>

#include "ui/controllers/command_family.h"
#include "ui/controllers/workspace.h"

class QWidget;

namespace morvane {

class PlaybackController;
class ProjectLifecycle;
class TimelineControlBar;
class TimelineWidget;

struct AudioPrompts {
    // A WAV file to link, or empty when cancelled; the dialog starts in `folder`.
    std::function<QString(QWidget* parent, const QString& title, const QString& folder)> open_wav;
    // An information box titled with the program's name, plain text.
    std::function<void(QWidget* parent, const QString& text)> information;
};
AudioPrompts default_audio_prompts();

class AudioCommands : public CommandFamily {
    Q_OBJECT

public:
    // Registers "import_audio", "replace_timeline_audio" and "clear_timeline_audio" and connects
    // the views' audio requests; a child of the window.
    AudioCommands(Workspace workspace, PlaybackController& playback, ProjectLifecycle& lifecycle,
                  TimelineControlBar& controls, TimelineWidget& timeline);

    AudioPrompts prompts = default_audio_prompts();

    // Links `path` after checking it exists and is a WAV file; true when it was linked.
    bool set_timeline_audio(const QString& path, const QString& prefix = QStringLiteral("Timeline audio"));
    void replace_timeline_audio();
    void import_audio();
    void clear_timeline_audio();

private:
    QString _audio_file_dialog(const QString& title);

    Workspace _workspace;
    PlaybackController& _playback;
    ProjectLifecycle& _lifecycle;
};

} // namespace morvane
