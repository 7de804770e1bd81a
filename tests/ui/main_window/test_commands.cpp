/*
 * Each test builds its own main window through window_with() and reads back what a user would
 * meet: menus, toolbar, shortcuts, help rows and captions. For the menus, one helper turns the
 * live QMenu into lines of text and another brings the handwritten lines to the same form, so that
 * one list comparison covers captions, order, shortcuts and marks together. Tests that press keys
 * make the window active first, since Qt matches window shortcuts only there, and they register
 * counting handlers under command names to see how often a press ran a command. Tests about stored
 * values hand them to window_with() and look at what the finished window shows.
 */
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QSlider>
#include <QSpinBox>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "core/i18n/preference.h"
#include "support/test_environment.h"
#include "ui/main_window/main_window.h"
#include "ui/main_window/toolbar_end_label.h"
#include "ui/panels/properties_panel.h"
#include "ui/controllers/timeline_commands.h"
#include "ui/controllers/view_transform_handlers.h"
#include "window_fixtures.h"

using namespace morvane;
using morvane::testing::clear_settings;
using morvane::testing::show_active;
using morvane::testing::window_with;

namespace {

// Parses the shortcut and writes it out again in Qt's platform-independent spelling, so that
// handwritten and live sequences can be compared as text. Text that does not parse comes back
// empty, which expected_lines() relies on.
QString portable(const QString& shortcut)
{
    return QKeySequence(shortcut, QKeySequence::PortableText).toString(QKeySequence::PortableText);
}

// The text as a menu shows it: a single "&" marks the next letter as mnemonic and is not shown,
// "&&" shows one "&".
QString shown(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The condition itself steps past the ampersand, and the character after it is then copied
        // without being looked at: "&File" gives "File" and "A && B" gives "A & B". An ampersand
        // at the very end has nothing after it, and the size test leaves the loop before at()
        // would read beyond the text.
        if (text.at(i) == QLatin1Char('&') && ++i == text.size())
            break;
        result += text.at(i);
    }
    return result;
}

// One line per entry as a user reads the menu: "----" for a separator, "> Title" for a submenu
// followed by its entries indented, "(off) " before a disabled entry, the shortcut after a tab,
// "[x]" or "[ ]" after a checkable one.
void describe(const QMenu* menu, QStringList& lines, const QString& indent = {})
{
    for (const QAction* action : menu->actions()) {
        // Separators are sorted out first and submenus second, so that only plain entries reach
        // the branch that prints a shortcut and a check mark.
        if (action->isSeparator()) {
            lines << indent + QStringLiteral("----");
        } else if (action->menu()) {
            // A submenu's title gets no "(off) " prefix, so whether the submenu itself is enabled
            // is not part of the comparison.
            lines << indent + QStringLiteral("> ") + shown(action->text());
            // Two more spaces per level; the handwritten lines have to carry the same indent, as
            // in "  Image" under "> Import".
            describe(action->menu(), lines, indent + QStringLiteral("  "));
        } else {
            // The conditional needs its parentheses, because + binds more tightly than ?: and
            // would otherwise pull the indent into the condition.
            QString line =
                indent + (action->isEnabled() ? QString() : QStringLiteral("(off) ")) + shown(action->text());
            // An entry without a shortcut gets no tab at all, which is how expected_lines() tells
            // the two kinds of line apart.
            if (!action->shortcut().isEmpty())
                line += QLatin1Char('\t') + action->shortcut().toString(QKeySequence::PortableText);
            // The mark follows the shortcut after one space, with no second tab, so a full line
            // reads "Grid", tab, "Ctrl+Alt+G [ ]".
            if (action->isCheckable())
                line += action->isChecked() ? QStringLiteral(" [x]") : QStringLiteral(" [ ]");
            lines << line;
        }
    }
}

// The expected lines in the same form; shortcuts normalised through Qt's parser, each checked
// to parse at all.
QStringList expected_lines(const QStringList& written)
{
    QStringList lines;
    for (const QString& line : written) {
        const qsizetype tab = line.indexOf(QLatin1Char('\t'));
        // Separators, submenu titles and entries without a shortcut pass through as written, and
        // so do their check marks, as in "  English [x]".
        if (tab < 0) {
            lines << line;
            continue;
        }
        QString shortcut = line.mid(tab + 1);
        QString mark;
        // The mark has to come off before parsing, or it would be read as part of the key. Both
        // marks are four characters long with their leading space: "F11 [ ]" splits into "F11" and
        // " [ ]", and the mark is put back after the normalised key.
        if (shortcut.endsWith(QLatin1String(" [x]")) || shortcut.endsWith(QLatin1String(" [ ]"))) {
            mark = shortcut.right(4);
            shortcut.chop(4);
        }
        const QString normal = portable(shortcut);
        // This only prints a message and does not fail the test by itself; the line still goes
        // into the list, with nothing between the tab and the mark.
        if (normal.isEmpty())
            qWarning("shortcut does not parse: %s", qPrintable(shortcut));
        lines << line.left(tab) + QLatin1Char('\t') + normal + mark;
    }
    return lines;
}

} // namespace

class TestCommands : public QObject {
    Q_OBJECT

private:
    // A member of the test object, so it is in place before the first window is built and stays
    // until the last test has run.
    const morvane::testing::AmpleMemory _memory;

private Q_SLOTS:
    // QtTest calls this after every test function and after every data row, failed ones included.
    // The windows are locals of the test functions, so they are already destroyed by then, and
    // anything they stored on the way out is cleared as well. Without it a stored language or gate
    // setting could change the captions and marks the next test expects.
    void cleanup() { clear_settings(); }

    // Other tests address menus by their place in this bar: menus_data() gives an index for each,
    // and the language tests read the caption at 0. A menu inserted or moved here therefore shifts
    // those numbers too.
    void menu_bar_order()
    {
        const auto window = window_with();
        QStringList titles;
        for (const QAction* action : window->menuBar()->actions())
            titles << action->text();
        // The titles are compared raw, without shown(), so a mnemonic ampersand in one of them
        // would fail here.
        QCOMPARE(titles, (QStringList{"File", "Edit", "View", "Playback", "Layers", "Animation", "Colour", "Creative",
                                      "Export", "Preferences", "Help"}));
    }

    // The index is the menu's place in the menu bar, and the lines are in the form describe()
    // writes, after their shortcuts have been normalised. No line starts with "(off) ", so every
    // entry listed must already have become enabled in a freshly built window.
    void menus_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QStringList>("lines");
        // Two entries carry Ctrl+Alt+Shift+I, one in each submenu; shared_sequences_run_once()
        // checks that one press of it still runs the import once.
        QTest::newRow("File") << 0
                              << QStringList{"New Project\tCtrl+N",
                                             "Open Project\tCtrl+O",
                                             "Project Manager\tCtrl+Shift+O",
                                             "Save\tCtrl+S",
                                             "Save As\tCtrl+Shift+S",
                                             "----",
                                             "> Import",
                                             "  Image",
                                             "  Image Sequence",
                                             "  Movie Reference",
                                             "  WAV Audio",
                                             "  Replace Timeline WAV Audio\tCtrl+Alt+A",
                                             "  Remove Timeline Audio",
                                             "  ----",
                                             "  Pose & Shape Library Bundle\tCtrl+Alt+Shift+I",
                                             "----",
                                             "> Library",
                                             "  Open Pose & Shape Library\tCtrl+Shift+L",
                                             "  Import Library Bundle\tCtrl+Alt+Shift+I",
                                             "  Export Library Bundle\tCtrl+Alt+Shift+E",
                                             "----",
                                             "Exit\tAlt+F4"};
        QTest::newRow("Edit") << 1
                              << QStringList{"Undo\tCtrl+Z",
                                             "Redo\tCtrl+Y",
                                             "----",
                                             "Copy Selected Frames\tCtrl+C",
                                             "Paste Frames\tCtrl+V",
                                             "Delete Selected Frames\tDelete",
                                             "----",
                                             "Add Frame\tInsert",
                                             "Remove Frame\tShift+Delete",
                                             "----",
                                             "Select All Drawing\tCtrl+A",
                                             "Clear Drawing Selection\tCtrl+Shift+A",
                                             "----",
                                             "Flip Selection Horizontal",
                                             "Flip Selection Vertical",
                                             "Rotate Selection CCW",
                                             "Rotate Selection CW",
                                             "Crop Active Layer to Selection"};
        // The marks are the states with nothing stored: both gates, the unclipped workspace and
        // the onion skin on; full screen, grid and flipped view off. A changed default has to be
        // changed here as well as in view_marks_follow_the_store().
        QTest::newRow("View") << 2
                              << QStringList{"Reset View\tHome",
                                             "Full Screen Workspace\tF11 [ ]",
                                             "Resolution Gate\tCtrl+Alt+R [x]",
                                             "Safe Action Gate\tCtrl+Alt+S [x]",
                                             "Grid\tCtrl+Alt+G [ ]",
                                             "Unclipped Camera Workspace\tCtrl+Alt+W [x]",
                                             "Flip Canvas View\tF [ ]",
                                             "Onion Skin\tO [x]",
                                             "----",
                                             "Floating Color Wheel\tCtrl+Shift+W",
                                             "Floating Brush Studio\tCtrl+Shift+B",
                                             "Floating Color Mixer\tCtrl+Shift+M",
                                             "Edit Perspective Guide\tCtrl+Shift+P",
                                             "Cleanup Frame Cache",
                                             "> Workspace Windows",
                                             "  Transform Keys & Auto Tween",
                                             "  Pose & Shape Library\tCtrl+Shift+L"};
        // In Qt's text form a plus joins modifiers to a key and a comma separates chords, yet
        // standing alone, or last as in "Alt+,", each is read as the key itself. That is why these
        // short lines survive the parser.
        QTest::newRow("Playback") << 3
                                  << QStringList{"Play / Stop\tShift+Space",
                                                 "Previous Frame\t-",
                                                 "Next Frame\t+",
                                                 "Previous Key\t,",
                                                 "Next Key\t.",
                                                 "----",
                                                 "Change / Replace Timeline WAV Audio\tCtrl+Alt+A",
                                                 "Remove Timeline Audio",
                                                 "----",
                                                 "Cycle Playback",
                                                 "Ping Pong Playback",
                                                 "Loop Break / Play Once"};
        QTest::newRow("Layers") << 4
                                << QStringList{"Add Raster Layer\tCtrl+Shift+N",
                                               "Add Text Layer\tCtrl+Alt+T",
                                               "Create Group from Selected Layers\tCtrl+G",
                                               "Duplicate Selected Layers with Animation\tCtrl+J",
                                               "Move Selected Layers to Group",
                                               "Remove Selected Layers from Group",
                                               "Delete Active Group",
                                               "Edit Text Layer",
                                               "Rasterize Text Layer",
                                               "Delete Layer",
                                               "Move Layer Up",
                                               "Move Layer Down"};
        // "Create Auto Tween" has no sequence: Ctrl+Alt+W stays with the View entry.
        QTest::newRow("Animation") << 5
                                   << QStringList{"Show Transform Keys & Auto Tween",
                                                  "Show Pose & Shape Library\tCtrl+Shift+L",
                                                  "Set Camera / Layer Key\tK",
                                                  "Delete Camera / Layer Key\tShift+K",
                                                  "Previous Animation Key\tAlt+,",
                                                  "Next Animation Key\tAlt+.",
                                                  "Create Auto Tween",
                                                  "Add Assisted In-Between 1/2\tCtrl+Alt+I",
                                                  "----",
                                                  "Copy Transform Key",
                                                  "Paste Transform Key",
                                                  "Reverse Keys in Playback Range",
                                                  "Bake Tween Every Frame",
                                                  "----",
                                                  "Create Transform Loop\tCtrl+Alt+L",
                                                  "Break Transform Loop\tCtrl+Alt+B"};
        // Some of these sequences are defaults that the store can replace, such as Ctrl+Alt+3 for
        // Auto White Balance, so this row holds only while no colour hotkeys are stored.
        QTest::newRow("Colour") << 6
                                << QStringList{"Show Colour Adjustments\tCtrl+Shift+C",
                                               "----",
                                               "Choose Drawing Colour\tAlt+C",
                                               "Choose Secondary Colour\tAlt+Shift+C",
                                               "Swap Primary / Secondary\tAlt+X",
                                               "Reset Primary / Secondary Colours\tAlt+D",
                                               "Color Mixer\tCtrl+Shift+M",
                                               "----",
                                               "Auto Enhance\tCtrl+Alt+E",
                                               "Auto Levels\tCtrl+Alt+1",
                                               "Auto Contrast\tCtrl+Alt+2",
                                               "Auto White Balance\tCtrl+Alt+3",
                                               "Auto Saturation\tCtrl+Alt+4",
                                               "Build Palette from Active Layer\tCtrl+Alt+P",
                                               "----",
                                               "Toggle Grayscale\tCtrl+Alt+5",
                                               "Toggle Invert\tCtrl+Alt+6",
                                               "Reset Active Layer Colour\tCtrl+Alt+0",
                                               "----",
                                               "Colour Shortcuts and Hotkeys"};
        // The entries for the floating wheel, the brush studio and the mixer have no sequence
        // here, although the View menu shows one for each of those windows.
        QTest::newRow("Creative") << 7
                                  << QStringList{"Linear Gradient\tShift+G",
                                                 "Radial Gradient",
                                                 "Import Custom Stamp",
                                                 "----",
                                                 "Perspective Guide Edit\tCtrl+Shift+P",
                                                 "Reset Perspective Guide",
                                                 "Show Floating Color Wheel",
                                                 "Show Floating Brush Studio",
                                                 "Import Custom Brush Texture\tCtrl+Shift+T",
                                                 "Remove Custom Brush Texture",
                                                 "Show Color Mixer"};
        QTest::newRow("Export") << 8
                                << QStringList{"Current Frame PNG", "PNG Sequence", "MP4 Movie", "Animated GIF", "----",
                                               "Lottie JSON", "WebGL HTML5"};
        // The language names are written in their own scripts and stay the same whatever language
        // is chosen. English is the one checked because nothing is stored, and the twelve lines
        // match the number of actions language_choice() expects.
        QTest::newRow("Preferences")
            << 9
            << QStringList{"Application Preferences",
                           "> Interface Language",
                           QString::fromUtf8("  English [x]"),
                           QString::fromUtf8("  हिन्दी [ ]"),
                           QString::fromUtf8("  বাংলা [ ]"),
                           QString::fromUtf8("  Español [ ]"),
                           QString::fromUtf8("  Français [ ]"),
                           QString::fromUtf8("  Deutsch [ ]"),
                           QString::fromUtf8("  Português [ ]"),
                           QString::fromUtf8("  Русский [ ]"),
                           QString::fromUtf8("  日本語 [ ]"),
                           QString::fromUtf8("  한국어 [ ]"),
                           QString::fromUtf8("  简体中文 [ ]"),
                           QString::fromUtf8("  العربية [ ]")};
        QTest::newRow("Help") << 10
                              << QStringList{"Shortcut Help\tF1", "Creative Tools Quick Start", "----",
                                             "About Morvane 2D"};
    }

    // Captions, order, separators, shortcuts, check marks and which entries can run now, read
    // from the built menus.
    void menus()
    {
        QFETCH(int, index);
        QFETCH(QStringList, lines);
        const auto window = window_with();
        const QMenu* menu = window->menuBar()->actions().at(index)->menu();
        // An action without a submenu gives a null pointer here, which describe() would
        // dereference. QVERIFY returns from the test function on failure, so the walk below is
        // never reached with one.
        QVERIFY(menu);
        QStringList built;
        describe(menu, built);
        // The whole lists are compared, so an added, missing or moved entry fails just as a
        // changed caption does.
        QCOMPARE(built, expected_lines(lines));
    }

    void view_marks_follow_the_store()
    {
        // Both stored values are the opposite of the defaults listed for the View menu, so a
        // window that ignored the store would fail on either one. The other marks are not stored
        // and must keep their defaults, which shows that one stored value does not disturb its
        // neighbours.
        const auto window = window_with({{QStringLiteral("view/showResolutionGate"), false},
                                         {QStringLiteral("view/showGrid"), true}});
        QVERIFY(!window->families.find<ViewModes>()->resolution_gate_action->isChecked());
        QVERIFY(window->families.find<ViewModes>()->safe_action_gate_action->isChecked());
        QVERIFY(window->families.find<ViewModes>()->grid_action->isChecked());
        QVERIFY(window->families.find<ViewModes>()->offcanvas_workspace_action->isChecked());
        QVERIFY(!window->families.find<ViewTransformHandlers>()->flip_view_action->isChecked() && window->families.find<TimelineCommands>()->onion_action->isChecked());
    }

    void quick_toolbar()
    {
        const auto window = window_with();
        QToolBar* bar = window->top_toolbar;
        QCOMPARE(bar->windowTitle(), QStringLiteral("Quick"));
        QVERIFY(!bar->isMovable() && !bar->isFloatable());
        QCOMPARE(bar->toolButtonStyle(), Qt::ToolButtonTextOnly);
        QCOMPARE(window->toolBarArea(bar), Qt::TopToolBarArea);
        QStringList built;
        // The same form as describe(), but without shortcuts and check marks.
        for (QAction* action : bar->actions()) {
            if (action->isSeparator())
                built << QStringLiteral("----");
            else
                built << (action->isEnabled() ? QString() : QStringLiteral("(off) ")) + shown(action->text());
        }
        // The list ends with the separator because the frame label is not one of the bar's
        // actions. Added through QToolBar::addWidget() it would appear here as one more entry
        // after that separator.
        QCOMPARE(built, (QStringList{"New",
                                     "Open",
                                     "Projects",
                                     "Save",
                                     "----",
                                     "Undo",
                                     "Redo",
                                     "----",
                                     "Add Frame",
                                     "Remove Frame",
                                     "Duplicate Frame",
                                     "----",
                                     "Prev",
                                     "Set Key",
                                     "Auto Tween",
                                     "Brush Studio",
                                     "Color Wheel",
                                     "Pose Library",
                                     "Play",
                                     "Next",
                                     "----"}));
        // The frame label ends the bar outside its overflow (ToolbarEndLabel).
        QCOMPARE(window->frame_label->parentWidget(), bar);
        QVERIFY(qobject_cast<ToolbarEndLabel*>(window->frame_label));
        // Positions count the separators too: 8 is "Add Frame", 10 is "Duplicate Frame" and 18 is
        // "Play". An entry put in further left shifts them, so these numbers have to move along
        // with the list above.
        QCOMPARE(bar->actions().at(8)->toolTip(),
                 QStringLiteral("Add one held exposure frame after the current frame; repeated clicks add more timing"));
        QCOMPARE(bar->actions().at(10)->toolTip(), QStringLiteral("Duplicate the current drawing key"));
        QCOMPARE(window->play_action, bar->actions().at(18));
    }

    // A sequence that several holders of one command show runs the command once per press.
    void shared_sequences_run_once_data()
    {
        // The holders are counted across the whole window, not just the menu bar: the menus show
        // Ctrl+Shift+L three times and Ctrl+Shift+W once, while their rows expect 4 and 2. A new
        // button or entry that shows one of these sequences raises its number.
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("sequence");
        QTest::addColumn<int>("holders");
        QTest::newRow("replace audio") << "replace_timeline_audio" << "Ctrl+Alt+A" << 2;
        QTest::newRow("import library") << "import_pose_shape_library" << "Ctrl+Alt+Shift+I" << 2;
        QTest::newRow("pose library") << "show_pose_shape_library" << "Ctrl+Shift+L" << 4;
        QTest::newRow("color wheel") << "show_color_wheel" << "Ctrl+Shift+W" << 2;
        QTest::newRow("brush studio") << "show_brush_studio" << "Ctrl+Shift+B" << 2;
        QTest::newRow("color mixer") << "show_color_mixer" << "Ctrl+Shift+M" << 2;
        QTest::newRow("perspective guide") << "edit_guides" << "Ctrl+Shift+P" << 2;
    }

    // Qt treats a sequence held by several enabled actions in one active window as ambiguous and
    // triggers none of them. Simply giving each holder the shortcut would thus leave the count at
    // 0, while a handler reached through more than one holder would push it past 1.
    void shared_sequences_run_once()
    {
        QFETCH(QString, command);
        QFETCH(QString, sequence);
        QFETCH(int, holders);
        const auto window = window_with();
        int runs = 0;
        // The entries already exist at this point, so the counts below also depend on a press
        // reaching a handler that was added after the entries were built.
        window->commands.add(command, [&runs] { ++runs; });
        QVERIFY(show_active(*window));
        int showing = 0;
        // The actions are found by object name, which is the command's name. Holders of the
        // command that show no sequence, or another one, are found as well, hence the comparison
        // before counting.
        for (const QAction* action : window->findChildren<QAction*>(command)) {
            QVERIFY(action->isEnabled());
            if (action->shortcut() == QKeySequence(sequence))
                ++showing;
        }
        // Checked before any key is pressed: if only one holder showed the sequence, a single run
        // per press would prove nothing about sharing.
        QCOMPARE(showing, holders);

        const QKeySequence keys(sequence);
        // QTest::keyClick() takes the key and its modifiers separately. Each sequence in the table
        // is a single chord, so the first combination is all of it.
        const QKeyCombination combination = keys[0];
        QTest::keyClick(window.get(), combination.key(), combination.keyboardModifiers());
        QCOMPARE(runs, 1);
        // The second press goes to the canvas, a child that receives keys itself when it has the
        // focus. The count going from 1 to 2 shows that it neither swallows the sequence nor runs
        // the command a second time.
        QTest::keyClick(window->canvas, combination.key(), combination.keyboardModifiers());
        QCOMPARE(runs, 2);
    }

    // Of the two commands the table gives Ctrl+Alt+W, the view toggle keeps it.
    void ctrl_alt_w_runs_the_view_toggle()
    {
        const auto window = window_with();
        int tweens = 0;
        window->commands.add(QStringLiteral("create_auto_tween"), [&tweens] { ++tweens; });
        QVERIFY(show_active(*window));
        // The starting state matters: from on, one run ends at off, whereas two runs would end at
        // on again and look as if nothing had happened.
        QVERIFY(window->families.find<ViewModes>()->allow_offcanvas_workspace);
        QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier | Qt::AltModifier);
        QVERIFY(!window->families.find<ViewModes>()->allow_offcanvas_workspace);
        QVERIFY(!window->families.find<ViewModes>()->offcanvas_workspace_action->isChecked());
        QCOMPARE(tweens, 0);
    }

    // A key such as P or [ must act as a shortcut over the canvas and as plain text in a field.
    // The test types the same keys into two kinds of field first, then presses them on the canvas,
    // and follows a command counter and the size slider throughout.
    void single_keys_are_gated_by_text_fields()
    {
        const auto window = window_with();
        int pencils = 0;
        window->commands.add(QStringLiteral("select_family_pencil"), [&pencils] { ++pencils; });
        // A fixed count, so adding or removing one of these shortcuts means changing it here.
        QCOMPARE(window->_shortcuts.size(), 20);
        // The fields go into the window's own layout, so that they are shown with it, can take the
        // focus and are deleted by their parent.
        auto* name = new QLineEdit(window->centralWidget());
        auto* number = new QSpinBox(window->centralWidget());
        number->setRange(0, 99);
        window->centralWidget()->layout()->addWidget(name);
        window->centralWidget()->layout()->addWidget(number);
        QVERIFY(show_active(*window));
        QSlider* slider = window->properties->size_slider;
        // A value in the middle leaves room for steps both ways, so neither end of the slider can
        // hide a change.
        slider->setValue(500);

        name->setFocus();
        // All three characters are also shortcuts. Finding them complete in the field shows that
        // none was taken on the way.
        QTest::keyClicks(name, QStringLiteral("p[]"));
        QCOMPARE(name->text(), QStringLiteral("p[]"));
        // A spin box refuses letters and brackets, so its text could not show where the keys went;
        // the untouched counter and slider below have to tell.
        number->setFocus();
        QTest::keyClick(number, Qt::Key_P);
        QTest::keyClick(number, Qt::Key_BracketRight);
        QCOMPARE(pencils, 0);
        QCOMPARE(slider->value(), 500);
        // The function is static and goes by the focus of the moment, here still the spin box; it
        // turns true once the canvas has the focus.
        QVERIFY(!MainWindow::_hotkeys_allowed());

        window->canvas->setFocus();
        QVERIFY(MainWindow::_hotkeys_allowed());
        QTest::keyClick(window->canvas, Qt::Key_P);
        QCOMPARE(pencils, 1);
        QTest::keyClick(window->canvas, Qt::Key_BracketLeft);
        // One step is 18: 500 goes down to 482, and the two steps up that follow pass 500 again
        // and end at 518.
        QCOMPARE(slider->value(), 482);
        QTest::keyClick(window->canvas, Qt::Key_BracketRight);
        QTest::keyClick(window->canvas, Qt::Key_BracketRight);
        QCOMPARE(slider->value(), 518);
    }

    void brush_size_steps_stop_at_the_slider_ends_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("direction");
        QTest::addColumn<int>("result");
        // With the step of 18 that the middle row shows, 10 would go to -8 and 990 to 1008; the
        // slider's ends turn these into 0 and 1000. The rows that start on an end must stay there
        // and not wrap round.
        QTest::newRow("[ at 10") << 10 << -1 << 0;
        QTest::newRow("[ at 0") << 0 << -1 << 0;
        QTest::newRow("] at 990") << 990 << 1 << 1000;
        QTest::newRow("] at 1000") << 1000 << 1 << 1000;
        QTest::newRow("] in the middle") << 400 << 1 << 418;
    }

    void brush_size_steps_stop_at_the_slider_ends()
    {
        QFETCH(int, start);
        QFETCH(int, direction);
        QFETCH(int, result);
        const auto window = window_with();
        QSlider* slider = window->properties->size_slider;
        slider->setValue(start);
        // Called directly and not through a key, so the window needs neither to be shown nor to
        // have the focus.
        window->families.find<CanvasCommands>()->adjust_brush_size(direction);
        QCOMPARE(slider->value(), result);
    }

    void shortcut_help_rows_with_defaults()
    {
        const auto window = window_with();
        const QList<ShortcutRow> rows = window->_shortcut_help_rows();
        // The 65 general rows come first and the 14 rows for the colour actions follow; the
        // positions used below depend on that order.
        QCOMPARE(rows.size(), 65 + 14);
        QStringList runs;
        // Neighbouring rows of one category collapse into a single name, so the result shows the
        // order of the groups and not just which ones exist. "Drawing Tools" appears twice because
        // its rows stand in two separate places.
        for (qsizetype i = 0; i < 65; ++i)
            if (runs.isEmpty() || runs.last() != rows[i].category)
                runs << rows[i].category;
        QCOMPARE(runs, (QStringList{"Help", "File", "Edit", "View", "Playback", "Drawing Tools", "Creative Tools",
                                    "Library", "Drawing Tools", "Layers", "Animation"}));
        // The help names both keys for this command, while its menu entry can show only the "-".
        QCOMPARE(rows[24].command, QStringLiteral("Previous Frame"));
        QCOMPARE(rows[24].shortcut, QStringLiteral("- or Left Arrow"));
        // The help says which of the two commands has no sequence.
        const auto tween = std::find_if(rows.begin(), rows.end(),
                                        [](const ShortcutRow& row) { return row.command == "Create Auto Tween"; });
        // The end test comes first, because a search without a hit returns an iterator that must
        // not be dereferenced. The row has to exist, with an empty shortcut.
        QVERIFY(tween != rows.end() && tween->shortcut.isEmpty());
        QCOMPARE(rows[65].category, QStringLiteral("Colour"));
        QCOMPARE(rows[65].command, QStringLiteral("Show Colour Adjustments"));
        // Colour rows show the sequence in the platform's own spelling, so the expected text is
        // produced the same way and not written out.
        QCOMPARE(rows[65].shortcut, QKeySequence(QStringLiteral("Ctrl+Shift+C")).toString(QKeySequence::NativeText));
        QCOMPARE(rows.last().command, QStringLiteral("Reset Active Layer Colour"));
    }

    void colour_shortcuts_follow_the_store_and_edits()
    {
        // A stored empty string is a choice of its own, meaning no shortcut; it must not fall back
        // to the default the way a key absent from the store does. The three actions checked below
        // cover stored empty, stored with another sequence, and not stored.
        const auto window = window_with({{QStringLiteral("colourHotkeys/auto_white"), QString()},
                                         {QStringLiteral("colourHotkeys/swap"), QStringLiteral("Ctrl+Alt+9")}});
        QCOMPARE(window->colour_actions.size(), std::size_t(14));
        // Returns a reference into the window's own list, so it is valid only while the window
        // lives and the list is unchanged. An unknown key ends the program through qFatal(), which
        // does not return, so no path leaves the lambda without a value.
        const auto entry = [&window](const char* key) -> const ColourAction& {
            for (const ColourAction& action : window->colour_actions)
                if (action.key == QLatin1String(key))
                    return action;
            qFatal("no colour action %s", key);
        };
        QVERIFY(entry("auto_white").action->shortcut().isEmpty());
        // The default stays recorded beside the action even when the store has cleared the
        // shortcut.
        QCOMPARE(entry("auto_white").default_shortcut, QStringLiteral("Ctrl+Alt+3"));
        QCOMPARE(entry("swap").action->shortcut(), QKeySequence(QStringLiteral("Ctrl+Alt+9")));
        QCOMPARE(entry("primary").action->shortcut(), QKeySequence(QStringLiteral("Alt+C")));

        // Asks for the rows anew on every call, which is what lets the edits below show. A row
        // that cannot be found yields "missing", so a failure tells an absent row from one with
        // the wrong text.
        const auto row = [&window](const QString& command) {
            for (const ShortcutRow& r : window->_shortcut_help_rows())
                if (r.category == "Colour" && r.command == command)
                    return r.shortcut;
            return QStringLiteral("missing");
        };
        QCOMPARE(row(QStringLiteral("Auto White Balance")), QStringLiteral("Unassigned"));
        // An edit of the action (as the hotkey editor makes it) shows at the next opening.
        entry("auto_white").action->setShortcut(QKeySequence(QStringLiteral("Alt+Shift+W")));
        QCOMPARE(row(QStringLiteral("Auto White Balance")),
                 QKeySequence(QStringLiteral("Alt+Shift+W")).toString(QKeySequence::NativeText));
        // Clearing a shortcut at run time has to read the same as one stored empty: "Unassigned",
        // not a blank.
        entry("primary").action->setShortcut(QKeySequence());
        QCOMPARE(row(QStringLiteral("Choose Drawing Colour")), QStringLiteral("Unassigned"));
    }

    // Follows one choice through everything it touches: the stored code, the check marks, captions
    // already on screen, the status bar and the settings. The action is triggered as a click in
    // the menu would trigger it.
    void language_choice()
    {
        const auto window = window_with();
        QCOMPARE(window->families.find<LanguageChoice>()->actions.size(), std::size_t(12));
        QVERIFY(window->families.find<LanguageChoice>()->actions.at(QStringLiteral("en"))->isChecked());
        window->families.find<LanguageChoice>()->actions.at(QStringLiteral("de"))->trigger();
        QCOMPARE(window->families.find<LanguageChoice>()->code, QStringLiteral("de"));
        QVERIFY(window->families.find<LanguageChoice>()->actions.at(QStringLiteral("de"))->isChecked());
        QVERIFY(!window->families.find<LanguageChoice>()->actions.at(QStringLiteral("en"))->isChecked());
        // The menu is found by its place, because its caption is the very thing that changes.
        QCOMPARE(window->menuBar()->actions().at(0)->text(), QStringLiteral("Datei"));
        QCOMPARE(window->_status_bar->currentMessage(), QStringLiteral("Interface language: Deutsch"));
        // A caption holding "&" shows it as written, translated too.
        QStringList library;
        // Object names stay the command names in every language, so the holders can still be found
        // after the captions are translated. They are worded differently from one another, so it
        // is enough that one of them carries this text.
        for (const QAction* action : window->findChildren<QAction*>(QStringLiteral("show_pose_shape_library")))
            library << shown(action->text());
        QVERIFY2(library.contains(QString::fromUtf8("Posen- & Formenbibliothek")), qPrintable(library.join('|')));
        // A settings object of its own, so the value is read back from the store and not from the
        // window.
        ApplicationSettings stored;
        QCOMPARE(load_language_preference(&stored), QStringLiteral("de"));

        // A code outside the twelve is stored as English.
        window->families.find<LanguageChoice>()->set_language(QStringLiteral("tlh"));
        QCOMPARE(window->families.find<LanguageChoice>()->code, QStringLiteral("en"));
        QVERIFY(window->families.find<LanguageChoice>()->actions.at(QStringLiteral("en"))->isChecked());
        QCOMPARE(window->menuBar()->actions().at(0)->text(), QStringLiteral("File"));
        // Counts over all the languages, so a mark left behind on German or any other entry would
        // show up as a second one.
        int checked = 0;
        for (const auto& [code, action] : window->families.find<LanguageChoice>()->actions)
            checked += action->isChecked() ? 1 : 0;
        QCOMPARE(checked, 1);
    }

    // A stored language relabels the window as it is built; English leaves the captions as built.
    void stored_language_at_start()
    {
        const auto german = window_with({{QString::fromLatin1(LANGUAGE_SETTINGS_KEY), QStringLiteral("de")}});
        QCOMPARE(german->families.find<LanguageChoice>()->code, QStringLiteral("de"));
        QCOMPARE(german->menuBar()->actions().at(0)->text(), QStringLiteral("Datei"));
        QVERIFY(german->families.find<LanguageChoice>()->actions.at(QStringLiteral("de"))->isChecked());
        // This window had German captions from the start, so going back requires the English text
        // to be still available behind each translated caption.
        german->families.find<LanguageChoice>()->set_language(QStringLiteral("en"));
        QCOMPARE(german->menuBar()->actions().at(0)->text(), QStringLiteral("File"));
    }

    // A command registered after its entries were built enables them.
    void late_handler_enables_entries()
    {
        const auto window = window_with();
        // Nothing is registered under this name yet, so the entry starts out disabled.
        QAction* key = window->commands.action(window->top_toolbar, QStringLiteral("late_command"), "Late");
        window->top_toolbar->addAction(key);
        QVERIFY(!key->isEnabled());
        int runs = 0;
        window->commands.add(QStringLiteral("late_command"), [&runs] { ++runs; });
        QVERIFY(key->isEnabled());
        key->trigger();
        QCOMPARE(runs, 1);
    }
};

// Widgets need a QApplication, so the test runs under one. The .moc include after it brings in the
// meta-object code for the Q_OBJECT class declared in this source, and has to come after that
// class.
MORVANE_TEST_MAIN_WITH(QApplication, TestCommands)
#include "test_commands.moc"
