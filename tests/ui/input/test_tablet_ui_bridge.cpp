/*
 * Checks how a TabletUiBridge installed on the application turns pen events into mouse events for
 * ordinary widgets while leaving the pen to widgets that read it themselves. Each test builds
 * QTabletEvents by hand and sends them to the window or straight to a widget; the recording
 * widgets then show whether a mouse event or the raw pen event arrived. The workspace must be
 * shown and active before the bridge is installed, and the bridge is removed before the widgets
 * go. Time comes from a variable the tests set, so double-click cases need no waiting. The cases
 * cover routing, double-click limits, presses held across widgets, a real slider and a press
 * target destroyed midway.
 */
#include <QApplication>
#include <QPointingDevice>
#include <QPointer>
#include <QScopeGuard>
#include <QSlider>
#include <QTabletEvent>
#include <QWindow>
#include <QtTest>

#include <memory>

#include "support/test_environment.h"
#include "ui/input/tablet_ui_bridge.h"

using namespace morvane;

namespace {

// One mouse event copied out field by field, since the event object does not outlive its delivery.
// The device pointer is borrowed, not owned.
struct Seen {
    QEvent::Type type;
    Qt::MouseButton button;
    Qt::MouseButtons buttons;
    QPointF local;
    QPointF global;
    const QPointingDevice* device;
    // Sampled while the event is being handled, so it tells whether focus had already moved by the
    // time the press arrived.
    bool had_focus;
};

// Records every mouse and pen event that reaches it and accepts them all.
class Recorder : public QWidget {
public:
    // Mouse and pen events go to separate lists, so a test can tell a bridged event from one that
    // came through as a pen event.
    QList<Seen> mouse;
    QList<QEvent::Type> pen;

    using QWidget::QWidget;

    QList<QEvent::Type> mouse_types() const
    {
        QList<QEvent::Type> types;
        for (const Seen& seen : mouse)
            types.append(seen.type);
        return types;
    }

protected:
    // Catches the events before QWidget's own dispatch. Accepting them stops Qt from offering them
    // to the parent as well, which matters for the nested recorders: an unaccepted event on forced
    // would also show up in native.
    bool event(QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* m = static_cast<QMouseEvent*>(event);
            mouse.append({m->type(), m->button(), m->buttons(), m->position(), m->globalPosition(),
                          m->pointingDevice(), hasFocus()});
            event->accept();
            return true;
        }
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            pen.append(event->type());
            event->accept();
            return true;
        default:
            return QWidget::event(event);
        }
    }
};

// A window of ordinary and pen-reading widgets at fixed places:
//   plain, other           ordinary
//   native                 reads the pen itself
//     forced               bridged again inside it (like a scroll bar of the timeline)
//       forced_native      reads the pen itself inside that
//   both                   carries both marks
struct Workspace {
    // Owns the other widgets through Qt's parent-child tree; the raw pointers below are valid only
    // as long as root lives.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    Recorder* plain = new Recorder(root.get());
    Recorder* other = new Recorder(root.get());
    Recorder* native = new Recorder(root.get());
    Recorder* forced = new Recorder(native);
    Recorder* forced_native = new Recorder(forced);
    Recorder* both = new Recorder(root.get());
    QSlider* slider = new QSlider(Qt::Horizontal, root.get());

    Workspace()
    {
        // Child positions are relative to the parent. Since forced sits at (100, 50) inside
        // native, native's points (20, 16) and (50, 50) used by the tests lie clear of it, and
        // forced's (20, 16) lies left of forced_native, which begins at x = 50.
        root->setGeometry(100, 100, 420, 300);
        plain->setGeometry(10, 10, 80, 40);
        other->setGeometry(100, 10, 80, 40);
        native->setGeometry(10, 60, 200, 100);
        forced->setGeometry(100, 50, 80, 30);
        forced_native->setGeometry(50, 5, 25, 20);
        both->setGeometry(220, 60, 80, 40);
        slider->setGeometry(10, 200, 200, 30);
        slider->setRange(0, 100);
        // The middle of the range puts the handle at the slider's centre, where the slider test
        // presses.
        slider->setValue(50);
        native->setProperty(NATIVE_TABLET_INPUT_PROPERTY, true);
        forced->setProperty(FORCE_TABLET_BRIDGE_PROPERTY, true);
        forced_native->setProperty(NATIVE_TABLET_INPUT_PROPERTY, true);
        both->setProperty(NATIVE_TABLET_INPUT_PROPERTY, true);
        both->setProperty(FORCE_TABLET_BRIDGE_PROPERTY, true);
        // Without mouse tracking Qt withholds moves made with no button down, and bridged hovers
        // would never be recorded.
        for (Recorder* recorder : {plain, other, native, forced, forced_native, both})
            recorder->setMouseTracking(true);
    }

    // Finds a recorder by object name and gives null for names that belong to none, such as
    // "window" or the empty string. The names are set in show(); before that every name is empty
    // and an empty string would match plain.
    Recorder* recorder(const QString& name) const
    {
        for (Recorder* recorder : {plain, other, native, forced, forced_native, both})
            if (recorder->objectName() == name)
                return recorder;
        return nullptr;
    }

    bool show()
    {
        plain->setObjectName(QStringLiteral("plain"));
        other->setObjectName(QStringLiteral("other"));
        native->setObjectName(QStringLiteral("native"));
        forced->setObjectName(QStringLiteral("forced"));
        forced_native->setObjectName(QStringLiteral("forced_native"));
        both->setObjectName(QStringLiteral("both"));
        root->show();
        root->activateWindow();
        // Exposure alone is not enough: a widget reports focus only while its window is active,
        // and the routing test checks focus.
        return QTest::qWaitForWindowExposed(root.get()) && QTest::qWaitForWindowActive(root.get());
    }
};

// The bridge as start-up installs it, with a clock the test turns.
struct InstalledBridge {
    // Seconds, as the double-click rows show by setting 0.2 against an interval of 400 ms.
    double now = 0.0;
    // The lambda keeps a pointer to this object and reads the current value on each call, so a
    // test moves time by assigning to now. The object must therefore stay at its address.
    TabletUiBridge* bridge = new TabletUiBridge(qApp, [this] { return now; });
    // A filter on the application object sees events before their receivers do, whichever widget
    // or window they are sent to.
    InstalledBridge() { qApp->installEventFilter(bridge); }
    // Deleting the bridge also ends its filtering, so each test gets a new bridge with no press or
    // double-click reference left over.
    ~InstalledBridge() { delete bridge; }
    // A copy would delete the same bridge twice and leave its clock reading the original object.
    // Deleting the copy operations also rules out moves.
    InstalledBridge(const InstalledBridge&) = delete;
    InstalledBridge& operator=(const InstalledBridge&) = delete;
};

} // namespace

// Qt Test calls init and cleanup around each test function and around each data row, so a press
// that a row leaves held, as in routing, cannot reach the next one. All events come from the one
// pen object, which lets a test check that the bridged mouse event names the same device.
class TestTabletUiBridge : public QObject {
    Q_OBJECT

    QPointingDevice pen{QStringLiteral("test pen"),
                        4711,
                        QInputDevice::DeviceType::Stylus,
                        QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure,
                        1,
                        3};

    // Sends one pen event to `receiver` (a widget, or the top-level window of `window` when
    // null), as the window system would; returns whether something took it.
    bool send(QEvent::Type type, QWidget* receiver, QWidget* window, const QPointF& global, Qt::MouseButton button,
              Qt::MouseButtons buttons, qreal pressure)
    {
        QObject* target = receiver;
        QPointF local;
        if (receiver) {
            local = receiver->mapFromGlobal(global);
        } else {
            // The window handle exists only once the widget has a native window, which showing it
            // in init guarantees.
            target = window->windowHandle();
            // Window coordinates are the global ones minus the window's top left corner: with the
            // window at (100, 100), global (130, 125) becomes (30, 25).
            local = global - QPointF(window->geometry().topLeft());
        }
        QTabletEvent event(type, &pen, local, global, pressure, 0, 0, 0, 0, 0, Qt::NoModifier, button, buttons);
        // Qt events start out accepted; without clearing the flag the return value would be true
        // even when nobody handled the event.
        event.setAccepted(false);
        QApplication::sendEvent(target, &event);
        return event.isAccepted();
    }

    // The buttons argument includes the button going down, so a second button pressed during a
    // hold must be passed together with the first.
    bool press(QWidget* window, const QPointF& global, Qt::MouseButton button = Qt::LeftButton,
               Qt::MouseButtons buttons = Qt::LeftButton)
    {
        return send(QEvent::TabletPress, nullptr, window, global, button, buttons, 0.5);
    }
    // A move names no button of its own; the held ones travel in buttons only.
    bool drag(QWidget* window, const QPointF& global, Qt::MouseButtons buttons = Qt::LeftButton)
    {
        return send(QEvent::TabletMove, nullptr, window, global, Qt::NoButton, buttons, 0.5);
    }
    // Differs from drag by having no buttons and no pressure, the state of a pen near the surface
    // but not touching it.
    bool hover(QWidget* window, const QPointF& global)
    {
        return send(QEvent::TabletMove, nullptr, window, global, Qt::NoButton, Qt::NoButton, 0.0);
    }
    // The buttons argument lists what is still down after the release, hence empty by default.
    bool release(QWidget* window, const QPointF& global, Qt::MouseButton button = Qt::LeftButton,
                 Qt::MouseButtons buttons = Qt::NoButton)
    {
        return send(QEvent::TabletRelease, nullptr, window, global, button, buttons, 0.0);
    }

    static QPointF at(const QWidget* widget, const QPointF& local) { return widget->mapToGlobal(local); }

    // Each test starts with the workspace shown and the bridge installed over it.
    std::unique_ptr<Workspace> workspace;
    // Declared after workspace so that it is destroyed first, the same order cleanup follows.
    std::unique_ptr<InstalledBridge> installed;
    // A plain alias of the workspace's root, cleared in cleanup so it does not dangle between
    // tests.
    QWidget* window = nullptr;

private Q_SLOTS:
    // The bridge goes in last, so events from showing and activating the window do not pass
    // through it. If show() fails, QVERIFY returns early and installed stays empty, which the
    // resets in cleanup tolerate.
    void init()
    {
        workspace = std::make_unique<Workspace>();
        QVERIFY(workspace->show());
        window = workspace->root.get();
        installed = std::make_unique<InstalledBridge>();
    }
    // The bridge goes before the widgets, so it does not filter the events sent while they are
    // torn down.
    void cleanup()
    {
        installed.reset();
        workspace.reset();
        window = nullptr;
    }

    // In each row exactly one of bridged_to and pen_reaches is set: the press arrives either as a
    // mouse event or as a pen event. The rows show that the innermost marked widget decides, and
    // that the force mark wins when one widget carries both.
    void routing_data()
    {
        QTest::addColumn<QString>("under_pen");
        QTest::addColumn<QString>("receiver");
        QTest::addColumn<QString>("bridged_to");
        QTest::addColumn<QString>("pen_reaches");

        // receiver "window": the event arrives at the top-level window, as from the system.
        QTest::newRow("ordinary widget") << "plain" << "window" << "plain" << "";
        QTest::newRow("ordinary widget, sent to it") << "plain" << "plain" << "plain" << "";
        QTest::newRow("native widget") << "native" << "window" << "" << "native";
        QTest::newRow("forced inside native") << "forced" << "window" << "forced" << "";
        QTest::newRow("native inside forced") << "forced_native" << "window" << "" << "forced_native";
        QTest::newRow("both marks") << "both" << "window" << "both" << "";
        // Two widgets matter when the event goes straight to a widget: the receiver and the one
        // under the pen. If either reads the pen itself, the event stays a pen event and reaches
        // its receiver unchanged.
        QTest::newRow("native receiver over an ordinary widget") << "plain" << "native" << "" << "native";
        QTest::newRow("ordinary receiver over a native widget") << "native" << "plain" << "" << "plain";
        // An empty name finds no recorder, which makes routing() choose a point far off the
        // window.
        QTest::newRow("nothing under the pen") << "" << "other" << "" << "other";
    }

    void routing()
    {
        QFETCH(QString, under_pen);
        QFETCH(QString, receiver);
        QFETCH(QString, bridged_to);
        QFETCH(QString, pen_reaches);

        Recorder* under = workspace->recorder(under_pen);
        // The local position is whole.
        const QPointF global = under ? at(under, QPointF(20.4, 15.6)) : QPointF(-5000.25, -5000.75);
        Recorder* receiving = workspace->recorder(receiver);

        QVERIFY(send(QEvent::TabletPress, receiving, window, global, Qt::LeftButton, Qt::LeftButton, 0.5));
        // Goes through all recorders, not just the expected one, so a press delivered twice or
        // leaked to a parent fails too.
        for (const QString& name : QStringList{"plain", "other", "native", "forced", "forced_native", "both"}) {
            Recorder* recorder = workspace->recorder(name);
            QCOMPARE(recorder->mouse.size(), name == bridged_to ? 1 : 0);
            QCOMPARE(recorder->pen.size(), name == pen_reaches ? 1 : 0);
        }
        if (bridged_to.isEmpty())
            return;

        const Seen seen = workspace->recorder(bridged_to)->mouse.first();
        QCOMPARE(seen.type, QEvent::MouseButtonPress);
        QCOMPARE(seen.button, Qt::LeftButton);
        QCOMPARE(seen.buttons, Qt::MouseButtons(Qt::LeftButton));
        // The fractional position is rounded, not truncated: 20.4 becomes 20 and 15.6 becomes 16.
        QCOMPARE(seen.local, QPointF(20, 16));
        // The global position must match the rounded local one, not the fractional point that was
        // sent.
        QCOMPARE(seen.global, at(under, QPointF(20, 16)));
        QCOMPARE(seen.device, &pen);
        // Recorder sets no focus policy, so QWidget's default of no focus applies; the widget must
        // nevertheless hold focus when the press arrives.
        QVERIFY(seen.had_focus);
    }

    // The lists buttons, times and offsets run in parallel, one entry per press, and kinds has one
    // letter per press. Together the rows fix the limits: the system interval but at least 0.1 s,
    // and the drag distance but at least 4 px, both inclusive.
    void double_click_data()
    {
        QTest::addColumn<int>("interval_ms");
        QTest::addColumn<int>("drag_distance");
        QTest::addColumn<QList<int>>("buttons");
        QTest::addColumn<QList<double>>("times");
        QTest::addColumn<QList<QPointF>>("offsets");
        QTest::addColumn<QString>("kinds"); // P press, D double click

        const int left = Qt::LeftButton;
        const int right = Qt::RightButton;
        QTest::newRow("first press") << 400 << 10 << QList<int>{left} << QList<double>{0.0} << QList<QPointF>{{0, 0}}
                                     << "P";
        QTest::newRow("close in time and place") << 400 << 10 << QList<int>{left, left} << QList<double>{0.0, 0.2}
                                                 << QList<QPointF>{{0, 0}, {3, 0}} << "PD";
        QTest::newRow("too far apart") << 400 << 10 << QList<int>{left, left} << QList<double>{0.0, 0.2}
                                       << QList<QPointF>{{0, 0}, {11, 0}} << "PP";
        // 6 + 4 = 10 equals the limit and still counts; the straight-line distance would be only
        // about 7.2.
        QTest::newRow("Manhattan distance at the drag distance")
            << 400 << 10 << QList<int>{left, left} << QList<double>{0.0, 0.2} << QList<QPointF>{{0, 0}, {6, 4}}
            << "PD";
        QTest::newRow("too late") << 400 << 10 << QList<int>{left, left} << QList<double>{0.0, 0.41}
                                  << QList<QPointF>{{0, 0}, {0, 0}} << "PP";
        QTest::newRow("short system interval, 0.1 s still counts")
            << 50 << 10 << QList<int>{left, left} << QList<double>{0.0, 0.1} << QList<QPointF>{{0, 0}, {0, 0}}
            << "PD";
        QTest::newRow("short system interval, beyond 0.1 s")
            << 50 << 10 << QList<int>{left, left} << QList<double>{0.0, 0.11} << QList<QPointF>{{0, 0}, {0, 0}}
            << "PP";
        QTest::newRow("small drag distance, 4 px still count")
            << 400 << 2 << QList<int>{left, left} << QList<double>{0.0, 0.2} << QList<QPointF>{{0, 0}, {2, 2}}
            << "PD";
        // 0.4 + 3.9 = 4.3 is over the 4 px minimum. Rounding the positions first would give 0 + 4
        // = 4 and wrongly count as a double click.
        QTest::newRow("fractions of the distance are kept")
            << 400 << 2 << QList<int>{left, left} << QList<double>{0.0, 0.2}
            << QList<QPointF>{{0, 0}, {0.4, 3.9}} << "PP";
        // The third press comes 0.6 s after the first, beyond the 0.4 s interval, but only 0.3 s
        // after the second, which it is measured against.
        QTest::newRow("every press is the new reference")
            << 400 << 10 << QList<int>{left, left, left} << QList<double>{0.0, 0.3, 0.6}
            << QList<QPointF>{{0, 0}, {0, 0}, {0, 0}} << "PDD";
        QTest::newRow("a barrel press is never a double click")
            << 400 << 10 << QList<int>{left, right} << QList<double>{0.0, 0.1} << QList<QPointF>{{0, 0}, {0, 0}}
            << "PP";
        // The earlier press need not have used the same button; only the later one must be the
        // left.
        QTest::newRow("but it is the reference of the next")
            << 400 << 10 << QList<int>{right, left} << QList<double>{0.0, 0.1} << QList<QPointF>{{0, 0}, {0, 0}}
            << "PD";
    }

    void double_click()
    {
        QFETCH(int, interval_ms);
        QFETCH(int, drag_distance);
        QFETCH(QList<int>, buttons);
        QFETCH(QList<double>, times);
        QFETCH(QList<QPointF>, offsets);
        QFETCH(QString, kinds);

        const int old_interval = QApplication::doubleClickInterval();
        const int old_distance = QApplication::startDragDistance();
        QApplication::setDoubleClickInterval(interval_ms);
        QApplication::setStartDragDistance(drag_distance);
        // The interval and distance are application-wide, and a failing QVERIFY or QCOMPARE
        // returns from the function at once, so the old values are put back by a guard, not by
        // code at the end.
        const auto restore = qScopeGuard([&] {
            QApplication::setDoubleClickInterval(old_interval);
            QApplication::setStartDragDistance(old_distance);
        });

        const double start = installed->now;
        QString seen;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const auto button = static_cast<Qt::MouseButton>(buttons[i]);
            const QPointF global = at(workspace->plain, QPointF(20, 20) + offsets[i]);
            // The clock must be set before the press, since the bridge reads the time while
            // handling it.
            installed->now = start + times[i];
            QVERIFY(press(window, global, button, button));
            // Each press is released before the next; otherwise the next one would be a further
            // button of a held press.
            QVERIFY(release(window, global, button));
        }
        // Releases are recorded too and are passed over here, leaving one letter per press.
        for (const Seen& event : workspace->plain->mouse) {
            if (event.type == QEvent::MouseButtonPress)
                seen += QLatin1Char('P');
            else if (event.type == QEvent::MouseButtonDblClick)
                seen += QLatin1Char('D');
        }
        QCOMPARE(seen, kinds);
    }

    void a_press_holds_its_widget_until_the_last_button_is_up()
    {
        Recorder* plain = workspace->plain;

        QVERIFY(press(window, at(plain, {20, 20})));
        QVERIFY(drag(window, at(workspace->other, {30, 20})));
        // A second button pressed over other still goes to plain, because the left button holds
        // it.
        QVERIFY(press(window, at(workspace->other, {30, 20}), Qt::RightButton, Qt::LeftButton | Qt::RightButton));
        // Only the right button goes up; the left is still down, so the hold must survive this
        // release.
        QVERIFY(release(window, at(workspace->other, {31, 20}), Qt::RightButton, Qt::LeftButton));
        QVERIFY(drag(window, at(workspace->other, {32, 20})));
        // A release that names no button releases the left one.
        QVERIFY(release(window, at(workspace->other, {33, 20}), Qt::NoButton));
        QVERIFY(hover(window, at(workspace->other, {34, 20})));

        QVERIFY(workspace->other->pen.isEmpty());
        const QList<Seen>& seen = plain->mouse;
        QCOMPARE(plain->mouse_types(),
                 (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseMove, QEvent::MouseButtonPress,
                                      QEvent::MouseButtonRelease, QEvent::MouseMove, QEvent::MouseButtonRelease}));
        const Qt::MouseButtons left(Qt::LeftButton);
        const Qt::MouseButtons both(Qt::LeftButton | Qt::RightButton);
        QCOMPARE(seen[1].button, Qt::NoButton);
        QCOMPARE(seen[1].buttons, left);
        // other starts at x = 100 and plain at x = 10, so other's x = 30 is 100 + 30 - 10 = 120 in
        // plain, past its width of 80.
        QCOMPARE(seen[1].local, QPointF(120, 20)); // outside its own rectangle
        QCOMPARE(seen[2].button, Qt::RightButton);
        QCOMPARE(seen[2].buttons, both);
        // A release no longer holds its own button, as from a mouse.
        QCOMPARE(seen[3].button, Qt::RightButton);
        QCOMPARE(seen[3].buttons, left);
        QCOMPARE(seen[4].buttons, left);
        QCOMPARE(seen[5].button, Qt::LeftButton);
        QCOMPARE(seen[5].buttons, Qt::MouseButtons());

        // Idle again: the hover went to the widget under the pen, without buttons.
        QCOMPARE(workspace->other->mouse.size(), 1);
        QCOMPARE(workspace->other->mouse[0].type, QEvent::MouseMove);
        QCOMPARE(workspace->other->mouse[0].buttons, Qt::MouseButtons());
    }

    void a_pen_lifted_over_a_native_widget_still_releases_the_held_press()
    {
        Recorder* plain = workspace->plain;

        QVERIFY(press(window, at(plain, {20, 20})));
        QVERIFY(drag(window, at(workspace->native, {50, 50})));
        // The hold outranks the mark of the widget under the pen. If native took this release,
        // plain would stay pressed.
        QVERIFY(release(window, at(workspace->native, {50, 50})));
        QCOMPARE(plain->mouse_types(), (QList<QEvent::Type>{QEvent::MouseButtonPress, QEvent::MouseMove,
                                                            QEvent::MouseButtonRelease}));
        QCOMPARE(plain->mouse[1].buttons, Qt::MouseButtons(Qt::LeftButton));
        QVERIFY(workspace->native->pen.isEmpty());

        // The press is over: the pen reaches the native widget as a pen again.
        hover(window, at(workspace->native, {50, 50}));
        // One entry only: the earlier drag and release over native left nothing in its list.
        QCOMPARE(workspace->native->pen, QList<QEvent::Type>{QEvent::TabletMove});
        QCOMPARE(plain->mouse.size(), 3);
    }

    // A stroke that a pen-reading widget took stays with it when the pen runs over an ordinary
    // widget: that widget gets nothing, and the pen-reading one sees the release.
    void a_native_press_stays_native_over_an_ordinary_widget()
    {

        press(window, at(workspace->native, {50, 50}));
        drag(window, at(workspace->plain, {20, 20}));
        release(window, at(workspace->plain, {20, 20}));
        QVERIFY(workspace->plain->mouse.isEmpty());
        QCOMPARE(workspace->native->pen,
                 (QList<QEvent::Type>{QEvent::TabletPress, QEvent::TabletMove, QEvent::TabletRelease}));

        // The stroke is over: a pen hovering the ordinary widget is bridged again.
        hover(window, at(workspace->plain, {21, 20}));
        // Just the hover is recorded, so no move or release of the finished stroke was turned into
        // a mouse event.
        QCOMPARE(workspace->plain->mouse_types(), QList<QEvent::Type>{QEvent::MouseMove});
    }

    // Uses a real QSlider because it keeps its own pressed state: a lost release would leave the
    // handle following the pen.
    void a_slider_never_follows_a_hovering_pen()
    {
        QSlider* slider = workspace->slider;
        const QPointF centre = at(slider, QPointF(slider->rect().center()));

        // Idle hover.
        QVERIFY(hover(window, centre + QPointF(60, 0)));
        QCOMPARE(slider->value(), 50);

        // A drag lifted over a native widget: the slider lets go where it was dragged to.
        QVERIFY(press(window, centre));
        QVERIFY(slider->isSliderDown());
        QVERIFY(drag(window, centre + QPointF(40, 0)));
        const int dragged = slider->value();
        // The exact value depends on the style's handle size, so the test asks only for an
        // increase and compares later values with this one.
        QVERIFY(dragged > 50);
        QVERIFY(release(window, at(workspace->native, {50, 50})));
        QVERIFY(!slider->isSliderDown());
        QVERIFY(hover(window, centre - QPointF(60, 0)));
        // A slider still held would have moved to the left with this hover.
        QCOMPARE(slider->value(), dragged);

        // A release that never arrived: the hovering pen ends the press instead of dragging.
        slider->setValue(50);
        QVERIFY(press(window, centre));
        // No release was sent before this hover. A move without buttons shows that the pen is up,
        // so the slider must let go, and its value must stay at 50 though the pen is 70 px away.
        QVERIFY(hover(window, centre + QPointF(70, 0)));
        QVERIFY(!slider->isSliderDown());
        QCOMPARE(slider->value(), 50);
        QVERIFY(hover(window, centre - QPointF(70, 0)));
        QCOMPARE(slider->value(), 50);
    }

    void a_destroyed_press_target_drops_the_held_press()
    {
        QPointer<Recorder> doomed = new Recorder(window);
        doomed->setGeometry(200, 200, 60, 40);
        // A child added to a window that is already visible stays hidden until shown, and a hidden
        // widget would not be found under the pen.
        doomed->show();

        QVERIFY(press(window, at(doomed, {10, 10})));
        QCOMPARE(doomed->mouse.size(), 1);
        // Deletes the widget in mid-press. It also leaves its parent's child list, so the window
        // will not delete it again, and the QPointer becomes null.
        delete doomed.data();

        // The pen event after the loss passes through unbridged.
        QVERIFY(send(QEvent::TabletMove, workspace->other, window, at(workspace->other, {10, 10}), Qt::NoButton,
                     Qt::LeftButton, 0.5));
        QCOMPARE(workspace->other->pen, QList<QEvent::Type>{QEvent::TabletMove});
        // The left button is still reported down, but other never saw a press; a bridged move
        // would look like a drag from nowhere.
        QVERIFY(workspace->other->mouse.isEmpty());

        // The next press starts afresh.
        QVERIFY(press(window, at(workspace->other, {10, 10})));
        // A count of one confirms that only this new press was bridged, and that the lost hold
        // does not capture it.
        QCOMPARE(workspace->other->mouse.size(), 1);
        QCOMPARE(workspace->other->mouse[0].buttons, Qt::MouseButtons(Qt::LeftButton));
    }
};

int main(int argc, char** argv)
{
    // Runs before QApplication is constructed, so that whatever it sets up is in place when Qt
    // starts.
    morvane::testing::isolate_environment();
    QApplication app(argc, argv);
    // Created after the application and destroyed before it; the exit code from qExec is non-zero
    // when a test fails.
    TestTabletUiBridge test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tablet_ui_bridge.moc"
