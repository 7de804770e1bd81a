/*
 * Puts picture paths in natural order, writes them into an ffconcat list for ffmpeg and builds the
 * filter text that fits each picture into the project. natural_sorted cuts each file name once
 * into runs and sorts on these keys; write_concat_list turns down control characters before
 * concat_file_line quotes a path. Nothing here runs ffmpeg or keeps state between calls. The
 * temporary list belongs to the caller, who has to hold it for as long as ffmpeg reads it.
 */
#include "core/import/import_lists.h"

#include <algorithm>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace morvane {

namespace {


// Text and digit runs in turn: "Shot10.png" gives "shot", "10", ".png", and "7a" gives "", "7",
// "a".
struct NaturalKey {
    std::vector<std::pair<bool, QString>> runs; // (digits, run)
};

NaturalKey natural_key(const QString& name)
{
    NaturalKey key;
    // Starting with a text run, even an empty one, gives runs at the same index of two keys the
    // same kind.
    key.runs.emplace_back(false, QString());
    for (const QChar c : name) {
        const bool digit = c.isDigit();
        if (key.runs.back().first != digit)
            key.runs.emplace_back(digit, QString());
        key.runs.back().second.append(digit ? c : c.toLower());
    }
    return key;
}

// Digit runs by value without a limit on their length: leading zeros aside, the longer is larger.
int compare_digits(const QString& a, const QString& b)
{
    qsizetype i = 0, j = 0;
    // Stops before the last digit, so "000" still has one digit and equals "0". For "007" against
    // "10" the lengths left are 1 and 2, which settles it without converting to a number that
    // could overflow.
    while (i + 1 < a.size() && a[i] == QLatin1Char('0'))
        ++i;
    while (j + 1 < b.size() && b[j] == QLatin1Char('0'))
        ++j;
    const qsizetype la = a.size() - i, lb = b.size() - j;
    if (la != lb)
        return la < lb ? -1 : 1;
    for (; i < a.size(); ++i, ++j)
        if (a[i] != b[j])
            return a[i].digitValue() < b[j].digitValue() ? -1 : 1;
    return 0;
}

bool natural_less(const NaturalKey& a, const NaturalKey& b)
{
    const std::size_t common = std::min(a.runs.size(), b.runs.size());
    for (std::size_t i = 0; i < common; ++i) {
        const auto& [digits_a, run_a] = a.runs[i];
        const auto& [digits_b, run_b] = b.runs[i];
        int order = 0;
        if (digits_a && digits_b)
            order = compare_digits(run_a, run_b);
        else if (digits_a != digits_b)
            order = digits_a ? -1 : 1; // cannot happen: runs alternate from the same start
        else
            order = run_a.compare(run_b);
        if (order != 0)
            return order < 0;
    }
    // Equal so far: the name with fewer runs comes first, "shot" before "shot2".
    return a.runs.size() < b.runs.size();
}

QString picture_format(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpeg"))
        return QStringLiteral("jpg");
    if (suffix == QLatin1String("tif"))
        return QStringLiteral("tiff");
    return suffix;
}

} // namespace

QStringList natural_sorted(const QStringList& paths)
{
    std::vector<std::pair<NaturalKey, QString>> keyed;
    keyed.reserve(paths.size());
    for (const QString& path : paths)
        keyed.emplace_back(natural_key(QFileInfo(path).fileName()), path);
    // "A01.png" and "a1.png" compare equal, so only a stable sort gives them a settled order.
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return natural_less(a.first, b.first); });
    QStringList sorted;
    sorted.reserve(paths.size());
    for (auto& [key, path] : keyed)
        sorted.push_back(std::move(path));
    return sorted;
}

bool concat_safe(const QString& path)
{
    return std::none_of(path.begin(), path.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

QString concat_file_line(const QString& path)
{
    const QFileInfo info(path);
    QString resolved = info.canonicalFilePath();
    // The canonical path is empty for a file that does not exist; the absolute one still names it.
    if (resolved.isEmpty())
        resolved = info.absoluteFilePath();
#ifdef Q_OS_WIN
    // Has to come before the quotes are escaped, or it would also turn the backslash added there.
    resolved.replace(QLatin1Char('\\'), QLatin1Char('/'));
#endif
    // A quote cannot be escaped inside quotes, so the text is closed, an escaped quote added and
    // the text reopened: it's becomes it'\''s.
    resolved.replace(QLatin1String("'"), QLatin1String("'\\''"));
    return QStringLiteral("file '") + resolved + QLatin1Char('\'');
}

std::unique_ptr<QTemporaryFile> write_concat_list(const QStringList& paths, int fps)
{
    if (!std::all_of(paths.begin(), paths.end(), concat_safe))
        return nullptr;
    auto list = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/morvane_imgseq_XXXXXX.ffconcat"));
    if (!list->open())
        return nullptr;
    // A negative rate counts as 1. At 24 the line reads "duration 0.041666667".
    const double duration = 1.0 / std::max(1, fps == 0 ? 24 : fps);
    const QString duration_line = QStringLiteral("duration ") + QString::number(duration, 'f', 9);
    QString text = QStringLiteral("ffconcat version 1.0\n");
    for (const QString& path : paths)
        text += concat_file_line(path) + QLatin1Char('\n') + duration_line + QLatin1Char('\n');
    const QByteArray bytes = text.toUtf8();
    if (list->write(bytes) != bytes.size() || !list->flush())
        return nullptr;
    // Closing leaves the file on disk, since it is removed only with the object; ffmpeg can open
    // it by name.
    list->close();
    return list;
}

QString fit_to_project_filter(int width, int height)
{
    const QString w = QString::number(std::max(1, width));
    const QString h = QString::number(std::max(1, height));
    // A 1000 x 1000 picture in a 1920 x 1080 project is scaled to 1080 x 1080 and padded by 420 on
    // the left and 0 on top.
    return QStringLiteral("scale=") + w + QLatin1Char(':') + h
        + QStringLiteral(":force_original_aspect_ratio=decrease:flags=lanczos+accurate_rnd+full_chroma_int+full_chroma_inp")
        + QStringLiteral(",pad=") + w + QLatin1Char(':') + h
        + QStringLiteral(":(ow-iw)/2:(oh-ih)/2:color=0x00000000,setsar=1,format=rgba");
}

bool one_picture_format(const QStringList& paths)
{
    if (paths.isEmpty())
        return true;
    const QString first = picture_format(paths.front());
    return std::all_of(paths.begin(), paths.end(), [&](const QString& path) { return picture_format(path) == first; });
}

} // namespace morvane
