#include <QKeySequence>
#include <QtTest>

#include <map>
#include <set>

#include "support/test_environment.h"
#include "ui/commands/command_table.h"
#include "ui/controllers/tool_panel_requests.h"
#include "ui/panels/left_tools.h"

using namespace morvane;

namespace {

QString portable(const char* text)
{
    return QKeySequence(QString::fromUtf8(text), QKeySequence::PortableText).toString(QKeySequence::PortableText);
}

} // namespace

// The table's own rules, which the built menus cannot show: a mistake in a new row would
// otherwise surface as a disabled entry or a key that runs nothing.
class TestCommandTable : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void ids_are_unique_and_every_entry_names_one()
    {
        std::set<QString> ids;
        for (const CommandSpec& command : command_table()) {
            QVERIFY2(ids.insert(QString::fromUtf8(command.id)).second, command.id);
            QVERIFY2(*command.caption, command.id);
        }
        std::set<QString> shown;
        for (const CommandEntry& entry : command_entries()) {
            if (!entry.command)
                continue;
            QVERIFY2(find_command(entry.command), entry.command);
            shown.insert(QString::fromUtf8(entry.command));
        }
        // The tool rail runs a command per family.
        for (const ToolFamily& family : TOOL_FAMILIES) {
            const QString id = family_command(QString::fromLatin1(family.id));
            QVERIFY2(find_command(id.toLatin1().constData()), qPrintable(id));
            shown.insert(id);
        }
        // A command no entry shows could never run.
        for (const QString& id : ids)
            QVERIFY2(shown.count(id), qPrintable(id));
    }

    // Two commands on one window-wide sequence make Qt run neither, so each sequence belongs to
    // one command, whichever entries show it.
    void each_sequence_runs_one_command()
    {
        std::map<QString, QString> owner;
        const auto claim = [&owner](const char* sequence, const char* command) {
            if (!*sequence)
                return true;
            const QString key = portable(sequence);
            if (key.isEmpty()) {
                qWarning("does not parse: %s", sequence);
                return false;
            }
            const auto [found, added] = owner.emplace(key, QString::fromUtf8(command));
            if (!added && found->second != QLatin1String(command)) {
                qWarning("%s: %s and %s", sequence, qPrintable(found->second), command);
                return false;
            }
            return true;
        };
        for (const CommandSpec& command : command_table())
            QVERIFY(claim(command.shortcut, command.id));
        for (const CommandEntry& entry : command_entries())
            if (entry.sequence)
                QVERIFY(claim(entry.sequence, entry.command));
    }

    void help_texts_and_hotkeys_belong_to_help_rows()
    {
        std::set<QString> hotkeys;
        for (const CommandSpec& command : command_table()) {
            if (command.help_caption || command.help_shortcut)
                QVERIFY2(command.help != HelpSection::none, command.id);
            if (command.hotkey) {
                QCOMPARE(command.help, HelpSection::colour);
                QVERIFY2(hotkeys.insert(QString::fromUtf8(command.hotkey)).second, command.hotkey);
            }
        }
    }
};

MORVANE_TEST_MAIN_WITH(QCoreApplication, TestCommandTable)
#include "test_command_table.moc"
