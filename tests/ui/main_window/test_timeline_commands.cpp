/*
 * Checks the animation panel, first alone and then as part of a complete window with the timeline
 * commands. In the window, a test runs a named command or emits a widget's signal, the controllers
 * change the project, and the test compares the project, the undo stack and the status bar text.
 * Edits that change something are expected to add one undo record, while refused or repeated ones
 * add none. Setup calls made directly on the project bypass the commands and leave the undo stack
 * as it was.
 */
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QtTest>

#include "canvas/raster_canvas.h"
#include "core/timeline/playback_controller.h"
#include "core/timeline/timeline_engine.h"
#include "support/test_environment.h"
#include "ui/controllers/history_controller.h"
#include "ui/controllers/timeline_commands.h"
#include "ui/controllers/transform_key_commands.h"
#include "ui/lifecycle/project_session.h"
#include "ui/timeline/animation_panel.h"
#include "ui/timeline/timeline_control_bar.h"
#include "ui/timeline/timeline_widget.h"
#include "window_fixtures.h"

using namespace morvane;
using morvane::testing::window_with;

namespace {

QString status_of(const MainWindow& window) { return window._status_bar->currentMessage(); }

// Controllers are looked up by type. The result is dereferenced at once, so the window must hold a
// controller of that type.
HistoryController& history_of(MainWindow& window) { return *window.families.find<HistoryController>(); }
TransformKeyCommands& keys_of(MainWindow& window) { return *window.families.find<TransformKeyCommands>(); }

// Selects by the item's data, not by its visible label. An unknown word gives index -1, which
// clears the selection, so the word must match exactly.
void choose_target(AnimationPanel& panel, const char* word)
{
    panel.target->setCurrentIndex(panel.target->findData(QString::fromLatin1(word)));
}

void edit_field(QDoubleSpinBox* field, double value)
{
    field->setValue(value);
    // setValue() alone doesn't send editingFinished, which Qt sends when a user presses Enter or
    // leaves the field. Sending it here makes the change count as a finished edit.
    Q_EMIT field->editingFinished();
}

} // namespace

class TestTimelineCommands : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object and so spans all its tests.
    const morvane::testing::AmpleMemory _memory;

private Q_SLOTS:
    // --- The panel on its own ---------------------------------------------------------------

    void target_switch_lays_out_the_camera_and_layer_fields()
    {
        AnimationPanel panel;
        // A new panel starts on the camera, so the spy sees just the switches made below.
        QSignalSpy targets(&panel, &AnimationPanel::target_changed);
        QCOMPARE(panel.target_name(), QStringLiteral("camera"));
        QVERIFY(!panel.scale_y->isEnabled() && !panel.opacity->isEnabled());
        // The panel is never shown, so isVisible() would be false for every child; isHidden()
        // tells what the panel itself has hidden.
        QVERIFY(!panel.camera_enabled->isHidden());

        choose_target(panel, "layer");
        QCOMPARE(targets.takeFirst().at(0).toString(), QStringLiteral("layer"));
        QVERIFY(panel.scale_y->isEnabled() && panel.opacity->isEnabled());
        QVERIFY(panel.camera_enabled->isHidden());
        // Values the camera must not take over: after switching back, opacity has to read 100 and
        // the vertical scale has to follow the horizontal one.
        panel.scale_y->setValue(250);
        panel.opacity->setValue(40);

        // Back to the camera: one zoom, full opacity.
        choose_target(panel, "camera");
        panel.scale_x->setValue(150);
        QCOMPARE(panel.opacity->value(), 100.0);
        edit_field(panel.scale_x, 150);
        QCOMPARE(panel.scale_y->value(), 150.0);
        // The fields hold percent and values() holds factors: 150 becomes 1.5.
        QCOMPARE(panel.values().scale_x, 1.5);
    }

    void set_state_shows_the_state_quietly()
    {
        AnimationPanel panel;
        choose_target(panel, "layer");
        // The spies start after the target switch, so whatever that switch emits isn't counted.
        QSignalSpy edited(&panel, &AnimationPanel::values_edited);
        QSignalSpy modes(&panel, &AnimationPanel::interpolation_changed);
        QSignalSpy camera(&panel, &AnimationPanel::camera_enabled_changed);
        AnimationLoopRecord loop;
        loop.start = 4;
        loop.end = 16;
        loop.mode = QStringLiteral("Ping Pong");
        // The arguments after the mode say that the current frame has a key, that there is one key
        // in all and that the camera is off. The status text and the check box below show the
        // same.
        panel.set_state({10, -5, 2, 0.5, 30, 0.25}, QStringLiteral("Linear"), true, 1, false, loop);
        // Showing a state must emit nothing, or a refresh would look like an edit by the user and
        // could set off new commands.
        QVERIFY(edited.isEmpty() && modes.isEmpty() && camera.isEmpty());
        QCOMPARE(panel.values(), (TransformValues{10, -5, 2, 0.5, 30, 0.25}));
        QCOMPARE(panel.scale_x->value(), 200.0);
        QCOMPARE(panel.interpolation->currentText(), QStringLiteral("Linear"));
        QVERIFY(!panel.camera_enabled->isChecked());
        QCOMPARE(panel.loop_mode->currentText(), QStringLiteral("Ping Pong"));
        QCOMPARE(panel.key_status->text(), QStringLiteral("Keyframe on current frame  |  1 key  |  Ping Pong loop 4-16"));

        // An unknown interpolation name falls back to Ease In Out. Without a loop record the
        // status text loses its loop part.
        panel.set_state({}, QStringLiteral("wobble"), false, 0, true);
        QCOMPARE(panel.interpolation->currentText(), QStringLiteral("Ease In Out"));
        QCOMPARE(panel.key_status->text(), QStringLiteral("Interpolated value on current frame  |  0 keys"));
        QCOMPARE(panel.loop_mode->currentText(), QStringLiteral("Ping Pong")); // the user's last choice stays

        // The last argument says that the target doesn't exist. The reason replaces the key
        // status, and the buttons that work on keys are disabled.
        panel.set_state({}, {}, false, 0, true, std::nullopt, false);
        QCOMPARE(panel.key_status->text(), QStringLiteral("No active group. Create or select a layer group first."));
        for (QPushButton* b : {panel.set_key_button, panel.delete_key_button, panel.copy_button, panel.paste_button,
                               panel.tween_button, panel.inbetween_button, panel.loop_button, panel.break_loop_button,
                               panel.reverse_button, panel.bake_button, panel.mirror_x_button, panel.mirror_y_button})
            QVERIFY2(!b->isEnabled(), qPrintable(b->text()));
        // Moving between keys and resetting stay available without a target.
        for (QPushButton* b : {panel.previous_button, panel.next_button, panel.reset_button})
            QVERIFY(b->isEnabled());
    }

    void buttons_carry_their_arguments()
    {
        AnimationPanel panel;
        QSignalSpy ratios(&panel, &AnimationPanel::inbetween_requested);
        QSignalSpy steps(&panel, &AnimationPanel::bake_requested);
        QSignalSpy loops(&panel, &AnimationPanel::loop_requested);
        QSignalSpy mirrors(&panel, &AnimationPanel::mirror_requested);
        panel.inbetween_ratio->setCurrentIndex(panel.inbetween_ratio->findText(QStringLiteral("1/3")));
        panel.inbetween_button->click();
        // The label is text but the signal carries a number. QCOMPARE compares doubles with a
        // tolerance, so the last bits needn't agree.
        QCOMPARE(ratios.takeFirst().at(0).toDouble(), 1.0 / 3.0);
        panel.bake_step->setValue(6);
        panel.bake_button->click();
        QCOMPARE(steps.takeFirst().at(0).toInt(), 6);
        panel.loop_mode->setCurrentText(QStringLiteral("Ping Pong"));
        panel.loop_button->click();
        QCOMPARE(loops.takeFirst().at(0).toString(), QStringLiteral("Ping Pong"));
        // The axis travels as a word, so both mirror buttons can share one signal.
        panel.mirror_y_button->click();
        QCOMPARE(mirrors.takeFirst().at(0).toString(), QStringLiteral("y"));
    }

    // --- Transform-key commands in the window ---------------------------------------------

    void camera_keys_undo_and_redo_through_the_panel()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        AnimationPanel& panel = *window->animation_panel;
        HistoryController& history = history_of(*window);
        // Frame 0 has a camera key from the start. Writing the same values again reports success
        // but changes nothing.
        QVERIFY(window->commands.run(QStringLiteral("set_animation_key")));
        QCOMPARE(status_of(*window), QStringLiteral("Camera animation key set on frame 0"));
        // The default key again: nothing to record.
        QVERIFY(history.undo_stack.empty());

        // The frame must be chosen before the fields are filled, because a frame change loads the
        // panel from the project and would overwrite them.
        window->timeline_engine->set_frame(12);
        panel.position_x->setValue(300);
        panel.scale_x->setValue(200);
        panel.set_key_button->click();
        QCOMPARE(status_of(*window), QStringLiteral("Camera animation key set on frame 12"));
        QCOMPARE(project.scene().camera_keys().at(12), (CameraState{300, 0, 2, 0}));
        QCOMPARE(history.undo_stack.size(), std::size_t{1});
        // The same key a second time is no change, so the stack stays at one record.
        panel.set_key_button->click();
        QCOMPARE(history.undo_stack.size(), std::size_t{1});

        // Halfway back the panel reads the eased state, not a key.
        window->timeline_engine->set_frame(6);
        QVERIFY(panel.key_status->text().startsWith(QStringLiteral("Interpolated value on current frame  |  2 keys")));
        // Compared with the scene's own result for frame 6, so the test doesn't depend on the
        // shape of the easing curve.
        QCOMPARE(panel.position_x->value(), project.scene().camera_state(6).pan_x);

        window->commands.run(QStringLiteral("undo"));
        QVERIFY(!project.scene().camera_keys().count(12));
        window->commands.run(QStringLiteral("redo"));
        QCOMPARE(project.scene().camera_keys().at(12), (CameraState{300, 0, 2, 0}));

        // The frame was last set to 6, where there is no key, so it has to go back before the
        // delete.
        window->timeline_engine->set_frame(12);
        QVERIFY(window->commands.run(QStringLiteral("delete_animation_key")));
        QCOMPARE(status_of(*window), QStringLiteral("Animation key removed from frame 12"));
        window->commands.run(QStringLiteral("delete_animation_key"));
        QCOMPARE(status_of(*window), QStringLiteral("The current frame has no removable camera key"));
        // The refused delete left no record, so a single undo takes back the delete before it and
        // restores the key.
        window->commands.run(QStringLiteral("undo"));
        QCOMPARE(project.scene().camera_keys().at(12), (CameraState{300, 0, 2, 0}));
    }

    void auto_key_keys_edited_values_of_the_active_layer()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        AnimationPanel& panel = *window->animation_panel;
        choose_target(panel, "layer");
        const QString layer = project.scene().active_layer().id;
        window->timeline_engine->set_frame(5);
        // With auto key off the edit stays in the panel and writes no key. at() relies on the
        // layer already having a track and would throw without one.
        edit_field(panel.position_y, 40);
        QVERIFY(!project.scene().layer_transform_keys().at(layer).count(5));
        panel.auto_key->setChecked(true);
        edit_field(panel.opacity, 50);
        // The key takes all fields, not just the edited one: the 40 entered earlier comes along
        // with the opacity of 50 percent, stored as 0.5.
        QCOMPARE(project.scene().layer_transform_keys().at(layer).at(5), (LayerTransformState{0, 40, 1, 1, 0, 0.5}));
        QCOMPARE(status_of(*window), QStringLiteral("Layer animation key set on frame 5"));

        panel.interpolation->setCurrentText(QStringLiteral("Hold"));
        QCOMPARE(project.scene().layer_interpolation().at(layer), QStringLiteral("Hold"));
        QCOMPARE(history_of(*window).undo_stack.size(), std::size_t{1}); // the mode makes no record
    }

    void bulk_operations_undo_and_redo_to_the_same_timeline()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        // Leaves the key on frame 0 outside the range, so the reversal counts three keys and not
        // four.
        project.set_playback_range(1, 10);
        // The first value of each key equals its frame, which shows after the reversal where a key
        // came from.
        project.write_camera_track({{0, CameraState{}},
                                    {2, CameraState{2, 0, 1, 0}},
                                    {5, CameraState{5, 0, 1, 0}},
                                    {9, CameraState{9, 0, 1, 0}}});
        HistoryController& history = history_of(*window);
        // Comparing whole snapshots also catches a change outside the camera keys that undo or
        // redo fails to restore.
        const TimelineSnapshot before = project.snapshot_timeline_state();
        QVERIFY(window->commands.run(QStringLiteral("reverse_animation_keys")));
        QCOMPARE(status_of(*window), QStringLiteral("Reversed 3 animation keys in frames 1-10"));
        const TimelineSnapshot after = project.snapshot_timeline_state();
        // Frames are mirrored within the range, new = 1 + 10 - old: 9 goes to 2, 5 to 6 and 2 to
        // 9.
        QCOMPARE(project.scene().camera_keys().at(2), (CameraState{9, 0, 1, 0}));
        QCOMPARE(project.scene().camera_keys().at(6), (CameraState{5, 0, 1, 0}));
        QCOMPARE(history.undo_stack.size(), std::size_t{1});
        window->commands.run(QStringLiteral("undo"));
        QVERIFY(project.snapshot_timeline_state() == before);
        window->commands.run(QStringLiteral("redo"));
        QVERIFY(project.snapshot_timeline_state() == after);

        // A refusal records nothing.
        project.set_playback_range(20, 30);
        window->commands.run(QStringLiteral("reverse_animation_keys"));
        QCOMPARE(status_of(*window), QStringLiteral("At least two animation keys are required inside the playback range"));
        QCOMPARE(history.undo_stack.size(), std::size_t{1});

        // The transform clipboard survives a new project.
        window->commands.run(QStringLiteral("copy_animation_key"));
        // `project` refers to the replaced project and must not be used from here on. The
        // clipboard belongs to the controller, so its content can be pasted into the new project.
        window->session->replace(std::make_unique<RasterProject>(64, 64));
        QVERIFY(keys_of(*window).clipboard);
        window->commands.run(QStringLiteral("paste_animation_key"));
        QCOMPARE(status_of(*window), QStringLiteral("Pasted animation key on frame 0"));
    }

    void bake_over_the_key_limit_warns_and_changes_nothing()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        // Widened first so that the playback range fits inside it. With a step of one frame, 0 to
        // 5000 makes 5,001 keys, one more than the limit.
        project.set_frame_range(0, 6000);
        project.set_playback_range(0, 5000);
        QStringList warnings;
        // Stores the title and text, so the warning can be compared without a dialog waiting for
        // an answer.
        keys_of(*window).warn = [&](QWidget*, const QString& title, const QString& text) { warnings << title << text; };
        window->commands.run(QStringLiteral("bake_animation_keys"));
        QCOMPARE(warnings, (QStringList{"Bake Tween", "This bake would create more than 5,000 keys. Increase the bake "
                                                      "step or shorten the playback range."}));
        // The refusal comes before any key is written: just the initial key remains.
        QCOMPARE(project.scene().camera_keys().size(), std::size_t{1});
        QVERIFY(history_of(*window).undo_stack.empty());
    }

    void inbetween_selects_its_frame_and_undo_restores_the_frame()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        project.write_camera_track({{10, CameraState{}}, {13, CameraState{30, 0, 1, 0}}});
        window->timeline_engine->set_frame(10);
        // The middle of 10 and 13 is 11.5, which becomes frame 12.
        QVERIFY(window->commands.run(QStringLiteral("create_ratio_inbetween_half")));
        QCOMPARE(status_of(*window), QStringLiteral("Created 1/2 transform in-between on frame 12"));
        QCOMPARE(project.scene().current_frame(), 12);
        QCOMPARE(window->timeline_engine->selected_frames, QList<int>{12});
        // The record holds the current frame as well as the keys, so one undo removes the key and
        // returns to frame 10.
        window->commands.run(QStringLiteral("undo"));
        QCOMPARE(project.scene().current_frame(), 10);
        QVERIFY(!project.scene().camera_keys().count(12));
    }

    void group_target_without_a_group_is_refused_by_name()
    {
        const auto window = window_with();
        AnimationPanel& panel = *window->animation_panel;
        // There is no group in the new project, and the panel says so as soon as the target is
        // chosen.
        choose_target(panel, "group");
        QCOMPARE(panel.key_status->text(), QStringLiteral("No active group. Create or select a layer group first."));
        window->commands.run(QStringLiteral("set_animation_key"));
        QCOMPARE(status_of(*window), QStringLiteral("Create or select a layer group before setting a group animation key"));
        // These two commands answer with their general messages; just setting a key names the
        // missing group.
        window->commands.run(QStringLiteral("create_auto_tween"));
        QCOMPARE(status_of(*window), QStringLiteral("Set a second animation key on another frame to create the auto tween"));
        window->commands.run(QStringLiteral("next_animation_key"));
        QCOMPARE(status_of(*window), QStringLiteral("No next animation key"));
        QVERIFY(history_of(*window).undo_stack.empty());
    }

    // --- Timeline commands ------------------------------------------------------------------

    void project_rate_moves_a_following_preview_rate()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        TimelineControlBar& bar = *window->timeline_controls;
        HistoryController& history = history_of(*window);
        // Asking for the rate already in use is no change: no record and no message.
        Q_EMIT bar.fps_requested(project.scene().fps());
        QVERIFY(history.undo_stack.empty());
        QVERIFY(status_of(*window).isEmpty());

        // This preview rate goes along when the project moves to 30, both in the controller and in
        // the saved settings.
        window->playback->set_preview_fps(24);
        Q_EMIT bar.fps_requested(30);
        QCOMPARE(project.scene().fps(), 30);
        QCOMPARE(window->playback->preview_fps, 30);
        QCOMPARE(window->settings.value(QStringLiteral("previewFps")).toInt(), 30);
        QCOMPARE(status_of(*window), QStringLiteral("Project FPS: 30  |  Preview FPS: 30"));
        QCOMPARE(history.undo_stack.size(), std::size_t{1});

        // 12 differs from the project's 30, so the preview keeps its own rate when the project
        // goes to 24.
        Q_EMIT bar.preview_fps_requested(12);
        Q_EMIT bar.fps_requested(24);
        QCOMPARE(window->playback->preview_fps, 12);
        QCOMPARE(status_of(*window), QStringLiteral("Project FPS: 24  |  Preview FPS: 12"));

        // The mode is saved twice, as a name and as a flag, and the two have to agree after each
        // change.
        Q_EMIT bar.preview_mode_requested(QStringLiteral("Frame Accurate"));
        QCOMPARE(window->settings.value(QStringLiteral("previewMode")).toString(), QStringLiteral("Frame Accurate"));
        QVERIFY(window->settings.value(QStringLiteral("frameAccurate")).toBool());
        QCOMPARE(status_of(*window), QStringLiteral("Frame Accurate preview: every frame at 12 FPS"));
        // An unknown name is stored as Realtime, not as given.
        Q_EMIT bar.preview_mode_requested(QStringLiteral("anything"));
        QCOMPARE(window->settings.value(QStringLiteral("previewMode")).toString(), QStringLiteral("Realtime"));
        QVERIFY(!window->settings.value(QStringLiteral("frameAccurate")).toBool());
        QCOMPARE(status_of(*window), QStringLiteral("Realtime preview: project 24 FPS, viewport up to 12 FPS"));
    }

    void playback_mode_and_cycles()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        HistoryController& history = history_of(*window);
        // Reports the mode without a record, while the switch to Ping Pong below adds one.
        window->commands.run(QStringLiteral("playback_mode_cycle"));
        QCOMPARE(status_of(*window), QStringLiteral("Playback mode: Cycle"));
        QVERIFY(history.undo_stack.empty());
        window->commands.run(QStringLiteral("playback_mode_ping_pong"));
        QCOMPARE(project.scene().playback_mode, QStringLiteral("Ping Pong"));
        QCOMPARE(history.undo_stack.size(), std::size_t{1});

        // A new project has too few keys for a cycle, so the request is refused and the stack
        // stays at one record.
        Q_EMIT window->timeline_controls->cycle_requested(2);
        QCOMPARE(status_of(*window),
                 QStringLiteral("Loop Cycle requires at least two drawing or transform keys in the selected/playback range"));
        // The message speaks of this frame alone, but the request also sets the playback mode from
        // Ping Pong back to Once, and that change makes the second record.
        Q_EMIT window->timeline_controls->break_cycle_requested();
        QCOMPARE(status_of(*window), QStringLiteral("No held or looped state required breaking on this frame"));
        QCOMPARE(project.scene().playback_mode, QStringLiteral("Once"));
        QCOMPARE(history.undo_stack.size(), std::size_t{2});
    }

    void key_edits_report_their_outcome()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        HistoryController& history = history_of(*window);
        const QString layer = project.scene().active_layer().id;
        // Set directly on the project and therefore not undoable, so the first record counted
        // below is the retime.
        QVERIFY(project.set_layer_keys(layer, {0, 4, 8}));
        window->timeline_engine->set_selection({0, 4, 8});
        // At 150 percent the keys on 0, 4 and 8 go to 0, 6 and 12.
        Q_EMIT window->timeline_controls->retime_requested(1.5, false, true);
        QCOMPARE(status_of(*window), QStringLiteral("Retimed 3 selected keyframes at 150.00%"));
        QCOMPARE(history.undo_stack.size(), std::size_t{1});

        // A move onto another key is refused and recorded nowhere.
        Q_EMIT window->timeline_widget->move_requested({0}, 6);
        QCOMPARE(status_of(*window), QStringLiteral("Key move rejected: target frames overlap or exceed the timeline range"));
        QCOMPARE(history.undo_stack.size(), std::size_t{1});

        // The new frame goes in after the current one, so 3 leads to 4.
        window->timeline_engine->set_frame(3);
        window->commands.run(QStringLiteral("add_frame"));
        QCOMPARE(status_of(*window), QStringLiteral("Added frame at 4; later frames shifted right"));
        QCOMPARE(history.undo_stack.size(), std::size_t{2});
    }

    void key_jumps_fall_back_to_the_range_ends()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        project.set_frame_range(0, 40);
        QVERIFY(project.set_layer_keys(project.scene().active_layer().id, {5, 20}));
        window->timeline_engine->set_frame(5);
        // No key lies before 5, so the jump goes to the start of the range.
        window->commands.run(QStringLiteral("previous_key"));
        QCOMPARE(project.scene().current_frame(), 0);
        window->commands.run(QStringLiteral("next_key"));
        QCOMPARE(project.scene().current_frame(), 5);
        // The first jump goes from 5 to 20; the second finds no further key and goes to the end of
        // the range, 40.
        window->commands.run(QStringLiteral("next_key"));
        window->commands.run(QStringLiteral("next_key"));
        QCOMPARE(project.scene().current_frame(), 40);
    }

    void onion_switch_follows_the_canvas()
    {
        const auto window = window_with();
        QAction* action = window->families.find<TimelineCommands>()->onion_action;
        QVERIFY(action && action->isChecked());
        // Run by name and not through the action, so the action's check mark has to be brought
        // into line with the canvas.
        window->commands.run(QStringLiteral("toggle_onion"));
        QVERIFY(!window->canvas->onion_enabled() && !action->isChecked());
        QCOMPARE(status_of(*window), QStringLiteral("Onion Skin disabled - previous and next ghosts are hidden"));
        window->commands.run(QStringLiteral("toggle_onion"));
        QVERIFY(window->canvas->onion_enabled() && action->isChecked());
        QCOMPARE(status_of(*window), QStringLiteral("Onion Skin enabled"));
    }

    void scrubbing_leaves_the_panel_until_it_ends()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        // The two keys differ clearly in position, so a panel still showing frame 0 can be told
        // from one showing frame 10.
        project.write_camera_track({{0, CameraState{}}, {10, CameraState{100, 0, 1, 0}}});
        AnimationPanel& panel = *window->animation_panel;
        // The signal marks both the playback controller and the canvas as scrubbing; the end
        // signal has to clear both.
        Q_EMIT window->timeline_widget->scrub_started();
        QVERIFY(window->playback->scrubbing && window->canvas->scrubbing());
        // The frame changes, but the panel keeps the 0 of the old frame. It catches up once, when
        // scrubbing ends, without a further frame change.
        window->timeline_engine->set_frame(10);
        QCOMPARE(panel.position_x->value(), 0.0);
        Q_EMIT window->timeline_widget->scrub_finished();
        QVERIFY(!window->playback->scrubbing && !window->canvas->scrubbing());
        QCOMPARE(panel.position_x->value(), 100.0);
    }
};

// The test class with Q_OBJECT is declared in this source file, so its generated moc code has to
// be included here, after the class.
MORVANE_TEST_MAIN_WITH(QApplication, TestTimelineCommands)
#include "test_timeline_commands.moc"
