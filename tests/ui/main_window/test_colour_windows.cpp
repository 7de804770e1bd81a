#include <QApplication>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSlider>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "canvas/canvas_vocab.h"
#include "canvas/raster_canvas.h"
#include "support/test_environment.h"
#include "ui/controllers/colour_selection.h"
#include "ui/main_window/main_window.h"
#include "ui/panels/color_drag.h"
#include "ui/panels/color_mixer_panel.h"
#include "ui/panels/floating_brush_panel.h"
#include "ui/panels/floating_color_panel.h"
#include "ui/panels/left_tools.h"
#include "ui/panels/properties_panel.h"
#include "ui/windows/floating_tool_window.h"
#include "window_fixtures.h"

using namespace morvane;
using namespace morvane::testing;

namespace {

FloatingToolWindow* dock(MainWindow& window, const QString& key)
{
    return window.findChild<FloatingToolWindow*>(key, Qt::FindDirectChildrenOnly);
}

} // namespace

// The four colour and creative tool windows: hidden at the start, brought up by their commands
// at their sizes, the mixer handed the two drawing colours whenever it comes up, and the preset
// "Colour Mixer" bringing it up from wherever it is chosen.
class TestColourWindows : public QObject {
    Q_OBJECT

private:
    AmpleMemory memory;

private Q_SLOTS:
    void commands_bring_up_their_windows_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<bool>("widened");
        for (const auto& [command, spec, widened] :
             {std::tuple{"show_colour_adjustments", COLOUR_ADJUSTMENTS_WINDOW, false},
              std::tuple{"show_color_wheel", COLOR_WHEEL_WINDOW, false},
              // No narrower than the studio, whose window never scrolls sideways.
              std::tuple{"show_brush_studio", BRUSH_STUDIO_WINDOW, true},
              std::tuple{"show_color_mixer", COLOR_MIXER_WINDOW, false}})
            QTest::newRow(command) << QString::fromLatin1(command) << QString::fromLatin1(spec.settings_key)
                                   << spec.default_size << spec.minimum_size << widened;
    }
    void commands_bring_up_their_windows()
    {
        QFETCH(QString, command);
        QFETCH(QString, key);
        QFETCH(QSize, size);
        QFETCH(QSize, minimum);
        QFETCH(bool, widened);
        const auto window = window_with({});
        QVERIFY(show_active(*window));
        QCoreApplication::processEvents();
        for (const FloatingWindowSpec& spec : FLOATING_WINDOW_SPECS)
            QVERIFY2(!dock(*window, QString::fromLatin1(spec.settings_key))->isVisible(), spec.title);
        FloatingToolWindow* shown = dock(*window, key);
        QVERIFY(window->commands.run(command));
        QVERIFY(shown->isVisible());
        // Over the workspace, not in the screen's corner over the tool rail, and whole.
        QVERIFY(shown->frameGeometry().right() <= window->frameGeometry().right());
        QVERIFY(shown->frameGeometry().left() > window->left_tools->mapToGlobal(QPoint(window->left_tools->width(), 0)).x()
                || shown->frameGeometry().top() > window->menuBar()->mapToGlobal(QPoint(0, window->menuBar()->height())).y());
        // A first run: the default size, within the screen's available area less 6 px a side.
        const QRect area = shown->screen()->availableGeometry().adjusted(6, 6, -6, -6);
        QCOMPARE(shown->height(), std::min(size.height(), area.height()));
        if (widened)
            QVERIFY(shown->width() >= size.width());
        else
            QCOMPARE(shown->width(), size.width());
        QCOMPARE(shown->minimumSize(), minimum.boundedTo(area.size()));
        // Again: the one window, still shown; the commands never hide it.
        QVERIFY(window->commands.run(command));
        QVERIFY(shown->isVisible());
        QCOMPARE(window->findChildren<FloatingToolWindow*>(key).size(), 1);
    }

    void the_mixer_comes_up_with_the_drawing_colours()
    {
        const auto window = window_with({});
        ColorMixerPanel& mixer = *window->color_mixer_panel;
        window->canvas->set_color(QColor(0x10, 0x20, 0x30));
        window->families.find<ColourSelection>()->_set_secondary_color(QColor(0xF0, 0xE0, 0xD0));
        // The mixer's own buttons change its two colours only.
        mixer.set_colors(Qt::red, Qt::green);
        QVERIFY(window->commands.run(QStringLiteral("show_color_mixer")));
        mixer.mix->setValue(0);
        QCOMPARE(mixer.mixed_color(), QColor(0x10, 0x20, 0x30));
        mixer.mix->setValue(100);
        QCOMPARE(mixer.mixed_color(), QColor(0xF0, 0xE0, 0xD0));
        // The colour wheel's Mixer button does the same.
        mixer.set_colors(Qt::red, Qt::green);
        window->floating_color_panel->mixer_button->click();
        QCOMPARE(mixer.mixed_color(), QColor(0xF0, 0xE0, 0xD0));
        // Its blend becomes the drawing colour.
        mixer.mix->setValue(50);
        mixer.preview->click();
        QCOMPARE(window->canvas->color(), QColor(0x80, 0x80, 0x80));
    }

    void the_mixer_preset_brings_up_the_mixer_data()
    {
        QTest::addColumn<int>("source");
        QTest::newRow("tool page") << 0;
        QTest::newRow("brush studio") << 1;
        QTest::newRow("mixer brush button") << 2;
    }
    void the_mixer_preset_brings_up_the_mixer()
    {
        QFETCH(int, source);
        const auto window = window_with({});
        window->canvas->set_color(QColor(0x33, 0x66, 0x99));
        const QString preset = QStringLiteral("Colour Mixer");
        if (source == 0)
            Q_EMIT window->properties->preset_requested(preset);
        else if (source == 1)
            Q_EMIT window->floating_brush_panel->preset_requested(preset);
        else
            window->color_mixer_panel->brush_button->click();
        QCOMPARE(window->canvas->brush_preset(), preset);
        QVERIFY(window->color_mixer_dock->isVisible());
        window->color_mixer_panel->mix->setValue(0);
        QCOMPARE(window->color_mixer_panel->mixed_color(), window->canvas->color());
    }

    // Each of the two sequences two entries show runs its real command once.
    void shared_sequences()
    {
        const auto window = window_with({});
        QVERIFY(show_active(*window));
        QTest::keyClick(window.get(), Qt::Key_M, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(window->color_mixer_dock->isVisible());
        QApplication::setActiveWindow(window.get());
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window->canvas->tool_mode(), TOOL_GUIDE_EDIT);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestColourWindows)
#include "test_colour_windows.moc"
