/*
 * Builds the set of real dialogs that the exports call through ExportPrompts. Each member is a
 * lambda that creates its dialog on the stack, runs it and turns the outcome into a plain value,
 * so no widget outlives the call and no choice is carried over to the next one. The file and
 * folder pickers hand back what run_file_dialog returns, and the two message boxes share
 * plain_box.
 */
#include "ui/export/export_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

#include "core/common/constants.h"
#include "ui/dialogs/dialog_support.h"
#include "ui/export/export_settings_dialog.h"

namespace morvane {

namespace {

void plain_box(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, QString::fromUtf8(APP_NAME), text, QMessageBox::Ok, parent);
    // Qt's default is to guess the format, so a message holding text that looks like markup would
    // be drawn as rich text instead of shown literally.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

ExportPrompts default_export_prompts()
{
    ExportPrompts prompts;
    prompts.save_file = [](QWidget* parent, const QString& title, const QString& proposed_name, const QString& filter) {
        QFileDialog dialog(parent, title, QString(), filter);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        // AnyFile also accepts a name that does not exist yet, which a save needs.
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.selectFile(proposed_name);
        return run_file_dialog(dialog);
    };
    prompts.choose_folder = [](QWidget* parent, const QString& title) {
        QFileDialog dialog(parent, title);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        return run_file_dialog(dialog);
    };
    prompts.locate_ffmpeg = [](QWidget* parent) {
        QFileDialog dialog(parent, QStringLiteral("Locate bundled or installed FFmpeg"), QString(),
                           QStringLiteral("FFmpeg executable (ffmpeg.exe ffmpeg)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return run_file_dialog(dialog);
    };
    prompts.mp4_settings = [](QWidget* parent, const std::set<QString>& available,
                              bool gpu) -> std::optional<Mp4ExportSettings> {
        ExportSettingsDialog dialog(available, gpu, parent);
        // The widgets are read only after an accepted run, while the dialog is still alive.
        if (dialog.exec() != QDialog::Accepted)
            return std::nullopt;
        return dialog.values();
    };
    prompts.critical = [](QWidget* parent, const QString& text) { plain_box(parent, QMessageBox::Critical, text); };
    prompts.information = [](QWidget* parent, const QString& text) {
        plain_box(parent, QMessageBox::Information, text);
    };
    return prompts;
}

} // namespace morvane
