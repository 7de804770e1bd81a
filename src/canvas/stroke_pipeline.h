#pragma once

// The arithmetic of a freehand stroke, kept apart from the canvas so that it can be tested
// without a widget: smoothing and move skipping, segment counts, the start-taper profile and
// its mirrored end, the tail hold-back, and the cutting of a packet into painted segments.

#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QString>

#include "core/brush/presets.h"
#include "core/brush/tablet_sample.h"
#include "core/brush/tile_undo.h"

namespace morvane {

// A single-point segment (press dab, tap, degenerate straight line) runs this far in x and y.
inline constexpr double DAB_OFFSET = 0.02;
inline constexpr double MOTION_THRESHOLD = 0.05;
inline constexpr double STRAIGHT_LINE_MINIMUM = 0.05;

// One accepted pointer move, waiting to be painted.
struct PressurePacket {
    QPointF start;
    QPointF end;
    TabletSample start_sample;
    TabletSample end_sample;
    int steps = 1;
    BrushKind kind = BrushKind::line;
    double distance_start = 0.0;
    double distance_end = 0.0;
};

// Blending, smudging and stamp brushes get no taper and no tail hold-back.
bool is_untapered_kind(BrushKind kind);

// The share of the way a streamlined point moves towards the pointer.
double streamline_response(double streamline);
QPointF streamline_point(QPointF last, QPointF point, double streamline);
// Pressure and tilt amount follow the pen with weight `smoothing` on the last sample; angle,
// rotation and device are the new sample's.
TabletSample smooth_sample(const TabletSample& last, const TabletSample& raw, double smoothing);
bool skip_move(double distance, double spacing, double pressure_change);
int packet_steps(double distance, double spacing, double pressure_change, int limit);

// Arc-length interval of the taper grids.
double taper_sampling_step(double brush_size);

TabletSample interpolate_tablet_sample(const TabletSample& start, const TabletSample& end, double ratio);
// The packet's samples at arc length `distance` along it.
TabletSample packet_sample_at(const PressurePacket& packet, double distance);

// (arc length, sample) pairs over the first taper length of a stroke, increasing arc length.
using StartTaperProfile = std::vector<std::pair<double, TabletSample>>;

// `taper_length` is the configured taper length in pixels (at least 1 is used).
void append_start_taper_profile(StartTaperProfile& profile, double distance, const TabletSample& sample,
                                double taper_length);
void record_start_taper_packet(StartTaperProfile& profile, const PressurePacket& packet, double taper_length,
                               double brush_size);
TabletSample mirrored_start_taper_sample(const StartTaperProfile& profile, double distance_from_tip,
                                         const TabletSample& fallback);

// How much of the stroke's end stays unpainted while the pen is still down.
double tail_hold_back(const PressurePacket& newest, bool final, bool end_taper_enabled, double taper_length);
// How many of the oldest packets may be painted now.
std::size_t packets_ready(const std::deque<PressurePacket>& packets, double total, double hold_back, bool final);

// The taper length frozen at the first painted packet; at the release (the whole stroke held
// back) each taper takes at most 45 % of the stroke.
double frozen_taper_length(double configured, bool at_release, double total);

// How one packet is shaped.
struct PacketShape {
    bool tapered = false; // pen sample, tapered kind, pressure drives size or opacity
    bool start_taper = false;
    bool end_taper = false;
    bool final = false;
    double taper_length = 1.0; // frozen T, at least 1
    double total = 0.0;        // stroke length
    double step = 0.35;        // taper sampling step
};

// round_to_decimals(value, 9), the same double, mostly without formatting text.
double round_to_nine_decimals(double value);

// Cut positions along the packet in arc length: the native grid, the start-taper grid and at
// the release the end-taper grid; rounded to 9 decimals, sorted, without duplicates.
void packet_cut_positions(const PressurePacket& packet, const PacketShape& shape, std::vector<double>& positions);

struct PlannedSegment {
    QPointF start;
    QPointF end;
    TabletSample sample;
    bool flat_caps = false;
};

// The segments of one packet with their tapered samples, in painting order.
void plan_packet_segments(const PressurePacket& packet, const PacketShape& shape, const StartTaperProfile& profile,
                          std::vector<double>& positions, std::vector<PlannedSegment>& segments);

struct StraightLine {
    QPointF end;
    double length = 0.0;
    int steps = 4;
};
// The Shift line from `start` to `end` for a brush of `width`; a line too short becomes a tap.
StraightLine straight_line(QPointF start, QPointF end, double width);

// The canvas's state of one open stroke (initial values outside a stroke).
struct StrokeState {
    std::unique_ptr<TileUndo> undo_builder;
    // The key's image from the press, held by the stroke's pixel edit: every dab lands here.
    QImage* image = nullptr;
    int stroke_frame = 0;
    QString stroke_layer_id;
    bool stroke_created_key = false;
    bool stroke_alpha_locked = false;
    QPointF stroke_start;
    QPointF stroke_preview_end;
    bool stroke_straight_mode = false;
    std::optional<QPointF> stroke_constraint_vector;
    TabletSample stroke_start_sample;
    TabletSample stroke_current_sample;
    std::deque<PressurePacket> pressure_tail_packets;
    double stroke_distance = 0.0;
    bool stroke_had_motion = false;
    double stroke_symmetric_taper_length = 0.0;
    StartTaperProfile stroke_start_taper_profile;
    // The frame's stack could not be split around the layer: patches are composited in full.
    bool patch_stack_refused = false;
    // The pixels painted since the last refresh request: within the segments' dirty areas, often
    // much less (their margins allow for more than a line reaches).
    QRectF refresh_area;

    // Scratch buffers of packet painting, kept to spare an allocation per packet.
    std::vector<double> positions;
    std::vector<PlannedSegment> segments;
};

} // namespace morvane
