/*
 * Qt Test suite for the application's main window, run against real widgets. A typical test builds
 * a fresh window with `window_with`, passing the settings that are to be in the store beforehand,
 * and then reads the public members of the window, its controllers and its panels. Some tests go
 * further and emit a panel's signals, press keys on the splash or trigger actions, then look at
 * the visible result. The signal tests count connections through two small helpers, so a missing
 * or doubled connection fails by name. Stored settings are cleared after each test, which keeps
 * the tests independent of their order.
 */
#include <QToolButton>
#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QMetaMethod>
#include <QStatusBar>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "canvas/raster_canvas.h"
#include "core/common/settings.h"
#include "support/test_environment.h"
#include "ui/controllers/colour_adjustment_commands.h"
#include "ui/controllers/history_controller.h"
#include "ui/export/export_controller.h"
#include "core/media/ffmpeg_locate.h"
#include "ui/library/pose_shape_library_panel.h"
#include "ui/lifecycle/project_access.h"
#include "ui/controllers/preferences_health.h"
#include "ui/controllers/layer_commands.h"
#include "ui/controllers/colour_selection.h"
#include "ui/controllers/tool_handling.h"
#include "ui/controllers/timeline_commands.h"
#include "ui/controllers/transform_key_commands.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/color_mixer_panel.h"
#include "ui/panels/colour_adjustments_panel.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"
#include "ui/dialogs/startup_splash.h"
#include "ui/startup/startup.h"
#include "ui/timeline/animation_panel.h"
#include "core/timeline/playback_controller.h"
#include "ui/timeline/timeline_control_bar.h"
#include "core/timeline/timeline_engine.h"
#include "ui/timeline/timeline_widget.h"
#include "ui/windows/floating_tool_window.h"
#include "window_fixtures.h"

using namespace morvane;
using morvane::testing::clear_settings;
using morvane::testing::window_with;

namespace {

// QObject::receivers is protected; its member pointer taken through a derived class is not.
struct ReceiverAccess : QObject {
    // Returns the number of connections made from the signal, not the number of distinct
    // receivers: connecting the same slot twice counts as two. That is what lets `connections()`
    // notice an accidental duplicate. The signature has to be in Qt's normalized form, without
    // spaces or const references, as moc records it.
    static int count(const QObject* object, const QByteArray& signal_signature)
    {
        // `receivers` expects the string the SIGNAL() macro would produce, which is the signature
        // with a one-digit code in front. For example, `frame_changed(int)` becomes
        // `2frame_changed(int)`; without the digit the lookup would not find the signal.
        const QByteArray code = QByteArray::number(QSIGNAL_CODE) + signal_signature;
        // `receivers` belongs to QObject, so the pointer has type member-of-QObject even though it
        // is named through the derived class. It can therefore be applied to an object that is not
        // a ReceiverAccess, with no cast.
        return (object->*(&ReceiverAccess::receivers))(code.constData());
    }
};

// Every signal an object declares itself (not those of its Qt base classes), by signature.
QList<QByteArray> own_signals(const QObject* object)
{
    QList<QByteArray> result;
    const QMetaObject* meta = object->metaObject();
    // `methodCount` includes inherited methods and `methodOffset` is the index of the first one
    // the object's most derived class adds, so the loop covers that class alone. Signals from an
    // intermediate base class of the application would be left out as well. A signal with a
    // default argument appears once per callable form, which raises the count.
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() == QMetaMethod::Signal)
            result.push_back(method.methodSignature());
    }
    return result;
}

} // namespace

// Qt Test runs the private slots as tests in the order they are declared. A slot whose name ends
// in `_data` is not a test itself: it fills the table for the slot of the same name, which then
// runs once per row. Renaming one of such a pair without the other breaks the link.
class TestMainWindow : public QObject {
    Q_OBJECT

private:
    // Held as a member so that it is in place before the first test builds a window and stays
    // until the last one has finished.
    const morvane::testing::AmpleMemory _memory;

private Q_SLOTS:
    // Qt Test calls this after every test function and every data row, also after a failed one, so
    // seeded values do not carry over into the next window. The window is a local of the test and
    // is gone by then, so nothing its destructor does can follow the clearing.
    void cleanup() { clear_settings(); }

    // Pins the state of a window built with no stored settings. Several later tests seed the
    // opposite of these values, so a changed default usually needs a matching change there.
    void defaults_from_an_empty_store()
    {
        const auto window = window_with({});
        // The title contains the version number, so this text has to change together with it.
        QCOMPARE(window->windowTitle(), QStringLiteral("Morvane 2D 3.4.273"));
        QCOMPARE(window->size(), QSize(1440, 900));
        QVERIFY(!window->isVisible());
        QCOMPARE(window->settings.fileName(), application_settings_file());
        QCOMPARE(window->settings.format(), QSettings::IniFormat);

        QVERIFY(!project_access::low_memory_mode(window->project()));
        QVERIFY(!project_access::modified(window->project()));
        QCOMPARE(window->playback->preview_mode, QStringLiteral("Realtime"));
        // With no stored preview rate, playback takes over the project's rate. The comparison is
        // with the project rather than a number, so it holds if the default rate changes;
        // `seeded_store_data` does spell the number out as 24.
        QCOMPARE(window->playback->preview_fps, project_access::fps(window->project()));
        // Nothing stored: the program the automatic lookup finds, if any.
        QCOMPARE(window->exporter->ffmpeg_path, find_ffmpeg());
        QCOMPARE(window->playback->ffmpeg_path, find_ffmpeg());
        QVERIFY(window->exporter->gpu_media_acceleration);
        QVERIFY(window->families.find<ViewModes>()->show_resolution_gate);
        QVERIFY(window->families.find<ViewModes>()->show_safe_action_gate);
        QVERIFY(!window->families.find<ViewModes>()->show_grid);
        QVERIFY(window->families.find<ViewModes>()->allow_offcanvas_workspace);
        // The view flags exist twice, in ViewModes and in the canvas. Both copies are checked,
        // because a flag that is read from the store but not passed on to the canvas would leave
        // the first four checks passing while the drawing differs.
        QVERIFY(window->canvas->show_resolution_gate());
        QVERIFY(window->canvas->show_safe_action_gate());
        QVERIFY(!window->canvas->show_grid());
        QVERIFY(window->canvas->allow_offcanvas_workspace());
        QCOMPARE(window->families.find<ColourSelection>()->secondary_color, QColor(QStringLiteral("#FFFFFF")));

        QVERIFY(window->families.find<HistoryController>()->undo_stack.empty() && window->families.find<HistoryController>()->redo_stack.empty());
        // The first rebuild drew the one layer's thumbnail.
        QCOMPARE(window->families.find<LayerCommands>()->_layer_thumbnail_cache.size(), std::size_t(1));
        QVERIFY(!window->families.find<PreferencesHealth>()->runtime_health_busy);
        QVERIFY(window->families.find<LayerCommands>()->selected_group_id.isEmpty());
        QVERIFY(!window->families.find<TransformKeyCommands>()->clipboard);
        QVERIFY(!window->families.find<ColourAdjustmentCommands>()->_colour_edit_before);
        // The drawing colour enters the new scene's history once it has rested.
        QCOMPARE(window->families.find<ColourSelection>()->_pending_history_color, window->canvas->color());
        QVERIFY(!window->families.find<ViewModes>()->fullscreen_restore_maximized);
        QVERIFY(window->families.find<LayerCommands>()->_pending_filter_layer_id.isEmpty());
        QCOMPARE(window->families.find<TimelineCommands>()->_last_interactive_frame, project_access::current_frame(window->project()));
        QCOMPARE(window->families.find<PreferencesHealth>()->last_memory_pressure, QStringLiteral("normal"));
        // The remembered preset for each tool. The whole map is compared, so an added or removed
        // tool fails here as well as a changed preset name.
        const std::map<QString, QString> presets{
            {QStringLiteral("Pencil"), QStringLiteral("Pencil Rough")},
            {QStringLiteral("Brush"), QStringLiteral("Ink Brush")},
            {QStringLiteral("Blend"), QStringLiteral("Soft Colour Blender")},
            {QStringLiteral("Eraser Hard"), QStringLiteral("Hard Eraser")},
            {QStringLiteral("Eraser Soft"), QStringLiteral("Soft Eraser")}};
        QVERIFY(window->families.find<ToolHandling>()->last_preset == presets);
        // The selection starts as a list holding the current frame, not as an empty list.
        QCOMPARE(window->timeline_engine->selected_frames, QList<int>{project_access::current_frame(window->project())});
    }

    // Checks the configuration of the window's timers and which of them are running right after
    // construction. Intervals are in milliseconds, so the repeating health timer fires every 7
    // seconds.
    void timers()
    {
        const auto window = window_with({});
        struct Expected {
            QTimer* timer;
            int interval;
            bool single_shot;
            bool active;
        };
        // The colour timer is already running because the drawing colour is waiting to enter the
        // history. Being single-shot, it turns inactive once it fires, so this check relies on
        // events not having been processed for 420 ms. The two layer timers stay idle until
        // something starts them.
        for (const Expected& expected : {Expected{window->families.find<ColourSelection>()->_color_history_timer, 420, true, true},
                                         Expected{window->families.find<LayerCommands>()->_thumbnail_timer, 140, true, false},
                                         Expected{window->families.find<LayerCommands>()->_layer_filter_timer, 70, true, false},
                                         Expected{window->families.find<PreferencesHealth>()->runtime_health_timer, 7000, false, true}}) {
            QVERIFY(expected.timer);
            // The timers are reached through their command families, but the window is their
            // parent, so it is the window that deletes them.
            QCOMPARE(expected.timer->parent(), window.get());
            QCOMPARE(expected.timer->interval(), expected.interval);
            QCOMPARE(expected.timer->isSingleShot(), expected.single_shot);
            QCOMPARE(expected.timer->isActive(), expected.active);
        }
    }

    void seeded_store_data()
    {
        // Each row below supplies its values in the order of these columns, and the types must
        // match exactly. `stored` is what goes into the settings; the other five are what the
        // window must make of it.
        QTest::addColumn<QVariantMap>("stored");
        QTest::addColumn<QString>("preview_mode");
        QTest::addColumn<int>("preview_fps");
        QTest::addColumn<QString>("secondary");
        QTest::addColumn<bool>("low_memory");
        QTest::addColumn<bool>("gpu");

        // Written as alpha, red, green, blue in lower case, because that is how
        // `QColor::name(QColor::HexArgb)` formats a colour and the comparison is between strings.
        const QString white = QStringLiteral("#ffffffff");
        QTest::newRow("frameAccurate chooses the mode when previewMode is absent")
            << QVariantMap{{QStringLiteral("frameAccurate"), true}} << QStringLiteral("Frame Accurate") << 24 << white
            << false << true;
        // A present but empty key is not treated like an absent one: the row above, without
        // `previewMode`, falls back to `frameAccurate`, while here the fallback is not used.
        QTest::newRow("an empty previewMode is Realtime whatever frameAccurate says")
            << QVariantMap{{QStringLiteral("frameAccurate"), true}, {QStringLiteral("previewMode"), QString()}}
            << QStringLiteral("Realtime") << 24 << white << false << true;
        QTest::newRow("a stored mode wins over frameAccurate")
            << QVariantMap{{QStringLiteral("frameAccurate"), false},
                           {QStringLiteral("previewMode"), QStringLiteral("Frame Accurate")}}
            << QStringLiteral("Frame Accurate") << 24 << white << false << true;
        QTest::newRow("previewFps that is no whole number gives the project rate")
            << QVariantMap{{QStringLiteral("previewFps"), QStringLiteral("fast")}} << QStringLiteral("Realtime") << 24
            << white << false << true;
        // The fraction is neither rounded nor cut off: "12.5" gives 24, the project rate, and not
        // 12 or 13.
        QTest::newRow("previewFps with a fraction gives the project rate")
            << QVariantMap{{QStringLiteral("previewFps"), QStringLiteral("12.5")}} << QStringLiteral("Realtime") << 24
            << white << false << true;
        // Too large a number is limited instead of rejected: 500 becomes 240, whereas text that is
        // no whole number falls back to 24.
        QTest::newRow("previewFps is read and clamped by playback")
            << QVariantMap{{QStringLiteral("previewFps"), 500}} << QStringLiteral("Realtime") << 240 << white << false
            << true;
        QTest::newRow("stored previewFps")
            << QVariantMap{{QStringLiteral("previewFps"), 12}} << QStringLiteral("Realtime") << 12 << white << false
            << true;
        // The upper-case input comes back in lower case. The 80 in front is the alpha, about half
        // opaque, and would read ff if the alpha were lost on the way.
        QTest::newRow("secondaryColor keeps its alpha")
            << QVariantMap{{QStringLiteral("secondaryColor"), QStringLiteral("#80FF0000")}}
            << QStringLiteral("Realtime") << 24 << QStringLiteral("#80ff0000") << false << true;
        QTest::newRow("secondaryColor that is no colour gives white")
            << QVariantMap{{QStringLiteral("secondaryColor"), QStringLiteral("paper")}} << QStringLiteral("Realtime")
            << 24 << white << false << true;
        QTest::newRow("empty secondaryColor gives white")
            << QVariantMap{{QStringLiteral("secondaryColor"), QString()}} << QStringLiteral("Realtime") << 24 << white
            << false << true;
        // Both values are the opposite of the defaults, low memory off and GPU on, so a key that
        // is ignored shows up as a failure.
        QTest::newRow("lowMemory and gpuMediaAcceleration")
            << QVariantMap{{QStringLiteral("lowMemory"), true}, {QStringLiteral("gpuMediaAcceleration"), false}}
            << QStringLiteral("Realtime") << 24 << white << true << false;
    }

    // Runs once per row of `seeded_store_data`, each time with a new window built on that row's
    // settings.
    void seeded_store()
    {
        QFETCH(QVariantMap, stored);
        QFETCH(QString, preview_mode);
        QFETCH(int, preview_fps);
        QFETCH(QString, secondary);
        QFETCH(bool, low_memory);
        QFETCH(bool, gpu);
        const auto window = window_with(stored);
        QCOMPARE(window->playback->preview_mode, preview_mode);
        // The flag must follow the resulting mode and not the stored `frameAccurate`. In the row
        // with an empty `previewMode`, `frameAccurate` is stored as true, yet the mode is Realtime
        // and the flag has to be false.
        QCOMPARE(window->playback->frame_accurate, preview_mode == QLatin1String("Frame Accurate"));
        QCOMPARE(window->playback->preview_fps, preview_fps);
        // The HexArgb format is needed here: the default format of `name()` omits the alpha, so a
        // half-transparent red and a solid one would compare equal.
        QCOMPARE(window->families.find<ColourSelection>()->secondary_color.name(QColor::HexArgb), secondary);
        QCOMPARE(project_access::low_memory_mode(window->project()), low_memory);
        QCOMPARE(window->exporter->gpu_media_acceleration, gpu);
    }

    // Stores the opposite of each default: the three flags that start on are off, and the grid,
    // which starts off, is on. As in the defaults test, ViewModes and the canvas are both checked,
    // which shows that the stored value reaches the two of them.
    void view_flags_from_the_store()
    {
        const auto window = window_with({{QStringLiteral("view/showResolutionGate"), false},
                                         {QStringLiteral("view/showSafeActionGate"), false},
                                         {QStringLiteral("view/showGrid"), true},
                                         {QStringLiteral("view/allowOffcanvasWorkspace"), false}});
        QVERIFY(!window->families.find<ViewModes>()->show_resolution_gate);
        QVERIFY(!window->families.find<ViewModes>()->show_safe_action_gate);
        QVERIFY(window->families.find<ViewModes>()->show_grid);
        QVERIFY(!window->families.find<ViewModes>()->allow_offcanvas_workspace);
        QVERIFY(!window->canvas->show_resolution_gate());
        QVERIFY(!window->canvas->show_safe_action_gate());
        QVERIFY(window->canvas->show_grid());
        QVERIFY(!window->canvas->allow_offcanvas_workspace());
    }

    void connections_data()
    {
        // Index into the `objects` array in `connections()`. The two lists are tied only by
        // position, so a reordering or insertion in one has to be repeated in the other.
        QTest::addColumn<int>("which");
        // The number of signals the object is expected to have. Adding or removing a signal fails
        // on this count first, which forces a decision on whether the new one belongs in
        // `connected`.
        QTest::addColumn<int>("signal_count");
        // The signals expected to have receivers, written as moc normalizes them: no spaces after
        // commas, no const references, and argument types with their namespace, as in
        // `morvane::RasterUndoCommand`.
        QTest::addColumn<QStringList>("connected");
        QTest::newRow("tool rail") << 0 << 1 << QStringList{"family_requested(QString)"};
        QTest::newRow("canvas") << 1 << 7
                                << QStringList{"status_changed(QString)", "undo_command(morvane::RasterUndoCommand)",
                                               "text_undo_command(morvane::TextUndoCommand)", "color_changed(QColor)",
                                               "selection_changed(bool)", "layer_structure_changed()",
                                               "content_changed(int)"};
        // Those whose handlers are the colour dialogs' reach nothing yet.
        QTest::newRow("properties panel")
            << 2 << 55
            << QStringList{"preset_requested(QString)",
                           "shape_fill_color_requested()",
                           "canvas_color_requested()",
                           "size_requested(int)",
                           "color_requested()",
                           "eyedropper_requested()",
                           "pressure_requested(double,double,bool)",
                           "pressure_dynamics_requested(bool,bool,int,int)",
                           "stroke_taper_requested(bool,bool,int,int)",
                           "brush_opacity_requested(int)",
                           "brush_dynamics_requested(double,double,double,double,double,bool)",
                           "custom_stamp_requested()",
                           "colordrop_options_requested(int,int,bool,QString,int,int)",
                           "selection_operation_requested(QString)",
                           "shape_requested(QString)",
                           "selection_requested(QString)",
                           "transform_requested()",
                           "transform_mode_requested(QString)",
                           "pivot_edit_requested(bool)",
                           "pivot_reset_requested()",
                           "flip_requested(bool)",
                           "rotate_requested(bool)",
                           "crop_selection_requested()",
                           "clear_selection_requested()",
                           "shape_options_requested(bool,bool,QColor)",
                           "symmetry_requested(bool,bool,bool,int)",
                           "gradient_requested(QString)",
                           "guide_requested(bool,int,bool)",
                           "guide_edit_requested()",
                           "guide_reset_requested()",
                           "edit_text_requested()",
                           "rasterize_text_requested()",
                           "onion_requested(int,int,int,int,QString,QString,QString,bool,bool)",
                           "transparent_requested(bool)",
                           "add_layer_requested()",
                           "add_text_layer_requested()",
                           "add_group_requested()",
                           "duplicate_layer_requested()",
                           "delete_layer_requested()",
                           "move_layer_requested(int)",
                           "assign_group_requested()",
                           "ungroup_requested()",
                           "delete_group_requested()",
                           "text_style_requested(QVariantMap)",
                           "layer_order_requested(QStringList)",
                           "group_toggle_requested(QString)",
                           "layer_selected(int)",
                           "layer_changed(QListWidgetItem*)",
                           "opacity_requested(int)",
                           "lock_requested(bool)",
                           "alpha_lock_requested(bool)",
                           "blend_requested(QString)",
                           "filter_requested(QString)",
                           "filter_strength_requested(int)",
                           "filter_color_requested()"};
        QTest::newRow("timeline control bar")
            << 3 << 17
            << QStringList{"play_pause_requested()",      "previous_frame_requested()",
                           "next_frame_requested()",      "retime_options_changed(bool,bool)",
                           "frame_range_requested(int,int)", "length_requested(int)",
                           "playback_range_requested(int,int)", "fps_requested(int)",
                           "preview_fps_requested(int)",  "preview_mode_requested(QString)",
                           "playback_mode_requested(QString)", "cycle_requested(int)",
                           "break_cycle_requested()",     "previous_key_requested()",
                           "next_key_requested()",        "retime_requested(double,bool,bool)",
                           "audio_replace_requested()"};
        QTest::newRow("timeline view")
            << 4 << 15
            << QStringList{"frame_requested(int)",    "selection_requested(QList<int>)",
                           "scrubbed(int)",           "move_requested(QList<int>,int)",
                           "retime_requested(QList<int>,double,bool,bool,int)", "copy_requested()",
                           "paste_requested()",       "delete_requested()",
                           "hold_requested(int)",     "insert_blank_requested(int)",
                           "remove_inbetween_requested(int)", "scrub_started()",
                           "scrub_finished()",         "audio_replace_requested()",
                           "audio_clear_requested()"};
        // The engine and the playback controller both have a `frame_changed(int)`, but with
        // different expected counts: two connections for the engine's and one for the
        // controller's. The test therefore looks at the object as well as the signature.
        QTest::newRow("timeline engine") << 5 << 4
                                         << QStringList{"selection_changed(QList<int>)", "frame_changed(int)",
                                                        "keys_changed()", "range_changed()"};
        QTest::newRow("playback controller")
            << 6 << 5
            << QStringList{"frame_changed(int)", "state_changed(bool)", "precache_requested(QList<int>)",
                           "waveform_changed()", "audio_status_changed(QString)"};
    }

    // A signal whose work exists reaches it exactly once (twice: the precache request, the canvas
    // then the timeline view; a frame change and a playback stop, the view and the scrub's last
    // frame or the transform-key panel; a scrub's end, the playback and the layer thumbnails); the
    // stand-ins' other signals reach nothing until their families land.
    void connections()
    {
        QFETCH(int, which);
        QFETCH(int, signal_count);
        QFETCH(QStringList, connected);
        const auto window = window_with({});
        // The order must match the `which` column: 0 is the tool rail, 1 the canvas, and so on up
        // to 6 for playback.
        const QObject* objects[] = {window->left_tools,        window->canvas,          window->properties,
                                    window->timeline_controls, window->timeline_widget, window->timeline_engine,
                                    window->playback};
        const QObject* object = objects[which];
        // The canvas has signals of its own beyond the seven the workspace knows.
        const QList<QByteArray> signatures =
            object == window->canvas
                ? QList<QByteArray>{"status_changed(QString)", "undo_command(morvane::RasterUndoCommand)",
                                    "color_changed(QColor)", "selection_changed(bool)", "content_changed(int)",
                                    "layer_structure_changed()", "text_undo_command(morvane::TextUndoCommand)"}
                : own_signals(object);
        // For the canvas this compares the row with the fixed list above; for the other objects it
        // compares it with what the class really declares.
        QCOMPARE(signatures.size(), signal_count);
        // The counting loop below walks the object's signals, so a misspelt or removed entry in
        // `connected` would not be visited there. This check catches it and prints its name.
        for (const QString& signature : connected)
            QVERIFY2(signatures.contains(signature.toLatin1()), qPrintable(signature));
        for (const QByteArray& signature : signatures) {
            const bool twice = signature == "precache_requested(QList<int>)"
                               || (object == window->timeline_engine && signature == "frame_changed(int)")
                               || (object == window->playback && signature == "state_changed(bool)")
                               || (object == window->timeline_widget && signature == "scrub_finished()");
            // A signal not listed in `connected` must have no receiver, a listed one exactly one,
            // or two if it is among the exceptions above. For example, `content_changed(int)` on
            // the canvas expects 1, and `scrub_finished()` on the timeline view expects 2.
            const int expected = !connected.contains(QString::fromLatin1(signature)) ? 0 : twice ? 2 : 1;
            QVERIFY2(ReceiverAccess::count(object, signature) == expected, signature.constData());
        }
    }

    // The panel's requests the canvas already handles reach it.
    void panel_requests_reach_the_canvas()
    {
        const auto window = window_with({});
        // The panel sends the caption form "Subtract" and the canvas reports "subtract", so the
        // check covers the change to lower case along the way as well as the connection.
        Q_EMIT window->properties->selection_operation_requested(QStringLiteral("Subtract"));
        QCOMPARE(window->canvas->selection_operation(), QStringLiteral("subtract"));
        // A fresh window has no selection, so the crop is refused. The refusal text in the status
        // bar is the evidence that the request arrived.
        Q_EMIT window->properties->crop_selection_requested();
        QCOMPARE(window->_status_bar->currentMessage(),
                 QStringLiteral("Create a rectangle or lasso selection before cropping"));
    }

    void central_layout()
    {
        const auto window = window_with({});
        // The central widget stacks three rows: a nested horizontal layout with the rail, canvas
        // and panel, then the control bar, then the timeline. Items are checked by position, so
        // inserting a row or column shifts the indices used below.
        auto* rows = qobject_cast<QVBoxLayout*>(window->centralWidget()->layout());
        QVERIFY(rows);
        QCOMPARE(rows->count(), 3);
        auto* top = qobject_cast<QHBoxLayout*>(rows->itemAt(0)->layout());
        QVERIFY(top);
        // The stretch gives spare height to the top row, and the one checked further down gives
        // spare width to the canvas, so enlarging the window enlarges the drawing area.
        QCOMPARE(rows->stretch(0), 1);
        QCOMPARE(rows->itemAt(1)->widget(), window->timeline_controls);
        QCOMPARE(rows->itemAt(2)->widget(), window->timeline_widget);
        QCOMPARE(top->count(), 3);
        QCOMPARE(top->itemAt(0)->widget(), window->left_tools);
        QCOMPARE(top->itemAt(1)->widget(), window->canvas);
        QCOMPARE(top->itemAt(2)->widget(), window->properties);
        QCOMPARE(top->stretch(1), 1);
        for (QBoxLayout* box : {static_cast<QBoxLayout*>(rows), static_cast<QBoxLayout*>(top)}) {
            QCOMPARE(box->spacing(), 0);
            QCOMPARE(box->contentsMargins(), QMargins());
        }
        // Equal minimum and maximum fix the rail at 92 pixels, which the narrow-window check below
        // depends on.
        QCOMPARE(window->left_tools->minimumWidth(), 92);
        QCOMPARE(window->left_tools->maximumWidth(), 92);
        QCOMPARE(window->properties->minimumWidth(), 190);
        QCOMPARE(window->canvas->minimumSize(), QSize(260, 150));
        // Narrower than the three minimums together (as a maximised window on a small screen may
        // be), the window keeps the rail's buttons whole: what does not fit is the panel's side.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCoreApplication::processEvents(); // the fit to the screen, which sets the window's minimum
        // Removes the minimum set by the fit to the screen, which could otherwise stop the window
        // from shrinking to 420. The three minimums add up to 92 + 260 + 190 = 542, so at 420 the
        // row is 122 pixels short.
        window->setMinimumSize(0, 0);
        window->resize(420, 600);
        // Applies the layout at once, so the widths and positions read below belong to the new
        // size and not to the one before it.
        window->centralWidget()->layout()->activate();
        QCOMPARE(window->width(), 420);
        QCOMPARE(window->left_tools->width(), 92);
        // The canvas starts exactly where the rail ends, so the two do not overlap even though the
        // row is too narrow.
        QCOMPARE(window->canvas->x(), 92);
        QVERIFY(!window->timeline_controls->ripple_check->isChecked());
        QVERIFY(window->timeline_controls->snap_check->isChecked());
    }

    void window_controls()
    {
        const auto window = window_with({});
        // The flags are compared as a whole, so an extra hint fails just as a missing button does.
        const Qt::WindowFlags expected = Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint
                                         | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
                                         | Qt::WindowCloseButtonHint;
        QCOMPARE(window->windowFlags(), expected);
        // QWIDGETSIZE_MAX is Qt's value for a widget without a maximum size, so this states that
        // the window may grow freely.
        QCOMPARE(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
        QCOMPARE(window->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(window->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(window->dockOptions(), QMainWindow::DockOptions());
        QVERIFY(!window->isAnimated());
    }

    // Tablet tracking reaches every widget that exists after construction, the tool windows'
    // contents included.
    void tablet_tracking()
    {
        const auto window = window_with({});
        QVERIFY(window->testAttribute(Qt::WA_TabletTracking));
        // Qt does not pass this attribute on from parent to child, so it has to be set on every
        // widget. `findChildren` searches recursively, and the floating windows are children of
        // the main window, so their contents are included.
        for (const QWidget* widget : window->findChildren<QWidget*>())
            QVERIFY2(widget->testAttribute(Qt::WA_TabletTracking), widget->metaObject()->className());
        QVERIFY(window->animation_panel->testAttribute(Qt::WA_TabletTracking));
    }

    void tool_windows()
    {
        const auto window = window_with({});
        // The pairs are in the order of FLOATING_WINDOW_SPECS, because the loop below steps
        // through both with one index. A tool window added to the table needs its place in this
        // list too.
        const std::pair<FloatingToolWindow*, QWidget*> docks[] = {
            {window->animation_dock, window->animation_panel},
            {window->colour_dock, window->colour_panel},
            {window->floating_color_dock, window->floating_color_panel},
            {window->floating_brush_dock, window->floating_brush_panel},
            {window->color_mixer_dock, window->color_mixer_panel},
            {window->pose_shape_dock, window->pose_shape_panel}};
        std::size_t index = 0;
        for (const auto& [dock, panel] : docks) {
            const FloatingWindowSpec& spec = FLOATING_WINDOW_SPECS[index++];
            QVERIFY(dock && panel);
            QCOMPARE(dock->windowTitle(), QString::fromUtf8(spec.title));
            // The object name doubles as the settings key of the window, so renaming one means
            // renaming the other.
            QCOMPARE(dock->objectName(), QString::fromUtf8(spec.settings_key));
            QVERIFY(dock->isAncestorOf(panel));
            QCOMPARE(dock->parentWidget(), window.get());
        }
        // The transform-key window is hidden once more after the first event turn.
        window->show();
        // Shown on purpose before any event is processed: the hide that follows in the first event
        // turn must win over it. The window is shown first so that the later visibility checks are
        // not false merely because the parent is hidden.
        window->animation_dock->show();
        QCoreApplication::processEvents();
        QVERIFY(!window->animation_dock->isVisible());
        QVERIFY(!window->pose_shape_dock->isVisible());
        QVERIFY(!window->floating_color_dock->isVisible());
        // A tool window opened by command after that first turn stays open, so the start-up hiding
        // does not affect later requests.
        QVERIFY(window->commands.run(QStringLiteral("show_color_wheel")));
        QVERIFY(window->floating_color_dock->isVisible());
    }

    void status_keeps_the_bar_hidden()
    {
        const auto window = window_with({});
        // `QMainWindow::statusBar()` creates a bar if none is set. Getting the same pointer back
        // shows that the window installed its own bar and that no second one appears.
        QCOMPARE(window->statusBar(), window->_status_bar);
        QVERIFY(!window->_status_bar->isSizeGripEnabled());
        window->show();
        // The window is already shown here, so a false result means that the bar itself is hidden,
        // and not just that its parent is.
        QVERIFY(!window->_status_bar->isVisible());
        window->_status(QStringLiteral("Saved"));
        QVERIFY(!window->_status_bar->isVisible());
        QCOMPARE(window->_status_bar->currentMessage(), QStringLiteral("Saved"));

        // Something that shows the bar is undone by the next text.
        window->_status_bar->show();
        // A text arriving by signal from the canvas has the same effect as a direct `_status`
        // call: the message is set and the bar is hidden again. The playback signal below takes
        // the same path to the message.
        Q_EMIT window->canvas->status_changed(QStringLiteral("Layer is locked"));
        QVERIFY(!window->_status_bar->isVisible());
        QCOMPARE(window->_status_bar->currentMessage(), QStringLiteral("Layer is locked"));
        Q_EMIT window->playback->audio_status_changed(QStringLiteral("Only WAV timeline audio is supported"));
        QCOMPARE(window->_status_bar->currentMessage(), QStringLiteral("Only WAV timeline audio is supported"));
    }

    // However often the splash asks to go on, the window is revealed once: maximised, not full
    // screen.
    void reveal_happens_once()
    {
        const auto window = window_with({});
        WorkspaceReveal reveal(window.get());
        reveal.reveal_workspace();
        QVERIFY(reveal.revealed());
        QVERIFY(window->isVisible());
        QCoreApplication::processEvents();
        QVERIFY(window->windowState().testFlag(Qt::WindowMaximized));
        QVERIFY(!window->windowState().testFlag(Qt::WindowFullScreen));
        // Hiding the window makes a second reveal visible to the test: if the next call did
        // anything, the window would be shown again. Events are processed before the check so that
        // a postponed show would be caught too.
        window->hide();
        reveal.reveal_workspace();
        QCoreApplication::processEvents();
        QVERIFY(!window->isVisible());
    }

    // Escape on the splash leads to the workspace however early it comes: before the splash is
    // connected (the race at start-up, driven here by sending the key first) or while the window
    // is still being built.
    void escape_on_the_splash_always_reveals()
    {
        {
            StartupSplash splash;
            splash.show();
            // The key comes before `follow_splash`, so there is no connection yet to carry it.
            // `follow_splash` has to notice that the splash has already finished, or the request
            // would be lost.
            QTest::keyClick(&splash, Qt::Key_Escape);
            QVERIFY(splash.finished());
            // Created without a window, since the splash can be dismissed before one exists. The
            // request is remembered until `set_window` supplies the window.
            const auto reveal = std::make_shared<WorkspaceReveal>();
            follow_splash(splash, reveal);
            QVERIFY(reveal->requested());
            const auto window = window_with({});
            QVERIFY(!window->isVisible());
            // Handing over the window carries out the waiting request at once; the test checks
            // visibility without processing events in between.
            reveal->set_window(window.get());
            QVERIFY(window->isVisible());
        }
        {
            StartupSplash splash;
            const auto reveal = std::make_shared<WorkspaceReveal>();
            follow_splash(splash, reveal);
            QVERIFY(!reveal->requested());
            splash.show();
            QTest::keyClick(&splash, Qt::Key_Escape);
            // The state between the two steps: the wish to go on is recorded, but with no window
            // yet nothing has been revealed.
            QVERIFY(reveal->requested() && !reveal->revealed());
            const auto window = window_with({});
            reveal->set_window(window.get());
            QVERIFY(reveal->revealed() && window->isVisible());
            // The splash's own closing and a further reveal request may still follow the key
            // press; neither may take the workspace away again.
            splash.begin_auto_close(500);
            reveal->reveal_workspace();
            QVERIFY(window->isVisible());
        }
    }

    // Menus name commands by id: one without a handler is a disabled entry with its caption.
    void file_menu()
    {
        const auto window = window_with({});
        // Actions are found by object name, which is the command id. `findChild` returns null for
        // an unknown id, so the loop checks the pointer before using it.
        const auto find = [&window](const char* id) { return window->findChild<QAction*>(QString::fromLatin1(id)); };
        for (const char* id : {"new_project", "open_project", "project_manager", "save_project", "save_project_as"}) {
            QAction* action = find(id);
            QVERIFY2(action, id);
            QVERIFY2(action->isEnabled(), id);
        }
        QCOMPARE(find("new_project")->text(), QStringLiteral("New Project"));
        QCOMPARE(find("new_project")->shortcut(), QKeySequence(QStringLiteral("Ctrl+N")));
        QAction* exit = find("exit");
        QVERIFY(exit && exit->isEnabled());
        // Shown first so that the check after the trigger means something: a window that was not
        // visible to begin with would pass even if Exit did nothing.
        window->show();
        exit->trigger();
        QVERIFY(!window->isVisible());
        QVERIFY(window->play_action && window->play_action->isEnabled());
        QCOMPARE(window->play_action->text(), QStringLiteral("Play"));
        // A new project starts at frame 0, with the playback range covering the whole timeline, 0
        // to 120.
        QCOMPARE(window->frame_label->text(), QStringLiteral("Frame 0  |  Timeline 0-120  |  Play 0-120"));
    }
};

// Widgets need a QApplication, so the test main is given that type instead of a plain
// QCoreApplication. The `.moc` include has to follow because the Q_OBJECT class is defined in a
// source file, and its generated code needs the full class definition.
MORVANE_TEST_MAIN_WITH(QApplication, TestMainWindow)
#include "test_main_window.moc"
