#pragma once

// Every dialog the exports open, each one call, so that the commands are tested without a
// modal loop. The defaults are the real dialogs, parented to the given window.

#include <functional>
#include <optional>
#include <set>

#include <QString>

#include "core/media/movie_commands.h"

class QWidget;

namespace morvane {

struct ExportPrompts {
    // The file to write, or an empty text when cancelled; the dialog proposes `proposed_name`.
    std::function<QString(QWidget* parent, const QString& title, const QString& proposed_name, const QString& filter)>
        save_file;
    // The folder to write into, or an empty text when cancelled.
    std::function<QString(QWidget* parent, const QString& title)> choose_folder;
    // The FFmpeg program the user points at, or an empty text.
    std::function<QString(QWidget* parent)> locate_ffmpeg;
    // The MP4 settings dialog over the available encoders and the GPU switch; none when cancelled.
    std::function<std::optional<Mp4ExportSettings>(QWidget* parent, const std::set<QString>& available, bool gpu)>
        mp4_settings;
    // Boxes titled with the program's name, plain text.
    std::function<void(QWidget* parent, const QString& text)> critical;
    std::function<void(QWidget* parent, const QString& text)> information;
};

ExportPrompts default_export_prompts();

} // namespace morvane
