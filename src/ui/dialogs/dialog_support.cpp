#include "ui/dialogs/dialog_support.h"

#include <QCoreApplication>
#include <QDir>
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

} // namespace morvane
