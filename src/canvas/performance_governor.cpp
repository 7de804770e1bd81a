/*
 * Turns reported paint and build times into two answers: how far proxies shrink and how many
 * frames may be built ahead, and when. Each paint moves a running average, the average moves two
 * opposing streaks, and a long enough streak moves the quality; the scale and the prefetch limit
 * then read that state without changing it. Builds feed back too, since a slow one lowers the
 * quality directly. The free functions at the top are separate: they give the event loop a bounded
 * turn, guarded by one process-wide flag.
 */
#include "canvas/performance_governor.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QEventLoop>

#include "core/util/numeric.h"

namespace morvane {

namespace {

// Streaks also drain by one per paint in the middle band, so the cap bounds that to 120 paints.
constexpr int MAX_STREAK = 120;
constexpr double QUALITY_FLOOR = 0.42;
constexpr double QUALITY_CEILING = 1.0;
constexpr double MAX_REPORTED_MS = 1000.0;

// True while a turn of process_ui_events runs; one flag for every caller in the process.
bool _ui_event_pump_active = false;

// Holds the flag for one turn and clears it however the turn ends.
class EventPumpTurn {
public:
    EventPumpTurn() { _ui_event_pump_active = true; }
    ~EventPumpTurn() { _ui_event_pump_active = false; }
    // A copy's destructor would clear the flag while the first turn was still running.
    EventPumpTurn(const EventPumpTurn&) = delete;
    EventPumpTurn& operator=(const EventPumpTurn&) = delete;
};

} // namespace

double performance_counter_ms()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void process_ui_events(double max_time_ms)
{
    process_ui_events(max_time_ms, performance_counter_ms);
}

void process_ui_events(double max_time_ms, const PerformanceClock& clock)
{
    if (QCoreApplication::instance() == nullptr || _ui_event_pump_active)
        return;
    QAbstractEventDispatcher* const dispatcher = QAbstractEventDispatcher::instance();
    if (dispatcher == nullptr)
        return;
    // Taken only after the early returns, so a refused nested call never clears the flag its outer
    // turn holds.
    const EventPumpTurn turn;
    const PerformanceClock& now = clock ? clock : PerformanceClock(performance_counter_ms);
    // The fraction goes first, then the limits apply: 3.9 gives 3, 0 or a negative gives 1, and
    // 100 gives 25.
    const auto slice_ms = static_cast<double>(clamp(truncate_to_int(max_time_ms), std::int64_t{1}, std::int64_t{25}));
    // QCoreApplication::processEvents(flags, ms) measures with its own timer; this is the same
    // loop of non-waiting dispatcher passes, measured with the given clock.
    const double start = now();
    // The clock is read after a pass, so at least one pass runs and a slow handler can overrun the
    // slice.
    while (dispatcher->processEvents(QEventLoop::AllEvents)) {
        if (now() - start >= slice_ms)
            break;
    }
}

PerformanceGovernor::PerformanceGovernor(double target_fps, PerformanceClock clock)
    : _clock(clock ? std::move(clock) : PerformanceClock(performance_counter_ms))
{
    set_target_fps(target_fps);
}

void PerformanceGovernor::set_target_fps(double fps)
{
    // 23.976 becomes 23, a budget of about 43.5 ms. The lower limit of 1 keeps the division below
    // away from zero.
    _target_fps = static_cast<int>(clamp(truncate_to_int(fps), std::int64_t{1}, std::int64_t{240}));
    _target_frame_ms = 1000.0 / _target_fps;
}

void PerformanceGovernor::reset(std::optional<double> target_fps)
{
    if (target_fps)
        set_target_fps(*target_fps);
    _viewport_ema_ms = 0.0;
    _proxy_quality = QUALITY_CEILING;
    _over_budget_streak = 0;
    _under_budget_streak = 0;
    // With both times gone, should_prefetch_now() waits neither for the gap after a paint nor for
    // the slice between builds.
    _last_paint_finished_ms.reset();
    _last_prefetch_ms = 0.0;
    _last_prefetch_finished_ms.reset();
}

void PerformanceGovernor::record_viewport_paint(double elapsed_ms, bool interactive)
{
    const double elapsed = clamp(elapsed_ms, 0.0, MAX_REPORTED_MS);
    const double alpha = interactive ? 0.22 : 0.08;
    // A zero average has nothing to blend with, so the paint seeds it whole instead of creeping up
    // from zero.
    if (_viewport_ema_ms <= 0.0)
        _viewport_ema_ms = elapsed;
    else
        _viewport_ema_ms = _viewport_ema_ms * (1.0 - alpha) + elapsed * alpha;
    _last_paint_finished_ms = _clock();

    if (!interactive) {
        // A still paint is no proxy: it says nothing about the budget, only that the view is calm.
        _over_budget_streak = 0;
        _under_budget_streak = std::min(MAX_STREAK, _under_budget_streak + 1);
        if (_under_budget_streak >= 8)
            _proxy_quality = std::min(QUALITY_CEILING, _proxy_quality + 0.02);
        return;
    }

    // At 24 fps the budget is 41.67 ms, so high is 38.3 and low 24.2. An average of 30 and an
    // interactive paint of 80 ms give 30 * 0.78 + 80 * 0.22 = 41.0, over the budget band; a second
    // such result in a row takes 0.07 off the quality. The gap between the limits keeps the
    // quality from swinging back and forth.
    const double high = 0.92 * _target_frame_ms;
    const double low = 0.58 * _target_frame_ms;
    if (_viewport_ema_ms > high) {
        _over_budget_streak = std::min(MAX_STREAK, _over_budget_streak + 1);
        _under_budget_streak = 0;
        if (_over_budget_streak >= 2)
            _proxy_quality = std::max(QUALITY_FLOOR, _proxy_quality - 0.07);
    } else if (_viewport_ema_ms < low) {
        _under_budget_streak = std::min(MAX_STREAK, _under_budget_streak + 1);
        _over_budget_streak = 0;
        if (_under_budget_streak >= 5)
            _proxy_quality = std::min(QUALITY_CEILING, _proxy_quality + 0.035);
    } else {
        _over_budget_streak = std::max(0, _over_budget_streak - 1);
        _under_budget_streak = std::max(0, _under_budget_streak - 1);
    }
}

double PerformanceGovernor::adjusted_proxy_scale(double base_scale, double minimum, double maximum) const
{
    // The quality range 0.42 to 1.0 maps to 0.681 to 1.0, so a base of 0.5 shrinks to about 0.34
    // at worst before the caller's limits apply.
    const double multiplier = 0.45 + 0.55 * _proxy_quality;
    return clamp(base_scale * multiplier, minimum, maximum);
}

int PerformanceGovernor::prefetch_limit(double requested) const
{
    const std::int64_t base = std::max<std::int64_t>(0, truncate_to_int(requested));
    if (base == 0)
        return 0;
    const double budget = _target_frame_ms;
    // The stricter test comes first. At 24 fps an average above 45.8 ms stops building ahead, and
    // one above 32.5 ms allows a single frame.
    if (_viewport_ema_ms > 1.1 * budget || _proxy_quality < 0.58)
        return 0;
    if (_viewport_ema_ms > 0.78 * budget || _proxy_quality < 0.78)
        return static_cast<int>(std::min<std::int64_t>(1, base));
    return static_cast<int>(std::min<std::int64_t>(3, base));
}

int PerformanceGovernor::prefetch_slice_ms() const
{
    // 24 fps gives 25 ms; 60 fps would give 10 and is raised to 24.
    return static_cast<int>(clamp(round_to_int(0.6 * _target_frame_ms), std::int64_t{24}, std::int64_t{50}));
}

int PerformanceGovernor::remaining_slice_ms(double now_ms) const
{
    if (!_last_prefetch_finished_ms)
        return 0;
    const double since_ms = std::max(0.0, now_ms - *_last_prefetch_finished_ms);
    // Rounded up so that a timer set to this wait does not fire early: 25 - 10.4 gives 15.
    return static_cast<int>(std::max(0.0, std::ceil(prefetch_slice_ms() - since_ms)));
}

bool PerformanceGovernor::should_prefetch_now() const
{
    if (prefetch_limit(1) == 0)
        return false;
    const double now_ms = _clock();
    if (remaining_slice_ms(now_ms) > 0)
        return false;
    if (!_last_paint_finished_ms)
        return true;
    // Leave the event loop a moment after a paint so that input is not starved by building ahead.
    const double gap_ms = std::min(5.0, std::max(1.0, 0.1 * _target_frame_ms));
    // The gap is a tenth of the budget within 1 to 5 ms, about 4.2 ms at 24 fps.
    return now_ms - *_last_paint_finished_ms >= gap_ms;
}

void PerformanceGovernor::record_prefetch(double elapsed_ms)
{
    _last_prefetch_ms = clamp(elapsed_ms, 0.0, MAX_REPORTED_MS);
    _last_prefetch_finished_ms = _clock();
    // One build is enough here, with no streak: at 24 fps anything over 31.25 ms counts. Only
    // paints raise the quality again.
    if (_last_prefetch_ms > 0.75 * _target_frame_ms)
        _proxy_quality = std::max(QUALITY_FLOOR, _proxy_quality - 0.04);
}

int PerformanceGovernor::prefetch_retry_ms() const
{
    // At least 1 ms, so a retry never becomes a zero-length timer. While paints run over budget
    // the wait grows further, to 19 ms at 24 fps.
    int wait_ms = std::max(1, remaining_slice_ms(_clock()));
    if (_viewport_ema_ms > _target_frame_ms) {
        const auto floor_ms = static_cast<int>(clamp(round_to_int(0.45 * _target_frame_ms), std::int64_t{6}, std::int64_t{24}));
        wait_ms = std::max(wait_ms, floor_ms);
    }
    return wait_ms;
}

PerformanceSnapshot PerformanceGovernor::snapshot() const
{
    return {_target_frame_ms, _viewport_ema_ms, _proxy_quality, _over_budget_streak, _under_budget_streak};
}

double PerformanceGovernor::last_paint_finished() const
{
    return _last_paint_finished_ms ? *_last_paint_finished_ms / 1000.0 : 0.0;
}

double PerformanceGovernor::last_prefetch_finished() const
{
    return _last_prefetch_finished_ms ? *_last_prefetch_finished_ms / 1000.0 : 0.0;
}

} // namespace morvane
