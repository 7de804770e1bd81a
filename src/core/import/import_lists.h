#pragma once

// What an import hands ffmpeg and in which order: file names in natural order, the concatenation
// list of an image sequence, and the filter that fits every picture into the project.

#include <memory>

#include <QString>
#include <QStringList>

class QTemporaryFile;

namespace morvane {

// The files sorted by file name alone, digit runs by value and other runs lower-cased, so that
// shot2.png comes before shot10.png; equal names keep their order.
QStringList natural_sorted(const QStringList& paths);

// Whether the name can stand in a line of the concatenation list: no control character, which
// would end or bend the line.
bool concat_safe(const QString& path);
// The list's "file '...'" line of one file: its absolute, resolved path, quotes escaped.
QString concat_file_line(const QString& path);
// "ffconcat version 1.0", then each file and its duration at `fps` (24 when 0), as an exclusive
// temporary file that goes when the returned object does; null when it cannot be written or a
// name is not concat_safe.
std::unique_ptr<QTemporaryFile> write_concat_list(const QStringList& paths, int fps);

// Scales each picture up or down into width x height with its aspect ratio, centred on
// transparency, square pixels, RGBA.
QString fit_to_project_filter(int width, int height);

// Whether the files share one picture format by their extensions (jpg and jpeg, tif and tiff
// alike), so that one concatenated decode reads them all.
bool one_picture_format(const QStringList& paths);

} // namespace morvane
