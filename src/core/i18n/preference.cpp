/*
 * Decides which interface language the program starts with and stores a later choice. Loading goes
 * from the command line to the settings, the language files and the system locale, and stops at
 * the first that names something. Saving writes the settings and at most one file. Both use the
 * same list of file places, and every value passes through normalize_language, so callers get a
 * code from LANGUAGES.
 */
#include "core/i18n/preference.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>

#include "core/i18n/languages.h"
#include "core/util/text.h"

namespace morvane {

namespace {

struct LanguageFile {
    QString path;
    bool per_user; // false for the program's own folder
};

QList<LanguageFile> language_files()
{
    QList<LanguageFile> files;
    for (const char* variable : {"APPDATA", "LOCALAPPDATA"}) {
        const QString folder = qEnvironmentVariable(variable);
        if (!folder.isEmpty())
            files.append({QDir(folder).filePath(QStringLiteral("Morvane/") + QLatin1String(LANGUAGE_FILE_NAME)), true});
    }
    // applicationFilePath needs a live application object, so without one the program's folder is
    // left out of the list.
    if (QCoreApplication::instance()) {
        const QString program = QFileInfo(QCoreApplication::applicationFilePath()).canonicalPath();
        if (!program.isEmpty())
            files.append({QDir(program).filePath(QLatin1String(LANGUAGE_FILE_NAME)), false});
    }
    return files;
}

// The trimmed text of a language file; empty when it is missing, unreadable or not UTF-8.
QString read_language_file(const QString& path)
{
    QFile file(path);
    // A language file holds one word; anything much larger is not one.
    if (!file.open(QIODevice::ReadOnly) || file.size() > 64 * 1024)
        return {};
    const std::optional<QString> text = decode_utf8_strict(file.readAll());
    return text ? text->trimmed() : QString();
}

bool write_language_file(const QString& path, const QString& code)
{
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return false;
    // QSaveFile writes to a temporary file and replaces the target only in commit, so a failed
    // write leaves the previous choice intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = code.toUtf8();
    return file.write(bytes) == bytes.size() && file.commit();
}

} // namespace

QStringList _installer_language_files()
{
    QStringList paths;
    for (const LanguageFile& file : language_files())
        paths.append(file.path);
    return paths;
}

QString load_language_preference(QSettings* settings, const std::optional<QStringList>& arguments)
{
    const QStringList args =
        arguments ? *arguments : (QCoreApplication::instance() ? QCoreApplication::arguments() : QStringList());
    const QString option = QStringLiteral("--language=");
    // Index 0 is the program's own name. An option with an unknown or empty value still ends the
    // search and gives "en".
    for (qsizetype i = 1; i < args.size(); ++i)
        if (args[i].startsWith(option))
            return normalize_language(args[i].mid(option.size()));

    const QString key = QLatin1String(LANGUAGE_SETTINGS_KEY);
    if (settings) {
        const QString stored = settings->value(key).toString();
        if (!stored.trimmed().isEmpty())
            return normalize_language(stored);
    }

    for (const LanguageFile& file : language_files()) {
        const QString text = read_language_file(file.path);
        if (text.isEmpty())
            continue;
        // An unknown word counts as an answer too: it is stored as "en", and the later places are
        // not read.
        const QString code = normalize_language(text);
        if (settings)
            settings->setValue(key, code);
        return code;
    }

    return normalize_language(QLocale::system().name());
}

QString save_language_preference(const QString& code, QSettings* settings)
{
    const QString language = normalize_language(code);
    if (settings) {
        settings->setValue(QLatin1String(LANGUAGE_SETTINGS_KEY), language);
        settings->sync();
    }
    // The first two places of the search list, but never the program's folder outside Windows:
    // there it is the install folder, which is not the user's to write.
    const QList<LanguageFile> files = language_files();
    // The limit counts list entries, not kinds of place. With only APPDATA set, entry 1 is the
    // program's folder, which is tried on Windows and skipped elsewhere.
    for (qsizetype i = 0; i < files.size() && i < 2; ++i) {
#if !defined(_WIN32)
        if (!files[i].per_user)
            continue;
#endif
        if (write_language_file(files[i].path, language))
            break;
    }
    return language;
}

} // namespace morvane
