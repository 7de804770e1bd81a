/*
 * Has ffmpeg write a movie's first audio stream into a newly reserved WAV file and returns its
 * path. QTemporaryFile only reserves the name; from then on the file is deleted here on failure
 * and otherwise left to the caller.
 */
#include "core/import/movie_sound.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "core/import/png_stream.h"

namespace morvane {

QString extract_movie_sound(const QString& ffmpeg, const QString& movie, const QString& folder,
                            const std::function<bool()>& keep_waiting)
{
    if (ffmpeg.isEmpty() || folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    // An exclusive new name, so that no file already there is overwritten or followed.
    QTemporaryFile target(QDir(folder).filePath(QFileInfo(movie).completeBaseName() + QStringLiteral("-XXXXXX.wav")));
    // The file has to outlive this object, as its path is the result.
    target.setAutoRemove(false);
    if (!target.open())
        return {};
    const QString path = target.fileName();
    // ffmpeg opens the file by name itself; -y lets it write over the empty file already there.
    target.close();

    PipedChild child;
    QString failure;
    const QStringList command{ffmpeg, QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                              QStringLiteral("error"), QStringLiteral("-nostdin"), QStringLiteral("-y"),
                              QStringLiteral("-i"), movie, QStringLiteral("-map"), QStringLiteral("0:a:0"),
                              QStringLiteral("-vn"), QStringLiteral("-acodec"), QStringLiteral("pcm_s16le"),
                              QStringLiteral("-f"), QStringLiteral("wav"), path};
    bool ok = child.start(command, &failure);
    if (ok) {
        // Ten minutes at most. After a non-zero exit the child has already ended and stop returns
        // at once.
        ok = child.wait(keep_waiting, 10 * 60 * 1000) && child.exit_code() == 0;
        if (!ok)
            child.stop(5000, 5000);
    }
    // Success alone is not enough: a file of 44 bytes or fewer, no more than a plain WAV header,
    // counts as no sound.
    if (!ok || QFileInfo(path).size() <= 44) {
        QFile::remove(path);
        return {};
    }
    return path;
}

} // namespace morvane
