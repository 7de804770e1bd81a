#pragma once

#include <functional>
#include <optional>

namespace morvane {

// A monotonic high-resolution counter in milliseconds. The canvas's paint clock; tests drive a
// manual one.
using PerformanceClock = std::function<double()>;

// Milliseconds of the system's steady clock.
double performance_counter_ms();

// Gives the GUI thread's event loop one short turn between the work items of a long job on the
// GUI thread: all kinds of pending events for at most max(1, min(25, whole ms of max_time_ms)) ms,
// or until none are left. Does nothing without an application object or inside another such turn
// (a handler run by the turn calling it again), so turns never nest. An exception out of the turn
// travels on to the caller with the turn ended.
void process_ui_events(double max_time_ms = 3);
// The same, measuring the turn with `clock`.
void process_ui_events(double max_time_ms, const PerformanceClock& clock);

// The governor's state at one moment.
struct PerformanceSnapshot {
    double target_frame_ms = 0.0;
    double viewport_ema_ms = 0.0;
    double proxy_quality = 1.0;
    int over_budget_streak = 0;
    int under_budget_streak = 0;

    bool operator==(const PerformanceSnapshot&) const = default;
};

// Decides, from the measured paint times of the canvas, how small the playback and scrubbing
// proxies are made and how fast upcoming frames are built ahead. Only previews ask it; saving and
// export never do. Used from the GUI thread only.
class PerformanceGovernor {
public:
    explicit PerformanceGovernor(double target_fps = 24, PerformanceClock clock = performance_counter_ms);

    // Frame rate (whole part, 1..240) and budget only; averages, quality and streaks stay.
    void set_target_fps(double fps);
    // The frame rate when given; everything else back to the start.
    void reset(std::optional<double> target_fps = std::nullopt);

    // One canvas paint; `interactive` while playing back or scrubbing (a proxy was painted).
    void record_viewport_paint(double elapsed_ms, bool interactive);
    double adjusted_proxy_scale(double base_scale, double minimum = 0.18, double maximum = 0.6) const;

    // How many upcoming frames may be queued for building ahead now: 0, 1 or at most 3.
    int prefetch_limit(double requested) const;
    // The least time between two builds ahead.
    int prefetch_slice_ms() const;
    bool should_prefetch_now() const;
    void record_prefetch(double elapsed_ms);
    // When the prewarm timer should look again.
    int prefetch_retry_ms() const;

    PerformanceSnapshot snapshot() const;

    int target_fps() const { return _target_fps; }
    double target_frame_ms() const { return _target_frame_ms; }
    double viewport_ema_ms() const { return _viewport_ema_ms; }
    double proxy_quality() const { return _proxy_quality; }
    int over_budget_streak() const { return _over_budget_streak; }
    int under_budget_streak() const { return _under_budget_streak; }
    double last_prefetch_ms() const { return _last_prefetch_ms; }
    // Counter times in seconds; 0 when nothing was reported yet.
    double last_paint_finished() const;
    double last_prefetch_finished() const;

private:
    int remaining_slice_ms(double now_ms) const;

    PerformanceClock _clock;
    int _target_fps = 24;
    double _target_frame_ms = 1000.0 / 24;
    double _viewport_ema_ms = 0.0;
    double _proxy_quality = 1.0;
    int _over_budget_streak = 0;
    int _under_budget_streak = 0;
    // Counter readings in ms; none until the first report (a reading of 0 is a real time).
    std::optional<double> _last_paint_finished_ms;
    double _last_prefetch_ms = 0.0;
    std::optional<double> _last_prefetch_finished_ms;
};

} // namespace morvane
