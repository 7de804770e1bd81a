/*
 * Turns the signals of a timeline engine or a playback controller into lines of text, so a test
 * can compare both their content and their order with a list. A log hears only what is emitted
 * after it is built, and reading it with take empties it for the next step.
 */
#pragma once

#include <QList>
#include <QObject>
#include <QStringList>

#include "core/timeline/playback_controller.h"
#include "core/timeline/timeline_engine.h"

namespace morvane::test {

// Frames keep the order of the list, as in "12,13,10,11"; an empty list gives an empty string.
inline QString frames_text(const QList<int>& frames)
{
    QStringList parts;
    for (int frame : frames)
        parts << QString::number(frame);
    return parts.join(QLatin1Char(','));
}

// The signals of an engine or a controller in the order they came, one short line each.
class SignalLog : public QObject {
public:
    // The log is the context object of each connection, so the connections end with it and the
    // lambdas cannot write to a destroyed list.
    explicit SignalLog(TimelineEngine& engine)
    {
        connect(&engine, &TimelineEngine::frame_changed, this, [this](int f) { lines << QStringLiteral("frame %1").arg(f); });
        connect(&engine, &TimelineEngine::selection_changed, this,
                [this](const QList<int>& f) { lines << QStringLiteral("selection ") + frames_text(f); });
        connect(&engine, &TimelineEngine::range_changed, this, [this] { lines << QStringLiteral("range"); });
        connect(&engine, &TimelineEngine::keys_changed, this, [this] { lines << QStringLiteral("keys"); });
    }

    explicit SignalLog(PlaybackController& controller)
    {
        connect(&controller, &PlaybackController::frame_changed, this,
                [this](int f) { lines << QStringLiteral("frame %1").arg(f); });
        connect(&controller, &PlaybackController::state_changed, this,
                [this](bool on) { lines << (on ? QStringLiteral("playing") : QStringLiteral("stopped")); });
        connect(&controller, &PlaybackController::precache_requested, this,
                [this](const QList<int>& f) { lines << QStringLiteral("proxies ") + frames_text(f); });
        connect(&controller, &PlaybackController::audio_status_changed, this,
                [this](const QString& text) { lines << QStringLiteral("status ") + text; });
    }

    // The lines so far, starting with `prefix` when given, and forgets them.
    QStringList take(const QString& prefix = {})
    {
        QStringList kept;
        for (const QString& line : lines)
            if (line.startsWith(prefix))
                kept << line;
        // Lines that did not match are dropped too: taking "frame" also discards any "proxies" or
        // "playing" lines waiting in the log.
        lines.clear();
        return kept;
    }

    QStringList lines;
};

} // namespace morvane::test
