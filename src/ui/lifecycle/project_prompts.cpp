/*
 * Builds the table of questions the project commands ask, each entry a lambda that shows a modal
 * Qt dialog and turns its answer into a plain value. The lambdas capture nothing and keep no
 * state, so one entry can be replaced without touching the others. Each dialog lives on the stack
 * of its call, parented to the given window, and is gone when the answer returns.
 */
#include "ui/lifecycle/project_prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "core/common/constants.h"
#include "ui/dialogs/dialog_support.h"

namespace morvane {

namespace {

QString app_name() { return QString::fromUtf8(APP_NAME); }

void plain_box(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, app_name(), text, QMessageBox::Ok, parent);
    // Without this Qt guesses the format, and a message or file name holding something like <b>
    // could be shown as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

ProjectPrompts default_project_prompts()
{
    ProjectPrompts prompts;
    prompts.save_changes = [](QWidget* parent) {
        QMessageBox box(QMessageBox::Question, app_name(), QStringLiteral("Save changes before continuing?"),
                        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
        box.setTextFormat(Qt::PlainText);
        // Escape and the close button count as Cancel here, so nothing but an explicit Save or
        // Discard lets the caller go on.
        switch (box.exec()) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
        }
    };
    // An explicit folder, never Qt's last visited one: that one is shared by every file dialog
    // of the process, the FFmpeg browse included.
    prompts.open_file = [](QWidget* parent, const QString& folder) {
        QFileDialog dialog(parent, QStringLiteral("Open Project"), folder,
                           QStringLiteral("Morvane 2D (*.morvane2d *.morvane2dvesk)"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        return run_file_dialog(dialog);
    };
    prompts.save_file = [](QWidget* parent, const QString& folder) {
        // The dialog adds the suffix itself, so that its own overwrite question sees the real name.
        QFileDialog dialog(parent, QStringLiteral("Save Project"), folder, QStringLiteral("Morvane 2D (*.morvane2d)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        // save_as_path appends the same constant with its dot; mid(1) drops that dot, so
        // ".morvane2d" gives the suffix "morvane2d".
        dialog.setDefaultSuffix(QString::fromLatin1(PROJECT_EXTENSION).mid(1));
        dialog.selectFile(QStringLiteral("Morvane2D_Project.morvane2d"));
        return run_file_dialog(dialog);
    };
    prompts.replace_file = [](QWidget* parent, const QString& path) {
        QMessageBox box(QMessageBox::Warning, app_name(),
                        QFileInfo(path).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        // Enter pressed without reading keeps the existing file.
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    prompts.new_scene = [](QWidget* parent) { return NewProjectDialog::get_values(parent); };
    prompts.failure = [](QWidget* parent, const QString& text) { plain_box(parent, QMessageBox::Critical, text); };
    prompts.notice = [](QWidget* parent, const QString& text) { plain_box(parent, QMessageBox::Warning, text); };
    return prompts;
}

} // namespace morvane
