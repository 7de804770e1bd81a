#pragma once

// A copy of the fake ffmpeg (tests/core/media/fixtures/fake_ffmpeg, named by the test target's
// MORVANE_FAKE_FFMPEG) in a folder of its own, so that the files it reads beside itself and the
// probe memos keyed by its path are fresh for each test.

#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace morvane::testing {

struct FakeFfmpeg {
    QTemporaryDir folder;
    QString path;

    explicit FakeFfmpeg(const char* source)
    {
        path = folder.filePath(QStringLiteral("ffmpeg"));
        QFile::copy(QString::fromUtf8(source), path);
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner);
    }
    // Writes one of the files the fake reads: "hwaccels", "encoders", "working", "stream", ...
    bool write(const char* name, const QByteArray& text) const
    {
        QFile file(folder.filePath(QString::fromLatin1(name)));
        return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
    }
    QStringList calls() const
    {
        QFile file(folder.filePath(QStringLiteral("calls.log")));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    int calls_with(const QString& part) const { return int(calls().filter(part).size()); }
    QByteArray received() const
    {
        QFile file(folder.filePath(QStringLiteral("received")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

} // namespace morvane::testing
