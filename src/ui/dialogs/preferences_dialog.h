#pragma once

#include <functional>

#include <QDialog>
#include <QString>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace morvane {

// Where the FFmpeg browse starts: the file the field names (shown in its folder) when that is an
// absolute path in an existing folder, else the folder of the ffmpeg on the PATH, else the home
// folder; never where another file dialog was last.
QString ffmpeg_browse_start(const QString& field);

// The application preferences: low-memory mode, strict preview, GPU media acceleration and the
// FFmpeg program. The caller reads the four controls back after the dialog was accepted.
class PreferencesDialog : public QDialog {
    Q_OBJECT

public:
    PreferencesDialog(bool low_memory, bool frame_accurate, const QString& ffmpeg_path, bool gpu_media,
                      QWidget* parent = nullptr);

    QCheckBox* low_memory = nullptr;
    QCheckBox* frame_accurate = nullptr;
    QCheckBox* gpu_media = nullptr;
    QLineEdit* ffmpeg_path = nullptr;
    QPushButton* browse = nullptr;

    // The file chooser of "Browse…": gets the starting path, gives the chosen file or an empty
    // text when cancelled. Tests answer it.
    std::function<QString(QWidget* parent, const QString& start)> choose_file;

private:
    void _browse();
};

} // namespace morvane
