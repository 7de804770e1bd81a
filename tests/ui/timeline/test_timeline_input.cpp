/*
 * Sends made-up mouse, pen, wheel and context menu events to a timeline strip and compares the
 * requests it sends with expected lines of text. Each test takes a fresh StripFixture, sets the
 * project and selection, connects a Requests log and then plays the events. Positions mostly come
 * from the strip's own geometry, so they follow its cell width and bands. Mode checks between
 * events show which gesture a press has started. Time, the menu and the retime prompt are replaced
 * through the fixture and the strip, so no test waits for a clock or opens a popup.
 */
#include <memory>

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QWheelEvent>
#include <QtTest>

#include "support/test_environment.h"
#include "timeline_test_support.h"

using namespace morvane;
using test::StripFixture;

namespace {

// Keeps the order in which the strip sent the frames, so a list that is not sorted would show up
// in the comparison.
QString list_text(const QList<int>& frames)
{
    QStringList parts;
    for (int frame : frames)
        parts << QString::number(frame);
    return parts.join(QLatin1Char(','));
}

// The strip's requests in the order they came, one short line each. Connecting them is also
// what the context menu's entries wait for.
struct Requests : QObject {
    QStringList lines;

    explicit Requests(TimelineWidget& strip)
    {
        using W = TimelineWidget;
        // Copied into each slot below, where it carries only the pointer to this log. With `this`
        // as context the connections end when the log does.
        const auto line = [this](QString text) { lines << std::move(text); };
        connect(&strip, &W::frame_requested, this, [=](int f) { line(QStringLiteral("frame %1").arg(f)); });
        connect(&strip, &W::selection_requested, this,
                [=](const QList<int>& f) { line(QStringLiteral("select ") + list_text(f)); });
        connect(&strip, &W::move_requested, this,
                [=](const QList<int>& f, int d) { line(QStringLiteral("move %1 by %2").arg(list_text(f)).arg(d)); });
        // Booleans are written as 0 or 1.
        connect(&strip, &W::retime_requested, this, [=](const QList<int>& f, double s, bool r, bool n, int p) {
            line(QStringLiteral("retime %1 x%2 ripple %3 snap %4 pivot %5").arg(list_text(f)).arg(s).arg(r).arg(n).arg(p));
        });
        connect(&strip, &W::copy_requested, this, [=] { line(QStringLiteral("copy")); });
        connect(&strip, &W::paste_requested, this, [=] { line(QStringLiteral("paste")); });
        connect(&strip, &W::delete_requested, this, [=] { line(QStringLiteral("delete")); });
        connect(&strip, &W::hold_requested, this, [=](int f) { line(QStringLiteral("hold %1").arg(f)); });
        connect(&strip, &W::insert_blank_requested, this, [=](int f) { line(QStringLiteral("insert %1").arg(f)); });
        connect(&strip, &W::remove_inbetween_requested, this, [=](int f) { line(QStringLiteral("remove %1").arg(f)); });
        connect(&strip, &W::audio_replace_requested, this, [=] { line(QStringLiteral("audio")); });
        connect(&strip, &W::audio_clear_requested, this, [=] { line(QStringLiteral("clear audio")); });
        connect(&strip, &W::scrub_started, this, [=] { line(QStringLiteral("scrub")); });
        connect(&strip, &W::scrubbed, this, [=](int f) { line(QStringLiteral("scrubbed %1").arg(f)); });
        connect(&strip, &W::scrub_finished, this, [=] { line(QStringLiteral("scrub end")); });
    }

    // Empties the log as it returns it, so the next comparison starts from nothing.
    QStringList take() { return std::exchange(lines, {}); }
};

// Sent directly to the widget, so it arrives at once and the widget need not be visible.
void mouse(QWidget* widget, QEvent::Type type, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
           Qt::MouseButton button = Qt::LeftButton)
{
    // Follows Qt's convention: a move names no button as its cause but reports the held ones, and
    // a release no longer counts its button as held. A move made here is therefore always part of
    // a drag, never a hover.
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent event(type, at, widget->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button, held,
                      modifiers);
    QApplication::sendEvent(widget, &event);
}

void click(QWidget* widget, QPointF at, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    mouse(widget, QEvent::MouseButtonPress, at, modifiers);
    mouse(widget, QEvent::MouseButtonRelease, at, modifiers);
}

// One move covers the whole distance, so a drag passes any start threshold in a single event.
void drag(QWidget* widget, QPointF from, QPointF to)
{
    mouse(widget, QEvent::MouseButtonPress, from);
    mouse(widget, QEvent::MouseMove, to);
    mouse(widget, QEvent::MouseButtonRelease, to);
}

struct Pen {
    // Events refer to the device by pointer, so it is kept here and lives as long as the pen that
    // sends them.
    QPointingDevice device{QStringLiteral("timeline test pen"), 4343, QInputDevice::DeviceType::Stylus,
                           QPointingDevice::PointerType::Pen,
                           QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3};

    // A move reports `button` as held even at pressure 0. What makes it a hover in these tests is
    // the zero pressure and the missing press before it.
    void send(QWidget* widget, QEvent::Type type, QPointF at, double pressure,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier, Qt::MouseButton button = Qt::LeftButton)
    {
        const Qt::MouseButtons held = type == QEvent::TabletRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QTabletEvent event(type, &device, at, widget->mapToGlobal(at), pressure, 0.0f, 0.0f, 0.0f, 0.0, 0.0f,
                           modifiers, type == QEvent::TabletMove ? Qt::NoButton : button, held);
        QApplication::sendEvent(widget, &event);
    }
};

// `angle` is in eighths of a degree, 120 for one notch of a common wheel. `pixels` stays zero for
// such a wheel and is filled for a device that scrolls smoothly.
void wheel(QWidget* widget, QPoint pixels, QPoint angle, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    const QPointF at(100, 60);
    QWheelEvent event(at, widget->mapToGlobal(at), pixels, angle, Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &event);
}

// The context menu at `at`: its entries as "text", "(off) text", "[x] text" or "-", and the
// entry named `choose` (when given) triggered.
QStringList context_menu(TimelineWidget& strip, QPointF at, const QString& choose = {})
{
    QStringList entries;
    // Stands in for showing the menu: reads the entries and returns at once. It refers to this
    // call's locals and stays set afterwards, so open every menu through this function, which
    // installs a new one first.
    strip.run_menu = [&](QMenu& menu, const QPoint&) -> QAction* {
        QAction* chosen = nullptr;
        for (QAction* action : menu.actions()) {
            // Separators are actions too and have to be caught before the marks below.
            if (action->isSeparator()) {
                entries << QStringLiteral("-");
                continue;
            }
            // Being disabled hides the check state: a disabled entry reads "(off)" whether it is
            // ticked or not.
            const QString mark = !action->isEnabled() ? QStringLiteral("(off) ")
                                 : action->isCheckable() ? (action->isChecked() ? QStringLiteral("[x] ") : QStringLiteral("[ ] "))
                                                         : QString();
            entries << mark + action->text();
            if (action->text() == choose)
                chosen = action;
        }
        // Triggered after the listing, so the entries show the state before the choice. Without a
        // match nothing is triggered, as when the user closes the menu.
        if (chosen)
            chosen->trigger();
        return chosen;
    };
    QContextMenuEvent event(QContextMenuEvent::Mouse, at.toPoint(), strip.mapToGlobal(at.toPoint()));
    QApplication::sendEvent(&strip, &event);
    return entries;
}

} // namespace

// Every test has its own strip, so no scroll position, zoom or pending gesture carries over to the
// next.
class TestTimelineInput : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void scrubbing_from_the_ruler_and_the_audio_bands()
    {
        StripFixture f;
        Requests requests(*f.strip);
        const TimelineBands b = f.strip->bands();
        // 5 px into the cell of frame 3, so small moves to the right stay within it.
        const int x3 = f.strip->x_for_frame(3) + 5;
        // The ruler's bottom line still scrubs; the frame is sent again at the release.
        click(f.strip.get(), QPointF(x3, b.ruler));
        QCOMPARE(requests.take(),
                 (QStringList{"scrub", "frame 3", "scrubbed 3", "frame 3", "scrubbed 3", "scrub end"}));

        mouse(f.strip.get(), QEvent::MouseButtonPress, QPointF(x3, b.minimap_top + 2));
        // 15 px into a 28 px cell is still frame 3, so this move requests nothing. The next one,
        // at 33 px, reaches frame 4.
        mouse(f.strip.get(), QEvent::MouseMove, QPointF(x3 + 10, b.minimap_top + 2));
        mouse(f.strip.get(), QEvent::MouseMove, QPointF(x3 + 28, 0));
        mouse(f.strip.get(), QEvent::MouseMove, QPointF(5000, 0)); // past the edge: the last pixel's frame
        // The height no longer matters once scrubbing has begun: this release over the cells still
        // ends the scrub, and no selection is requested.
        mouse(f.strip.get(), QEvent::MouseButtonRelease, QPointF(5000, b.cell_top + 5));
        QCOMPARE(requests.take(), (QStringList{"scrub", "frame 3", "scrubbed 3", "frame 4", "scrubbed 4", "frame 12",
                                               "scrubbed 12", "frame 12", "scrubbed 12", "scrub end"}));
        QCOMPARE(f.strip->selected_frames(), std::set<int>{2});
        QCOMPARE(f.strip->mode(), TimelineWidget::Mode::Idle);

        // The waveform band scrubs too, and only the left button presses.
        click(f.strip.get(), QPointF(x3, b.minimap_top + b.minimap + 5));
        QCOMPARE(requests.take().first(), QStringLiteral("scrub"));
        // The ruler would scrub for the left button at this point.
        mouse(f.strip.get(), QEvent::MouseButtonPress, QPointF(x3, 2), Qt::NoModifier, Qt::MiddleButton);
        QCOMPARE(requests.take(), QStringList{});
    }

    // Frames 0, 4 and 8 act as keys in these rows and 5 as an empty cell. The order within a list
    // is part of the check: on a key the selection comes before the frame, on an empty cell after
    // it.
    void clicks_select_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("frame");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QStringList>("requests");
        // Kept as plain integers so that the two can be combined in a row; the test turns them
        // back into modifiers.
        const int ctrl = Qt::ControlModifier;
        const int shift = Qt::ShiftModifier;
        QTest::newRow("key: select, then move") << QList<int>{2} << 2 << 4 << 0 << QStringList{"select 4", "frame 4"};
        QTest::newRow("empty cell: move, then select") << QList<int>{4} << 2 << 5 << 0 << QStringList{"frame 5", "select 5"};
        QTest::newRow("Ctrl on an empty cell keeps the selection") << QList<int>{4} << 2 << 5 << ctrl << QStringList{"frame 5"};
        QTest::newRow("Ctrl adds a key") << QList<int>{0} << 2 << 8 << ctrl << QStringList{"select 0,8", "frame 8"};
        QTest::newRow("Ctrl removes a key") << QList<int>{0, 8} << 2 << 8 << ctrl << QStringList{"select 0", "frame 8"};
        QTest::newRow("Ctrl on the only key keeps it") << QList<int>{4} << 2 << 4 << ctrl << QStringList{"select 4", "frame 4"};
        QTest::newRow("Shift: every key from the anchor")
            << QList<int>{0, 8} << 2 << 8 << shift << QStringList{"select 0,4,8", "frame 8"};
        QTest::newRow("Shift from a frame that is no key, no key between")
            << QList<int>{5} << 5 << 4 << shift << QStringList{"select 4", "frame 4"};
        QTest::newRow("Ctrl+Shift acts as Ctrl") << QList<int>{0} << 2 << 8 << (ctrl | shift) << QStringList{"select 0,8", "frame 8"};
    }
    void clicks_select()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, current);
        QFETCH(int, frame);
        QFETCH(int, modifiers);
        StripFixture f;
        f.project().set_current_frame(current);
        f.strip->set_selected_frames(selected);
        // Connected only after the state is set, so the log holds what the click causes and
        // nothing from the preparation.
        Requests requests(*f.strip);
        click(f.strip.get(), f.in_cell(frame), Qt::KeyboardModifiers(modifiers));
        QTEST(requests.take(), "requests");
    }

    void a_box_selects_the_keys_it_covers()
    {
        StripFixture f;
        Requests requests(*f.strip);
        // Cell 1 is empty, so the press already moves and selects as a click would, which gives
        // the first two lines of the log.
        mouse(f.strip.get(), QEvent::MouseButtonPress, f.in_cell(1));
        mouse(f.strip.get(), QEvent::MouseMove, f.in_cell(1, 8)); // within the threshold
        QCOMPARE(f.strip->mode(), TimelineWidget::Mode::BoxPending);
        mouse(f.strip.get(), QEvent::MouseMove, f.in_cell(9));
        QCOMPARE(f.strip->mode(), TimelineWidget::Mode::BoxSelect);
        mouse(f.strip.get(), QEvent::MouseMove, f.in_cell(9, 10));
        mouse(f.strip.get(), QEvent::MouseMove, QPointF(f.in_cell(3).x(), 3)); // height no longer matters
        mouse(f.strip.get(), QEvent::MouseButtonRelease, f.in_cell(3));
        // The second move in cell 9 sends "select 4,8" again although nothing changed. Back at
        // frame 3 the box from 1 to 3 covers no key, and the frame under the pointer is selected
        // instead.
        QCOMPARE(requests.take(), (QStringList{"frame 1", "select 1", "select 4,8", "select 4,8", "select 3"}));
        QCOMPARE(f.strip->mode(), TimelineWidget::Mode::Idle);
    }

    void a_key_drag_moves_the_selection_by_rounded_cells_data()
    {
        // Halves round to the even number: 1.5 and 2.5 both give 2, and -3.5 gives -4. A distance
        // that rounds to 0 requests no move.
        QTest::addColumn<double>("cells");
        QTest::addColumn<QStringList>("requests");
        QTest::newRow("under half a cell") << 0.4 << QStringList{};
        QTest::newRow("1.5 cells: 2") << 1.5 << QStringList{"move 4 by 2"};
        QTest::newRow("2.5 cells: 2") << 2.5 << QStringList{"move 4 by 2"};
        QTest::newRow("back 3.5 cells: -4") << -3.5 << QStringList{"move 4 by -4"};
    }
    void a_key_drag_moves_the_selection_by_rounded_cells()
    {
        QFETCH(double, cells);
        QFETCH(QStringList, requests);
        StripFixture f;
        f.strip->resize(600, 160);
        Requests log(*f.strip);
        const QPointF from = f.in_cell(4);
        drag(f.strip.get(), from, from + QPointF(cells * f.strip->cell_width(), 0));
        // Skips "select 4" and "frame 4", which the press on the key sends before the drag starts.
        QCOMPARE(log.take().mid(2), requests);
    }

    void retime_handles_scale_about_the_other_end_data()
    {
        // The scale is the distance from target to pivot over the distance from handle to pivot.
        // Left onto 5 gives (20 - 5) / (20 - 10) = 1.5, and right onto 30 gives (30 - 10) / (20 -
        // 10) = 2. Past the pivot the distance counts without its sign, so 25 gives 5 / 10 = 0.5.
        // A distance of 0 is raised to 0.01, and a scale of 1 requests nothing.
        QTest::addColumn<int>("handle_frame"); // the key whose outer edge is dragged
        QTest::addColumn<int>("target");
        QTest::addColumn<QString>("request");
        QTest::newRow("left onto 5: 1.5 about 20") << 10 << 5 << "retime 10,20 x1.5 ripple 0 snap 1 pivot 20";
        QTest::newRow("left onto 25: 0.5 (no mirror)") << 10 << 25 << "retime 10,20 x0.5 ripple 0 snap 1 pivot 20";
        QTest::newRow("left onto the pivot: at least 0.01") << 10 << 20 << "retime 10,20 x0.01 ripple 0 snap 1 pivot 20";
        QTest::newRow("right onto 30: 2 about 10") << 20 << 30 << "retime 10,20 x2 ripple 0 snap 1 pivot 10";
        QTest::newRow("left back onto itself: nothing") << 10 << 10 << "";
    }
    void retime_handles_scale_about_the_other_end()
    {
        QFETCH(int, handle_frame);
        QFETCH(int, target);
        QFETCH(QString, request);
        StripFixture f;
        // The 41 frames from 0 to 40 take 41 * 28 = 1148 px, so the targets are in view without
        // scrolling.
        f.strip->resize(1200, 160);
        f.project().set_frame_range(0, 40);
        f.project().set_layer_keys(f.timeline.a, {10, 20});
        // The strip has to take over the project's new range before frames beyond the old one are
        // used.
        f.strip->sync_range();
        f.strip->set_selected_frames({10, 20});
        Requests requests(*f.strip);
        const int cw = f.strip->cell_width();
        // The left handle is on the left side of its key's cell, the right one on the far side of
        // its cell, hence the added cell width.
        const double edge = handle_frame == 10 ? f.strip->x_for_frame(10) : f.strip->x_for_frame(20) + cw;
        const double y = f.in_cell(10).y();
        // 4 px to the right of the edge is inside the 7 px reach. For the right handle this point
        // already lies in the cell of frame 21, so the handle must win over the cell there.
        mouse(f.strip.get(), QEvent::MouseButtonPress, QPointF(edge + 4, y)); // within max(5, 28 / 4)
        QCOMPARE(f.strip->mode(), handle_frame == 10 ? TimelineWidget::Mode::RetimeLeft : TimelineWidget::Mode::RetimeRight);
        mouse(f.strip.get(), QEvent::MouseMove, f.in_cell(target));
        mouse(f.strip.get(), QEvent::MouseButtonRelease, f.in_cell(target));
        QCOMPARE(requests.take(), request.isEmpty() ? QStringList{} : QStringList{request});
    }

    void handles_need_two_selected_keys()
    {
        StripFixture f;
        // Two frames are selected, but 5 is no key. The same spot near the edge of key 4 therefore
        // starts an ordinary key press; with 4 and 8 selected it becomes a handle.
        f.strip->set_selected_frames({4, 5});
        Requests requests(*f.strip);
        mouse(f.strip.get(), QEvent::MouseButtonPress, QPointF(f.strip->x_for_frame(4) + 2, f.in_cell(4).y()));
        QCOMPARE(f.strip->mode(), TimelineWidget::Mode::KeyPending);
        // Ends the pending press, so that the second one starts from the idle state.
        mouse(f.strip.get(), QEvent::MouseButtonRelease, f.in_cell(4));
        f.strip->set_selected_frames({4, 8});
        mouse(f.strip.get(), QEvent::MouseButtonPress, QPointF(f.strip->x_for_frame(4) + 2, f.in_cell(4).y()));
        QCOMPARE(f.strip->mode(), TimelineWidget::Mode::RetimeLeft);
        QCOMPARE(f.strip->retime_pivot(), 8);
        mouse(f.strip.get(), QEvent::MouseButtonRelease, f.in_cell(4));
    }

    void the_numeric_retime_and_the_menu_toggles()
    {
        StripFixture f;
        // Given out of order; the request below lists the frames as 4,8 and uses the first of them
        // as the pivot.
        f.strip->set_selected_frames({8, 4});
        Requests requests(*f.strip);
        std::optional<double> answer = 150.0;
        // Replaces the dialog. `answer` is held by reference, so changing it later changes what
        // the next prompt returns.
        f.strip->retime_prompt = [&](QWidget*) { return answer; };
        context_menu(*f.strip, f.in_cell(6), QStringLiteral("Ripple Retime"));
        QVERIFY(f.strip->retime_ripple());
        context_menu(*f.strip, f.in_cell(6), QStringLiteral("Snap Retime to Frames"));
        QVERIFY(!f.strip->retime_snapping());
        context_menu(*f.strip, f.in_cell(6), QStringLiteral("Numeric Retime Selected..."));
        // The prompt's 150 is percent and becomes 1.5. Ripple and snap are the two states just
        // toggled in the menu: on and off.
        QCOMPARE(requests.take(), QStringList{"retime 4,8 x1.5 ripple 1 snap 0 pivot 4"});
        // An empty answer stands for a cancelled prompt and must request nothing.
        answer.reset();
        context_menu(*f.strip, f.in_cell(6), QStringLiteral("Numeric Retime Selected..."));
        QCOMPARE(requests.take(), QStringList{});
        // The control bar's toggles overwrite the strip's.
        f.strip->set_retime_options(false, true);
        QVERIFY(!f.strip->retime_ripple() && f.strip->retime_snapping());
    }

    void the_context_menu_entries_and_their_requests()
    {
        StripFixture f;
        const TimelineBands b = f.strip->bands();
        {
            // Without handlers the requests are shown disabled.
            const QStringList entries = context_menu(*f.strip, f.in_cell(5));
            // The two retime toggles stay enabled, as they change the strip itself and need no
            // receiver. The last three entries name the frame under the pointer, here 5.
            QCOMPARE(entries, (QStringList{"(off) Copy Selected Frames", "(off) Paste at Current Frame",
                                           "(off) Delete Selected Frames", "-", "(off) Numeric Retime Selected...",
                                           "[ ] Ripple Retime", "[x] Snap Retime to Frames", "-",
                                           "(off) Add Frame After 5", "(off) Remove Frame 5",
                                           "(off) Extend Hold to Frame 5"}));
        }
        Requests requests(*f.strip);
        // On the waveform but above cell 7, so this menu has the audio entries and also offers the
        // frame entries for 7.
        const QPointF waveform(f.in_cell(7).x(), b.minimap_top + b.minimap + 4);
        QCOMPARE(context_menu(*f.strip, waveform).mid(0, 3),
                 (QStringList{"Change / Replace Timeline WAV Audio", "(off) Remove Timeline Audio", "-"}));
        // Removing audio is offered once the project has a path, and spaces around it do no harm.
        test::edit_settings(f.project(), [](SceneSettings& s) { s.audio_path = QStringLiteral("  voice.wav "); });
        QCOMPARE(context_menu(*f.strip, QPointF(waveform.x(), b.minimap_top)).at(1), QStringLiteral("Remove Timeline Audio"));
        QCOMPARE(context_menu(*f.strip, f.in_cell(5)).first(), QStringLiteral("Copy Selected Frames"));

        const QStringList choices{"Change / Replace Timeline WAV Audio", "Remove Timeline Audio", "Copy Selected Frames",
                                  "Paste at Current Frame", "Delete Selected Frames", "Add Frame After 7",
                                  "Remove Frame 7", "Extend Hold to Frame 7"};
        // The menu is opened anew for each entry, and each choice must give exactly one request,
        // in the order of this list.
        for (const QString& choice : choices)
            context_menu(*f.strip, waveform, choice);
        QCOMPARE(requests.take(), (QStringList{"audio", "clear audio", "copy", "paste", "delete", "insert 7", "remove 7",
                                               "hold 7"}));
        context_menu(*f.strip, waveform); // closed without a choice
        QCOMPARE(requests.take(), QStringList{});
    }

    void mouse_events_right_after_the_pen_are_dropped()
    {
        StripFixture f;
        Pen pen;
        Requests requests(*f.strip);
        pen.send(f.strip.get(), QEvent::TabletMove, f.in_cell(5), 0.0); // a hover counts
        QCOMPARE(requests.take(), QStringList{});
        // Moves the fixture's clock, in seconds. The click 0.079 s after the pen is dropped and
        // the one at 0.081 s gets through, so the limit lies between them. The dropped click does
        // not start the wait again, or the second would be lost too.
        f.now += 0.079;
        click(f.strip.get(), f.in_cell(5));
        QCOMPARE(requests.take(), QStringList{});
        f.now += 0.002;
        click(f.strip.get(), f.in_cell(5));
        QCOMPARE(requests.take(), (QStringList{"frame 5", "select 5"}));
    }

    void the_pen_presses_drags_and_releases_like_the_mouse()
    {
        StripFixture f;
        f.strip->resize(600, 160);
        // Qt grabs the mouse only for a visible widget, and the grab is checked below.
        f.strip->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.strip.get()));
        Pen pen;
        Requests requests(*f.strip);
        const QPointF from = f.in_cell(4);
        pen.send(f.strip.get(), QEvent::TabletPress, from, 0.5);
        QCOMPARE(QWidget::mouseGrabber(), f.strip.get());
        // 60 px over 28 px cells is 2.14, which rounds to a move by 2.
        pen.send(f.strip.get(), QEvent::TabletMove, from + QPointF(60, 0), 0.5);
        pen.send(f.strip.get(), QEvent::TabletRelease, from + QPointF(60, 0), 0.0);
        QCOMPARE(requests.take(), (QStringList{"select 4", "frame 4", "move 4 by 2"}));
        QCOMPARE(QWidget::mouseGrabber(), nullptr);
    }

    void the_pen_zooms_with_ctrl_or_a_barrel_button()
    {
        StripFixture f;
        // A range longer than the strip shows leaves room to scroll, which zooming needs to keep
        // the frame under the pen in place.
        f.project().set_frame_range(0, 300);
        f.strip->sync_range();
        Pen pen;
        Requests requests(*f.strip);
        const QPointF at = f.in_cell(6);
        const int anchored = f.strip->frame_at(at.x());
        pen.send(f.strip.get(), QEvent::TabletPress, at, 0.5, Qt::ControlModifier);
        // Six pixels of drag make the cells 2 px wider. These 10 px give one step, 28 to 30, and
        // leave 4; the 8 px upwards that follow make 12, two more steps, 34.
        pen.send(f.strip.get(), QEvent::TabletMove, at + QPointF(10, 0), 0.5, Qt::ControlModifier);
        QCOMPARE(f.strip->cell_width(), 30); // 10 px: one step of 6, 4 carried
        pen.send(f.strip.get(), QEvent::TabletMove, at + QPointF(10, -8), 0.5, Qt::ControlModifier); // up counts
        QCOMPARE(f.strip->cell_width(), 34); // 18 px in all: 6 px wider
        QCOMPARE(f.strip->frame_at(at.x()), anchored);
        // Ctrl is no longer held here. The zoom must still end cleanly, without the release being
        // taken for a click on the cell.
        pen.send(f.strip.get(), QEvent::TabletRelease, at, 0.0);
        QCOMPARE(requests.take(), QStringList{});
        QCOMPARE(f.strip->mode(), TimelineWidget::Mode::Idle);

        // A barrel button zooms without Ctrl; dragging left narrows, down to the floor.
        pen.send(f.strip.get(), QEvent::TabletPress, at, 0.5, Qt::NoModifier, Qt::RightButton);
        // 600 px to the left would be 100 steps; the width stops at its minimum of 16.
        pen.send(f.strip.get(), QEvent::TabletMove, at - QPointF(600, 0), 0.5, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(f.strip->cell_width(), 16);
        pen.send(f.strip.get(), QEvent::TabletRelease, at, 0.0, Qt::NoModifier, Qt::RightButton);
        QCOMPARE(requests.take(), QStringList{});
    }

    void a_hovering_pen_does_nothing()
    {
        StripFixture f;
        Pen pen;
        Requests requests(*f.strip);
        pen.send(f.strip.get(), QEvent::TabletMove, f.in_cell(3), 0.0);
        // A second cell, so that a strip following the pointer would have sent a frame.
        pen.send(f.strip.get(), QEvent::TabletMove, f.in_cell(9), 0.0);
        QCOMPARE(requests.take(), QStringList{});
        QCOMPARE(f.strip->mode(), TimelineWidget::Mode::Idle);
    }

    void the_wheel_scrolls_with_a_remainder_and_zooms_with_ctrl()
    {
        StripFixture f;
        f.project().set_frame_range(0, 300);
        f.strip->sync_range();
        // A notch scrolls 3 frames and Shift doubles that: 0, 3, then 9. A sideways notch of 120
        // goes back by 3 to 6.
        wheel(f.strip.get(), {}, QPoint(0, -120)); // one notch towards the user
        QCOMPARE(f.strip->offset, 3);
        wheel(f.strip.get(), {}, QPoint(0, -120), Qt::ShiftModifier);
        QCOMPARE(f.strip->offset, 9);
        wheel(f.strip.get(), {}, QPoint(120, 0));
        QCOMPARE(f.strip->offset, 6);
        // Pixel deltas: 10 px over max(8, 0.65 x 28) = 18.2 px per frame, fractions carried.
        wheel(f.strip.get(), QPoint(0, -10), QPoint(0, -10));
        QCOMPARE(f.strip->offset, 6);
        // The larger of the two axes counts: 10 px sideways join the 10 kept from before, and 20 /
        // 18.2 gives one whole frame. Adding both axes would leave 18 px, too little to move.
        wheel(f.strip.get(), QPoint(-10, 2), QPoint(0, -10));
        QCOMPARE(f.strip->offset, 7);
        QCOMPARE(f.strip->h_scrollbar->value(), 7);
        // Ten notches are worth 30 frames, but only 7 are left; the offset stops at 0.
        for (int i = 0; i < 10; ++i)
            wheel(f.strip.get(), {}, QPoint(0, 120));
        QCOMPARE(f.strip->offset, 0);

        // With Ctrl a notch changes the cell width by 2 px. Of the pixel deltas 50 gives 2 px and
        // 10 still gives 1, on either axis, so the widths run 28, 30, 32, 33 and back to 31.
        wheel(f.strip.get(), {}, QPoint(0, 120), Qt::ControlModifier);
        QCOMPARE(f.strip->cell_width(), 30);
        wheel(f.strip.get(), QPoint(0, 50), QPoint(0, 50), Qt::ControlModifier);
        QCOMPARE(f.strip->cell_width(), 32);
        wheel(f.strip.get(), QPoint(10, 0), QPoint(10, 0), Qt::ControlModifier);
        QCOMPARE(f.strip->cell_width(), 33);
        wheel(f.strip.get(), {}, QPoint(0, -120), Qt::ControlModifier);
        QCOMPARE(f.strip->cell_width(), 31);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestTimelineInput)
#include "test_timeline_input.moc"
