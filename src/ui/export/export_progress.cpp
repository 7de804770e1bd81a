/*
 * Ties a progress dialog to a scope and tolerates the dialog being destroyed early, for instance
 * with its parent.
 */
#include "ui/export/export_progress.h"

#include <QProgressDialog>

#include "core/common/constants.h"

namespace morvane {

ExportProgress::ExportProgress(QWidget* parent, const QString& label, int minimum, int maximum)
    : _dialog(new QProgressDialog(label, QStringLiteral("Cancel"), minimum, maximum, parent))
{
    _dialog->setWindowTitle(QString::fromUtf8(APP_NAME));
    _dialog->setWindowModality(Qt::WindowModal);
    _dialog->setMinimumDuration(0);
    // Otherwise reaching the maximum would reset and hide the dialog while the export may still be
    // finishing.
    _dialog->setAutoClose(false);
    _dialog->setAutoReset(false);
    _dialog->setValue(minimum);
    _dialog->show();
}

ExportProgress::~ExportProgress()
{
    if (_dialog) {
        _dialog->close();
        delete _dialog.data();
    }
}

// A dialog that no longer exists counts as cancelled, so the export stops.
bool ExportProgress::cancelled() const { return !_dialog || _dialog->wasCanceled(); }

void ExportProgress::set_value(int value)
{
    if (_dialog)
        _dialog->setValue(value);
}

} // namespace morvane
