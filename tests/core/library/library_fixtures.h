#pragma once

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>

#include "core/util/json.h"

namespace morvane::testing {

inline QImage solid(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(colour);
    return image;
}

inline QString text(const Json& value)
{
    return json_text(value);
}

inline QByteArray file_bytes(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void write_bytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// Every file below `folder` (relative name, bytes), links included as their targets' names.
inline QMap<QString, QByteArray> folder_snapshot(const QString& folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    const QDir base(folder);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info(path);
        files.insert(base.relativeFilePath(path),
                     info.isSymLink() ? info.symLinkTarget().toUtf8() : info.isDir() ? QByteArray("<dir>") : file_bytes(path));
    }
    return files;
}

// A pose or shape entry as an index holds it.
inline Json index_entry(const QString& id, double updated, const QString& file = {})
{
    Json entry = Json::object();
    entry["id"] = id.toStdString();
    entry["name"] = id.toStdString();
    if (!file.isEmpty())
        entry["file"] = file.toStdString();
    entry["updated"] = updated;
    return entry;
}

inline QString hex_name(int n)
{
    return QStringLiteral("shape_%1.png").arg(n, 32, 16, QLatin1Char('0'));
}

// Runs python3 with the script and arguments; the standard output, or no value on failure (the
// error output is then in `error`).
inline std::optional<QByteArray> run_python(const QString& script, const QStringList& arguments, QString* error = nullptr)
{
    QProcess python;
    python.start(QStringLiteral("python3"), QStringList{QStringLiteral("-c"), script} + arguments);
    if (!python.waitForFinished(180000) || python.exitStatus() != QProcess::NormalExit || python.exitCode() != 0) {
        if (error)
            *error = QString::fromUtf8(python.readAllStandardError());
        return std::nullopt;
    }
    return python.readAllStandardOutput();
}

} // namespace morvane::testing
