/*
 * Checks how a slider blends two colours into a preview button, and which signals the panel sends
 * for it. One test gives a fresh panel a colour pair and a mix from 0 to 100, then reads the blend
 * back as hex text. The other drags the preview and presses the buttons. In both, the signal spies
 * are attached before any colour is set, so a request sent merely by loading colours is counted
 * too.
 */
#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QtTest>

#include "drag_recorder.h"
#include "support/test_environment.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/color_mixer_panel.h"

using namespace morvane;
using morvane::testing::DragRecorder;
using morvane::testing::send_mouse;

class TestColorMixer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void blends_data()
    {
        QTest::addColumn<QColor>("primary");
        QTest::addColumn<QColor>("secondary");
        QTest::addColumn<int>("mix");
        QTest::addColumn<QString>("mixed");
        QTest::addColumn<QString>("caption");
        // The expected colour is the midpoint of #2F7FD3 and white: red is (47 + 255) / 2 = 151 =
        // 0x97. Two invalid colours must still give a usable blend.
        QTest::newRow("defaults") << QColor() << QColor() << 50 << QStringLiteral("#FF97BFE9")
                                  << QStringLiteral("Use Mixed Color  #97BFE9");
        // At either end of the scale one colour comes back exactly, its alpha included: 40 is
        // 0x28. The caption leaves the alpha out.
        QTest::newRow("all primary") << QColor(10, 20, 30, 40) << QColor(200, 100, 0) << 0
                                     << QStringLiteral("#280A141E") << QStringLiteral("Use Mixed Color  #0A141E");
        QTest::newRow("all secondary") << QColor(10, 20, 30, 40) << QColor(200, 100, 0, 90) << 100
                                       << QStringLiteral("#5AC86400") << QStringLiteral("Use Mixed Color  #C86400");
        // Straight, not premultiplied: a transparent black pulls the colour halfway to black.
        QTest::newRow("transparent primary") << QColor(0, 0, 0, 0) << QColor(255, 255, 255) << 50
                                             << QStringLiteral("#80808080") << QStringLiteral("Use Mixed Color  #808080");
        // A quarter of the way up from 0: 255 * 0.25 = 63.75 rounds to 64 = 0x40, and 100 * 0.25 =
        // 25 = 0x19.
        QTest::newRow("a quarter") << QColor(0, 0, 0) << QColor(255, 0, 100) << 25 << QStringLiteral("#FF400019")
                                   << QStringLiteral("Use Mixed Color  #400019");
    }
    void blends()
    {
        QFETCH(QColor, primary);
        QFETCH(QColor, secondary);
        QFETCH(int, mix);
        QFETCH(QString, mixed);
        QFETCH(QString, caption);
        ColorMixerPanel panel;
        QSignalSpy requested(&panel, &ColorMixerPanel::mixed_color_requested);
        QSignalSpy brush(&panel, &ColorMixerPanel::mixer_brush_requested);
        panel.set_colors(primary, secondary);
        panel.mix->setValue(mix);
        QCOMPARE(color_hex(panel.mixed_color()), mixed);
        QCOMPARE(panel.preview->text(), caption);
        QCOMPARE(color_hex(panel.preview->color()), mixed);
        // The preview shows the colour opaque.
        QVERIFY(panel.preview->styleSheet().contains(QStringLiteral("background:#") + caption.right(6).toLower()));
        // Counts are never negative, so a zero sum means that neither signal was sent: loading
        // colours and moving the slider are no requests.
        QCOMPARE(requested.count() + brush.count(), 0);
    }

    void buttons()
    {
        ColorMixerPanel panel;
        panel.resize(300, 300);
        QSignalSpy requested(&panel, &ColorMixerPanel::mixed_color_requested);
        QSignalSpy brush(&panel, &ColorMixerPanel::mixer_brush_requested);
        // With the mix at 0 the result is the primary alone, so the invalid secondary has no part
        // in the expected red.
        panel.set_colors(QColor(255, 0, 0), QColor());
        panel.mix->setValue(0);

        // A drag carries the colour shown and is no click.
        DragRecorder recorder;
        const QPoint start(20, 20);
        send_mouse(panel.preview, QEvent::MouseButtonPress, start, Qt::LeftButton, Qt::LeftButton);
        // A move has no button of its own but reports the left one as held. It covers exactly the
        // distance at which Qt lets a drag begin.
        send_mouse(panel.preview, QEvent::MouseMove, start + QPoint(QApplication::startDragDistance(), 0),
                   Qt::NoButton, Qt::LeftButton);
        // The release is back at the press point, inside the button, so it would end in a click if
        // the drag had not cancelled it.
        send_mouse(panel.preview, QEvent::MouseButtonRelease, start, Qt::LeftButton, Qt::NoButton);
        QCOMPARE(recorder.drags.size(), size_t(1));
        QCOMPARE(recorder.drags.at(0).payload, QByteArray("#FFFF0000"));
        QCOMPARE(requested.count(), 0);

        // The suppressed click must not linger: the next real one sends the colour, with its
        // alpha.
        panel.preview->click();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(color_hex(requested.at(0).at(0).value<QColor>()), QStringLiteral("#FFFF0000"));

        // These two buttons send no mixed colour request, and the blend is still the primary red
        // after both.
        panel.primary_button->click();
        panel.secondary_button->click();
        QCOMPARE(requested.count(), 1);
        QCOMPARE(color_hex(panel.mixed_color()), QStringLiteral("#FFFF0000"));
        panel.brush_button->click();
        QCOMPARE(brush.count(), 1);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestColorMixer)
#include "test_color_mixer.moc"
