/*
 * Drives FloatingColorPanel through its widgets and setters and checks that hex field, sliders,
 * number boxes, wheel, buttons and swatch grids agree on one colour. Setters called from outside
 * stay silent, while an accepted edit by the user raises one signal; Spies counts both sides of
 * that rule. The colour studio is modal and blocks its caller, so with_studio queues the code that
 * works on the dialog before opening it. Colours are compared as text with alpha first, so
 * #80FF0000 is half-transparent red.
 */
#include <QApplication>
#include <QDialog>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSlider>
#include <QSpinBox>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include <functional>

#include "drag_recorder.h"
#include "support/test_environment.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/color_studio_dialog.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/panels/hsv_wheel.h"

using namespace morvane;
using morvane::testing::DragRecorder;
using morvane::testing::send_mouse;

namespace {

// Counts every signal of the panel.
struct Spies {
    // Signals raised before construction are not counted, so a test can do its setup first and
    // build this afterwards.
    explicit Spies(FloatingColorPanel& panel)
        : primary(&panel, &FloatingColorPanel::primary_changed),
          secondary(&panel, &FloatingColorPanel::secondary_changed),
          swap(&panel, &FloatingColorPanel::swap_requested),
          palette(&panel, &FloatingColorPanel::project_palette_changed),
          mixer(&panel, &FloatingColorPanel::mixer_requested)
    {
    }
    qsizetype total() const
    {
        // Checking one spy and then the total also proves that none of the other four signals came
        // along.
        return primary.count() + secondary.count() + swap.count() + palette.count() + mixer.count();
    }
    QSignalSpy primary, secondary, swap, palette, mixer;
};

void type_hex(FloatingColorPanel& panel, const QString& text)
{
    // QLineEdit::setText does not raise editingFinished, so the signal that Return or a loss of
    // focus would give is sent by hand.
    panel.hex_edit->setText(text);
    Q_EMIT panel.hex_edit->editingFinished();
}

QList<SwatchButton*> swatches(QGridLayout* grid)
{
    // Swatches dropped with deleteLater go only when their deferred delete is handled, and a test
    // function does not return to an event loop in between. Handling it here keeps old swatches
    // out of the result.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QList<SwatchButton*> result;
    // An item that is no SwatchButton is added as null instead of being skipped, so the size of
    // the result equals the grid's count.
    for (int i = 0; i < grid->count(); ++i)
        result.append(qobject_cast<SwatchButton*>(grid->itemAt(i)->widget()));
    return result;
}

int channel(FloatingColorPanel& panel, const char* key) { return panel.sliders.at(QString::fromLatin1(key))->value(); }

// Runs `inside` on the colour studio once it is shown modally by `open`.
void with_studio(const std::function<void()>& open, const std::function<void(ProfessionalColorDialog&)>& inside)
{
    // Set just before `inside` runs, so the last check can tell a studio that never appeared from
    // one whose own checks failed.
    bool ran = false;
    // The timer must be queued before open(), which does not return while the dialog is up; it
    // then fires in the dialog's own event loop. `inside` has to end the dialog, by accept, reject
    // or a button that does so, or open() never returns.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<ProfessionalColorDialog*>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        ran = true;
        inside(*dialog);
    });
    open();
    QVERIFY(ran);
}

} // namespace

class TestFloatingColorPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void starts_on_defaults()
    {
        // #2F7FD3 has a hue of about 210.7 degrees. The slider counts 0 to 359 for a full turn, so
        // 210.7 / 360 * 359 = 210.1 shows as 210. Saturation is 164 / 211 = 78 percent and value
        // 211 / 255 = 83 percent.
        FloatingColorPanel panel;
        QCOMPARE(color_hex(panel.primary()), QStringLiteral("#FF2F7FD3"));
        QCOMPARE(color_hex(panel.secondary()), QStringLiteral("#FFFFFFFF"));
        QCOMPARE(panel.hex_edit->text(), QStringLiteral("#FF2F7FD3"));
        QCOMPARE(channel(panel, "h"), 210);
        QCOMPARE(channel(panel, "s"), 78);
        QCOMPARE(channel(panel, "v"), 83);
        QCOMPARE(channel(panel, "a"), 100);
        QCOMPARE(panel.spins.at(QStringLiteral("h"))->value(), 210);
        QCOMPARE(panel.primary_button->color(), panel.primary());
        QCOMPARE(panel.palette_grid->count(), 0);
        QCOMPARE(panel.history_grid->count(), 0);
    }

    void set_colors_never_signals()
    {
        FloatingColorPanel panel;
        Spies spies(panel);
        // Grey has no hue in Qt, and the panel shows 0 for it. Alpha 51 of 255 is 20 percent on
        // the slider and 33 in the hex text.
        panel.set_colors(QColor(100, 100, 100, 51), QColor(0, 0, 0));
        QCOMPARE(channel(panel, "h"), 0);
        QCOMPARE(channel(panel, "s"), 0);
        QCOMPARE(channel(panel, "a"), 20);
        QCOMPARE(panel.wheel->hue(), 0.0);
        QCOMPARE(panel.hex_edit->text(), QStringLiteral("#33646464"));
        QVERIFY(panel.primary_button->styleSheet().contains(QStringLiteral("color:#FFFFFF")));
        QVERIFY(panel.primary_button->styleSheet().contains(QStringLiteral("rgba(100,100,100,51)")));
        QVERIFY(panel.secondary_button->styleSheet().contains(QStringLiteral("color:#FFFFFF")));
        // An invalid primary leaves the old one in place while the valid secondary is still taken.
        // The light secondary also switches its caption from white to near black.
        panel.set_colors(QColor(), QColor(240, 240, 240));
        QCOMPARE(color_hex(panel.primary()), QStringLiteral("#33646464"));
        QVERIFY(panel.secondary_button->styleSheet().contains(QStringLiteral("color:#111111")));
        panel.set_history({QStringLiteral("#ff0000")});
        panel.set_project_palette({QStringLiteral("#00ff00")});
        QCOMPARE(spies.total(), 0);
    }

    void hex_field_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<int>("alpha");
        QTest::addColumn<int>("signals");
        // The spaces around the name are trimmed, and a text without alpha ends up opaque.
        QTest::newRow("colour name") << QStringLiteral(" red ") << QStringLiteral("#FFFF0000") << 100 << 1;
        // Hex 80 is 128, and 128 / 255 = 50.2 percent, which the slider shows as 50.
        QTest::newRow("with alpha") << QStringLiteral("#80FF0000") << QStringLiteral("#80FF0000") << 50 << 1;
        QTest::newRow("three digits") << QStringLiteral("#0f0") << QStringLiteral("#FF00FF00") << 100 << 1;
        // Rejected text is replaced by the current colour in the field and raises no signal, so
        // the expected text is the starting colour.
        QTest::newRow("no # is no colour") << QStringLiteral("FF0000") << QStringLiteral("#FF2F7FD3") << 100 << 0;
        QTest::newRow("junk") << QStringLiteral("#12") << QStringLiteral("#FF2F7FD3") << 100 << 0;
    }
    void hex_field()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(int, alpha);
        QFETCH(int, signals);
        FloatingColorPanel panel;
        Spies spies(panel);
        type_hex(panel, typed);
        QCOMPARE(panel.hex_edit->text(), shown);
        QCOMPARE(color_hex(panel.primary()), shown);
        QCOMPARE(channel(panel, "a"), alpha);
        QCOMPARE(spies.primary.count(), signals);
        QCOMPARE(spies.total(), signals);
    }

    // A slider drag reports each step once, also when the window pushes the colour straight back.
    void sliders_report_once_per_step()
    {
        FloatingColorPanel panel;
        QList<QColor> seen;
        connect(&panel, &FloatingColorPanel::primary_changed, &panel, [&](const QColor& c) {
            seen.append(c);
            // Feeds the colour back while the signal is still being delivered. If set_colors
            // signalled, this handler would be entered again and `seen` would hold more than the
            // four steps.
            panel.set_colors(c, panel.secondary());
        });
        QSlider* hue = panel.sliders.at(QStringLiteral("h"));
        for (int value = 100; value <= 103; ++value)
            hue->setValue(value);
        QCOMPARE(seen.size(), 4);
        QCOMPARE(hue->value(), 103);
        QCOMPARE(panel.spins.at(QStringLiteral("h"))->value(), 103);
        // Slider position n stands for hue n / 359, so 103 gives about 0.2869. The tolerance
        // leaves room for the 16-bit channels of QColor.
        QVERIFY(std::abs(panel.wheel->hue() - 103 / 359.0) < 1e-4);
        QCOMPARE(panel.hex_edit->text(), color_hex(seen.last()));

        // The ends of the hue slider are both red.
        panel.sliders.at(QStringLiteral("s"))->setValue(100);
        // With saturation and value both full, only the hue decides the colour. Position 359 is
        // 359 / 359 = 1, a whole turn, and so meets position 0.
        panel.sliders.at(QStringLiteral("v"))->setValue(100);
        hue->setValue(359);
        QCOMPARE(color_hex(panel.primary()), QStringLiteral("#FFFF0000"));
        hue->setValue(0);
        QCOMPARE(color_hex(panel.primary()), QStringLiteral("#FFFF0000"));

        // A number box moves its slider, which runs the same rule.
        const qsizetype before = seen.size();
        // Box and slider move each other, yet the step must be reported once. 40 percent of 255 is
        // an alpha of 102.
        panel.spins.at(QStringLiteral("a"))->setValue(40);
        QCOMPARE(seen.size(), before + 1);
        QCOMPARE(channel(panel, "a"), 40);
        QCOMPARE(panel.primary().alpha(), 102);
    }

    void wheel_keeps_the_alpha_slider()
    {
        FloatingColorPanel panel;
        panel.resize(330, 700);
        // 30 percent of 255 is 76.5, which the panel stores as 77. Reading 77 back gives 30.2
        // percent, so the slider must still say 30 after the wheel has changed the colour.
        panel.sliders.at(QStringLiteral("a"))->setValue(30);
        QSignalSpy changed(&panel, &FloatingColorPanel::primary_changed);
        // Asking the wheel for its geometry keeps the press on target whatever size the wheel has.
        // One pixel inside the right corner is still in the diamond after rounding to whole
        // pixels.
        const WheelGeometry g = panel.wheel->geometry_now();
        send_mouse(panel.wheel, QEvent::MouseButtonPress, (g.centre + QPointF(g.half_diagonal - 1, 0)).toPoint(),
                   Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(panel.primary().alpha(), 77);
        QCOMPARE(channel(panel, "a"), 30);
        QCOMPARE(channel(panel, "v"), rounded_value(panel.wheel->value()));
    }

    void palette_edits()
    {
        FloatingColorPanel panel;
        // Mixed lengths and the missing alpha are on purpose: the palette is expected back as
        // upper-case text with alpha. The current colour already sits in third place.
        panel.set_project_palette({QStringLiteral("#111111"), QStringLiteral("#222222"), QStringLiteral("#2F7FD3"),
                                   QStringLiteral("#333333")});
        Spies spies(panel);
        // Adding a colour that is present moves it to the front instead of storing it twice, so
        // the count stays at four. The signal carries the whole new list.
        panel.add_current_button->click();
        const QStringList moved{QStringLiteral("#FF2F7FD3"), QStringLiteral("#FF111111"), QStringLiteral("#FF222222"),
                                QStringLiteral("#FF333333")};
        QCOMPARE(panel.project_palette(), moved);
        QCOMPARE(spies.palette.count(), 1);
        QCOMPARE(spies.palette.at(0).at(0).toStringList(), moved);
        QCOMPARE(swatches(panel.palette_grid).size(), 4);

        QStringList full;
        // 32 different colours fill the palette to its limit. Adding one more puts it first and
        // drops the last, #1F1F00, which leaves #1E1E00 at the end.
        for (int i = 0; i < 32; ++i)
            full.append(QColor(i, i, 0).name());
        panel.set_project_palette(full);
        panel.add_current_to_project_palette();
        QCOMPARE(panel.project_palette().size(), 32);
        QCOMPARE(panel.project_palette().first(), QStringLiteral("#FF2F7FD3"));
        QCOMPARE(panel.project_palette().last(), QStringLiteral("#FF1E1E00"));

        // Remove from a swatch's own menu signal: the grid is rebuilt under it.
        SwatchButton* second = swatches(panel.palette_grid).at(1);
        QVERIFY(second->removable());
        // Index 1 is black, the first colour of `full`. The sender must outlive its own signal
        // although its colour leaves the palette; swatches() below then clears the pending deletes
        // before counting.
        Q_EMIT second->remove_requested(QStringLiteral("#FF000000"));
        QCOMPARE(panel.project_palette().size(), 31);
        // One signal each for the two additions and the removal; set_project_palette in between
        // added none.
        QCOMPARE(spies.palette.count(), 3);
        QCOMPARE(swatches(panel.palette_grid).size(), 31);
        // Eight to a row.
        int row = 0, column = 0, span = 0;
        // Index 30 is the last of 31: 30 / 8 gives row 3 and the remainder is column 6. Both spans
        // go into one variable because they are not checked.
        panel.palette_grid->getItemPosition(30, &row, &column, &span, &span);
        QCOMPARE(row, 3);
        QCOMPARE(column, 6);

        panel.clear_button->click();
        QVERIFY(panel.project_palette().isEmpty());
        QCOMPARE(spies.palette.count(), 4);
        QVERIFY(spies.palette.last().at(0).toStringList().isEmpty());
        // Clearing an empty palette changes nothing and must not signal.
        panel.clear_button->click();
        QCOMPARE(spies.palette.count(), 4);
        QCOMPARE(spies.primary.count(), 0);
    }

    void history_and_swatch_clicks()
    {
        FloatingColorPanel panel;
        QStringList many;
        // Six more than the history holds. The first 24 are kept in the order given, which is why
        // index 3 below is green 3.
        for (int i = 0; i < 30; ++i)
            many.append(QColor(0, i, 0).name());
        panel.set_history(many);
        QCOMPARE(panel.history().size(), 24);
        const QList<SwatchButton*> shown = swatches(panel.history_grid);
        QCOMPARE(shown.size(), 24);
        QVERIFY(!shown.first()->removable());
        // The same list after normalisation keeps the same swatches.
        panel.set_history(panel.history());
        // Compares pointers, not colours: a rebuilt grid would hold new buttons. It also means
        // that `shown` can still be clicked below.
        QCOMPARE(swatches(panel.history_grid), shown);

        QSignalSpy changed(&panel, &FloatingColorPanel::primary_changed);
        shown.at(3)->click();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(color_hex(changed.at(0).at(0).value<QColor>()), QStringLiteral("#FF000300"));
        QCOMPARE(panel.hex_edit->text(), QStringLiteral("#FF000300"));
    }

    void buttons_report()
    {
        FloatingColorPanel panel;
        Spies spies(panel);
        panel.swap_button->click();
        panel.mixer_button->click();
        QCOMPARE(spies.swap.count(), 1);
        QCOMPARE(spies.mixer.count(), 1);

        // Dragging Primary carries the primary colour.
        DragRecorder recorder;
        // The invalid secondary only fills the argument. Alpha 128 is the 80 at the front of the
        // expected payload.
        panel.set_colors(QColor(255, 0, 0, 128), QColor());
        panel.primary_button->resize(80, 30);
        send_mouse(panel.primary_button, QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
        // A move of exactly the start distance is enough to begin the drag. The button argument is
        // NoButton because a move is caused by none, while the left button counts as held.
        send_mouse(panel.primary_button, QEvent::MouseMove, QPoint(5, 5 + QApplication::startDragDistance()),
                   Qt::NoButton, Qt::LeftButton);
        QCOMPARE(recorder.drags.size(), size_t(1));
        QCOMPARE(recorder.drags.at(0).payload, QByteArray("#80FF0000"));
    }

    // In its tool window (a dialog), Return in the HEX field applies the text and presses no
    // button.
    void return_in_hex_field_presses_nothing()
    {
        QDialog window;
        // The window owns the panel and deletes it, so the panel must not be deleted here.
        auto* panel = new FloatingColorPanel(&window);
        Spies spies(*panel);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QWidget* opened = nullptr;
        // Should Return press a button that opens a modal dialog, keyClick would block. This timer
        // then fires inside that dialog's loop, records it and closes it, so the test fails
        // instead of hanging.
        QTimer::singleShot(0, &window, [&] {
            if ((opened = QApplication::activeModalWidget()) && opened != &window)
                opened->close();
        });
        panel->hex_edit->setFocus();
        panel->hex_edit->setText(QStringLiteral("#00ff00"));
        QTest::keyClick(panel->hex_edit, Qt::Key_Return);
        // Lets the timer run when no dialog opened, so `opened` has its final value before it is
        // checked.
        QCoreApplication::processEvents();
        QVERIFY(!opened || opened == &window);
        QCOMPARE(spies.primary.count(), 1);
        QCOMPARE(spies.total(), 1);
        QVERIFY(window.isVisible());
    }

    // The studio from Primary shows its colour live and puts the old one back on Cancel.
    void studio_for_primary()
    {
        FloatingColorPanel panel;
        Spies spies(panel);
        with_studio([&] { panel.primary_button->click(); }, [&](ProfessionalColorDialog& dialog) {
            QCOMPARE(color_hex(dialog.selected_color()), QStringLiteral("#FF2F7FD3"));
            dialog.hex_edit->setText(QStringLiteral("#00ff00"));
            Q_EMIT dialog.hex_edit->editingFinished();
            // Checked while the dialog is still open: the panel already shows the new colour,
            // although no signal is sent for a preview.
            QCOMPARE(color_hex(panel.primary()), QStringLiteral("#FF00FF00"));
            QCOMPARE(panel.hex_edit->text(), QStringLiteral("#FF00FF00"));
            dialog.reject();
        });
        QCOMPARE(color_hex(panel.primary()), QStringLiteral("#FF2F7FD3"));
        QCOMPARE(panel.hex_edit->text(), QStringLiteral("#FF2F7FD3"));
        QCOMPARE(spies.total(), 0);

        with_studio([&] { panel.primary_button->click(); }, [&](ProfessionalColorDialog& dialog) {
            // Only red changes, to 10 or hex 0A. That green and blue are still 7F and D3 shows
            // that this session started from the restored colour.
            dialog.red_slider->setValue(10);
            dialog.accept();
        });
        // One signal on accept, with the final colour, however many previews came before.
        QCOMPARE(spies.primary.count(), 1);
        QCOMPARE(color_hex(spies.primary.at(0).at(0).value<QColor>()), QStringLiteral("#FF0A7FD3"));
        QCOMPARE(color_hex(panel.primary()), QStringLiteral("#FF0A7FD3"));
        QCOMPARE(spies.total(), 1);
    }

    void studio_for_secondary()
    {
        FloatingColorPanel panel;
        Spies spies(panel);
        with_studio([&] { panel.secondary_button->click(); }, [&](ProfessionalColorDialog& dialog) {
            QCOMPARE(color_hex(dialog.selected_color()), QStringLiteral("#FFFFFFFF"));
            dialog.red_slider->setValue(0);
            // Unlike the primary, the secondary does not follow the dialog live.
            QCOMPARE(color_hex(panel.secondary()), QStringLiteral("#FFFFFFFF"));
            // The eyedropper button ends the dialog too, and counts as no choice: nothing is
            // signalled.
            dialog.eyedropper_button->click();
        });
        QCOMPARE(spies.total(), 0);
        with_studio([&] { panel.secondary_button->click(); }, [&](ProfessionalColorDialog& dialog) {
            // White without its red is 00FFFF. The primary must stay as it was.
            dialog.red_slider->setValue(0);
            dialog.accept();
        });
        QCOMPARE(spies.secondary.count(), 1);
        QCOMPARE(color_hex(panel.secondary()), QStringLiteral("#FF00FFFF"));
        QCOMPARE(color_hex(panel.primary()), QStringLiteral("#FF2F7FD3"));
        QVERIFY(panel.secondary_button->styleSheet().contains(QStringLiteral("rgba(0,255,255,255)")));
        QCOMPARE(spies.total(), 1);
    }

private:
    // std::nearbyint takes halves to the even neighbour in the default rounding mode, so 0.125
    // gives 12 where std::round would give 13.
    static int rounded_value(double value) { return static_cast<int>(std::nearbyint(value * 100)); }
};

// The moc include that follows is needed because the Q_OBJECT class is defined in this source file
// and not in a header.
MORVANE_TEST_MAIN_WITH(QApplication, TestFloatingColorPanel)
#include "test_floating_color_panel.moc"
