/*
 * Checks how a floating tool window fits itself to its screen, where it first opens, and what it
 * keeps over hiding, closing and being built again. The tests run on two simulated screens and a
 * sandboxed settings store, both set up in main before the application object exists. Expected
 * rectangles are therefore exact pixel values derived from those screen sizes and a 6 px inset.
 * The store is shared by the whole run, so tests that depend on stored geometry use their own
 * settings keys, and events are processed wherever a fit may still be queued.
 */
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include "core/common/settings.h"
#include "support/test_environment.h"
#include "ui/windows/floating_tool_window.h"

using namespace morvane;

namespace {

// Two offscreen screens: an ordinary one and a very low one beside it, whose available area is
// 800 x 250 once the 6 px inset is taken off.
constexpr const char* SCREENS_CONFIG = R"({"screens": [
  {"name": "main", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
  {"name": "low", "x": 1000, "y": 0, "width": 812, "height": 262, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
]})";

QScreen* screen_named(const QString& name)
{
    // Gives null when no screen has that name, which initTestCase turns into a failure before
    // other tests dereference the result.
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->name() == name)
            return screen;
    return nullptr;
}

QVariant stored_geometry(const QString& settings_key)
{
    // Reads through a settings object of its own, so it sees what the window left in the store; an
    // absent key gives an invalid QVariant.
    return ApplicationSettings()
        .value(QStringLiteral("floatingWindows/") + settings_key + QStringLiteral("/geometry"));
}

// Counts the zero-delay calls queued on an object (a deferred fit is one).
class QueuedCallCounter : public QObject {
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        // Qt delivers a queued call as a MetaCall event to its receiver. Returning false below
        // lets the event through, so the counted fit still runs.
        if (event->type() == QEvent::MetaCall)
            ++count;
        return false;
    }
};

} // namespace

class TestFloatingToolWindow : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // When this function fails, Qt Test skips the remaining tests, so a screen configuration
        // that was not picked up shows here and not as a run of wrong rectangles.
        QVERIFY(screen_named(QStringLiteral("main")));
        QVERIFY(screen_named(QStringLiteral("low")));
    }

    void fitting_data()
    {
        QTest::addColumn<QRect>("start");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QRect>("fitted");
        QTest::addColumn<QSize>("fitted_minimum");
        QTest::addColumn<QSize>("fitted_maximum");

        // 800 x 600 less 6 px on each side: x runs from 6 to 793 and y from 6 to 593. Every row
        // expects the size of its screen's area as the maximum size.
        const QSize main_area(788, 588);
        // The height is cut to 588, which forces y to 6. The width of 700 fits, so x only moves
        // left until the last column is 793: 94 + 700 - 1.
        QTest::newRow("larger than the area") << QRect(300, 200, 700, 700) << QSize(100, 100)
                                              << QRect(94, 6, 700, 588) << QSize(100, 100) << main_area;
        QTest::newRow("inside stays put") << QRect(50, 60, 300, 200) << QSize(100, 100) << QRect(50, 60, 300, 200)
                                          << QSize(100, 100) << main_area;
        // Only x changes: 793 - 300 + 1 = 494.
        QTest::newRow("half off the right edge") << QRect(600, 100, 300, 200) << QSize(100, 100)
                                                 << QRect(494, 100, 300, 200) << QSize(100, 100) << main_area;
        QTest::newRow("above and left of the area") << QRect(-50, -20, 300, 200) << QSize(100, 100)
                                                    << QRect(6, 6, 300, 200) << QSize(100, 100) << main_area;
        // A width of 788 leaves a single possible x, so the window moves from 10 to 6 and keeps
        // its size.
        QTest::newRow("full available width sits at the left edge")
            << QRect(10, 10, 788, 200) << QSize(100, 100) << QRect(6, 10, 788, 200) << QSize(100, 100) << main_area;
        QTest::newRow("wider than the area") << QRect(0, 0, 900, 100) << QSize(0, 0) << QRect(6, 6, 788, 100)
                                             << QSize(0, 0) << main_area;
        // The low screen's area starts at (1006, 6) and is 250 high, so a minimum height of 360
        // could never fit and is lowered along with the height. The width and its minimum are
        // untouched.
        QTest::newRow("minimum capped by a low screen")
            << QRect(1100, 20, 390, 720) << QSize(280, 360) << QRect(1100, 6, 390, 250) << QSize(280, 250)
            << QSize(800, 250);
        // The window starts in the 6 px margin of the low screen, and must be moved to that
        // screen's own left edge at 1006, not towards the main screen.
        QTest::newRow("low screen, left of its area")
            << QRect(1001, 100, 300, 100) << QSize(0, 0) << QRect(1006, 100, 300, 100) << QSize(0, 0)
            << QSize(800, 250);
    }

    void fitting()
    {
        QFETCH(QRect, start);
        QFETCH(QSize, minimum);
        QFETCH(QRect, fitted);
        QFETCH(QSize, fitted_minimum);
        QFETCH(QSize, fitted_maximum);

        // The window is never shown here, so the fit is called directly and its result can be
        // compared without processing events.
        FloatingToolWindow window(QStringLiteral("Fit"), new QWidget, QStringLiteral("FitWindow"));
        window.setMinimumSize(minimum);
        window.setGeometry(start);
        window.fit_to_screen();
        QCOMPARE(window.geometry(), fitted);
        QCOMPARE(window.minimumSize(), fitted_minimum);
        QCOMPARE(window.maximumSize(), fitted_maximum);
        // A second fit finds nothing to change.
        window.fit_to_screen();
        QCOMPARE(window.geometry(), fitted);
    }

    void the_minimum_asked_for_at_the_first_fit_comes_back_on_a_larger_screen()
    {
        std::unique_ptr<FloatingToolWindow> window(
            create_floating_tool_window(TRANSFORM_KEYS_WINDOW, new QWidget, nullptr));
        QCOMPARE(window->objectName(), QStringLiteral("TransformKeysAutoTweenWindow"));
        QCOMPARE(window->size(), QSize(390, 720));
        // x = 1100 puts the window on the low screen, where its height of 720 and its minimum of
        // 360 are both cut to 250.
        window->move(1100, 0);
        window->fit_to_screen();
        QCOMPARE(window->minimumSize(), QSize(280, 250));
        QCOMPARE(window->size(), QSize(390, 250));

        window->move(100, 100);
        window->fit_to_screen();
        // The fit has to remember the 360 asked for at first. Had it taken the current minimum as
        // the wish, 250 would stay for good after one visit to the low screen.
        QCOMPARE(window->minimumSize(), QSize(280, 360));
        // The height grows from 250 only as far as the restored minimum of 360; the earlier 720
        // does not come back.
        QCOMPARE(window->geometry(), QRect(100, 100, 390, 360));
    }

    // A fit, also one before the first show, is no placement: a window nobody placed opens at its
    // parent's right edge, less 12 px, centred on it from top to bottom, and comes back there
    // after a close; one that was placed stays where it was put.
    void a_first_show_opens_over_the_parent_unless_placed()
    {
        QWidget parent;
        parent.setGeometry(100, 50, 600, 500);
        parent.show();
        for (const bool placed : {false, true}) {
            // The two passes use different settings keys, so geometry stored by one cannot place
            // the window of the other.
            FloatingToolWindow window(QStringLiteral("Over"), new QWidget,
                                      placed ? QStringLiteral("PlacedWindow") : QStringLiteral("OverWindow"), &parent,
                                      QSize(300, 200));
            if (placed)
                window.move(20, 30);
            // Called in both passes before the show: it must neither count as a placement in the
            // first nor undo the move in the second.
            window.fit_to_screen();
            window.show_panel();
            if (placed) {
                QCOMPARE(window.pos(), QPoint(20, 30));
                continue;
            }
            const QRect frame = window.frameGeometry();
            const QRect beside(parent.mapToGlobal(QPoint(0, 0)), parent.size());
            // The parent covers x from 100 to 699, so the frame's last column is expected at 687.
            QCOMPARE(frame.right(), beside.right() - 12);
            // Integer halving of the two heights can put the centres one pixel apart.
            QVERIFY(std::abs(frame.center().y() - beside.center().y()) <= 1);
            const QRect shown = window.geometry();
            QVERIFY(window.close());
            // The parent moves while the window is closed. The same geometry afterwards shows that
            // the window returns to its old place and is not lined up with the parent anew.
            parent.move(150, 80);
            window.show_panel();
            QCOMPARE(window.geometry(), shown);
        }
    }

    void a_shown_window_is_refitted_when_resized_not_when_moved()
    {
        FloatingToolWindow window(QStringLiteral("Moves"), new QWidget, QStringLiteral("MovesWindow"));
        window.setMinimumSize(100, 100);
        window.show_panel();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Takes the final size first and lets the resulting fit run, so that the setGeometry below
        // changes the position alone.
        window.resize(300, 200);
        QCoreApplication::processEvents();

        window.setGeometry(600, 100, 300, 200);
        QCoreApplication::processEvents();
        // The right edge is at 899, well past the area's 793, yet the window stays: a user can
        // drag it partly off the screen.
        QCOMPARE(window.geometry(), QRect(600, 100, 300, 200));

        QueuedCallCounter counter;
        // Installed after the events above were processed, so calls queued by earlier steps are
        // not counted.
        window.installEventFilter(&counter);
        for (int width = 301; width <= 320; ++width)
            window.resize(width, 200);
        QCoreApplication::processEvents();
        window.removeEventFilter(&counter);
        // Twenty resizes in a row must share one queued fit; queuing one for each would give 20.
        QCOMPARE(counter.count, 1);
        // The last pixel column lies 6 px inside the available area again.
        QCOMPARE(window.geometry(), QRect(474, 100, 320, 200));
        QCOMPARE(window.geometry().right(), 800 - 1 - 6);
    }

    void geometry_round_trip()
    {
        const QString key = QString::fromUtf8(COLOR_MIXER_WINDOW.settings_key);
        // Holds only while no earlier test has stored geometry under the mixer's key.
        QVERIFY(!stored_geometry(key).isValid());
        {
            std::unique_ptr<FloatingToolWindow> window(
                create_floating_tool_window(COLOR_MIXER_WINDOW, new QWidget, nullptr));
            window->show_panel();
            QVERIFY(QTest::qWaitForWindowExposed(window.get()));
            window->setGeometry(120, 130, 333, 244);
            QCoreApplication::processEvents();
            // The window is hidden and then destroyed at the end of the block before the store is
            // read, so what follows depends on the stored value alone.
            window->hide();
        }
        const QVariant stored = stored_geometry(key);
        QCOMPARE(stored.typeId(), QMetaType::QByteArray);
        QVERIFY(!stored.toByteArray().isEmpty());

        std::unique_ptr<FloatingToolWindow> again(create_floating_tool_window(COLOR_MIXER_WINDOW, new QWidget, nullptr));
        QCOMPARE(again->size(), QSize(330, 310)); // nothing is read before the first show
        again->show_panel();
        QVERIFY(QTest::qWaitForWindowExposed(again.get()));
        QCoreApplication::processEvents();
        QCOMPARE(again->geometry(), QRect(120, 130, 333, 244));

        // Restored once: a later show keeps where the window is now, not what was stored.
        again->hide();
        // Puts the first geometry back into the store after the hide, so a second restore would
        // visibly move the window to (120, 130) instead of leaving it at (200, 210).
        ApplicationSettings()
            .setValue(QStringLiteral("floatingWindows/") + key + QStringLiteral("/geometry"), stored);
        again->setGeometry(200, 210, 300, 250);
        again->show_panel();
        QCoreApplication::processEvents();
        QCOMPARE(again->geometry(), QRect(200, 210, 300, 250));
    }

    void stored_values_that_restore_nothing_data()
    {
        QTest::addColumn<QVariant>("stored");
        // An invalid QVariant marks the case in which the test writes no value at all.
        QTest::newRow("absent") << QVariant();
        QTest::newRow("empty bytes") << QVariant(QByteArray());
        QTest::newRow("text") << QVariant(QStringLiteral("120,130,333,244"));
        QTest::newRow("bytes of no geometry") << QVariant(QByteArray("\x01\x02 no geometry"));
    }

    void stored_values_that_restore_nothing()
    {
        QFETCH(QVariant, stored);
        const QString key = QStringLiteral("UnusableStoreWindow");
        {
            ApplicationSettings settings;
            // The rows share one key, so whatever an earlier row left behind is removed first.
            settings.remove(QStringLiteral("floatingWindows/") + key);
            if (stored.isValid())
                settings.setValue(QStringLiteral("floatingWindows/") + key + QStringLiteral("/geometry"), stored);
        }
        FloatingToolWindow window(QStringLiteral("Unusable"), new QWidget, key, nullptr, QSize(310, 260));
        window.show_panel();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCoreApplication::processEvents();
        QCOMPARE(window.size(), QSize(310, 260));
        // With no parent and nothing usable stored, the exact position is left open; the window
        // must only lie wholly within the main screen's inset area.
        QVERIFY(screen_named(QStringLiteral("main"))->availableGeometry().adjusted(6, 6, -6, -6).contains(
            window.geometry()));
    }

    void the_toggle_action_follows_visibility_without_calling_back()
    {
        FloatingToolWindow window(QStringLiteral("Color Wheel"), new QWidget, QStringLiteral("ToggleWindow"));
        QAction* action = window.toggleViewAction();
        QCOMPARE(action->text(), QStringLiteral("Color Wheel"));
        QVERIFY(action->isCheckable());
        QVERIFY(!action->isChecked());
        // The spy watches from before the first show, so it would catch a toggled signal sent
        // while the action merely follows the window.
        QSignalSpy toggled(action, &QAction::toggled);

        window.show();
        QVERIFY(action->isChecked());
        window.hide();
        QVERIFY(!action->isChecked());
        window.show_panel();
        QVERIFY(action->isChecked());
        window.close();
        QVERIFY(!action->isChecked());
        // Showing, hiding and closing from code changed the check mark four times without a
        // signal. Code connected to toggled would otherwise be called back for a change it did not
        // ask for.
        QCOMPARE(toggled.count(), 0);

        action->trigger();
        QVERIFY(window.isVisible());
        QVERIFY(action->isChecked());
        action->trigger();
        QVERIFY(!window.isVisible());
        QVERIFY(!action->isChecked());
        // One signal for each trigger; the window's own change of visibility adds no second one.
        QCOMPARE(toggled.count(), 2);
    }

    void the_content_is_owned_at_once_and_shown_in_the_scroll_area()
    {
        // Never shown: owned all the same, and gone with the window.
        QPointer<QWidget> unseen = new QWidget;
        {
            FloatingToolWindow window(QStringLiteral("Unseen"), unseen, QStringLiteral("UnseenWindow"));
            QVERIFY(window.isAncestorOf(unseen));
        }
        QVERIFY(!unseen);

        auto* content = new QLabel(QStringLiteral("A long line of text that wraps inside the narrow window."));
        content->setWordWrap(true);
        QPointer<QLabel> alive = content;
        {
            FloatingToolWindow window(QStringLiteral("Shown"), content, QStringLiteral("ShownWindow"), nullptr,
                                      QSize(260, 300));
            auto* scroll = window.findChild<QScrollArea*>();
            QVERIFY(scroll);
            QCOMPARE(scroll->frameShape(), QFrame::NoFrame);
            QVERIFY(scroll->widgetResizable());
            QCOMPARE(scroll->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            QCOMPARE(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
            window.show_panel();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            QCOMPARE(scroll->widget(), content);
            QVERIFY(content->isVisible());
            // With no horizontal scroll bar, the content has to take the viewport's width for its
            // text to wrap and not be cut off.
            QCOMPARE(content->width(), scroll->viewport()->width());
            window.hide();
            window.show();
            // Hiding and showing again must leave the same widget in the scroll area.
            QCOMPARE(scroll->widget(), content);
        }
        QVERIFY(!alive);
    }

    void closing_only_hides()
    {
        auto* content = new QLineEdit;
        QPointer<FloatingToolWindow> window =
            new FloatingToolWindow(QStringLiteral("Brush Studio"), content, QStringLiteral("CloseWindow"));
        // Deletes the window when the test ends, while the QPointer above only observes whether it
        // still exists.
        std::unique_ptr<FloatingToolWindow> owner(window.data());
        QPointer<QLineEdit> alive = content;
        window->show_panel();
        QVERIFY(QTest::qWaitForWindowExposed(window.data()));
        window->setGeometry(150, 160, 300, 280);
        content->setText(QStringLiteral("kept"));
        QCoreApplication::processEvents();

        QVERIFY(window->close());
        QCoreApplication::processEvents();
        // Events have been processed since the close, so a deletion deferred by it would have
        // happened and made this pointer null.
        QVERIFY(window);
        QVERIFY(!window->isVisible());
        QVERIFY(alive);
        // Closing alone must write the geometry; the window has not been destroyed yet.
        QVERIFY(stored_geometry(QStringLiteral("CloseWindow")).toByteArray().size() > 0);

        window->show_panel();
        QCoreApplication::processEvents();
        QCOMPARE(window->geometry(), QRect(150, 160, 300, 280));
        // The typed text survives because the reopened window still holds the same content widget.
        QCOMPARE(content->text(), QStringLiteral("kept"));
    }
};

int main(int argc, char** argv)
{
    // Comes first, so that the screen file and the settings used by the tests stay within the
    // sandbox.
    const QString sandbox = morvane::testing::isolate_environment();
    const QString config = sandbox + QStringLiteral("/screens.json");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(SCREENS_CONFIG) < 0)
        return 2;
    // Closing flushes the file, which must be complete before the platform plugin reads it.
    file.close();
    // Qt chooses its platform plugin while QApplication is constructed, so the variable has to be
    // set before that; set later, it would have no effect.
    qputenv("QT_QPA_PLATFORM", QFile::encodeName(QStringLiteral("offscreen:configfile=") + config));
    QApplication app(argc, argv);
    TestFloatingToolWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_floating_tool_window.moc"
