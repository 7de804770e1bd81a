/*
 * Checks how colours are written, read back and dragged by the three kinds of colour button.
 * Synthetic mouse events go straight to a button, and a DragRecorder stands in for the real drag
 * loop, so a test can look at the payload, image and hot spot without a drop target. The same
 * gestures also check the other side of the decision: a short move has to stay a click, and a drag
 * has to end without one. The remaining tests cover the colour texts, the contrast thresholds,
 * invalid colours and the swatch's context menu.
 */
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "canvas/fill_support.h"
#include "drag_recorder.h"
#include "support/test_environment.h"
#include "ui/panels/color_drag.h"

using namespace morvane;
using morvane::testing::DragRecorder;
using morvane::testing::send_mouse;

namespace {

// Lies inside both the 80 x 30 buttons and the 28 x 28 swatch used below.
const QPoint PRESS(10, 10);

// A press at PRESS, a left-button move by `offset` with `held` buttons, and the release of
// `button`.
void gesture(QWidget* widget, QPoint offset, Qt::MouseButton button = Qt::LeftButton)
{
    send_mouse(widget, QEvent::MouseButtonPress, PRESS, button, button);
    // A move has no button of its own in Qt. The one held down appears only in the set of held
    // buttons, which is empty again on the release.
    send_mouse(widget, QEvent::MouseMove, PRESS + offset, Qt::NoButton, button);
    send_mouse(widget, QEvent::MouseButtonRelease, PRESS + offset, button, Qt::NoButton);
}

// The setter captures a plain pointer to the button, so it must not be called after the button is
// gone. Moving the struct is fine, as the button stays at the same address.
struct Source {
    std::unique_ptr<QAbstractButton> button;
    std::function<void(const QColor&)> set_color;
};

// The three buttons that drag colours, each coloured through its own setter.
Source make_source(const QString& kind)
{
    Source source;
    if (kind == QLatin1String("drag")) {
        auto* button = new DragColorButton(QStringLiteral("Primary"));
        source.set_color = [button](const QColor& c) { button->set_color(c); };
        source.button.reset(button);
    } else if (kind == QLatin1String("drop")) {
        auto* button = new ColorDropButton();
        source.set_color = [button](const QColor& c) { button->set_drag_color(c); };
        source.button.reset(button);
    } else {
        // The swatch takes its colour at construction and its setter here does nothing, so this
        // colour has to match the one the drag test sets on the other two.
        source.button = std::make_unique<SwatchButton>(QColor(255, 0, 0, 128));
        source.set_color = [](const QColor&) { };
    }
    // Large enough that a short move ends inside the button, since a release outside it would not
    // count as a click.
    source.button->resize(80, 30);
    return source;
}

} // namespace

class TestColorDrag : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void color_texts()
    {
        // Alpha comes first: 128 is 80 in hex, followed by FF0000.
        QCOMPARE(color_hex(QColor(255, 0, 0, 128)), QStringLiteral("#80FF0000"));
        QCOMPARE(color_hex(QColor(255, 255, 255)), QStringLiteral("#FFFFFFFF"));
        QCOMPARE(ColorDropPayload::mime_type(), QStringLiteral("application/x-morvane-colordrop"));

        const QVariantList values{QStringLiteral("#ff0000"), QStringLiteral("red"), QStringLiteral("#FFFF0000"),
                                  QStringLiteral("not a colour"), QStringLiteral("#00ff00")};
        // The first three entries are one colour in different spellings and become a single entry,
        // the unreadable text is skipped, and green takes the second place.
        QCOMPARE(normalized_colors(values, 2), (QStringList{QStringLiteral("#FFFF0000"), QStringLiteral("#FF00FF00")}));
        // A limit below one still keeps one colour, for zero as for negative numbers.
        QCOMPARE(normalized_colors(values, 0), QStringList{QStringLiteral("#FFFF0000")});
        QCOMPARE(normalized_colors(values, -3), QStringList{QStringLiteral("#FFFF0000")});
        // Colours that differ only in alpha are two entries.
        QCOMPARE(normalized_colors({QStringLiteral("#80ff0000"), QStringLiteral("#ff0000"), QStringLiteral("junk")}, 8),
                 (QStringList{QStringLiteral("#80FF0000"), QStringLiteral("#FFFF0000")}));
        QVERIFY(normalized_colors({QStringLiteral("junk")}, 4).isEmpty());
    }

    void the_canvas_reads_the_payload_as_a_colour_only()
    {
        const auto read = [](const QByteArray& bytes) {
            QMimeData mime;
            mime.setData(ColorDropPayload::mime_type(), bytes);
            return mime_colordrop_color(&mime);
        };
        // The test owns the returned data, as no drag takes it over here.
        std::unique_ptr<QMimeData> written(ColorDropPayload::mime_data(color_hex(QColor(255, 0, 0, 128))));
        // No text or colour format is offered beside the private one.
        QCOMPARE(written->formats(), QStringList{ColorDropPayload::mime_type()});
        QCOMPARE(mime_colordrop_color(written.get()), QColor(255, 0, 0, 128));
        // Surrounding white space and lower-case digits are accepted.
        QCOMPARE(read("  #80ff0000\n"), QColor(255, 0, 0, 128));
        // Padded to the cap it still reads; one byte more and it is refused undecoded.
        QCOMPARE(read(QByteArray("#ff00ff00").leftJustified(64, ' ')), QColor(0, 255, 0));
        // The nine characters get 56 spaces to make 65 bytes. Trimmed, the text is the same green
        // as above, so the length alone decides.
        QVERIFY(!read(QByteArray("#ff00ff00").leftJustified(65, ' ')).isValid());
        QVERIFY(!read("<b>red</b>").isValid());
    }

    void text_and_border_thresholds_follow_hsl_lightness()
    {
        // Grey of HSL lightness L is (L, L, L).
        QVERIFY(SwatchButton::style_for(QColor::fromHsl(0, 0, 117)).contains(QStringLiteral("solid #FFFFFF")));
        QVERIFY(SwatchButton::style_for(QColor::fromHsl(0, 0, 118)).contains(QStringLiteral("solid #101010")));
        // A saturated colour: lightness is (max + min) / 2 (Qt's 128 for red), not the HSV value
        // or a luma; the alpha is not shown.
        QVERIFY(SwatchButton::style_for(QColor(255, 0, 0, 10)).startsWith(
            QStringLiteral("QToolButton{background:#FF0000;border:2px solid #101010;")));
        // The lightness of pure blue is about 127, above the border's threshold of 118, although a
        // luma would rate it as dark.
        QVERIFY(SwatchButton::style_for(QColor(0, 0, 255)).contains(QStringLiteral("solid #101010")));
        // (200 + 0) / 2 = 100 is below 118, while the HSV value of 200 would be above it.
        QVERIFY(SwatchButton::style_for(QColor(0, 0, 200)).contains(QStringLiteral("solid #FFFFFF")));
        // The text changes at 128, not at the border's 118, so a grey of 120 has white text but a
        // dark border.
        QCOMPARE(color_button_style(QColor::fromHsl(0, 0, 127)), QStringLiteral("background:#7f7f7f;color:#FFFFFF;"));
        QCOMPARE(color_button_style(QColor::fromHsl(0, 0, 128)), QStringLiteral("background:#808080;color:#111111;"));
    }

    void drag_carries_the_payload_image_and_copy_action_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QByteArray>("payload");
        QTest::newRow("swatch, upper case") << QStringLiteral("swatch") << QByteArray("#80FF0000");
        QTest::newRow("drag button, upper case") << QStringLiteral("drag") << QByteArray("#80FF0000");
        // This button writes its payload in lower case, unlike the other two. The reader takes
        // both, but the bytes are compared exactly here.
        QTest::newRow("drawing colour, Qt's lower case") << QStringLiteral("drop") << QByteArray("#80ff0000");
    }
    void drag_carries_the_payload_image_and_copy_action()
    {
        QFETCH(QString, kind);
        QFETCH(QByteArray, payload);
        Source source = make_source(kind);
        source.set_color(QColor(255, 0, 0, 128));
        // Has to be in place before the gesture, as a real QDrag would otherwise start and wait
        // for a drop.
        DragRecorder recorder;
        QSignalSpy clicks(source.button.get(), &QAbstractButton::clicked);

        // A move of exactly the start distance is the shortest that drags. The next test stays one
        // pixel below it.
        gesture(source.button.get(), QPoint(QApplication::startDragDistance(), 0));

        QCOMPARE(recorder.drags.size(), std::size_t(1));
        const auto& drag = recorder.drags.front();
        QCOMPARE(drag.formats, QStringList{QStringLiteral("application/x-morvane-colordrop")});
        QCOMPARE(drag.payload, payload);
        QCOMPARE(drag.actions, Qt::DropActions(Qt::CopyAction));
        QCOMPARE(drag.source, source.button.get());
        // Half of 42 on both axes, so the pointer holds the circle by its centre.
        QCOMPARE(drag.hot_spot, QPoint(21, 21));
        QCOMPARE(drag.image.size(), QSize(42, 42));
        // The corner lies outside the circle and has to stay transparent.
        QCOMPARE(qAlpha(drag.image.pixel(0, 0)), 0);
        const QColor centre = drag.image.pixelColor(21, 21);
        QCOMPARE(centre.red(), 255);
        // Blending and conversion of a half-transparent colour may shift the alpha by one step.
        QVERIFY(qAbs(centre.alpha() - 128) <= 1);
        // The outline is the light grey pen, opaque, on the circle's edge.
        QCOMPARE(drag.image.pixelColor(21, 4).rgb() | 0xff000000u, QColor(QStringLiteral("#F3F5F6")).rgb());
        // The release after the drag is no click and leaves the button up.
        QCOMPARE(clicks.count(), 0);
        QVERIFY(!source.button->isDown());
    }

    void short_moves_click_and_other_buttons_never_drag_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("swatch") << QStringLiteral("swatch");
        QTest::newRow("drag button") << QStringLiteral("drag");
        QTest::newRow("drawing colour") << QStringLiteral("drop");
    }
    void short_moves_click_and_other_buttons_never_drag()
    {
        QFETCH(QString, kind);
        Source source = make_source(kind);
        DragRecorder recorder;
        QSignalSpy clicks(source.button.get(), &QAbstractButton::clicked);
        const int distance = QApplication::startDragDistance();

        // Manhattan length one short of the distance, split over both axes.
        gesture(source.button.get(), QPoint(distance / 2, distance - 1 - distance / 2));
        // With a distance of 10 the move is (5, 4), of length 9, and is still a click.
        QCOMPARE(clicks.count(), 1);
        QVERIFY(recorder.drags.empty());

        // These moves are far beyond the distance, so only the button can be what prevents the
        // drag.
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton})
            gesture(source.button.get(), QPoint(3 * distance, 3 * distance), button);
        QVERIFY(recorder.drags.empty());

        // A drag whose release never reached the button: the next press starts afresh.
        send_mouse(source.button.get(), QEvent::MouseButtonPress, PRESS, Qt::LeftButton, Qt::LeftButton);
        send_mouse(source.button.get(), QEvent::MouseMove, PRESS + QPoint(distance, distance), Qt::NoButton,
                   Qt::LeftButton);
        // The recorder returned at once and no release was sent, so the button has had a press and
        // a drag but no end to them.
        QCOMPARE(recorder.drags.size(), std::size_t(1));
        gesture(source.button.get(), QPoint(1, 0));
        // One click from the short move and one from this last gesture. The right and middle
        // buttons and the drag added none.
        QCOMPARE(clicks.count(), 2);
    }

    void swatch_click_selects_its_colour()
    {
        SwatchButton swatch(QColor(QStringLiteral("#336699")));
        QSignalSpy selected(&swatch, &SwatchButton::color_selected);
        swatch.resize(28, 28);
        gesture(&swatch, QPoint(1, 1));
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.front().front().value<QColor>(), QColor(QStringLiteral("#336699")));
        QCOMPARE(swatch.size(), QSize(28, 28));
        // The tooltip writes out the alpha even for an opaque colour.
        QCOMPARE(swatch.toolTip(), QStringLiteral("#FF336699"));
        QVERIFY(swatch.text().isEmpty());
    }

    void invalid_colours_are_ignored_and_never_dragged()
    {
        DragRecorder recorder;
        QWidget source;
        begin_color_drag(&source, QColor());
        // The invalid colour has to be turned away before the drag starter is reached.
        QVERIFY(recorder.drags.empty());

        DragColorButton button;
        button.set_color(QColor(QStringLiteral("#123456")));
        button.set_color(QColor());
        // An invalid colour does not clear the button, it leaves the last valid one in place.
        QCOMPARE(button.color(), QColor(QStringLiteral("#123456")));
        ColorDropButton drop;
        QCOMPARE(drop.drag_color(), QColor(0, 0, 0));
        drop.set_drag_color(QColor());
        QCOMPARE(drop.drag_color().name(QColor::HexArgb), QStringLiteral("#ff000000"));
    }

    void only_a_removable_swatch_offers_remove()
    {
        SwatchButton history(QColor(QStringLiteral("#112233")));
        QContextMenuEvent ignored(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
        // Set to accepted beforehand, so the false read below shows that the event was really
        // ignored.
        ignored.accept();
        QCoreApplication::sendEvent(&history, &ignored);
        QVERIFY(!ignored.isAccepted());
        QVERIFY(!QApplication::activePopupWidget());

        SwatchButton palette(QColor(255, 0, 0, 128), true);
        QCOMPARE(palette.toolTip(), QStringLiteral("#80FF0000\nRight-click to remove"));
        QSignalSpy removed(&palette, &SwatchButton::remove_requested);
        QStringList entries;
        const auto open_menu = [&](bool choose) {
            // Queued before the event is sent, because the menu runs its own event loop and
            // sendEvent() returns only once it has closed. The timer fires inside that loop, where
            // the menu is the active popup.
            QTimer::singleShot(0, &palette, [&entries, choose] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                // Without a menu the list stays empty, and the comparison after the first opening
                // fails.
                if (!menu)
                    return;
                entries.clear();
                for (QAction* action : menu->actions())
                    entries << action->text();
                if (choose) {
                    // Return triggers the active entry, so the entry has to be made active first.
                    menu->setActiveAction(menu->actions().front());
                    QTest::keyClick(menu, Qt::Key_Return);
                } else {
                    menu->close();
                }
            });
            QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), QPoint(5, 5));
            QCoreApplication::sendEvent(&palette, &event);
            // A failed QVERIFY in here returns from the lambda only, and the test function carries
            // on after the call.
            QVERIFY(event.isAccepted());
        };
        open_menu(false);
        QCOMPARE(entries, QStringList{QStringLiteral("Remove")});
        // Closing the menu without a choice must not remove anything.
        QCOMPARE(removed.count(), 0);
        open_menu(true);
        QCOMPARE(removed.count(), 1);
        // The request carries the colour as upper-case text with its alpha, not as a QColor.
        QCOMPARE(removed.front().front().toString(), QStringLiteral("#80FF0000"));
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestColorDrag)
#include "test_color_drag.moc"
