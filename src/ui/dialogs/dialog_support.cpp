/*
 * Loads the program's logo for icons and labels, and sizes and runs file dialogs. The logo
 * functions build on one another from path to pixmap to icon or label, and a failed load passes
 * through them as a null pixmap. run_file_dialog() sizes the dialog before showing it.
 */
#include "ui/dialogs/dialog_support.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QScreen>
#include <QSplitter>
#include <QLabel>

namespace morvane {

QString application_logo_path()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("assets/icons/morvane_logo.png"));
}

QPixmap application_logo()
{
    QPixmap logo;
    logo.load(application_logo_path());
    return logo;
}

QIcon application_icon()
{
    const QPixmap logo = application_logo();
    return logo.isNull() ? QIcon() : QIcon(logo);
}

void show_logo(QLabel* label, int side)
{
    const QPixmap logo = application_logo();
    if (logo.isNull()) {
        label->clear();
        return;
    }
    label->setPixmap(logo.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

void size_file_dialog(QFileDialog& dialog)
{
    QSize size(960, 600);
    const QWidget* anchor = dialog.parentWidget() ? dialog.parentWidget() : &dialog;
    // Leaves a tenth of the free screen area unused: 1024 x 768 limits the dialog to 922 x 600.
    // Without a screen the full 960 x 600 stays.
    if (const QScreen* screen = anchor->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    dialog.resize(size);
    // Qt's own dialog (no desktop one) gives its places list a width that cuts folder names.
    if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter")); splitter && splitter->count() == 2)
        splitter->setSizes({size.width() / 5, size.width() - size.width() / 5});
}

QString run_file_dialog(QFileDialog& dialog)
{
    size_file_dialog(dialog);
    // Cancelling and accepting without a selection look the same to the caller.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return QString();
    return dialog.selectedFiles().constFirst();
}

} // namespace morvane
