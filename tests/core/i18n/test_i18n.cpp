/*
 * Checks the translation tables, the reduction of language names to supported codes, and the order
 * in which a language preference is looked up and saved. The lookup goes from the command line to
 * the stored setting, then to the language files, and last to the system locale; saving updates
 * the settings and the first language file that can be written. Each test starts with an emptied
 * sandbox folder to which APPDATA and LOCALAPPDATA are redirected. The folder of the test program
 * lies outside that sandbox, so it is cleared and checked separately.
 */
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QSet>
#include <QSettings>
#include <QtTest>

#include <algorithm>
#include <memory>

#include "core/i18n/languages.h"
#include "core/i18n/preference.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::EnvironmentOverride;

namespace {

// These texts are the lookup keys themselves, matched exactly. Changing one here means changing it
// in the translation tables as well, because the tables are compared with this list as whole sets.
const QStringList ENGLISH_KEYS{
    "File", "Edit", "View", "Playback", "Layers", "Animation", "Colour", "Creative", "Export", "Preferences", "Help",
    "Interface Language", "Workspace Windows", "Tool", "Canvas", "Selection and shape", "Transform mode",
    "Clear Selection", "Flip Horizontal", "Flip Vertical", "Rotate CCW", "Rotate CW", "Crop Active Layer to Selection",
    "Symmetry", "X symmetry", "Y symmetry", "Radial symmetry", "Radial copies", "Pose & Shape Library", "My Poses",
    "My Shapes", "Import Images", "Import", "Export Library", "Apply", "Delete", "Refresh", "Search poses and shapes",
    "Current Frame PNG", "PNG Sequence", "MP4 Movie", "Animated GIF", "Lottie JSON", "WebGL HTML5",
    "Application Preferences", "Shortcut Help", "About Morvane 2D", "Play", "Next", "Frame", "Brush preset", "Size",
    "Drawing Color", "Eyedropper", "Fill Brush", "Tablet response", "Canvas Color", "Transparent"};

// Keys that the Hindi table alone holds. In the other languages translate() finds no entry for
// them and hands back the English text.
const QStringList HINDI_ONLY{"Frame", "Fill Brush", "Tablet response"};

void write_file(const QString& path, const QByteArray& bytes)
{
    // Creates the parent folders first, since the sandbox starts empty. Opening with Truncate lets
    // a test write the same path twice, as when "Spanish" becomes "fr", with nothing left over
    // from the longer text.
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The marker text keeps a file that cannot be opened apart from one that exists but is empty, and
// it shows up readably in a failed comparison.
QByteArray read_all(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class TestI18n : public QObject {
    Q_OBJECT

    QString _root;
    // Held by pointer because the overrides must outlast init() and end in cleanup(), a span that
    // no local variable covers.
    std::unique_ptr<EnvironmentOverride> _roaming;
    std::unique_ptr<EnvironmentOverride> _local;

    QString roaming_file() const { return _root + QStringLiteral("/roaming/Morvane/interface_language.txt"); }
    QString local_file() const { return _root + QStringLiteral("/local/Morvane/interface_language.txt"); }
    // Third place in the lookup order, beside the test executable. It is read as a fallback but
    // must never be written by a save.
    QString program_file() const
    {
        return QCoreApplication::applicationDirPath() + QStringLiteral("/interface_language.txt");
    }
    // Every call opens another handle on the same INI file in the sandbox, so a test can look at
    // the stored values through a handle other than the one it saved with.
    std::unique_ptr<QSettings> settings() const
    {
        return std::make_unique<QSettings>(_root + QStringLiteral("/settings.ini"), QSettings::IniFormat);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and before each data row, so no row sees files
    // or settings left by an earlier one.
    void init()
    {
        _root = morvane::testing::sandbox_folder() + QStringLiteral("/i18n");
        QDir(_root).removeRecursively();
        QVERIFY(QDir().mkpath(_root));
        _roaming = std::make_unique<EnvironmentOverride>("APPDATA", _root + QStringLiteral("/roaming"));
        _local = std::make_unique<EnvironmentOverride>("LOCALAPPDATA", _root + QStringLiteral("/local"));
        // An earlier run that was broken off may have left this file behind; it would feed the
        // lookups and trip the check in cleanup().
        QFile::remove(program_file());
    }
    void cleanup()
    {
        // Ends the overrides in the reverse order of their creation.
        _local.reset();
        _roaming.reset();
        QVERIFY(!QFileInfo::exists(program_file()));
    }

    void languages_in_menu_order()
    {
        QStringList codes;
        for (const auto& language : LANGUAGES)
            codes << QString::fromLatin1(language.code);
        // The order matters beyond the menu: English comes first, so other tests start at index 1
        // to skip it, and the fixed indices 10 and 11 below stand for zh_CN and ar.
        QCOMPARE(codes, QString("en hi bn es fr de pt ru ja ko zh_CN ar").split(' '));
        QCOMPARE(QString::fromUtf8(LANGUAGES[10].native_name), QString::fromUtf8("简体中文"));
        QCOMPARE(QString::fromUtf8(LANGUAGES[11].native_name), QString::fromUtf8("العربية"));
    }

    // The language menu shows each name in its own script; with no font for a script the entry
    // is a row of empty boxes. Needs the fonts that scripts/install-deps installs.
    void every_native_name_has_an_installed_font()
    {
        const QStringList families = QFontDatabase::families();
        for (const auto& language : LANGUAGES) {
            const QString name = QString::fromUtf8(language.native_name);
            // Whole code points, not UTF-16 units, because a character outside the basic plane
            // takes two units and neither half could be looked up in a font.
            const QList<uint> code_points = name.toUcs4();
            QString covering;
            for (const QString& family : families) {
                // One family has to cover the complete name; letters spread over several fonts do
                // not count. The braces matter, as round brackets here would declare a function
                // instead of an object.
                const QFontMetrics metrics{QFont(family)};
                if (std::all_of(code_points.begin(), code_points.end(),
                                [&](uint c) { return metrics.inFontUcs4(c); })) {
                    covering = family;
                    break;
                }
            }
            QVERIFY2(!covering.isEmpty(), qPrintable(QStringLiteral("no installed font covers ") + name));
        }
    }

    void tables_cover_the_english_keys()
    {
        // Guards the list itself, so that a key dropped here by accident does not quietly weaken
        // the comparisons below.
        QCOMPARE(ENGLISH_KEYS.size(), 58);
        // English needs no table since its keys are already the text to show; an unknown code gets
        // an empty table rather than an error.
        QVERIFY(translation_table("en").isEmpty());
        QVERIFY(translation_table("xx").isEmpty());
        const QSet<QString> keys(ENGLISH_KEYS.begin(), ENGLISH_KEYS.end());
        for (std::size_t i = 1; i < LANGUAGES.size(); ++i) {
            const QString code = QString::fromLatin1(LANGUAGES[i].code);
            const auto& table = translation_table(code);
            // Hindi is expected to hold all 58 keys, the other languages 58 - 3 = 55. Comparing
            // sets reports a missing key as well as a surplus one.
            QSet<QString> expected = keys;
            if (code != "hi")
                for (const QString& key : HINDI_ONLY)
                    expected.remove(key);
            const QList<QString> table_keys = table.keys();
            QCOMPARE(QSet<QString>(table_keys.begin(), table_keys.end()), expected);
            // The table turned round: each translated text with the keys that produce it. A list
            // longer than one means that several commands read the same.
            QHash<QString, QStringList> keys_by_text;
            for (auto it = table.begin(); it != table.end(); ++it) {
                QVERIFY2(!it.value().trimmed().isEmpty() && it.value() == it.value().trimmed(),
                         qPrintable(code + ": " + it.key()));
                // A key with an ampersand keeps it, so mnemonics behave alike in every language.
                QCOMPARE(it.value().count('&'), it.key().count('&'));
                keys_by_text[it.value()].append(it.key());
            }
            // Distinct commands read differently; only the Playback menu and the Play button may
            // share one word.
            for (auto it = keys_by_text.begin(); it != keys_by_text.end(); ++it) {
                QStringList shared = it.value();
                // Hash iteration has no fixed order, so the keys are sorted before they are
                // compared with the allowed pair.
                shared.sort();
                QVERIFY2(shared.size() == 1 || shared == QStringList({"Play", "Playback"}),
                         qPrintable(code + ": " + shared.join(", ")));
            }
        }
    }

    void example_row()
    {
        // One word for each language after English, in the order of LANGUAGES, hence the index i -
        // 1: German is number 5 and takes the fifth word, "Datei".
        const QStringList expected = QString::fromUtf8(
                                         "फ़ाइल ফাইল Archivo Fichier Datei Arquivo Файл ファイル 파일 文件 ملف")
                                         .split(' ');
        for (std::size_t i = 1; i < LANGUAGES.size(); ++i)
            QCOMPARE(translate("File", QString::fromLatin1(LANGUAGES[i].code)), expected[qsizetype(i) - 1]);
    }

    void lookups_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("result");
        QTest::newRow("key") << "File" << "de" << "Datei";
        // A text that is not exactly a key comes back unchanged, with its case and blanks. Names
        // typed by the user, such as "Layer 1", can therefore pass through translate() unharmed.
        QTest::newRow("lower case is not a key") << "file" << "de" << "file";
        QTest::newRow("Frame stays English in German") << "Frame" << "de" << "Frame";
        QTest::newRow("Frame in Hindi") << "Frame" << "hi" << QString::fromUtf8("फ़्रेम");
        QTest::newRow("English") << "File" << "en" << "File";
        QTest::newRow("unknown language") << "File" << "xx" << "File";
        // The code is normalised before the lookup, so a full locale name finds the table of its
        // language.
        QTest::newRow("locale name") << "Help" << "de-DE" << "Hilfe";
        QTest::newRow("empty") << "" << "de" << "";
        QTest::newRow("not a key") << "Layer 1" << "fr" << "Layer 1";
        QTest::newRow("trailing blank is not the key") << "File " << "de" << "File ";
    }
    void lookups()
    {
        QFETCH(QString, text);
        QFETCH(QString, code);
        QFETCH(QString, result);
        QCOMPARE(translate(text, code), result);
    }

    void normalisation_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("code");
        QTest::newRow("de-DE") << "de-DE" << "de";
        QTest::newRow("pt_BR") << "pt_BR" << "pt";
        QTest::newRow("ja_JP") << "ja_JP" << "ja";
        QTest::newRow("blanks around") << "  fr \n" << "fr";
        QTest::newRow("EN") << "EN" << "en";
        QTest::newRow("ZH") << "ZH" << "zh_CN";
        QTest::newRow("zh_CN") << "zh_CN" << "zh_CN";
        QTest::newRow("zh-cn") << "zh-cn" << "zh_CN";
        // Chinese is the one language where the region counts: plain "ZH" and "zh-cn" give zh_CN,
        // but Taiwan's locale falls back to English instead of showing the simplified script.
        QTest::newRow("zh-TW") << "zh-TW" << "en";
        QTest::newRow("Bangla") << "Bangla" << "bn";
        QTest::newRow("SPANISH") << "SPANISH" << "es";
        QTest::newRow("Chinese") << "Chinese" << "zh_CN";
        QTest::newRow("native names are not aliases") << "Deutsch" << "en";
        QTest::newRow("C") << "C" << "en";
        QTest::newRow("empty") << "" << "en";
        QTest::newRow("null") << QString() << "en";
        QTest::newRow("ar_EG.UTF-8") << "ar_EG.UTF-8" << "ar";
        QTest::newRow("junk") << "--;rm -rf" << "en";
        // A value has to match as a language or a locale name; merely beginning with a language's
        // name is not enough, and the result is English.
        QTest::newRow("code inside a word") << "german_speaker" << "en";
    }
    void normalisation()
    {
        QFETCH(QString, value);
        QFETCH(QString, code);
        QCOMPARE(normalize_language(value), code);
    }

    void language_file_places()
    {
        QCOMPARE(_installer_language_files(),
                 (QStringList{roaming_file(), local_file(), program_file()}));
        // Inner overrides on top of those from init(). An empty value and an absent one both
        // remove their entry, which shortens the list from three places to one.
        const EnvironmentOverride roaming("APPDATA", QString());
        const EnvironmentOverride local("LOCALAPPDATA", std::nullopt);
        QCOMPARE(_installer_language_files(), QStringList{program_file()});
    }

    void command_line_wins_and_is_not_stored()
    {
        auto store = settings();
        store->setValue("language", "de");
        // The argument decides for this run alone: ko is returned while the stored de stays as it
        // was.
        QCOMPARE(load_language_preference(store.get(), QStringList{"morvane2d", "--language=ko"}), QString("ko"));
        QCOMPARE(store->value("language").toString(), QString("de"));
        // The first --language= argument counts even though it is empty. It normalises to English,
        // and the later ko is not considered.
        QCOMPARE(load_language_preference(store.get(), QStringList{"morvane2d", "x", "--language=", "--language=ko"}),
                 QString("en"));
        // The program name is not an argument.
        QCOMPARE(load_language_preference(store.get(), QStringList{"--language=ko"}), QString("de"));
    }

    void stored_setting_before_files()
    {
        write_file(roaming_file(), "es");
        auto store = settings();
        // An unknown code is still a setting: it gives English and keeps the file's es from being
        // read. A setting of blanks, further down, counts as absent and lets the file decide.
        store->setValue("language", "xx");
        QCOMPARE(load_language_preference(store.get(), QStringList{}), QString("en"));
        store->setValue("language", "  ");
        QCOMPARE(load_language_preference(store.get(), QStringList{}), QString("es"));
    }

    void language_file_fills_the_setting()
    {
        write_file(local_file(), "Spanish\n");
        auto store = settings();
        // The file's text goes through the same normalisation, so "Spanish" with its line end
        // becomes es, and that code is stored. From then on the setting wins, which is why the
        // later change of the file to fr has no effect with the store.
        QCOMPARE(load_language_preference(store.get(), QStringList{}), QString("es"));
        QCOMPARE(store->value("language").toString(), QString("es"));
        write_file(local_file(), "fr");
        QCOMPARE(load_language_preference(store.get(), QStringList{}), QString("es"));
        // Without a store the file decides and nothing is written.
        QCOMPARE(load_language_preference(nullptr, QStringList{}), QString("fr"));
    }

    void unusable_language_files_are_passed_over_data()
    {
        QTest::addColumn<QByteArray>("roaming");
        QTest::addColumn<QString>("code");
        QTest::newRow("blank") << QByteArray(" \r\n\t") << "ja";
        // Bytes that are not valid UTF-8 reject the file as a whole; the readable "de" in front of
        // them is not salvaged. The lookup moves on to the local file, which says Japanese.
        QTest::newRow("undecodable") << QByteArray("de\xff") << "ja";
        // The literal is split because d and e are hex digits and would otherwise be read as part
        // of the last escape.
        QTest::newRow("byte-order mark is ignored") << QByteArray("\xEF\xBB\xBF" "de\n") << "de";
        QTest::newRow("Latin-1 text") << QByteArray("Fran\xe7" "ais") << "ja";
        // Trimmed, this content would be a valid "de", so getting ja shows that the size alone
        // ruled the file out.
        QTest::newRow("too large") << QByteArray(100 * 1024, ' ') + "de" << "ja";
    }
    void unusable_language_files_are_passed_over()
    {
        QFETCH(QByteArray, roaming);
        QFETCH(QString, code);
        write_file(roaming_file(), roaming);
        write_file(local_file(), "Japanese");
        QCOMPARE(load_language_preference(nullptr, QStringList{}), code);
    }

    void system_locale_last()
    {
        auto store = settings();
        QCOMPARE(load_language_preference(store.get(), QStringList{}), normalize_language(QLocale::system().name()));
        // The locale is a guess and is not stored, so a language file or a changed system locale
        // can still take effect at a later start.
        QVERIFY(!store->contains("language"));
    }

    void saving_writes_settings_and_one_file()
    {
        auto store = settings();
        QCOMPARE(save_language_preference("de-AT", store.get()), QString("de"));
        // Flushed at once: a second handle on the same file sees it.
        QCOMPARE(settings()->value("language").toString(), QString("de"));
        QCOMPARE(read_all(roaming_file()), QByteArray("de"));
        // Saving stops at the first place that works, so the local file is not created once the
        // roaming one is written.
        QVERIFY(!QFileInfo::exists(local_file()));

        // Without a store the file alone changes: it now says ar while the INI file keeps the de
        // saved before.
        QCOMPARE(save_language_preference("Arabic", nullptr), QString("ar"));
        QCOMPARE(read_all(roaming_file()), QByteArray("ar"));
        QCOMPARE(settings()->value("language").toString(), QString("de"));
    }

    void saving_moves_on_when_a_place_fails()
    {
        // Roaming folder below a plain file: cannot be created.
        write_file(_root + "/blocker", "x");
        const EnvironmentOverride roaming("APPDATA", _root + "/blocker/roaming");
        // Creating a folder beneath the plain file fails, and the code goes to the next place. The
        // return value is the normalised code, whichever place took it.
        QCOMPARE(save_language_preference("ko"), QString("ko"));
        QCOMPARE(read_all(local_file()), QByteArray("ko"));
    }

    void saving_never_writes_beside_the_program()
    {
        const EnvironmentOverride roaming("APPDATA", std::nullopt);
        QCOMPARE(save_language_preference("ru"), QString("ru"));
        QCOMPARE(read_all(local_file()), QByteArray("ru"));

        write_file(_root + "/blocker", "x");
        // Now neither folder can be used. The save still returns pt, and no file appears as a last
        // resort next to the program.
        const EnvironmentOverride local("LOCALAPPDATA", _root + "/blocker/local");
        QCOMPARE(save_language_preference("pt"), QString("pt"));
        // cleanup() checks that the program folder holds no language file.
    }
};

MORVANE_TEST_MAIN(TestI18n)
#include "test_i18n.moc"
