#pragma once

// The MP4 settings: encoder, quality, bitrate, sound bitrate and the CPU fallback.

#include <set>

#include <QDialog>

#include "core/media/movie_commands.h"

class QCheckBox;
class QComboBox;
class QSpinBox;

namespace morvane {

class ExportSettingsDialog : public QDialog {
    Q_OBJECT

public:
    // `available`: the encoders this ffmpeg lists; `gpu`: whether the automatic entry is offered.
    ExportSettingsDialog(const std::set<QString>& available, bool gpu, QWidget* parent = nullptr);

    Mp4ExportSettings values() const;

    QComboBox* codec_combo = nullptr;
    QComboBox* quality_combo = nullptr;
    QSpinBox* bitrate_spin = nullptr;
    QComboBox* audio_bitrate_combo = nullptr;
    QCheckBox* fallback_check = nullptr;
};

} // namespace morvane
