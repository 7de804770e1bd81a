/*
 * Changes which WAV sound the scene plays, always through PlaybackController::link_audio. Menu
 * commands and the requests of the two timeline views call the same methods; those that need a
 * file ask for one and hand it to set_timeline_audio, which checks it before linking. The linked
 * path is kept in the project's scene and read again on each call, so nothing here has to follow a
 * project change.
 */
#include "ui/controllers/audio_commands.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMainWindow>
#include <QMessageBox>

#include "core/common/constants.h"
#include "core/media/movie_checks.h"
#include "core/project/raster_project.h"
#include "core/timeline/playback_controller.h"
#include "ui/commands/command_registry.h"
#include "ui/controllers/project_lifecycle.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/startup/failure_hooks.h"
#include "ui/timeline/timeline_control_bar.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane {

AudioPrompts default_audio_prompts()
{
    AudioPrompts prompts;
    prompts.open_wav = [](QWidget* parent, const QString& title, const QString& folder) {
        QFileDialog dialog(parent, title, folder, QStringLiteral("WAV Audio (*.wav *.wave)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return run_file_dialog(dialog);
    };
    prompts.information = [](QWidget* parent, const QString& text) {
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(APP_NAME), text, QMessageBox::Ok, parent);
        // Shown literally, so text that looks like HTML is not rendered as markup.
        box.setTextFormat(Qt::PlainText);
        box.exec();
    };
    return prompts;
}

// The base class reads workspace.window before the members are initialised, so the move into
// _workspace comes after it. The body uses _workspace because the parameter has been moved from.
AudioCommands::AudioCommands(Workspace workspace, PlaybackController& playback, ProjectLifecycle& lifecycle,
                             TimelineControlBar& controls, TimelineWidget& timeline)
    : CommandFamily(workspace.window), _workspace(std::move(workspace)), _playback(playback), _lifecycle(lifecycle)
{
    CommandRegistry& commands = _workspace.commands;
    commands.add(QStringLiteral("import_audio"), [this] { import_audio(); });
    commands.add(QStringLiteral("replace_timeline_audio"), [this] { replace_timeline_audio(); });
    commands.add(QStringLiteral("clear_timeline_audio"), [this] { clear_timeline_audio(); });
    connect_guarded(&controls, &TimelineControlBar::audio_replace_requested, this,
                    &AudioCommands::replace_timeline_audio);
    connect_guarded(&timeline, &TimelineWidget::audio_replace_requested, this, &AudioCommands::replace_timeline_audio);
    connect_guarded(&timeline, &TimelineWidget::audio_clear_requested, this, &AudioCommands::clear_timeline_audio);
}

QString AudioCommands::_audio_file_dialog(const QString& title)
{
    return prompts.open_wav(&_workspace.window, title, _lifecycle.project_dialog_folder());
}

bool AudioCommands::set_timeline_audio(const QString& path, const QString& prefix)
{
    // Trimming serves only this test; the path is checked and linked exactly as given.
    if (path.trimmed().isEmpty())
        return false;
    const QFileInfo info(path);
    // A path ending in a slash has no file name, so "/takes/" is reported whole instead of as an
    // empty name.
    const QString name = info.fileName().isEmpty() ? path : info.fileName();
    // isFile() is also false for a folder, so a folder gets the same message as a missing file.
    if (!info.isFile()) {
        _workspace.status(QStringLiteral("Audio file not found: %1").arg(name));
        return false;
    }
    if (!is_supported_timeline_audio(path)) {
        prompts.information(&_workspace.window,
                            QStringLiteral("Only WAV audio is supported on the timeline. Please choose a .wav file."));
        _workspace.status(QStringLiteral("Timeline audio rejected: WAV only"));
        return false;
    }
    _playback.link_audio(path);
    _workspace.status(QStringLiteral("%1: %2").arg(prefix, name));
    return true;
}

void AudioCommands::replace_timeline_audio()
{
    // Read before the dialog, because both the title and the later status wording depend on what
    // was linked beforehand. With a sound linked, choosing a.wav reports "Timeline audio replaced:
    // a.wav", otherwise "Timeline audio: a.wav".
    const bool linked = !_playback.project().scene().audio_path.trimmed().isEmpty();
    const QString path = _audio_file_dialog(linked ? QStringLiteral("Replace Timeline WAV Audio")
                                                   : QStringLiteral("Set Timeline WAV Audio"));
    if (!path.isEmpty())
        set_timeline_audio(path, linked ? QStringLiteral("Timeline audio replaced") : QStringLiteral("Timeline audio"));
}

void AudioCommands::import_audio()
{
    const QString path = _audio_file_dialog(QStringLiteral("Import WAV Audio Reference"));
    if (!path.isEmpty())
        set_timeline_audio(path, QStringLiteral("WAV audio reference"));
}

void AudioCommands::clear_timeline_audio()
{
    // A copy of the path, taken before the link is emptied, so the status can still name the
    // removed file.
    const QString linked = _playback.project().scene().audio_path.trimmed();
    if (linked.isEmpty()) {
        _workspace.status(QStringLiteral("No timeline audio is linked"));
        return;
    }
    const QString name = QFileInfo(linked).fileName();
    _playback.link_audio(QString());
    _workspace.status(QStringLiteral("Removed timeline audio: %1").arg(name));
}

} // namespace morvane
