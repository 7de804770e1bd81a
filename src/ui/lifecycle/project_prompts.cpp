#include "ui/lifecycle/project_prompts.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>

#include "core/common/constants.h"

namespace morvane {

namespace {

QString app_name() { return QString::fromUtf8(APP_NAME); }

void plain_box(QWidget* parent, QMessageBox::Icon icon, const QString& text)
{
    QMessageBox box(icon, app_name(), text, QMessageBox::Ok, parent);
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
        switch (box.exec()) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
        }
    };
    prompts.open_file = [](QWidget* parent) {
        return QFileDialog::getOpenFileName(parent, QStringLiteral("Open Project"), QString(),
                                            QStringLiteral("Morvane 2D (*.morvane2d *.morvane2dvesk)"));
    };
    prompts.save_file = [](QWidget* parent) {
        // The dialog adds the suffix itself, so that its own overwrite question sees the real name.
        QFileDialog dialog(parent, QStringLiteral("Save Project"), QString(), QStringLiteral("Morvane 2D (*.morvane2d)"));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setDefaultSuffix(QString::fromLatin1(PROJECT_EXTENSION).mid(1));
        dialog.selectFile(QStringLiteral("Morvane2D_Project.morvane2d"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };
    prompts.replace_file = [](QWidget* parent, const QString& path) {
        QMessageBox box(QMessageBox::Warning, app_name(),
                        QFileInfo(path).fileName() + QStringLiteral(" already exists.\nDo you want to replace it?"),
                        QMessageBox::Yes | QMessageBox::No, parent);
        box.setTextFormat(Qt::PlainText);
        box.setDefaultButton(QMessageBox::No);
        return box.exec() == QMessageBox::Yes;
    };
    prompts.new_scene = [](QWidget* parent) { return NewProjectDialog::get_values(parent); };
    prompts.failure = [](QWidget* parent, const QString& text) { plain_box(parent, QMessageBox::Critical, text); };
    prompts.notice = [](QWidget* parent, const QString& text) { plain_box(parent, QMessageBox::Warning, text); };
    return prompts;
}

} // namespace morvane
