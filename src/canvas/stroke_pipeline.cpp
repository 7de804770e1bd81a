/*
 * Prepares pen input for painting, from raw samples to short segments with a pressure each. Points
 * and samples are first smoothed, and small moves can be skipped; a packet then covers a stretch
 * of the stroke, measured as distance from its start. Packets near the start also feed a taper
 * profile, which must be recorded before the tail is planned because the end taper reads it
 * backwards. Packets within the hold-back distance wait, since their end taper depends on the
 * final length. plan_packet_segments then cuts a packet at its step and taper positions and gives
 * each piece its eased pressure.
 */
#include "canvas/stroke_pipeline.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "core/brush/brush_engine.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

constexpr double POSITION_TOLERANCE = 1e-6;
constexpr double EMPTY_SPAN = 1e-9;

double interpolate(double a, double b, double t)
{
    return a + (b - a) * t;
}


} // namespace

// Where the scaled value lies clear of a half, x * 1e9 is on the same side of every half as the
// exact product, and one correctly rounded division gives the double nearest the decimal, as
// parsing its text does; the text round trip is left for the rest.
double round_to_nine_decimals(double value)
{
    constexpr double SCALE = 1e9;
    const double scaled = value * SCALE;
    // Below 2^50 neighbouring doubles are at most an eighth apart, so a fraction near a half can
    // still be told from the half itself. NaN and infinity fail this test and take the text path.
    if (std::abs(scaled) < 0x1p50) {
        const double rounded = std::nearbyint(scaled);
        // The gap to the next double up, as nextafter gives it, from the bits (finite here).
        const double magnitude = std::abs(scaled);
        const double ulp = std::bit_cast<double>(std::bit_cast<std::uint64_t>(magnitude) + 1u) - magnitude;
        // For 0.1234567894 the scaled value is 123456789.4, a tenth away from the half and far
        // more than two gaps, so 0.123456789 is returned from here.
        if (std::abs(std::abs(scaled - rounded) - 0.5) > 2.0 * ulp)
            return rounded / SCALE;
    }
    return round_to_decimals(value, 9);
}

bool is_untapered_kind(BrushKind kind)
{
    // A kind not listed counts as tapered, so its last packets are held back by tail_hold_back
    // when the end taper is on.
    switch (kind) {
    case BrushKind::blend:
    case BrushKind::stamp:
    case BrushKind::smudge:
    case BrushKind::wet_blend:
    case BrushKind::color_mixer:
        return true;
    default:
        return false;
    }
}

double streamline_response(double streamline)
{
    // The share of the way moved towards the new point: 0.59 at streamline 0.5 and 0.18 at 1. The
    // floor takes effect only above about 1.12 and keeps the point from stalling or moving
    // backwards.
    return std::max(0.08, 1.0 - 0.82 * streamline);
}

QPointF streamline_point(QPointF last, QPointF point, double streamline)
{
    // Written as a negation so that NaN also returns the raw point.
    if (!(streamline > 0.0))
        return point;
    return last + (point - last) * streamline_response(streamline);
}

TabletSample smooth_sample(const TabletSample& last, const TabletSample& raw, double smoothing)
{
    const double k = smoothing;
    // Starting from the raw sample lets tilt angle, rotation and device through unsmoothed. With
    // smoothing 0.8, a pressure going from 0.5 to 1.0 gives 0.6.
    TabletSample smoothed = raw;
    smoothed.pressure = k * last.pressure + (1.0 - k) * raw.pressure;
    smoothed.tilt_amount = k * last.tilt_amount + (1.0 - k) * raw.tilt_amount;
    return smoothed;
}

bool skip_move(double distance, double spacing, double pressure_change)
{
    // A pressure change can let a move shorter than the spacing through, but never one under 0.01.
    return distance < 0.01 || (distance < spacing && pressure_change < 0.018);
}

int packet_steps(double distance, double spacing, double pressure_change, int limit)
{
    // Distance 10 at spacing 2 asks for 5 steps and a pressure change of 0.5 asks for 1 + 3 = 4,
    // so 5 are used if the limit allows. The 0.28 floor also prevents division by a zero spacing.
    const double by_distance = std::ceil(distance / std::max(0.28, spacing));
    const double by_pressure = 1.0 + std::ceil(5.0 * pressure_change);
    const double steps = clamp(std::max(by_distance, by_pressure), 1.0, double(std::max(1, limit)));
    return int(steps);
}

double taper_sampling_step(double brush_size)
{
    // Size 20 gives 0.5; sizes up to 14 stay at 0.35 and those from 40 up at 1.
    return clamp(0.025 * brush_size, 0.35, 1.0);
}

TabletSample interpolate_tablet_sample(const TabletSample& start, const TabletSample& end, double ratio)
{
    const double t = clamp(ratio, 0.0, 1.0);
    TabletSample sample;
    sample.pressure = interpolate(start.pressure, end.pressure, t);
    sample.tilt_amount = interpolate(start.tilt_amount, end.tilt_amount, t);
    sample.tilt_angle = interpolate(start.tilt_angle, end.tilt_angle, t);
    sample.rotation = interpolate(start.rotation, end.rotation, t);
    // A device cannot be blended, so the later sample's is taken.
    sample.device = end.device;
    return sample;
}

TabletSample packet_sample_at(const PressurePacket& packet, double distance)
{
    // The minimum span avoids division by zero: a packet of no length gives its start sample at
    // its own distance and its end sample beyond.
    const double span = std::max(EMPTY_SPAN, packet.distance_end - packet.distance_start);
    return interpolate_tablet_sample(packet.start_sample, packet.end_sample, (distance - packet.distance_start) / span);
}

void append_start_taper_profile(StartTaperProfile& profile, double distance, const TabletSample& sample,
                                double taper_length)
{
    const double d = std::max(0.0, distance);
    const double limit = std::max(1.0, taper_length);
    if (d > limit + POSITION_TOLERANCE)
        return;
    // Packets share their joint, so the same distance arrives twice; the later sample replaces the
    // earlier one. Fed in stroke order, the distances therefore stay strictly increasing, as the
    // lookup in mirrored_start_taper_sample needs.
    if (!profile.empty() && std::abs(d - profile.back().first) <= POSITION_TOLERANCE)
        profile.back() = {d, sample};
    else
        profile.emplace_back(d, sample);
}

void record_start_taper_packet(StartTaperProfile& profile, const PressurePacket& packet, double taper_length,
                               double brush_size)
{
    const double a = std::max(0.0, packet.distance_start);
    const double b = std::max(a, packet.distance_end);
    const double limit = std::max(1.0, taper_length);
    const double step = taper_sampling_step(brush_size);
    if (a > limit + POSITION_TOLERANCE)
        return;
    const double span = std::max(EMPTY_SPAN, b - a);
    const auto at = [&](double d) {
        return interpolate_tablet_sample(packet.start_sample, packet.end_sample, (d - a) / span);
    };
    append_start_taper_profile(profile, a, packet.start_sample, limit);
    const double reach = std::min(b, limit);
    // The grid is counted from the stroke's start, not the packet's, so positions do not depend on
    // how input was split. With step 0.5, a packet from 1.2 to 2.3 records 1.2, 1.5, 2.0 and 2.3.
    // Multiplying instead of adding up keeps rounding errors from growing.
    for (double i = std::floor(a / step) + 1.0; i * step < reach - POSITION_TOLERANCE; i += 1.0)
        append_start_taper_profile(profile, i * step, at(i * step), limit);
    if (reach > a + EMPTY_SPAN)
        append_start_taper_profile(profile, reach, at(reach), limit);
}

TabletSample mirrored_start_taper_sample(const StartTaperProfile& profile, double distance_from_tip,
                                         const TabletSample& fallback)
{
    if (profile.empty())
        return fallback;
    const double d = std::max(0.0, distance_from_tip);
    if (d <= profile.front().first)
        return profile.front().second;
    // The front entry was dealt with above, so the entry before the one found always exists.
    const auto found = std::find_if(profile.begin() + 1, profile.end(),
                                    [d](const auto& pair) { return pair.first >= d; });
    if (found == profile.end())
        return profile.back().second;
    const auto& [after_d, after] = *found;
    const auto& [before_d, before] = *(found - 1);
    return interpolate_tablet_sample(before, after, (d - before_d) / std::max(EMPTY_SPAN, after_d - before_d));
}

double tail_hold_back(const PressurePacket& newest, bool final, bool end_taper_enabled, double taper_length)
{
    // With no end taper to come, nothing about the packet depends on the final length and it need
    // not wait.
    if (final || newest.end_sample.is_mouse() || !end_taper_enabled || is_untapered_kind(newest.kind))
        return 0.0;
    return taper_length;
}

std::size_t packets_ready(const std::deque<PressurePacket>& packets, double total, double hold_back, bool final)
{
    if (final)
        return packets.size();
    std::size_t ready = 0;
    // Counting stops at the first packet that must wait, which keeps the order. With total 100 and
    // hold-back 20, packets ending at 40, 80 and 95 give 2: the one at 80 is exactly far enough.
    while (ready < packets.size() && !(total - packets[ready].distance_end < hold_back))
        ++ready;
    return ready;
}

double frozen_taper_length(double configured, bool at_release, double total)
{
    // At release both tapers must fit the real length: a configured 30 on a stroke of 40 shrinks
    // to 18, leaving a tenth of the stroke between them. Before release the total is still
    // growing, so the configured length stands.
    return at_release ? std::min(configured, std::max(1.0, 0.45 * total)) : configured;
}

void packet_cut_positions(const PressurePacket& packet, const PacketShape& shape, std::vector<double>& positions)
{
    positions.clear();
    const double a = packet.distance_start;
    const double b = packet.distance_end;
    const double span = std::max(0.0, b - a);
    const int n = std::max(1, packet.steps);
    const double step = shape.step;
    const double taper = shape.taper_length;

    // Both ends are included, so n steps give n + 1 positions; the taper cuts below are added
    // unsorted and put in order at the end.
    for (int i = 0; i <= n; ++i)
        positions.push_back(a + span * i / n);

    if (shape.tapered && shape.start_taper && a < std::min(b, taper) - EMPTY_SPAN) {
        const double reach = std::min(b, taper);
        for (double i = std::floor(a / step) + 1.0; i * step < reach - POSITION_TOLERANCE; i += 1.0)
            positions.push_back(i * step);
        positions.push_back(reach);
    }

    const double tail_start = std::max(0.0, shape.total - taper);
    if (shape.final && shape.tapered && shape.end_taper && b > tail_start + EMPTY_SPAN) {
        const double total = shape.total;
        positions.push_back(std::max(a, tail_start));
        // Tail cuts are counted back from the stroke's end, mirroring the start grid. With total
        // 50, taper 10 and step 0.5, a packet from 38 to 41 gets 40, 40.5 and 41.
        const double first = std::floor(std::max(0.0, total - b) / step) + 1.0;
        const double last = std::min(taper, std::max(0.0, total - a));
        for (double i = first; i * step < last - POSITION_TOLERANCE; i += 1.0)
            positions.push_back(total - i * step);
        positions.push_back(total - last);
        positions.push_back(b);
    }

    // Rounding comes before sorting and removing duplicates, because the same cut reached from the
    // start and from the end may differ in its last bits and would leave a sliver.
    for (double& position : positions)
        position = round_to_nine_decimals(clamp(position, a, std::max(a, b)));
    std::sort(positions.begin(), positions.end());
    positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
    // The first and last cuts must still reach the packet's ends, or neighbouring packets would
    // leave a gap.
    if (positions.empty() || positions.front() > a + POSITION_TOLERANCE)
        positions.insert(positions.begin(), a);
    if (positions.back() < b - POSITION_TOLERANCE)
        positions.push_back(b);
}

void plan_packet_segments(const PressurePacket& packet, const PacketShape& shape, const StartTaperProfile& profile,
                          std::vector<double>& positions, std::vector<PlannedSegment>& segments)
{
    // Both vectors are emptied, not replaced, so a caller that passes the same ones again reuses
    // their storage.
    segments.clear();
    packet_cut_positions(packet, shape, positions);
    const double a = packet.distance_start;
    const double span = std::max(0.0, packet.distance_end - a);
    const double taper = shape.taper_length;
    const double tail_start = std::max(0.0, shape.total - taper);
    const auto point_at = [&](double d) {
        if (!(span > 0.0))
            return packet.end;
        const double t = clamp((d - a) / span, 0.0, 1.0);
        return packet.start + (packet.end - packet.start) * t;
    };

    for (std::size_t k = 0; k + 1 < positions.size(); ++k) {
        const double left = positions[k];
        const double right = positions[k + 1];
        // A packet of no length has a single position and so plans no segments.
        if (!(right > left + EMPTY_SPAN))
            continue;
        const double mid = (left + right) / 2.0;
        // The sample is moved along, not copied: its device name is shared text whose count every
        // copy would step, segment after segment.
        TabletSample output = packet_sample_at(packet, mid);
        double p = output.pressure;
        // The cap keeps the ratio at 1 when a segment begins inside the taper but has its middle
        // beyond it.
        if (shape.tapered && shape.start_taper && left < taper - POSITION_TOLERANCE)
            p = p * BrushEngine::taper_ease(std::min(mid, taper) / taper);
        if (shape.final && shape.tapered && shape.end_taper && right > tail_start + POSITION_TOLERANCE) {
            const double m = std::max(0.0, shape.total - mid);
            // The tail repeats the start's recorded samples in reverse, so both tips match;
            // without a start taper the packet's own sample is eased.
            if (shape.start_taper)
                output = mirrored_start_taper_sample(profile, m, output);
            // Where both tapers reach a segment the lower pressure wins. The end taper can only
            // lower the pressure found so far, never raise it.
            p = std::min(p, output.pressure * BrushEngine::taper_ease(m / taper));
        }
        // The tolerance is added here, where the easing tests take it off, so a segment that only
        // touches a taper's boundary is flat although its pressure is not eased.
        const bool flat = shape.tapered
            && ((shape.start_taper && left <= taper + POSITION_TOLERANCE)
                || (shape.final && shape.end_taper && right >= tail_start - POSITION_TOLERANCE));
        output.pressure = std::max(0.0, p);
        segments.push_back({point_at(left), point_at(right), std::move(output), flat});
    }
}

StraightLine straight_line(QPointF start, QPointF end, double width)
{
    StraightLine line;
    line.end = end;
    line.length = std::hypot(end.x() - start.x(), end.y() - start.y());
    // A click has no direction, so the end is set diagonally off the start to give the line some
    // extent.
    if (line.length < STRAIGHT_LINE_MINIMUM) {
        line.end = start + QPointF(DAB_OFFSET, DAB_OFFSET);
        line.length = DAB_OFFSET;
    }
    const double spacing = std::max(0.4, 0.18 * width);
    // Width 10 gives spacing 1.8, so a length of 90 takes 50 steps; past about 173 the count stays
    // at 96 and the steps grow longer.
    line.steps = int(clamp(std::ceil(line.length / spacing), 4.0, 96.0));
    return line;
}

} // namespace morvane
