/*
 * Starts and stops playback and steps through frames in a complete main window, by command name or
 * through the toolbar action. The effects are read from the playback controller, the canvas, the
 * action's text and the scene's current frame. Each test takes a window of its own from the
 * fixture.
 */
#include <QAction>
#include <QApplication>
#include <QtTest>

#include "canvas/raster_canvas.h"
#include "core/timeline/playback_controller.h"
#include "support/test_environment.h"
#include "ui/lifecycle/project_session.h"
#include "window_fixtures.h"

using namespace morvane;
using morvane::testing::window_with;

class TestPlaybackCommands : public QObject {
    Q_OBJECT

private:
    // A member, so it exists before the first test starts and lasts until the test object is
    // destroyed.
    const morvane::testing::AmpleMemory _memory;

private Q_SLOTS:
    void play_stop_switches_the_canvas_and_the_toolbar()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        // A new window shows frame 0, outside 3 to 6, so starting has to move to 3.
        project.set_playback_range(3, 6);
        QVERIFY(window->commands.run(QStringLiteral("play")));
        QVERIFY(window->playback->playing);
        QVERIFY(window->canvas->playback());
        QCOMPARE(window->play_action->text(), QStringLiteral("Stop"));
        // Playback starts at IN when the frame shown lies outside the playback range.
        QCOMPARE(project.scene().current_frame(), 3);

        window->play_action->trigger();
        QVERIFY(!window->playback->playing);
        QVERIFY(!window->canvas->playback());
        QCOMPARE(window->play_action->text(), QStringLiteral("Play"));

        // A replaced project stops playback first.
        window->commands.run(QStringLiteral("play"));
        // Playback runs again here, so the replacement itself has to stop it and reset the
        // action's text.
        window->session->replace(std::make_unique<RasterProject>(64, 64));
        QVERIFY(!window->playback->playing);
        QCOMPARE(window->play_action->text(), QStringLiteral("Play"));
    }

    void frame_steps_stay_in_the_frame_range()
    {
        const auto window = window_with();
        RasterProject& project = window->project();
        project.set_frame_range(0, 2);
        // Frames go 0, 1, 2, 2: the third step stays at the end and still counts as run.
        for (const char* step : {"next_frame", "next_frame", "next_frame"})
            QVERIFY(window->commands.run(QString::fromLatin1(step)));
        QCOMPARE(project.scene().current_frame(), 2);
        QVERIFY(window->commands.run(QStringLiteral("previous_frame")));
        QCOMPARE(project.scene().current_frame(), 1);
        for (int k = 0; k < 3; ++k)
            window->commands.run(QStringLiteral("previous_frame"));
        QCOMPARE(project.scene().current_frame(), 0);
    }
};

MORVANE_TEST_MAIN_WITH(QApplication, TestPlaybackCommands)
#include "test_playback_commands.moc"
