/*
 * Sends made-up mouse, pen and wheel events to a canvas whose tools are recorders, then compares
 * the tool calls, navigation mode, zoom, pan and rotation that come out. Most tests press, move
 * and release, and read the result from the canvas and its log. A project and a canvas are built
 * anew for every data row, while the clock and the pen carry on from row to row, so times are
 * given as advances. The canvas reads that manual clock, which lets the waits between pen and
 * mouse be tested without sleeping. Separate cases use the real guide tool, tools that throw, and
 * a shown window to measure repaints.
 */
#include <cmath>

#include <QApplication>
#include <QPaintEvent>
#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

#include <QFile>

#include "canvas_fixtures.h"
#include "core/health/crash_log.h"
#include "core/health/data_folder.h"
#include "core/util/errors.h"
#include "core/project/raster_project.h"
#include "canvas/canvas_text_editor.h"
#include "canvas/tools/guide_tool.h"
#include "canvas/tools/tool_context.h"
#include "canvas/tools/tool_table.h"
#include "probe_canvas.h"
#include "recording_tools.h"
#include "support/test_environment.h"

using namespace morvane;
using morvane::testing::ManualClock;
using morvane::testing::ProbeCanvas;
using morvane::testing::send_mouse;
using morvane::testing::SyntheticPen;
using morvane::testing::ToolLog;

namespace {

// Tools that fail: a refusal of the project, and a fault.
class FailingTool : public CanvasTool {
public:
    // With refusal true a press throws LockedLayerError, whose text is meant for the status line;
    // with false it throws a logic_error, which belongs in the crash log.
    FailingTool(ToolContext& context, bool refusal) : CanvasTool(context), _refusal(refusal) {}
    void press(const ToolPointer&) override
    {
        if (_refusal)
            throw LockedLayerError(QStringLiteral("The active layer or its group is locked"));
        throw std::logic_error("fill tool fault");
    }

private:
    bool _refusal;
};

// Records the areas it is asked to repaint, and serves every tool but guide editing with a
// recording tool.
class PaintProbe : public ProbeCanvas {
public:
    // There is no parent widget, so the fixture's unique_ptr is the sole owner.
    PaintProbe(RasterProject& project, CanvasClocks clocks) : ProbeCanvas(project, nullptr, std::move(clocks))
    {
        // This runs in the constructor body, when the log the recorders write to has already been
        // constructed.
        morvane::testing::install_recording_tools(*this, log);
    }
    ToolLog log;
    // Union of the regions painted since a test last emptied it; one change may arrive as several
    // paint events, so a single event's region would not do.
    QRegion painted;

protected:
    void paintEvent(QPaintEvent* event) override
    {
        // The region is in widget pixels, and adding to a QRegion unites, so overlapping repaints
        // are not counted twice.
        painted += event->region();
        ProbeCanvas::paintEvent(event);
    }
};

} // namespace

// A test here clears the log after its set-up whenever the set-up can call a tool, so that the
// comparison sees the calls of the event under test.
class CanvasInputTest : public QObject {
    Q_OBJECT

private:
    ManualClock clock;
    SyntheticPen pen;
    // Declared before the canvas, which works on this project by reference, so the canvas is also
    // destroyed first when the fixture goes.
    std::unique_ptr<RasterProject> project;
    std::unique_ptr<PaintProbe> canvas;

    // A whole gesture with a single move that jumps straight to the end point. The modifiers stay
    // held through the release.
    void drag(Qt::MouseButton button, QPointF from, QPointF to, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        send_mouse(canvas.get(), QEvent::MouseButtonPress, from, button, modifiers);
        send_mouse(canvas.get(), QEvent::MouseMove, to, button, modifiers);
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, to, button, modifiers);
    }

private Q_SLOTS:
    void init()
    {
        // At half scale this project takes 960 by 540 pixels, which fits the 1036 by 576 widget
        // below; the ring's expected radius in the repaint test depends on that scale.
        project = std::make_unique<RasterProject>(1920, 1080, 24);
        canvas = std::make_unique<PaintProbe>(*project, CanvasClocks{clock.clock(), clock.clock()});
        canvas->resize(1036, 576);
    }
    void cleanup()
    {
        // The canvas goes first, since it refers to the project.
        canvas.reset();
        project.reset();
    }

    // An empty navigation means the press starts no view gesture, and empty calls mean no tool
    // hears of it. Buttons and modifiers travel as int and are cast back in the test.
    void press_rules_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("space");
        QTest::addColumn<QString>("navigation");
        QTest::addColumn<QStringList>("calls");
        const int left = Qt::LeftButton, middle = Qt::MiddleButton, right = Qt::RightButton;
        const int alt = Qt::AltModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        QTest::newRow("middle pans in any tool") << "text" << middle << 0 << false << "pan" << QStringList{};
        QTest::newRow("left in move pans") << "move" << left << 0 << false << "pan" << QStringList{};
        QTest::newRow("space bar pans, draws nothing") << "draw" << left << 0 << true << "pan" << QStringList{};
        // Both keys claim the left button here, and the pan wins without passing through
        // alt_pending.
        QTest::newRow("space bar beats alt") << "draw" << left << alt << true << "pan" << QStringList{};
        // At the press it is still open whether this becomes a colour pick or a turn of the view;
        // the motion that follows decides, as the gesture and alt click tests show.
        QTest::newRow("alt waits") << "draw" << left << alt << false << "alt_pending" << QStringList{};
        // Transform and the two selection tools receive alt presses themselves, so no pick or turn
        // starts in them.
        QTest::newRow("alt in transform") << "transform" << left << alt << false << "" << QStringList{"begin_transform"};
        QTest::newRow("alt in select_rect") << "select_rect" << left << alt << false << "" << QStringList{"begin_selection"};
        QTest::newRow("alt in select_lasso") << "select_lasso" << left << alt << false << "" << QStringList{"begin_selection"};
        QTest::newRow("right zooms") << "draw" << right << 0 << false << "zoom" << QStringList{};
        QTest::newRow("shift right rotates") << "fill" << right << shift << false << "rotate" << QStringList{};
        QTest::newRow("ctrl picks, no stroke") << "draw" << left << ctrl << false << "" << QStringList{"sample"};
        // Transform keeps ctrl as well, where the draw tool gives it up to the colour pick.
        QTest::newRow("ctrl in transform") << "transform" << left << ctrl << false << "" << QStringList{"begin_transform"};
        QTest::newRow("eyedropper") << "eyedropper" << left << 0 << false << "" << QStringList{"sample"};
        QTest::newRow("fill") << "fill" << left << 0 << false << "" << QStringList{"begin_fill"};
        QTest::newRow("text") << "text" << left << 0 << false << "" << QStringList{"begin_text"};
        QTest::newRow("draw") << "draw" << left << shift << false << "" << QStringList{"begin_draw"};
        // A button that is not left, middle or right falls through to the tool of the mode.
        QTest::newRow("side button draws") << "draw" << int(Qt::BackButton) << 0 << false << "" << QStringList{"begin_draw"};
        QTest::newRow("gradient") << "gradient" << left << 0 << false << "" << QStringList{"begin_gradient"};
        QTest::newRow("shape") << "shape" << left << 0 << false << "" << QStringList{"begin_shape"};
        QTest::newRow("select_rect") << "select_rect" << left << 0 << false << "" << QStringList{"begin_selection"};
    }
    void press_rules()
    {
        QFETCH(QString, mode);
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(bool, space);
        QFETCH(QString, navigation);
        QFETCH(QStringList, calls);
        canvas->set_tool_mode(mode);
        canvas->set_temporary_pan(space);
        // Choosing the mode may itself call a tool, so the log is emptied after the set-up and
        // before the press.
        canvas->log.calls.clear();
        // The fractional position would expose rounding to whole pixels on the way to the canvas.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(300.5, 200.25), Qt::MouseButton(button),
                   Qt::KeyboardModifiers(modifiers));
        QCOMPARE(canvas->navigation_mode(), navigation);
        QCOMPARE(canvas->log.calls, calls);
        // The screen position is updated even when navigation takes the press and no tool is
        // called.
        QCOMPARE(canvas->last_screen(), QPointF(300.5, 200.25));
        // Tools are given canvas coordinates, not widget ones. Rows without calls have no point to
        // compare.
        if (!calls.isEmpty())
            QCOMPARE(canvas->log.last_point, canvas->to_canvas(300.5, 200.25));
    }

    // Zoom is exp(-0.008 x dy) and rotation 0.35 degrees per pixel of dx, both starting from the
    // default view of zoom 1 and rotation 0.
    void gestures_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QPointF>("delta");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("rotation");
        QTest::newRow("drag up zooms in") << int(Qt::RightButton) << 0 << QPointF(0, -100) << std::exp(0.8) << 0.0;
        QTest::newRow("drag down zooms out") << int(Qt::RightButton) << 0 << QPointF(0, 100) << std::exp(-0.8) << 0.0;
        // Unbounded, 1000 pixels up would give exp(8), about 2981, and 1000 down about 0.0003, so
        // both rows land on the limits.
        QTest::newRow("zoom stops at 16") << int(Qt::RightButton) << 0 << QPointF(0, -1000) << 16.0 << 0.0;
        QTest::newRow("zoom stops at 0.1") << int(Qt::RightButton) << 0 << QPointF(0, 1000) << 0.1 << 0.0;
        // -10 x 0.35 = -3.5 degrees, which is kept within one turn as 356.5.
        QTest::newRow("shift drag left turns back") << int(Qt::RightButton) << int(Qt::ShiftModifier) << QPointF(-10, 0)
                                                  << 1.0 << 356.5;
        // 200 x 0.35 = 70; the 40 pixels of vertical motion add nothing.
        QTest::newRow("shift drag right") << int(Qt::RightButton) << int(Qt::ShiftModifier) << QPointF(200, 40)
                                          << 1.0 << 70.0;
        // 5 x 0.35 = 1.75: once the drag counts as a turn, the motion is measured from the press
        // and not from the point where the threshold was passed.
        QTest::newRow("alt drag of 5 px turns") << int(Qt::LeftButton) << int(Qt::AltModifier) << QPointF(5, 0)
                                                << 1.0 << 1.75;
    }
    void gestures()
    {
        QFETCH(int, button);
        QFETCH(int, modifiers);
        QFETCH(QPointF, delta);
        QFETCH(double, zoom);
        QFETCH(double, rotation);
        // Watching starts before the drag, so that a stray "Color picked" from the alt row would
        // be counted.
        QSignalSpy statuses(canvas.get(), &RasterCanvas::status_changed);
        const QPointF start(400, 300);
        drag(Qt::MouseButton(button), start, start + delta, Qt::KeyboardModifiers(modifiers));
        QVERIFY(qAbs(canvas->zoom - zoom) < 1e-12);
        QVERIFY(qAbs(canvas->view_rotation - rotation) < 1e-9);
        QVERIFY(canvas->log.calls.isEmpty());
        QCOMPARE(statuses.count(), 0);
        // The release must close the gesture, or later moves would go on changing the view.
        QVERIFY(canvas->navigation_mode().isEmpty());
        QCOMPARE(std::exp(0.8), 2.225540928492468); // the factor of 100 pixels up
    }

    // The moves add up: (30, -10) and then (10, 5) make (40, -5).
    void pan_follows_the_pointer()
    {
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(100, 100), Qt::MiddleButton);
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(130, 90), Qt::MiddleButton);
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(140, 95), Qt::MiddleButton);
        QCOMPARE(canvas->pan, QPointF(40, -5));
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, QPointF(140, 95), Qt::MiddleButton);
        // With the button up this move must be plain hovering; a pan left open would add 60 to x.
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(200, 95), Qt::NoButton);
        QCOMPARE(canvas->pan, QPointF(40, -5));
    }

    // An alt press becomes a pick if the pointer stays within 4 pixels of it, and a turn from 4
    // pixels on.
    void alt_click_picks_data()
    {
        QTest::addColumn<QPointF>("motion");
        QTest::addColumn<bool>("picked");
        QTest::newRow("no motion") << QPointF(0, 0) << true;
        QTest::newRow("3 px") << QPointF(3, 0) << true;
        // The straight distance is sqrt(2.8² + 2.8²), about 3.96, so this is still a pick; adding
        // dx and dy would give 5.6 and a turn.
        QTest::newRow("just under 4") << QPointF(2.8, 2.8) << true;
        QTest::newRow("4 px turns") << QPointF(4, 0) << false;
        // Vertical motion passes the threshold too, so the pick is off, although only dx turns the
        // view and the angle stays 0.
        QTest::newRow("4 px up turns, by nothing") << QPointF(0, -4) << false;
    }
    void alt_click_picks()
    {
        QFETCH(QPointF, motion);
        QFETCH(bool, picked);
        QSignalSpy statuses(canvas.get(), &RasterCanvas::status_changed);
        const QPointF start(250, 150);
        drag(Qt::LeftButton, start, start + motion, Qt::AltModifier);
        QCOMPARE(canvas->log.calls, picked ? QStringList{"sample"} : QStringList{});
        if (picked) {
            // The colour comes from the point pressed, not the one released: in the 3 px row that
            // is x 250, not 253.
            QCOMPARE(canvas->log.last_point, canvas->to_canvas(start.x(), start.y()));
            QCOMPARE(statuses.count(), 1);
            QCOMPARE(statuses.at(0).at(0).toString(), QStringLiteral("Color picked"));
            // Motion below the threshold is dropped and leaves no small tilt behind.
            QCOMPARE(canvas->view_rotation, 0.0);
        } else {
            QCOMPARE(statuses.count(), 0);
            // For 4 pixels to the right this is 1.4 degrees.
            QCOMPARE(canvas->view_rotation, 0.35 * motion.x());
        }
        // The flag is down again after either outcome, so the next alt press starts as a possible
        // pick.
        QVERIFY(!canvas->_alt_pick_moved);
    }

    void wheel_steps()
    {
        // sendEvent delivers at once and does not take ownership, so the event can live on the
        // stack.
        auto wheel = [this](int delta) {
            QWheelEvent event = morvane::testing::wheel_event(QPointF(10, 10), delta);
            QApplication::sendEvent(canvas.get(), &event);
        };
        canvas->pan = QPointF(7, 3);
        // Even the smallest positive delta gives a whole step, a factor of 1.12.
        wheel(1);
        QCOMPARE(canvas->zoom, 1.12);
        // Zero is not positive and so counts as a step down: 1.12 / 1.12 = 1.
        wheel(0);
        QCOMPARE(canvas->zoom, 1.0);
        wheel(-720); // one step whatever the size
        QCOMPARE(canvas->zoom, 1.0 / 1.12);
        // About 20 steps reach the lower limit from here, and about 45 go from 0.1 up to 16. The
        // loops run well past both to show that the zoom stays put there.
        for (int i = 0; i < 40; ++i)
            wheel(-120);
        QCOMPARE(canvas->zoom, 0.1);
        for (int i = 0; i < 80; ++i)
            wheel(120);
        QCOMPARE(canvas->zoom, 16.0);
        QCOMPARE(canvas->pan, QPointF(7, 3)); // pivots about the view centre
    }

    // The expected calls are one begin, one update for each of two moves, and one finish. The last
    // move comes after the release, with no button held.
    void moves_follow_the_open_interaction_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("calls");
        QTest::newRow("draw") << "draw" << QStringList{"begin_draw", "continue_draw", "continue_draw", "finish_draw"};
        QTest::newRow("fill") << "fill" << QStringList{"begin_fill", "continue_fill", "continue_fill", "finish_fill"};
        QTest::newRow("gradient") << "gradient"
                                  << QStringList{"begin_gradient", "update_gradient", "update_gradient", "finish_gradient"};
        QTest::newRow("selection") << "select_rect"
                                   << QStringList{"begin_selection", "update_selection", "update_selection",
                                                  "finish_selection"};
        QTest::newRow("shape") << "shape" << QStringList{"begin_shape", "update_shape", "update_shape", "finish_shape"};
        // Transform is the one mode here that also hears the move after its finish, as
        // transform_cursor.
        QTest::newRow("transform") << "transform"
                                   << QStringList{"begin_transform", "update_transform", "update_transform",
                                                  "finish_transform", "transform_cursor"};
        QTest::newRow("text") << "text" << QStringList{"begin_text", "move_text", "move_text", "finish_text"};
    }
    void moves_follow_the_open_interaction()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, calls);
        // The transform makes layer coordinates differ from scene coordinates, so the check of
        // last_point below would fail if the tool were handed scene ones.
        project->set_layer_transform_key(project->scene().active_layer().id, 0, LayerTransformState{50.0, 20.0, 2.0, 2.0, 0, 1});
        canvas->set_tool_mode(mode);
        canvas->log.calls.clear();
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(300, 200));
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(310, 205), Qt::LeftButton);
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(320, 215), Qt::LeftButton);
        QCOMPARE(canvas->log.last_point, canvas->to_canvas(320, 215)); // layer coordinates
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, QPointF(320, 215));
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(330, 215), Qt::NoButton);
        QCOMPARE(canvas->log.calls, calls);
    }

    // In drag_index, 0 and up is a guide point, -2 the horizon and -1 no drag.
    void guide_edit_press_chooses_a_handle()
    {
        canvas->set_tool_mode(TOOL_GUIDE_EDIT);
        // The recorders leave guide editing alone, so this is the real tool and its state can be
        // read directly.
        const GuideTool& guides = canvas->tool<GuideTool>();
        // Guide points are stored in scene coordinates and are mapped to the widget, where presses
        // are aimed. Both positions are taken before a drag moves anything.
        const QPointF first = canvas->canvas_transform().map(canvas->guide_settings().guide_points[0]);
        const QPointF third = canvas->canvas_transform().map(canvas->guide_settings().guide_points[2]);
        // Within 36 widget pixels of a point in use.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, first + QPointF(20, 20));
        // The press is 20 pixels off both ways, a distance of about 28.3, inside the 36.
        QCOMPARE(guides.drag_index(), 0);
        send_mouse(canvas.get(), QEvent::MouseMove, first + QPointF(30, 20), Qt::LeftButton);
        QVERIFY(canvas->log.calls.isEmpty());
        // The point dragged goes where the pointer is, in scene coordinates.
        QCOMPARE(canvas->guide_settings().guide_points[0], canvas->to_scene(first.x() + 30, first.y() + 20));
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, first);
        QCOMPARE(guides.drag_index(), -1);
        // Puts the point just dragged back, because the next press measures its distance from the
        // old position.
        canvas->reset_guides();
        // Too far from every point: the horizon.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, first + QPointF(30, 30));
        // 30 pixels both ways is about 42.4, beyond the 36.
        QCOMPARE(guides.drag_index(), -2);
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, first);
        // The third point counts only with three points in use.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, third);
        QCOMPARE(guides.drag_index(), -2);
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, third);
        // Brings the third point into use; the same press that fell to the horizon above now finds
        // it.
        canvas->set_guide_options(false, 3, false);
        send_mouse(canvas.get(), QEvent::MouseButtonPress, third);
        QCOMPARE(guides.drag_index(), 2);
        // Ends the drag without a release event, as when something else interrupts it.
        canvas->finish_pending_interaction();
        QCOMPARE(guides.drag_index(), -1);
    }

    void pen_reaches_the_tools()
    {
        pen.send(canvas.get(), QEvent::TabletPress, QPointF(200, 150), 0.6, Qt::NoButton, Qt::NoButton);
        QCOMPARE(canvas->log.calls, QStringList{"begin_draw"}); // no button named: the left button
        QCOMPARE(canvas->log.last_sample.pressure, 0.6);
        QCOMPARE(canvas->log.last_sample.device, QStringLiteral("Test Pen"));
        QVERIFY(canvas->_tablet_contact_active);
        morvane::testing::replay(canvas.get(),
                                 {{4, QEvent::TabletMove, QPointF(210, 150), 0.7},
                                  {8, QEvent::TabletRelease, QPointF(210, 150), 0.0, 0, 0, 0, Qt::LeftButton}},
                                 pen, clock);
        QCOMPARE(canvas->log.calls, (QStringList{"begin_draw", "continue_draw", "finish_draw"}));
        QVERIFY(!canvas->_tablet_contact_active);

        // Hovering pen moves arrive and move the ring only.
        QVERIFY(pen.send(canvas.get(), QEvent::TabletMove, QPointF(260, 170), 0.0));
        QCOMPARE(canvas->last_screen(), QPointF(260, 170));
        // Still the three calls of the stroke: hovering adds none.
        QCOMPARE(canvas->log.calls.size(), 3);
        // Leaving the widget leaves the ring where the pointer was.
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(canvas.get(), &leave);
        QCOMPARE(canvas->last_screen(), QPointF(260, 170));
    }

    // After pen input the mouse is ignored for a while, since systems may send mouse events made
    // from the pen's. The 34 and 36 ms rows close in on where the wait ends.
    void mouse_waits_for_the_pen_data()
    {
        QTest::addColumn<double>("after_ms");
        QTest::addColumn<bool>("taken");
        QTest::newRow("20 ms") << 20.0 << false;
        QTest::newRow("34 ms") << 34.0 << false;
        QTest::newRow("36 ms") << 36.0 << true;
        QTest::newRow("50 ms") << 50.0 << true;
    }
    void mouse_waits_for_the_pen()
    {
        QFETCH(double, after_ms);
        QFETCH(bool, taken);
        canvas->set_tool_mode(TOOL_FILL);
        canvas->log.calls.clear();
        morvane::testing::replay(canvas.get(), morvane::testing::pen_line(QPointF(100, 100), QPointF(200, 100), 3),
                                 pen, clock);
        // The pen's own line has called the fill tool, so the log is emptied once more before the
        // mouse press.
        canvas->log.calls.clear();
        // The test's clock alone moves, so the rows stay exact however slowly the machine runs.
        clock.advance(after_ms);
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(300, 300));
        QCOMPARE(canvas->log.calls, taken ? QStringList{"begin_fill"} : QStringList{});
    }

    void mouse_is_blocked_while_the_pen_is_down()
    {
        pen.send(canvas.get(), QEvent::TabletPress, QPointF(100, 100), 0.5, Qt::LeftButton, Qt::LeftButton);
        // Far longer than the wait after pen input, so what holds the mouse back here is the
        // contact itself and not the time.
        clock.advance(500);
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(150, 150), Qt::LeftButton);
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(150, 150));
        QCOMPARE(canvas->log.calls, QStringList{"begin_draw"});
        // A synthesised mouse release while the pen's stroke is open still ends it.
        send_mouse(canvas.get(), QEvent::MouseButtonRelease, QPointF(150, 150));
        QCOMPARE(canvas->log.calls, (QStringList{"begin_draw", "finish_draw"}));
    }

    void playback_ignores_presses_but_not_releases()
    {
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(300, 200));
        QCOMPARE(canvas->log.calls, QStringList{"begin_draw"});
        canvas->set_playback(true); // the recording stroke stays open across the switch
        // From here on a begin or continue call would mean that playback let input through.
        canvas->log.calls.clear();
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(310, 200), Qt::LeftButton);
        pen.send(canvas.get(), QEvent::TabletPress, QPointF(100, 100), 0.5, Qt::LeftButton, Qt::LeftButton);
        pen.send(canvas.get(), QEvent::TabletMove, QPointF(120, 100), 0.5, Qt::NoButton, Qt::LeftButton);
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(300, 200));
        QVERIFY(canvas->log.calls.isEmpty());
        // The refused pen press must not mark contact, or the mouse would stay blocked with no
        // stroke open.
        QVERIFY(!canvas->_tablet_contact_active);
        // The stroke was begun by the mouse and is ended by the pen's release: a release finishes
        // the open interaction whichever device sends it.
        pen.send(canvas.get(), QEvent::TabletRelease, QPointF(120, 100), 0.0, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(canvas->log.calls, QStringList{"finish_draw"});
    }

    // Each call closes one thing at most: first the stroke, then the text editor, then nothing. A
    // caller that wants both closed has to call twice.
    void finish_pending_interaction()
    {
        QVERIFY(project->add_text_layer(QPointF(40, 40)));
        QVERIFY(canvas->edit_active_text());
        int text_records = 0;
        connect(canvas.get(), &RasterCanvas::text_undo_command, this, [&] { ++text_records; });
        // Gives the editor a real change to commit, which is what the single undo record stands
        // for.
        canvas->text_editor()->setPlainText(QStringLiteral("Changed"));
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(300, 200));
        canvas->finish_pending_interaction();
        QCOMPARE(canvas->log.calls, (QStringList{"begin_draw", "finish_draw"}));
        // The stroke was finished first and the editor is still open.
        QVERIFY(canvas->text_editor());
        canvas->finish_pending_interaction();
        QVERIFY(!canvas->text_editor());
        QCOMPARE(text_records, 1);
        canvas->finish_pending_interaction();
        // With nothing pending a further call adds neither a tool call nor an undo record.
        QCOMPARE(canvas->log.calls.size(), 2);
        QCOMPARE(text_records, 1);
        // A navigation gesture alone is left to its own release.
        send_mouse(canvas.get(), QEvent::MouseButtonPress, QPointF(300, 200), Qt::MiddleButton);
        canvas->finish_pending_interaction();
        QCOMPARE(canvas->navigation_mode(), QStringLiteral("pan"));
    }

    void failures_stop_at_the_handler()
    {
        // A second canvas on the same project, without the recorders, so that exceptions pass
        // through the canvas's own handlers.
        RasterCanvas failing(*project, nullptr, CanvasClocks{clock.clock(), clock.clock()});
        // The tools need this canvas's context, so they can be installed only once it exists.
        failing.install_tool(ToolId::draw, std::make_unique<FailingTool>(failing.tool_context(), true));
        failing.install_tool(ToolId::fill, std::make_unique<FailingTool>(failing.tool_context(), false));
        failing.resize(400, 300);
        QSignalSpy statuses(&failing, &RasterCanvas::status_changed);
        send_mouse(&failing, QEvent::MouseButtonPress, QPointF(100, 100));
        // Qt does not support exceptions leaving an event handler, so the canvas has to catch
        // them; a refusal comes out as one status message with the exception's text.
        QCOMPARE(statuses.count(), 1);
        QCOMPARE(statuses.at(0).at(0).toString(), QStringLiteral("The active layer or its group is locked"));
        send_mouse(&failing, QEvent::MouseButtonRelease, QPointF(100, 100));

        // A fault is written to the crash log, and the canvas goes on.
        const QString log = application_data_dir() + QStringLiteral("/logs/") + QLatin1String(CRASH_LOG_NAME);
        // Removing the old log first means that the text found below was written by this fault.
        QFile::remove(log);
        failing.set_tool_mode(TOOL_FILL);
        pen.send(&failing, QEvent::TabletPress, QPointF(120, 100), 0.5, Qt::LeftButton, Qt::LeftButton);
        QFile written(log);
        // Opening for reading does not create the file, so success shows that the log was written
        // again.
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().contains("fill tool fault"));
        pen.send(&failing, QEvent::TabletRelease, QPointF(120, 100), 0.0, Qt::LeftButton, Qt::NoButton);
        // Moves past the wait after pen input, which would otherwise swallow the mouse press
        // below.
        clock.advance(100);
        send_mouse(&failing, QEvent::MouseButtonPress, QPointF(100, 100), Qt::MiddleButton);
        QCOMPARE(failing.navigation_mode(), QStringLiteral("pan"));
    }

    void hover_repaints_only_the_ring()
    {
        canvas->set_brush_size(20);
        canvas->show();
        QVERIFY(QTest::qWaitForWindowExposed(canvas.get()));
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(300, 200), Qt::NoButton);
        // Delivers the repaint of the first move before the region is emptied, so that only the
        // second move is measured.
        QCoreApplication::processEvents();
        canvas->painted = QRegion();
        send_mouse(canvas.get(), QEvent::MouseMove, QPointF(340, 220), Qt::NoButton);
        // Updates are queued, so the paint event may come some time after the move.
        QTRY_VERIFY(!canvas->painted.isEmpty());
        // Ring radius 20 x 0.5 x 0.5 = 5, squares of half-side 8 about both positions.
        const QRegion expected = QRegion(292, 192, 16, 16) + QRegion(332, 212, 16, 16);
        // Equality catches both faults: a larger area wastes repaints, a smaller one leaves traces
        // of the old ring. The squares start at 300 - 8 = 292 and 340 - 8 = 332 and do not touch.
        QCOMPARE(canvas->painted, expected);
    }
};

// Widgets need a QApplication, and the moc include below is required because the Q_OBJECT class is
// defined in a source file.
MORVANE_TEST_MAIN_WITH(QApplication, CanvasInputTest)
#include "test_canvas_input.moc"
