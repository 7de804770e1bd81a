/*
 * Tests the colour adjustment sliders and the dialog that assigns shortcuts to colour commands.
 * Panel tests set controls and compare slider values, labels and the order of the signals sent: a
 * drag or a switch is framed by a start and an end, values during a drag are limited by a timer,
 * and loading values sends nothing. Dialog tests fill the key editors, look for clashes and try to
 * accept. A recorder turns the panel's signals into one list of texts, which makes order and
 * absence easy to compare.
 */
#include <QApplication>
#include <QCheckBox>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

#include "support/test_environment.h"
#include "ui/dialogs/colour_hotkey_dialog.h"
#include "ui/panels/colour_adjustments_panel.h"

using namespace morvane;

namespace {

// Every signal of the panel, in the order sent, with the time of a virtual clock.
struct Recorder {
    // Connects before the test acts, since earlier signals are lost. The lambdas hold this, so a
    // recorder must stay where it was built and be alive whenever the panel sends.
    explicit Recorder(ColourAdjustmentsPanel& panel)
    {
        using P = ColourAdjustmentsPanel;
        QObject::connect(&panel, &P::values_changed, &panel, [this](const QVariantMap& v) {
            // Only value maps carry the time. It stays 0 unless a test moves the clock, hence the
            // "values@0" in most of the expected logs.
            log << QStringLiteral("values@%1").arg(now);
            last = v;
        });
        QObject::connect(&panel, &P::edit_started, &panel, [this] { log << QStringLiteral("started"); });
        QObject::connect(&panel, &P::edit_finished, &panel, [this] { log << QStringLiteral("finished"); });
        // The requested mode is logged as it comes, so entries such as "levels" or "white_balance"
        // are arguments of this one signal.
        QObject::connect(&panel, &P::auto_requested, &panel, [this](const QString& m) { log << m; });
        QObject::connect(&panel, &P::reset_requested, &panel, [this] { log << QStringLiteral("reset"); });
        QObject::connect(&panel, &P::primary_requested, &panel, [this] { log << QStringLiteral("primary"); });
        QObject::connect(&panel, &P::secondary_requested, &panel, [this] { log << QStringLiteral("secondary"); });
        QObject::connect(&panel, &P::swap_requested, &panel, [this] { log << QStringLiteral("swap"); });
        QObject::connect(&panel, &P::default_colors_requested, &panel, [this] { log << QStringLiteral("defaults"); });
    }
    QStringList log;
    QVariantMap last;
    int now = 0;
};

// at() throws for an unknown name, so a misspelt control ends the test instead of giving a null
// slider.
QSlider* slider(ColourAdjustmentsPanel& panel, const char* name) { return panel.controls.at(QString::fromLatin1(name)); }

// Each row holds a key, a label, the current shortcut and the default one. Auto Levels has a
// current shortcut that differs from its default, and the last two have none, so restoring the
// defaults visibly changes three of the four.
std::vector<ColourHotkeyRow> rows()
{
    return {{QStringLiteral("auto_enhance"), QStringLiteral("Auto Enhance"), QStringLiteral("Ctrl+Alt+E"),
             QStringLiteral("Ctrl+Alt+E")},
            {QStringLiteral("auto_levels"), QStringLiteral("Auto Levels"), QStringLiteral("Ctrl+Alt+9"),
             QStringLiteral("Ctrl+Alt+1")},
            {QStringLiteral("grayscale"), QStringLiteral("Toggle Grayscale"), QString(), QStringLiteral("Ctrl+Alt+5")},
            {QStringLiteral("invert"), QStringLiteral("Toggle Invert"), QString(), QStringLiteral("Ctrl+Alt+6")}};
}

// Portable text is read the same on all platforms and in all languages. Empty text clears the
// editor.
void enter(ColourHotkeyDialog& dialog, int row, const QString& text)
{
    dialog.editors[static_cast<std::size_t>(row)]->setKeySequence(QKeySequence(text, QKeySequence::PortableText));
}

} // namespace

class TestColourAdjustmentsPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void points_stay_apart_data()
    {
        QTest::addColumn<int>("black");
        QTest::addColumn<int>("white");
        QTest::addColumn<bool>("move_black");
        QTest::addColumn<int>("to");
        QTest::addColumn<int>("black_after");
        QTest::addColumn<int>("white_after");
        // The point being moved wins and pushes the other one: black goes to 200, so white at 180
        // must give way to 201.
        QTest::newRow("black over white") << 0 << 180 << true << 200 << 200 << 201;
        QTest::newRow("white under black") << 40 << 255 << false << 10 << 9 << 10;
        // 300 is cut to 254, not 255, which leaves room for white one step above.
        QTest::newRow("black at its top") << 0 << 200 << true << 300 << 254 << 255;
        // The mirror case: -5 is cut to 1, so that black can still be 0.
        QTest::newRow("white at its bottom") << 0 << 200 << false << -5 << 0 << 1;
        // With a gap already there, the other point does not move.
        QTest::newRow("apart already") << 20 << 200 << true << 100 << 100 << 200;
    }
    void points_stay_apart()
    {
        QFETCH(int, black);
        QFETCH(int, white);
        QFETCH(bool, move_black);
        QFETCH(int, to);
        QFETCH(int, black_after);
        QFETCH(int, white_after);
        ColourAdjustmentsPanel panel;
        ColorAdjustments start;
        start.black_point = black;
        start.white_point = white;
        panel.set_adjustments(start);
        slider(panel, move_black ? "black_point" : "white_point")->setValue(to);
        QCOMPARE(slider(panel, "black_point")->value(), black_after);
        QCOMPARE(slider(panel, "white_point")->value(), white_after);
        // Checked even where black was the one moved: a slider that is pushed along must refresh
        // its label too.
        QCOMPARE(panel.labels.at(QStringLiteral("white_point"))->text(), QString::number(white_after));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("gamma") << "gamma" << 100 << "1.00";
        // Exposure is held in hundredths, so -125 reads as -1.25. Its sign is always written, and
        // zero counts as positive.
        QTest::newRow("exposure negative") << "exposure" << -125 << "-1.25 EV";
        QTest::newRow("exposure zero") << "exposure" << 0 << "+0.00 EV";
        QTest::newRow("exposure positive") << "exposure" << 50 << "+0.50 EV";
        QTest::newRow("contrast zero") << "contrast" << 0 << "+0%";
        QTest::newRow("tint negative") << "tint" << -7 << "-7%";
        QTest::newRow("hue") << "hue_shift" << 30 << QString::fromUtf8("+30\u00B0");
        QTest::newRow("hue negative") << "hue_shift" << -30 << QString::fromUtf8("-30\u00B0");
        // The two points are plain levels, with neither sign nor unit.
        QTest::newRow("black point") << "black_point" << 12 << "12";
    }
    void labels()
    {
        QFETCH(QString, name);
        QFETCH(int, value);
        QFETCH(QString, text);
        QCOMPARE(ColourAdjustmentsPanel::label_text(name, value), text);
        ColourAdjustmentsPanel panel;
        // A slider sends nothing when set to the value it already has, so for such a row the label
        // must be right from the moment the panel is built.
        panel.controls.at(name)->setValue(value);
        QCOMPARE(panel.labels.at(name)->text(), text);
    }

    void values_carry_every_field_scaled()
    {
        ColourAdjustmentsPanel panel;
        slider(panel, "gamma")->setValue(150);
        slider(panel, "exposure")->setValue(-125);
        slider(panel, "hue_shift")->setValue(-30);
        slider(panel, "black_point")->setValue(12);
        panel.invert->setChecked(true);
        const QVariantMap values = panel.values();
        // The map holds all fields, untouched ones included. This number has to change whenever a
        // field is added or removed.
        QCOMPARE(values.size(), 14);
        // Gamma and exposure are hundredths on the slider and are divided by 100; hue and the two
        // points pass unscaled.
        QCOMPARE(values.value(QStringLiteral("gamma")).toDouble(), 1.5);
        QCOMPARE(values.value(QStringLiteral("exposure")).toDouble(), -1.25);
        QCOMPARE(values.value(QStringLiteral("hue_shift")).toDouble(), -30.0);
        QCOMPARE(values.value(QStringLiteral("black_point")).toDouble(), 12.0);
        QCOMPARE(values.value(QStringLiteral("enabled")).toBool(), true);
        QCOMPARE(values.value(QStringLiteral("invert")).toBool(), true);
        // The map is what ColorAdjustments reads: no field is lost between the two.
        const ColorAdjustments read = ColorAdjustments::from_fields(values);
        QCOMPARE(read.gamma, 1.5);
        QCOMPARE(read.hue_shift, -30.0);
        QVERIFY(read.invert);
    }

    // A slider changed every 10 ms and released at 200 ms: maps at 85 and 175 ms (the timer is
    // started by the first change that finds it idle, never restarted), one at the release,
    // then the end of the edit.
    void drag_sends_at_most_once_per_interval()
    {
        ColourAdjustmentsPanel panel;
        Recorder recorder(panel);
        QSlider* gamma = slider(panel, "gamma");
        // Time at which the running timer is due, or -1 while it is idle. It mirrors the panel's
        // timer, so the result does not depend on the speed of the machine.
        int deadline = -1;
        // Moves the clock and fires the timer if it has become due. It is called before the change
        // of the same moment, so a map due at t holds the value from before t. A failed QVERIFY in
        // here leaves only the lambda.
        auto advance_to = [&](int t) {
            recorder.now = t;
            if (deadline >= 0 && t >= deadline) {
                QVERIFY(panel.emit_timer->isActive());
                // Stopped first, so the real timer cannot fire as well and is idle when the slot
                // runs, as after a single shot.
                panel.emit_timer->stop();
                recorder.now = deadline;
                // QTimer::timeout is a private signal that code outside QTimer cannot emit
                // directly, so it is invoked by name.
                QMetaObject::invokeMethod(panel.emit_timer, "timeout");
                recorder.now = t;
                deadline = -1;
            }
        };
        // Sends sliderPressed and marks the slider as held, which is what tells a drag from a
        // plain change of value.
        gamma->setSliderDown(true);
        for (int t = 0; t < 200; t += 5) {
            advance_to(t);
            if (t % 10 == 0) {
                // The value differs each time, since an unchanged slider sends nothing. The last
                // change, at 190, gives 120, the 1.2 expected at the end.
                gamma->setValue(101 + t / 10);
                if (deadline < 0) {
                    QVERIFY(panel.emit_timer->isActive());
                    // Set only when idle: the change at 0 makes it 85, those up to 80 leave it
                    // alone, and the one at 90 makes it 175.
                    deadline = t + ColourAdjustmentsPanel::EMIT_INTERVAL_MS;
                }
            }
        }
        advance_to(200);
        // The change at 180 had started the timer again. The release sends the values at once and
        // stops it, so nothing arrives after "finished".
        gamma->setSliderDown(false);
        QCOMPARE(recorder.log, QStringList({"started", "values@85", "values@175", "values@200", "finished"}));
        QCOMPARE(recorder.last.value(QStringLiteral("gamma")).toDouble(), 1.2);
        QVERIFY(!panel.emit_timer->isActive());
    }

    void keyboard_changes_send_through_the_timer_without_an_edit()
    {
        ColourAdjustmentsPanel panel;
        Recorder recorder(panel);
        // A single step changes the value without pressing the slider, so no edit is started and
        // the change only starts the timer.
        slider(panel, "contrast")->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QVERIFY(panel.emit_timer->isActive());
        QVERIFY(recorder.log.isEmpty());
        QSignalSpy values(&panel, &ColourAdjustmentsPanel::values_changed);
        // Here the real timer has to fire. The second is just an upper limit; the wait ends with
        // the first signal.
        QVERIFY(values.wait(1000));
        QCOMPARE(recorder.log, QStringList({"values@0"}));
    }

    void switches_bracket_their_change()
    {
        ColourAdjustmentsPanel panel;
        Recorder recorder(panel);
        // A switch has no drag to wait for, so its map is sent at once, between start and end, and
        // not through the timer.
        panel.grayscale->click();
        QCOMPARE(recorder.log, QStringList({"started", "values@0", "finished"}));
        QCOMPARE(recorder.last.value(QStringLiteral("grayscale")).toBool(), true);
        recorder.log.clear();
        // This switch starts checked, so one click turns it off.
        panel.enabled->click();
        QCOMPARE(recorder.log, QStringList({"started", "values@0", "finished"}));
        QCOMPARE(recorder.last.value(QStringLiteral("enabled")).toBool(), false);
    }

    void buttons_send_their_requests_only()
    {
        ColourAdjustmentsPanel panel;
        Recorder recorder(panel);
        // False stands for having no layer to edit.
        panel.set_adjustments(ColorAdjustments{}, false);
        for (QPushButton* button : panel.findChildren<QPushButton*>())
            button->click();
        // Sorted because the order in which the children are found follows the layout of the
        // panel, which is of no concern here. Comparing whole lists also shows that no values or
        // edit signals were sent.
        QStringList got = recorder.log;
        got.sort();
        // The reset button is disabled without a layer; the others go on working.
        QStringList wanted{"contrast", "defaults", "enhance", "levels", "palette", "primary",
                           "saturation", "secondary", "swap", "white_balance"};
        wanted.sort();
        QCOMPARE(got, wanted);
    }

    void loading_normalises_and_sends_nothing()
    {
        ColourAdjustmentsPanel panel;
        Recorder recorder(panel);
        ColorAdjustments a;
        a.black_point = 100;
        // Rounded alone, 100.5 would become the even 100 and meet black; the gap of one makes it
        // 101.
        a.white_point = 100.5;
        a.gamma = 1.235;
        a.exposure = -1.25;
        a.hue_shift = 30.5;
        a.grayscale = true;
        panel.set_adjustments(a);
        QCOMPARE(slider(panel, "black_point")->value(), 100);
        QCOMPARE(slider(panel, "white_point")->value(), 101);
        QCOMPARE(slider(panel, "exposure")->value(), -125);
        // Halves to the even neighbour.
        QCOMPARE(slider(panel, "hue_shift")->value(), 30);
        QCOMPARE(panel.labels.at(QStringLiteral("exposure"))->text(), QStringLiteral("-1.25 EV"));
        QVERIFY(panel.grayscale->isChecked());
        QVERIFY(!panel.emit_timer->isActive());
        // Loading moves sliders and a switch, but these are not edits by the user: sending them
        // back could set off a loop with the code that loaded them.
        QVERIFY(recorder.log.isEmpty());
        QVERIFY(panel.reset_button->isEnabled());

        panel.set_adjustments(ColorAdjustments{}, false);
        QVERIFY(recorder.log.isEmpty());
        // The message names the slider that failed, which the loop would otherwise hide.
        for (const auto& [name, control] : panel.controls)
            QVERIFY2(!control->isEnabled(), qPrintable(name));
        QVERIFY(!panel.enabled->isEnabled() && !panel.grayscale->isEnabled() && !panel.invert->isEnabled());
        QVERIFY(!panel.reset_button->isEnabled());
        // Choosing colours needs no layer, so the swatch buttons stay usable.
        QVERIFY(panel.primary_button->isEnabled());
        QCOMPARE(panel.status->text(), QStringLiteral("Select a raster or text layer to edit its colour."));
    }

    void swatches_show_their_colours()
    {
        ColourAdjustmentsPanel panel;
        // Lightness 129 and 40: dark text on the first, white on the second.
        panel.set_swatches(QColor(QStringLiteral("#2f7fd3")), QColor(QStringLiteral("#203040")));
        // The caption is in capitals whatever the case of the input.
        QCOMPARE(panel.primary_button->text(), QStringLiteral("Primary  #2F7FD3"));
        QCOMPARE(panel.secondary_button->text(), QStringLiteral("Secondary  #203040"));
        QVERIFY(panel.primary_button->styleSheet().contains(QStringLiteral("color:#111111")));
        QVERIFY(panel.secondary_button->styleSheet().contains(QStringLiteral("color:#FFFFFF")));
    }

    void hotkey_duplicates_data()
    {
        QTest::addColumn<QStringList>("entered");
        QTest::addColumn<QString>("message");
        // Rows: Auto Enhance, Auto Levels, Toggle Grayscale, Toggle Invert; "-" leaves a row.
        QTest::newRow("blank editors") << QStringList{"-", "-", "", ""} << QString();
        // Auto Enhance is left at its current key, so a newly entered key is also compared with
        // those not edited. The message names the commands in row order.
        QTest::newRow("two colour commands")
            << QStringList{"-", "-", "Ctrl+Alt+E", ""}
            << "Ctrl+Alt+E is assigned to both Auto Enhance and Toggle Grayscale.";
        // Clearing the first row leaves the clash to rows 1 and 3, so the search must go beyond
        // the first editor.
        QTest::newRow("later pair") << QStringList{"", "Ctrl+Alt+1", "", "Ctrl+Alt+1"}
                                    << "Ctrl+Alt+1 is assigned to both Auto Levels and Toggle Invert.";
        // Another command of the window holds the key.
        QTest::newRow("window shortcut") << QStringList{"-", "Ctrl+S", "", ""}
                                         << "Ctrl+S is assigned to both Save and Auto Levels.";
        QTest::newRow("window single key") << QStringList{"-", "-", "B", ""}
                                           << "B is assigned to both Brush and Toggle Grayscale.";
        // Keys may change places: only what the editors hold now counts, not the former or default
        // key of another row.
        QTest::newRow("unique") << QStringList{"Ctrl+Alt+5", "Ctrl+Alt+6", "Ctrl+Alt+E", ""} << QString();
    }
    void hotkey_duplicates()
    {
        QFETCH(QStringList, entered);
        QFETCH(QString, message);
        // The second list gives keys taken by other commands, with their names. Its last entry has
        // no key and must not clash with the empty editors.
        ColourHotkeyDialog dialog(rows(), {{QStringLiteral("Ctrl+S"), QStringLiteral("Save")},
                                           {QStringLiteral("B"), QStringLiteral("Brush")},
                                           {QString(), QStringLiteral("No key")}});
        QString warned;
        // Takes the place of the message, so that no box blocks the test, and keeps the text for
        // comparison.
        dialog.warn = [&](QWidget*, const QString& title, const QString& text) {
            QCOMPARE(title, QStringLiteral("Duplicate Colour Shortcut"));
            warned = text;
        };
        for (int i = 0; i < entered.size(); ++i)
            if (entered[i] != QLatin1String("-"))
                enter(dialog, i, entered[i]);
        QCOMPARE(dialog.duplicate_message().value_or(QString()), message);
        dialog.accept();
        // Without a clash both are empty, which also shows that no warning was given.
        QCOMPARE(warned, message);
        // A clash stops accept(), so the result stays at Rejected, the value a new QDialog starts
        // with.
        QCOMPARE(dialog.result(), message.isEmpty() ? int(QDialog::Accepted) : int(QDialog::Rejected));
    }

    void hotkey_editors_start_current_and_restore_defaults()
    {
        ColourHotkeyDialog dialog(rows());
        QCOMPARE(dialog.windowTitle(), QStringLiteral("Colour Shortcuts and Hotkeys"));
        QCOMPARE(dialog.table->rowCount(), 4);
        QCOMPARE(dialog.table->item(1, 0)->text(), QStringLiteral("Auto Levels"));
        using Pairs = std::vector<std::pair<QString, QString>>;
        // The pairs come in row order with the current keys, and a command without a shortcut is
        // listed with empty text instead of being left out.
        QCOMPARE(dialog.sequences(), (Pairs{{"auto_enhance", "Ctrl+Alt+E"},
                                            {"auto_levels", "Ctrl+Alt+9"},
                                            {"grayscale", ""},
                                            {"invert", ""}}));
        // This fills the editors from the defaults, including the rows that were empty. Auto
        // Levels goes from 9 back to 1.
        dialog.restore_defaults();
        QCOMPARE(dialog.sequences(), (Pairs{{"auto_enhance", "Ctrl+Alt+E"},
                                            {"auto_levels", "Ctrl+Alt+1"},
                                            {"grayscale", "Ctrl+Alt+5"},
                                            {"invert", "Ctrl+Alt+6"}}));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestColourAdjustmentsPanel)
#include "test_colour_adjustments_panel.moc"
