/*
 * Drives a main window through its sliders, buttons and named commands, then compares the layer's
 * adjustments, the undo stack, the status bar and the stored settings. Before each test init
 * builds a new window, takes raw pointers into it and empties the undo stack and the status bar,
 * so counts and messages start from nothing. A slider value travels from the panel to the active
 * layer when emit_timer fires, and becomes an undo record when the slider is released or the idle
 * timer fires. The tests fire both timers by hand instead of waiting for them.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/controllers/colour_adjustment_commands.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/layer_commands.h"
#include "ui/history/colour_record.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/colour_adjustments_panel.h"
#include "ui/panels/properties_panel.h"
#include "ui/windows/floating_tool_window.h"

using namespace morvane;

// The colour adjustment commands through the window: the panel's live edit, the records it and
// the commands make, undo and redo of them, the automatic corrections and palette, and the
// colour hotkeys.
class TestColourCommands : public QObject {
    Q_OBJECT

private:
    // The raw pointers below lead into this window, so they have to be looked up again once it is
    // reset or replaced.
    std::unique_ptr<MainWindow> window;
    RasterProject* project = nullptr;
    HistoryController* history = nullptr;
    ColourAdjustmentCommands* colour = nullptr;
    ColourAdjustmentsPanel* panel = nullptr;
    // The layer is kept by id and looked up again for each check, so no reference to it has to
    // outlive an edit, an undo or a redo.
    QString layer_id;

    // Reads what the layer stores, not what the panel shows, so a match means the change went all
    // the way through.
    const ColorAdjustments& adjustments() const { return project->scene().layer(layer_id)->color_adjustments; }
    QSlider* slider(const char* name) const { return panel->controls.at(QString::fromLatin1(name)); }
    QString status() const { return window->statusBar()->currentMessage(); }
    // Needs a non-empty stack, so call it after a size check or after a step that must have
    // recorded something. The command also has to be a colour record.
    const ColourUndoCommand& last_record() const { return history->undo_stack.back().command.get<ColourUndoCommand>(); }
    // Bands of three flat colours over 50%, 30% and 20% of the canvas.
    void paint_bands()
    {
        // The bands are painted on the layer's own pixels in the current frame, which is what the
        // automatic corrections and the palette analyse.
        PixelEdit edit = project->begin_edit(layer_id, project->scene().current_frame());
        QPainter painter(&edit.image());
        const int w = edit.image().width();
        const int h = edit.image().height();
        painter.fillRect(0, 0, w / 2, h, QColor(200, 30, 40));
        painter.fillRect(w / 2, 0, w * 3 / 10, h, QColor(20, 160, 60));
        // The last band takes the remaining width instead of 20%, so integer division leaves no
        // gap at the right edge. With a width of 1920 the bands are 960, 576 and 384 pixels wide.
        painter.fillRect(w * 8 / 10, 0, w - w * 8 / 10, h, QColor(30, 40, 210));
        // The painter works on the edit's image, so it has to finish before the edit is closed.
        painter.end();
        edit.close();
    }
    // Plays a whole mouse drag: press, one preview per value, release. Holding the slider down is
    // what makes the values one edit, and the release ends that edit.
    void drag(const char* name, std::initializer_list<int> values)
    {
        slider(name)->setSliderDown(true);
        for (int value : values) {
            slider(name)->setValue(value);
            // Fires the panel's timer at once, so that this value reaches the layer before the
            // next one replaces it on the slider.
            QMetaObject::invokeMethod(panel->emit_timer, "timeout");
        }
        slider(name)->setSliderDown(false);
    }

private Q_SLOTS:
    void init()
    {
        window = std::make_unique<MainWindow>();
        project = &window->project();
        history = window->families.find<HistoryController>();
        colour = window->families.find<ColourAdjustmentCommands>();
        // A failure here ends init, and Qt Test then skips the test function instead of letting it
        // use a null pointer.
        QVERIFY(colour);
        panel = window->colour_panel;
        layer_id = project->scene().active_layer_id();
        // Tests compare absolute stack sizes, so anything recorded while the window started has to
        // go.
        history->undo_stack.clear();
        window->statusBar()->clearMessage();
    }
    // Destroys the window after each test, so no pending timer or stored pointer carries over;
    // init sets all the pointers again.
    void cleanup() { window.reset(); }

    void drag_is_previewed_then_one_record()
    {
        slider("gamma")->setSliderDown(true);
        slider("gamma")->setValue(120);
        QMetaObject::invokeMethod(panel->emit_timer, "timeout");
        // The slider counts in hundredths, so 120 is a gamma of 1.2 and the neutral 1.0 sits at
        // 100.
        QCOMPARE(adjustments().gamma, 1.2);
        QVERIFY(project->scene().colour_preview_active());
        QVERIFY(history->undo_stack.empty());
        // No timer is fired for 150. The release has to send this last value itself, or the record
        // would end at 1.2 instead of 1.5.
        slider("gamma")->setValue(150);
        slider("gamma")->setSliderDown(false);
        QVERIFY(!project->scene().colour_preview_active());
        // The values kept from before the drag must be dropped with the release, otherwise the
        // next edit would start from old ones.
        QVERIFY(!colour->_colour_edit_before);
        QCOMPARE(history->undo_stack.size(), std::size_t(1));
        QCOMPARE(last_record().layer, layer_id);
        QVERIFY(last_record().label.isEmpty());
        // The record spans the whole drag, from 1.0 to 1.5; the previewed 1.2 does not show up in
        // it.
        QCOMPARE(last_record().before.at("gamma").get<double>(), 1.0);
        QCOMPARE(last_record().after.at("gamma").get<double>(), 1.5);

        history->undo();
        QCOMPARE(adjustments().gamma, 1.0);
        // Undo and redo have to move the panel too, not just the layer, or the next touch of the
        // slider would start from a stale value.
        QCOMPARE(slider("gamma")->value(), 100);
        history->redo();
        QCOMPARE(adjustments().gamma, 1.5);
        QCOMPARE(slider("gamma")->value(), 150);
    }

    void drag_back_to_the_start_records_nothing()
    {
        // The preview goes to 0.3 and back to 0, so the values before and after the edit are equal
        // and there is nothing to undo.
        drag("contrast", {30, 0});
        QCOMPARE(adjustments().contrast, 0.0);
        QVERIFY(history->undo_stack.empty());
        QVERIFY(!project->scene().colour_preview_active());
    }

    void panel_switch_and_menu_toggle()
    {
        panel->grayscale->click();
        QVERIFY(adjustments().grayscale);
        QCOMPARE(history->undo_stack.size(), std::size_t(1));
        // A change made in the panel carries no label, while the same change made by a command
        // does, as the next step shows.
        QVERIFY(last_record().label.isEmpty());

        window->commands.run(QStringLiteral("toggle_grayscale"));
        QVERIFY(!adjustments().grayscale);
        QCOMPARE(history->undo_stack.size(), std::size_t(2));
        QCOMPARE(last_record().label, QStringLiteral("toggle grayscale"));
        QCOMPARE(status(), QStringLiteral("Grayscale disabled"));
        // The command changed the layer behind the panel's back, so the panel's switch has to
        // follow it.
        QVERIFY(!panel->grayscale->isChecked());
        // Running the command also brings up the window that holds the panel.
        QVERIFY(panel->window()->isVisible());

        window->commands.run(QStringLiteral("toggle_invert"));
        QCOMPARE(last_record().label, QStringLiteral("toggle invert"));
        QCOMPARE(status(), QStringLiteral("Invert enabled"));
    }

    // Keyboard and wheel changes come with no edit around them: they are recorded once they
    // rest, or before an undo reads the stack, so a later undo does not wipe them.
    void keyboard_changes_are_recorded_when_they_rest()
    {
        // A page step moves the slider without pressing it, so no release follows to close the
        // edit. Each step is 10 slider units, or 0.1, and the two together give 0.2.
        slider("brightness")->triggerAction(QAbstractSlider::SliderPageStepAdd);
        slider("brightness")->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QMetaObject::invokeMethod(panel->emit_timer, "timeout");
        QCOMPARE(adjustments().brightness, 0.2);
        // The value is already on the layer at this point, but its record still waits for the idle
        // timer.
        QVERIFY(history->undo_stack.empty());
        QVERIFY(colour->_idle_commit_timer->isActive());
        QMetaObject::invokeMethod(colour->_idle_commit_timer, "timeout");
        QCOMPARE(history->undo_stack.size(), std::size_t(1));
        // Both steps share one record from 0.0 to 0.2, because nothing committed between them.
        QCOMPARE(last_record().before.at("brightness").get<double>(), 0.0);
        QCOMPARE(last_record().after.at("brightness").get<double>(), 0.2);

        // Pending when the undo comes: recorded first, then undone alone.
        slider("tint")->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QMetaObject::invokeMethod(panel->emit_timer, "timeout");
        history->undo();
        QCOMPARE(adjustments().tint, 0.0);
        // If the waiting tint change had not been recorded first, this undo would have taken back
        // the brightness instead.
        QCOMPARE(adjustments().brightness, 0.2);
        history->undo();
        QCOMPARE(adjustments().brightness, 0.0);
        history->redo();
        history->redo();
        // Two redos bring back brightness and then tint, which leaves two records on the stack for
        // the count below.
        QCOMPARE(adjustments().tint, 0.1);

        // A drag that starts while a change waits keeps them apart.
        slider("saturation")->triggerAction(QAbstractSlider::SliderPageStepAdd);
        QMetaObject::invokeMethod(panel->emit_timer, "timeout");
        drag("vibrance", {40});
        // Two records were there, and saturation and vibrance add one each. A merged edit would
        // give three.
        QCOMPARE(history->undo_stack.size(), std::size_t(4));
        // A record holds the full set of values, so the vibrance record shows saturation already
        // at 0.1 in its starting state. That proves the waiting change was committed before the
        // drag began.
        QCOMPARE(last_record().before.at("saturation").get<double>(), 0.1);
        QCOMPARE(last_record().after.at("vibrance").get<double>(), 0.4);
    }

    void auto_colour_statuses_data()
    {
        QTest::addColumn<bool>("painted");
        QTest::addColumn<bool>("group");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("records");
        QTest::newRow("blank layer") << false << false << "levels"
                                     << "Auto colour requires visible pixels on the active layer" << 0;
        // With both problems present the message is about the pixels, so the check for a blank
        // layer comes before the one for a selected group.
        QTest::newRow("blank layer, group selected")
            << false << true << "enhance" << "Auto colour requires visible pixels on the active layer" << 0;
        QTest::newRow("group selected") << true << true << "contrast"
                                        << "Select an individual layer before changing colour adjustments" << 0;
        QTest::newRow("levels") << true << false << "levels"
                                << "Levels applied non-destructively to the active layer" << 1;
        QTest::newRow("white balance") << true << false << "white_balance"
                                       << "White Balance applied non-destructively to the active layer" << 1;
        QTest::newRow("blank palette") << false << false << "palette"
                                       << "Palette extraction requires visible coloured pixels on the active layer"
                                       << 0;
    }
    void auto_colour_statuses()
    {
        QFETCH(bool, painted);
        QFETCH(bool, group);
        QFETCH(QString, mode);
        QFETCH(QString, message);
        QFETCH(int, records);
        if (painted)
            paint_bands();
        // Painting comes before this, so the count below belongs to the correction alone.
        history->undo_stack.clear();
        // No row may change the project palette, not even the palette mode, which finds no
        // coloured pixels on a blank layer.
        const QStringList palette_before = project->scene().project_palette;
        if (group)
            window->families.find<LayerCommands>()->selected_group_id = project->create_group();
        colour->_auto_colour(mode);
        QCOMPARE(status(), message);
        QCOMPARE(history->undo_stack.size(), std::size_t(records));
        QCOMPARE(project->scene().project_palette, palette_before);
        if (records) {
            // The expected label is built from the message: "White Balance applied
            // non-destructively..." is cut before " applied" and lowered, which gives "auto white
            // balance".
            QCOMPARE(last_record().label, QStringLiteral("auto ") + message.section(QStringLiteral(" applied"), 0, 0).toLower());
            QVERIFY(panel->window()->isVisible());
            // The analysis reads the layer's own pixels: a second run finds nothing to change.
            window->statusBar()->clearMessage();
            colour->_auto_colour(mode);
            QCOMPARE(history->undo_stack.size(), std::size_t(records));
            QVERIFY(status().isEmpty());
        }
    }

    void auto_levels_keeps_the_switch_off()
    {
        paint_bands();
        // The correction has to store new levels without turning the adjustments back on, so a
        // user's choice to switch them off survives it.
        project->edit_layer(layer_id, [](Layer& l) { l.color_adjustments.enabled = false; });
        colour->_auto_colour(QStringLiteral("levels"));
        QVERIFY(!adjustments().enabled);
        QCOMPARE(last_record().label, QStringLiteral("auto levels"));
        // Either end of the range may already fit the painted colours, so a change in one of the
        // two points is enough.
        QVERIFY(last_record().after.at("blackPoint") != last_record().before.at("blackPoint")
                || last_record().after.at("whitePoint") != last_record().before.at("whitePoint"));
    }

    void palette_from_the_layer()
    {
        paint_bands();
        history->undo_stack.clear();
        window->commands.run(QStringLiteral("auto_colour_palette"));
        // The order follows the painted area, 50%, 30% and 20%. The strings are #AARRGGBB, so
        // QColor(200, 30, 40) becomes FF C8 1E 28.
        QCOMPARE(project->scene().project_palette,
                 QStringList({"#FFC81E28", "#FF14A03C", "#FF1E28D2"}));
        QVERIFY(project->scene().modified);
        // The palette belongs to the project, not to the layer's adjustments: it marks the project
        // as modified but adds no undo step.
        QVERIFY(history->undo_stack.empty());
    }

    void reset()
    {
        // With the values already at their defaults a reset does nothing: no record and no
        // message.
        colour->_reset_colour_adjustments();
        QVERIFY(history->undo_stack.empty());
        QVERIFY(status().isEmpty());
        // Two different kinds of change, a slider and a switch, so the reset has to clear both on
        // the layer and in the panel.
        drag("exposure", {-125});
        panel->invert->click();
        window->commands.run(QStringLiteral("reset_colour_adjustments"));
        QCOMPARE(adjustments(), ColorAdjustments{});
        QCOMPARE(last_record().label, QStringLiteral("reset colour adjustments"));
        QCOMPARE(status(), QStringLiteral("Active layer colour adjustments reset"));
        QCOMPARE(slider("exposure")->value(), 0);
        QVERIFY(!panel->invert->isChecked());
    }

    // Compares each button with the command table instead of a fixed state, so the test holds
    // whether or not a command is registered.
    void drawing_colour_buttons_wait_for_their_commands()
    {
        // Nothing registers the colour selection's commands yet; a live button would do nothing.
        for (const auto& [button, id] : {std::pair{panel->primary_button, "choose_color"},
                                         std::pair{panel->secondary_button, "choose_secondary_color"},
                                         std::pair{panel->swap_button, "swap_colours"},
                                         std::pair{panel->defaults_button, "default_colours"}})
            QCOMPARE(button->isEnabled(), window->commands.has(QString::fromLatin1(id)));
    }

    void tool_page_pickers()
    {
        PropertiesPanel& page = *window->properties;
        QVERIFY(page.shape_fill_button->isEnabled() && page.canvas_color_button->isEnabled());
        QStringList asked;
        // The prompt captures this by reference, so assigning it later changes what the next
        // dialog returns. While it is invalid the dialog counts as cancelled.
        QColor answer;
        page.color_prompt = [&](QWidget*, const QColor& start, const QString& title) {
            asked << title + QLatin1Char(' ') + start.name(QColor::HexRgb).toUpper();
            return answer;
        };
        // Cancelled: nothing changes.
        page.shape_fill_button->click();
        page.canvas_color_button->click();
        QVERIFY(!page.shape_fill_button->property("shapeColor").isValid());
        QCOMPARE(project->scene().background_color, QStringLiteral("#FFFFFF"));

        answer = QColor(QStringLiteral("#336699"));
        page.shape_fill_button->click();
        // The second click shows which colour the dialog starts from once a fill has been chosen.
        page.shape_fill_button->click();
        answer = QColor(QStringLiteral("#a0b0c0"));
        page.canvas_color_button->click();
        // The fill starts from the drawing colour, then from the fill chosen before.
        QCOMPARE(asked, QStringList({"Shape Fill Color #2F7FD3", "Canvas Background Color #FFFFFF",
                                     "Shape Fill Color #2F7FD3", "Shape Fill Color #336699",
                                     "Canvas Background Color #FFFFFF"}));
        // The chosen fill is kept as a property of the button, which is where the next dialog
        // takes its starting colour from.
        QCOMPARE(page.shape_fill_button->property("shapeColor").value<QColor>(), QColor(QStringLiteral("#336699")));
        // Stored in upper case, although the colour was given in lower case.
        QCOMPARE(project->scene().background_color, QStringLiteral("#A0B0C0"));
        QCOMPARE(page.canvas_color_button->text(), QStringLiteral("#A0B0C0"));
        QVERIFY(project->scene().modified);
        QVERIFY(history->undo_stack.empty());
    }

    void hotkeys()
    {
        std::vector<TakenShortcut> taken;
        std::vector<ColourHotkeyRow> rows;
        colour->hotkey_prompt = [&](QWidget*, std::vector<ColourHotkeyRow> r, std::vector<TakenShortcut> t)
            -> std::optional<std::vector<std::pair<QString, QString>>> {
            rows = r;
            taken = t;
            // An empty optional means the dialog was cancelled, so the run below must write no
            // setting.
            return std::nullopt;
        };
        window->commands.run(QStringLiteral("edit_colour_hotkeys"));
        QCOMPARE(rows.size(), std::size_t(14));
        QCOMPARE(rows.front().key, QStringLiteral("show_panel"));
        QCOMPARE(rows.back().key, QStringLiteral("reset_adjustments"));
        // Row 5 is auto_enhance; the second prompt relies on the same position when it changes
        // chosen[5].
        QCOMPARE(rows[5].current, QStringLiteral("Ctrl+Alt+E"));
        QVERIFY(window->settings.value(QStringLiteral("colourHotkeys/auto_enhance")).isNull());
        // Every other shortcut of the window is offered for the check, no colour command's.
        const auto holds = [&](const char* sequence) {
            for (const TakenShortcut& t : taken)
                if (t.sequence == QLatin1String(sequence))
                    return true;
            return false;
        };
        QVERIFY(holds("Ctrl+S"));
        QVERIFY(holds("Ctrl+Z"));
        // A colour command's own shortcut is left out, or keeping a row unchanged would clash with
        // itself.
        QVERIFY(!holds("Ctrl+Alt+E"));

        colour->hotkey_prompt = [&](QWidget*, std::vector<ColourHotkeyRow> r, std::vector<TakenShortcut>)
            -> std::optional<std::vector<std::pair<QString, QString>>> {
            std::vector<std::pair<QString, QString>> chosen;
            // The answer lists a sequence for each row: invert is cleared, row 5 gets a new one
            // and the others keep theirs.
            for (const ColourHotkeyRow& row : r)
                chosen.emplace_back(row.key, row.key == QLatin1String("invert") ? QString() : row.current);
            chosen[5].second = QStringLiteral("Ctrl+Alt+F");
            return chosen;
        };
        window->commands.run(QStringLiteral("edit_colour_hotkeys"));
        QCOMPARE(status(), QStringLiteral("Colour shortcuts updated"));
        const auto action = [&](const char* key) {
            for (const ColourAction& a : colour->colour_actions)
                if (a.key == QLatin1String(key))
                    return a.action;
            // The cast gives the lambda one return type, since a bare nullptr would not match the
            // QAction pointer returned above.
            return static_cast<QAction*>(nullptr);
        };
        QVERIFY(action("invert")->shortcut().isEmpty());
        QCOMPARE(action("auto_enhance")->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+F"));
        QCOMPARE(window->settings.value(QStringLiteral("colourHotkeys/invert")).toString(), QString());
        // An emptied shortcut is stored as an empty string, not left out. Absence means the
        // default applies, so without the stored value the old shortcut would return with the next
        // window.
        QVERIFY(!window->settings.value(QStringLiteral("colourHotkeys/invert")).isNull());
        QCOMPARE(window->settings.value(QStringLiteral("colourHotkeys/auto_enhance")).toString(),
                 QStringLiteral("Ctrl+Alt+F"));
        QCOMPARE(window->settings.value(QStringLiteral("colourHotkeys/grayscale")).toString(),
                 QStringLiteral("Ctrl+Alt+5"));

        // A new window reads them back.
        window->settings.sync();
        window = std::make_unique<MainWindow>();
        // The action lambda reads this member at each call, so it sees the new window's actions
        // after this line. The other pointers still belong to the old window and are not used
        // again.
        colour = window->families.find<ColourAdjustmentCommands>();
        QVERIFY(action("invert")->shortcut().isEmpty());
        QCOMPARE(action("auto_enhance")->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+F"));
        // The actions are keyed by short names such as "grayscale", not by command ids, so this
        // lookup finds nothing.
        QCOMPARE(action("toggle_grayscale") ? 1 : 0, 0);
        QCOMPARE(action("grayscale")->shortcut().toString(QKeySequence::PortableText), QStringLiteral("Ctrl+Alt+5"));
    }
};

// Widgets need a QApplication. The moc file is included below because the Q_OBJECT class is
// declared in this source file and not in a header.
MORVANE_TEST_MAIN_WITH(QApplication, TestColourCommands)
#include "test_colour_commands.moc"
