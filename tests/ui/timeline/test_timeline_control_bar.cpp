/*
 * Checks both directions of a TimelineControlBar: what the user does to its controls comes out as
 * request signals, and what the project holds appears in the controls without any request.
 * Requests connects to the bar's signals and writes each as a line of text; take() hands out the
 * lines and empties the log, so every comparison covers just the steps since the last one. The
 * connections matter for more than logging, because a control stays disabled until its request has
 * a receiver. Requests only logs and never changes the project, so values seen after an edit are
 * the bar's own. The last tests put the bar in a window and check its height, its width and its
 * scrolling.
 */
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>
#include <QtTest>

#include "core/project/project_helpers.h"
#include "core/project/raster_project.h"
#include "support/test_environment.h"
#include "ui/timeline/timeline_control_bar.h"

using namespace morvane;

namespace {

// Every request of a bar, one line each, in the order they came; connecting them is what
// enables the bar's controls.
struct Requests : QObject {
    QStringList lines;

    // `this` is the context object of every connection, so they end with the log. Declare the log
    // after the bar, and it goes first.
    explicit Requests(TimelineControlBar& bar)
    {
        using B = TimelineControlBar;
        // These helpers return the slot for a signal's argument shape. The name is kept as a bare
        // pointer, so pass string literals.
        const auto pair = [this](const char* name) {
            return [this, name](int a, int b) { lines << QStringLiteral("%1 %2 %3").arg(QLatin1String(name)).arg(a).arg(b); };
        };
        // The generic parameter lets one helper serve the signals that carry a number and those
        // that carry a text, as long as QString::arg takes the type.
        const auto one = [this](const char* name) {
            return [this, name](const auto& v) { lines << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(v); };
        };
        const auto none = [this](const char* name) { return [this, name] { lines << QString::fromLatin1(name); }; };
        connect(&bar, &B::frame_range_requested, this, pair("range"));
        connect(&bar, &B::playback_range_requested, this, pair("playback"));
        connect(&bar, &B::length_requested, this, one("length"));
        connect(&bar, &B::fps_requested, this, one("fps"));
        connect(&bar, &B::preview_fps_requested, this, one("preview_fps"));
        connect(&bar, &B::preview_mode_requested, this, one("preview_mode"));
        connect(&bar, &B::playback_mode_requested, this, one("playback_mode"));
        connect(&bar, &B::cycle_requested, this, one("cycle"));
        connect(&bar, &B::break_cycle_requested, this, none("break"));
        connect(&bar, &B::play_pause_requested, this, none("play"));
        connect(&bar, &B::previous_key_requested, this, none("previous_key"));
        connect(&bar, &B::previous_frame_requested, this, none("previous_frame"));
        connect(&bar, &B::next_frame_requested, this, none("next_frame"));
        connect(&bar, &B::next_key_requested, this, none("next_key"));
        connect(&bar, &B::audio_replace_requested, this, none("audio"));
        // Booleans are written as 0 or 1: scale 1.5 with ripple off and snap on becomes "retime
        // 1.5 0 1".
        connect(&bar, &B::retime_requested, this, [this](double scale, bool ripple, bool snap) {
            lines << QStringLiteral("retime %1 %2 %3").arg(scale).arg(ripple).arg(snap);
        });
        connect(&bar, &B::retime_options_changed, this, [this](bool ripple, bool snap) {
            lines << QStringLiteral("options %1 %2").arg(ripple).arg(snap);
        });
    }

    // Comparing the result with an empty list is how the tests show that nothing was requested.
    QStringList take() { return std::exchange(lines, {}); }
};

// Types `text` over the box's value and presses Return.
void enter(QAbstractSpinBox* box, const QString& text)
{
    box->setFocus();
    // The line edit is the spin box's own child. With everything selected, the first key replaces
    // the old value instead of adding digits to it.
    box->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(box, text);
    // Return is what finishes the edit; the keys before it only change the text.
    QTest::keyClick(box, Qt::Key_Return);
}

// Sends the box the event it would get on losing the focus. It goes straight to the box, so
// neither the real focus nor an active window is needed.
void leave(QWidget* box)
{
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(box, &out);
}

} // namespace

// Each test builds its own project and bar, so none depends on the state another leaves behind.
class TestTimelineControlBar : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void controls_wait_for_a_handler()
    {
        RasterProject project(64, 64);
        TimelineControlBar bar(project);
        QVERIFY(!bar.play_pause_button->isEnabled());
        QVERIFY(!bar.start_spin->isEnabled() && !bar.end_spin->isEnabled());
        QObject receiver;
        // The empty slot is enough, as the connection itself switches the controls on. It frees
        // only the two boxes of that request; play and retime still have no receiver and stay off.
        connect(&bar, &TimelineControlBar::frame_range_requested, &receiver, [] { });
        QVERIFY(bar.start_spin->isEnabled() && bar.end_spin->isEnabled());
        QVERIFY(!bar.play_pause_button->isEnabled());
        QVERIFY(!bar.retime_button->isEnabled() && !bar.retime_scale_spin->isEnabled());
    }

    void finished_edits_request_ranges_raising_the_second_value()
    {
        RasterProject project(64, 64);
        TimelineControlBar bar(project);
        Requests requests(bar);
        bar.show();
        // The expected 120 is the end a fresh project starts with. Both values go out together
        // although only one was edited.
        enter(bar.start_spin, QStringLiteral("10"));
        QCOMPARE(requests.take(), QStringList{"range 10 120"});
        // An end of 5 would lie before the start of 10. The bar raises the end to 10 and leaves
        // the start alone, so the request is "range 10 10".
        enter(bar.end_spin, QStringLiteral("5"));
        QCOMPARE(bar.end_spin->value(), 10);
        QCOMPARE(requests.take(), QStringList{"range 10 10"});

        // The playback range follows the same rule on its own boxes: 30 with the initial 120
        // first, then the typed 20 is raised to 30.
        enter(bar.in_spin, QStringLiteral("30"));
        enter(bar.out_spin, QStringLiteral("20"));
        QCOMPARE(bar.out_spin->value(), 30);
        QCOMPARE(requests.take(), (QStringList{"playback 30 120", "playback 30 30"}));

        enter(bar.length_spin, QStringLiteral("48"));
        QCOMPARE(requests.take(), QStringList{"length 48"});
        // Leaving a box without a change still reports the finished edit.
        leave(bar.fps_spin);
        leave(bar.preview_fps_spin);
        // 24 and 1 are the values the boxes hold for a fresh project.
        QCOMPARE(requests.take(), (QStringList{"fps 24", "preview_fps 1"}));
        // Typing alone is no finished edit.
        bar.fps_spin->setFocus();
        bar.fps_spin->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(bar.fps_spin, QStringLiteral("30"));
        QCOMPARE(requests.take(), QStringList{});
    }

    void buttons_and_combo_boxes_request_their_actions()
    {
        RasterProject project(64, 64);
        TimelineControlBar bar(project);
        Requests requests(bar);
        // The explicit base type lets buttons of different classes share one list. click() does
        // nothing on a disabled button, so the log has to be connected before this loop, and its
        // order must match the expected list.
        for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
                 bar.previous_key_button, bar.previous_frame_button, bar.play_pause_button, bar.next_frame_button,
                 bar.next_key_button, bar.audio_button, bar.break_button})
            button->click();
        QCOMPARE(requests.take(), (QStringList{"previous_key", "previous_frame", "play", "next_frame", "next_key",
                                               "audio", "break"}));
        // Setting the count or the scale requests nothing by itself; the value goes out with the
        // button's click.
        bar.cycle_count_spin->setValue(3);
        bar.cycle_button->click();
        bar.retime_scale_spin->setValue(150.0);
        bar.retime_button->click();
        bar.ripple_check->click();
        bar.retime_button->click();
        // The box holds percent and the request carries a factor, 150 / 100 = 1.5. Ripple starts
        // off and snap on; ticking ripple reports the new options at once, and the next retime
        // carries them.
        QCOMPARE(requests.take(), (QStringList{"cycle 3", "retime 1.5 0 1", "options 1 1", "retime 1.5 1 1"}));
        // A choice made through setCurrentIndex counts as a request and is sent as the item's
        // text, not its index.
        bar.playback_mode_combo->setCurrentIndex(1);
        bar.preview_mode_combo->setCurrentIndex(1);
        QCOMPARE(requests.take(), (QStringList{"playback_mode Ping Pong", "preview_mode Frame Accurate"}));
    }

    void showing_the_project_and_preview_requests_nothing()
    {
        RasterProject project(64, 64);
        project.set_frame_range(5, 60);
        project.set_playback_range(10, 20);
        project.set_fps(12);
        test::edit_settings(project, [](SceneSettings& s) { s.playback_mode = QStringLiteral("Once"); });
        TimelineControlBar bar(project);
        // Connected after the bar has filled itself, so the empty log at the end speaks for the
        // later calls to sync_from_project() and set_preview_options().
        Requests requests(bar);
        // The length counts both ends: 60 - 5 + 1 = 56.
        QCOMPARE((QList<int>{bar.start_spin->value(), bar.end_spin->value(), bar.length_spin->value(),
                             bar.in_spin->value(), bar.out_spin->value(), bar.fps_spin->value()}),
                 (QList<int>{5, 60, 56, 10, 20, 12}));
        QCOMPARE(bar.playback_mode_combo->currentText(), QStringLiteral("Once"));
        QCOMPARE(bar.preview_fps_spin->value(), 1);
        QCOMPARE(bar.preview_mode_combo->currentText(), QStringLiteral("Realtime"));

        // A mode that is no item leaves the choice; none at all means Cycle.
        test::edit_settings(project, [](SceneSettings& s) { s.playback_mode = QStringLiteral("Bounce"); });
        bar.sync_from_project();
        QCOMPARE(bar.playback_mode_combo->currentText(), QStringLiteral("Once"));
        test::edit_settings(project, [](SceneSettings& s) { s.playback_mode.clear(); });
        bar.sync_from_project();
        QCOMPARE(bar.playback_mode_combo->currentText(), QStringLiteral("Cycle"));

        bar.set_preview_options(30, QStringLiteral("Frame Accurate"));
        QCOMPARE(bar.preview_mode_combo->currentText(), QStringLiteral("Frame Accurate"));
        // The rate is held at the box's maximum of 240. The mode must match an item including its
        // case; an unknown one falls back to Realtime, whereas an unknown playback mode keeps the
        // current choice.
        bar.set_preview_options(500, QStringLiteral("frame accurate"));
        QCOMPARE(bar.preview_fps_spin->value(), 240);
        QCOMPARE(bar.preview_mode_combo->currentText(), QStringLiteral("Realtime"));
        QCOMPARE(requests.take(), QStringList{});
    }

    void the_play_button_tells_the_state()
    {
        RasterProject project(64, 64);
        TimelineControlBar bar(project);
        // No request is connected here: the button shows the state even while it is disabled.
        bar.set_playing(true);
        QCOMPARE(bar.play_pause_button->toolTip(), QStringLiteral("Pause playback (Shift+Space)"));
        QCOMPARE(bar.play_pause_button->accessibleName(), QStringLiteral("Pause playback"));
        // QIcon has no comparison, so the icons are compared as drawn, both at 16x16.
        const QImage pause = bar.play_pause_button->icon().pixmap(16, 16).toImage();
        bar.set_playing(false);
        QCOMPARE(bar.play_pause_button->toolTip(), QStringLiteral("Play animation (Shift+Space)"));
        QCOMPARE(bar.play_pause_button->accessibleName(), QStringLiteral("Play animation"));
        QVERIFY(bar.play_pause_button->icon().pixmap(16, 16).toImage() != pause);
    }

    void grey_icons_keep_the_shape_in_one_colour()
    {
        RasterProject project(64, 64);
        TimelineControlBar bar(project);
        const QImage source = bar.style()->standardIcon(QStyle::SP_MediaPlay).pixmap(16, 16).toImage().convertToFormat(
            QImage::Format_ARGB32);
        const QImage grey =
            grey_standard_icon(bar, QStyle::SP_MediaPlay).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        // Must hold before the loop, which uses one pair of coordinates for both images.
        QCOMPARE(grey.size(), source.size());
        int drawn = 0;
        for (int y = 0; y < grey.height(); ++y)
            for (int x = 0; x < grey.width(); ++x) {
                const QRgb g = grey.pixel(x, y);
                // One step of alpha is allowed for the rounding when an image is painted and
                // converted.
                QVERIFY(std::abs(qAlpha(g) - qAlpha(source.pixel(x, y))) <= 1);
                // The colour is checked on opaque pixels only, because partly transparent ones
                // lose colour precision through premultiplied alpha.
                if (qAlpha(g) == 255) {
                    QCOMPARE(QColor::fromRgba(g), QColor(0xAE, 0xB4, 0xBA));
                    ++drawn;
                }
            }
        // Without an opaque pixel the colour check above would have passed without checking
        // anything.
        QVERIFY(drawn > 0);
    }

    void the_bar_keeps_its_height_and_may_be_narrow()
    {
        RasterProject project(64, 64);
        QWidget window;
        auto* rows = new QVBoxLayout(&window);
        auto* bar = new TimelineControlBar(project, &window);
        rows->addWidget(bar);
        QCOMPARE(bar->sizeHint(), QSize(1510, 44));
        QCOMPARE(bar->minimumSizeHint(), QSize(1460, 42));
        QCOMPARE(bar->objectName(), QStringLiteral("TimelineControlBar"));
        window.resize(700, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A layout normally widens a window to its children's minimum. The bar hints at 1460 px,
        // yet the window must stay at 700.
        QCOMPARE(window.width(), 700);
        QVERIFY(bar->height() >= 42 && bar->height() <= 48);
        // The margins come from the style, so they are read from the layout.
        QCOMPARE(bar->width(), 700 - rows->contentsMargins().left() - rows->contentsMargins().right());
    }

    // Narrower than its controls, the bar keeps every one of them whole and in its order, and
    // scrolls sideways to the rest; where they fit, nothing scrolls.
    void a_narrow_bar_keeps_its_controls_whole_and_scrolls_data()
    {
        // The first two widths lie below the bar's minimum hint of 1460, the third above its size
        // hint of 1510.
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("the smallest window") << 760 << true;
        QTest::newRow("a small window") << 1024 << true;
        QTest::newRow("wide enough") << 1600 << false;
    }
    void a_narrow_bar_keeps_its_controls_whole_and_scrolls()
    {
        QFETCH(int, width);
        QFETCH(bool, scrolls);
        RasterProject project(64, 64);
        QWidget window;
        auto* rows = new QVBoxLayout(&window);
        rows->setContentsMargins(0, 0, 0, 0);
        auto* bar = new TimelineControlBar(project, &window);
        rows->addWidget(bar);
        // Takes the spare height of the 300 px window, so the bar gets the height it asks for and
        // the check of 48 or 44 below means something.
        rows->addStretch(1);
        window.resize(width, 300);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(bar->width(), width);

        // The row's controls and captions in their order, each as wide as the bar makes it.
        QLayout* row = bar->audio_button->parentWidget()->layout();
        QVERIFY(row);
        std::vector<QWidget*> controls;
        for (int i = 0; i < row->count(); ++i)
            if (QWidget* control = row->itemAt(i)->widget())
                controls.push_back(control);
        QCOMPARE(controls.size(), std::size_t(22 + 11)); // and the captions of 11
        QCOMPARE(controls.front(), bar->previous_key_button);
        QCOMPARE(controls.back(), bar->retime_button);
        // The first free x after the previous control. One at 0 and 30 px wide sets it to 30, and
        // the next may start at 30 but not at 29, so this proves both the order and that nothing
        // overlaps.
        int right = 0;
        for (QWidget* control : controls) {
            const QString name = QStringLiteral("%1 %2 at %3")
                                     .arg(QLatin1String(control->metaObject()->className()), control->objectName())
                                     .arg(control->x());
            QVERIFY2(control->width() >= control->minimumWidth(), qPrintable(name));
            // A control of fixed width may be narrower than its hint; any other must reach the
            // hint, or its text would be cut.
            QVERIFY2(control->width() == control->maximumWidth() || control->width() >= control->sizeHint().width(),
                     qPrintable(name));
            QVERIFY2(control->x() >= right, qPrintable(name));
            right = control->x() + control->width();
        }

        // Scrolling, the bar takes its greatest height for the scroll bar under the controls;
        // scrolled to its end, the row shows its last control whole.
        QCOMPARE(bar->height(), scrolls ? 48 : 44);
        auto* scroller = bar->findChild<QScrollArea*>();
        QVERIFY(scroller);
        QCOMPARE(scroller->horizontalScrollBar()->isVisible(), scrolls);
        // Scrolls only as far as needed, so where all controls fit the scroll bar stays at 0.
        scroller->ensureWidgetVisible(bar->retime_button, 0, 0);
        // Mapped to the bar, so the scrolled distance is included. QRect::right() is the last
        // pixel inside, hence the strict comparison with the width.
        const QRect shown(bar->retime_button->mapTo(bar, QPoint(0, 0)), bar->retime_button->size());
        QVERIFY2(shown.left() >= 0 && shown.right() < bar->width(),
                 qPrintable(QStringLiteral("%1 to %2").arg(shown.left()).arg(shown.right())));
        QCOMPARE(scroller->horizontalScrollBar()->value() > 0, scrolls);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestTimelineControlBar)
#include "test_timeline_control_bar.moc"
