#pragma once

// The window-modal progress of one export: label, Cancel, a range of frames, shown at once and
// closed when it goes out of scope.

#include <QPointer>
#include <QProgressDialog>
#include <QString>

namespace morvane {

class ExportProgress {
public:
    ExportProgress(QWidget* parent, const QString& label, int minimum, int maximum);
    ~ExportProgress();
    ExportProgress(const ExportProgress&) = delete;
    ExportProgress& operator=(const ExportProgress&) = delete;

    bool cancelled() const;
    void set_value(int value);
    // The dialog, while it is open; tests press its Cancel.
    QProgressDialog* dialog() const { return _dialog; }

private:
    QPointer<QProgressDialog> _dialog;
};

} // namespace morvane
