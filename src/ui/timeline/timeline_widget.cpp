/*
 * Draws a horizontally scrolled strip of frame cells with a ruler, a minimap of the whole range
 * and a sound waveform, and keeps the view state that goes with it. Project values are read from
 * the scene at each paint, while scroll offset, cell width, selection and gesture mode live in the
 * widget. Resizes, zooms and changes of project or range go through _sync_scrollbar, which clamps
 * the offset and mirrors it to the scroll bar. Minimap and waveform are cached as images under
 * keys made of their inputs; cells are painted directly, with the overlays on top.
 */
#include "ui/timeline/timeline_widget.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

#include <QEvent>
#include <QFileInfo>
#include <QInputDialog>
#include <QMenu>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyle>

#include "core/project/raster_project.h"
#include "core/util/numeric.h"
#include "ui/input/tablet_ui_bridge.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

const QColor BACKGROUND(0x40, 0x46, 0x4B);
const QColor RULER(0x65, 0x6C, 0x72);
const QColor PLAYBACK_SHADE(60, 96, 74, 34);
const QColor PLAYHEAD(0xFF, 0xD8, 0x4A);
const QColor RETIME_GREEN(0x5E, 0xD7, 0xA3);
const QColor SELECTION_BLUE(0x66, 0xBD, 0xE7);

// Seconds from an arbitrary start that setting the system clock does not disturb. Only differences
// of two readings mean something, which is all the pen test needs.
double steady_seconds()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::optional<double> ask_retime_percent(QWidget* parent)
{
    bool ok = false;
    const double value = QInputDialog::getDouble(parent, QStringLiteral("Retime Selected Frames"),
                                                 QStringLiteral("Timing scale (%)"), 100.0, 1.0, 10000.0, 2, &ok);
    if (!ok)
        return std::nullopt;
    return value;
}

// x of a frame on a band whose ends map to its first and last pixel.
int end_to_end_x(int frame, int frame_start, int total, int width)
{
    // Frames 1 to 101 on 501 px: frame 51 lands on 50 / 100 * 500 = 250 and frame 101 on 500, the
    // last pixel. The floor on the divisor keeps a range of one frame from dividing by zero.
    return int(round_to_int(double(frame - frame_start) / std::max(1, total - 1) * std::max(1, width - 1)));
}

bool sorted_contains(const std::vector<int>& sorted, int frame)
{
    return std::binary_search(sorted.begin(), sorted.end(), frame);
}

} // namespace

// What one paint looks up once and then hands to each cell. The pointers refer to data inside the
// scene and are meant only for the time paint_strip runs; a null track means there are no
// transform keys to mark.
struct TimelineWidget::PaintContext {
    TimelineMapping map;
    TimelineBands bands;
    int height = 0;
    int current = 0;
    QString active;
    const std::vector<int>* active_keys = nullptr;
    std::vector<int> union_keys;
    const std::map<int, LayerTransformState>* layer_track = nullptr;
    const std::map<int, LayerTransformState>* group_track = nullptr;
    const std::map<int, CameraState>* camera = nullptr;
    std::vector<int> selected_active_keys;
};

// Dialog, menu and time are reached through callables, and an empty clock is replaced by
// steady_seconds. _project is set in the initialiser list because the body reads the current frame
// and the range through it.
TimelineWidget::TimelineWidget(RasterProject& project, QWidget* parent, Clock clock)
    : QWidget(parent), retime_prompt(ask_retime_percent),
      run_menu([](QMenu& menu, const QPoint& global) { return menu.exec(global); }), _project(&project),
      _clock(clock ? std::move(clock) : Clock(steady_seconds))
{
    // The pen-to-mouse bridge leaves the strip's own pen events alone and bridges its scroll bar.
    setProperty(NATIVE_TABLET_INPUT_PROPERTY, true);
    setAttribute(Qt::WA_TabletTracking, true);
    // Promises Qt that the strip covers its whole damage, so Qt does not clear it first;
    // paint_strip keeps the promise by filling the damage with the background before anything
    // else.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    setToolTip(QStringLiteral("Timeline: Ctrl + mouse wheel to zoom. With a pen, hold Ctrl and drag, or drag with a "
                              "pen barrel/right/middle button, to zoom around the pointer."));

    const int current = _current_frame();
    _selected_frames = {current};
    _press_frame = _box_frame = _retime_pivot = current;

    h_scrollbar = new QScrollBar(Qt::Horizontal, this);
    h_scrollbar->setProperty(FORCE_TABLET_BRIDGE_PROPERTY, true);
    h_scrollbar->setFocusPolicy(Qt::StrongFocus);
    h_scrollbar->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { background: #202328; height: 16px; margin: 0px; }"
        "QScrollBar::handle:horizontal { background: #FFD84A; border: 1px solid #E4B72A; min-width: 26px;"
        " border-radius: 6px; }"
        "QScrollBar::sub-page:horizontal { background: #D0A52C; }"
        "QScrollBar::add-page:horizontal { background: #2F353B; }"
        "QScrollBar::add-line:horizontal, QScrollBar::sub-line:horizontal { width: 0px; background: none;"
        " border: none; }"));
    connect_guarded(h_scrollbar, &QScrollBar::valueChanged, this, &TimelineWidget::_scrollbar_moved);

    _apply_height_constraints();
    _sync_scrollbar();
}

// --- State --------------------------------------------------------------------------------

TimelineMapping TimelineWidget::_mapping() const
{
    const SceneModel& scene = _project->scene();
    TimelineMapping map;
    map.frame_start = scene.frame_start();
    map.frame_end = scene.frame_end();
    map.offset = offset;
    map.cell_width = _cell_width;
    map.width = width();
    return map;
}

int TimelineWidget::_scrollbar_extent() const
{
    return std::max(16, style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
}

TimelineBands TimelineWidget::bands() const
{
    return timeline_bands(fontMetrics().height(), _scrollbar_extent(), height());
}

int TimelineWidget::_current_frame() const { return _project->scene().current_frame(); }

QString TimelineWidget::_active_layer_id() const
{
    const SceneModel& scene = _project->scene();
    return scene.layers().empty() ? QString() : scene.active_layer().id;
}

bool TimelineWidget::_drawn_at(int frame) const
{
    // Marks are ordered by frame first, so the first mark at or after (frame, "") tells.
    const std::set<FrameKey>& drawn = _project->nonempty();
    const auto found = drawn.lower_bound(FrameKey{frame, QString()});
    return found != drawn.end() && found->frame == frame;
}

// Selected frames on which the active layer has a key, ascending because the set is. Empty when
// nothing matches, so callers check the size before taking front or back.
std::vector<int> TimelineWidget::_selected_active_keys() const
{
    const QString active = _active_layer_id();
    std::vector<int> keys;
    for (int frame : _selected_frames)
        if (_project->scene().exact(active, frame))
            keys.push_back(frame);
    return keys;
}

QList<int> TimelineWidget::_sorted_selection() const { return QList<int>(_selected_frames.begin(), _selected_frames.end()); }

// Changes only selected keys of the active layer, and only during a retime. With pivot 10 and
// scale 1.5, key 14 is shown at 10 + 4 * 1.5 = 16.
int TimelineWidget::_preview_frame(int frame) const
{
    if (_mode != Mode::RetimeLeft && _mode != Mode::RetimeRight)
        return frame;
    if (!_selected_frames.count(frame) || !_project->scene().exact(_active_layer_id(), frame))
        return frame;
    return int(round_to_int(_retime_pivot + (frame - _retime_pivot) * _retime_scale));
}

void TimelineWidget::_apply_height_constraints()
{
    const TimelineHeightLimits limits = timeline_height_limits(fontMetrics().height(), _scrollbar_extent());
    setMinimumHeight(limits.minimum);
    setMaximumHeight(limits.maximum);
}

// Makes the offset valid before the bar sees it: a shorter range or a wider strip lowers the
// maximum and can pull the offset down with it. The blocker keeps setRange and setValue from
// calling back into _scrollbar_moved.
void TimelineWidget::_sync_scrollbar()
{
    const TimelineMapping map = _mapping();
    const int maximum = map.maximum_offset();
    offset = clamp(offset, 0, maximum);
    const QSignalBlocker blocker(h_scrollbar);
    h_scrollbar->setRange(0, maximum);
    h_scrollbar->setPageStep(std::max(1, map.visible_count()));
    h_scrollbar->setSingleStep(1);
    h_scrollbar->setValue(offset);
}

void TimelineWidget::_scrollbar_moved(int value)
{
    const int clamped = clamp(value, 0, _mapping().maximum_offset());
    if (clamped == offset)
        return;
    offset = clamped;
    update();
}

void TimelineWidget::_drop_band_caches()
{
    _minimap_cache_key.reset();
    _waveform_cache_key.reset();
}

// The waveform key knows the samples only by address and count, so samples changed in place need
// this call to show.
void TimelineWidget::drop_waveform_cache() { _waveform_cache_key.reset(); }

QRect TimelineWidget::_minimap_strip() const
{
    const TimelineBands b = bands();
    return QRect(0, b.minimap_top, width(), b.minimap + 2);
}

// --- Operations ---------------------------------------------------------------------------

void TimelineWidget::set_project(RasterProject& project)
{
    _project = &project;
    offset = 0;
    _selected_frames = {_current_frame()};
    _last_scrub_frame.reset();
    _wheel_remainder = 0.0;
    _sync_scrollbar();
    _drop_band_caches();
    update();
}

void TimelineWidget::set_retime_options(bool ripple, bool snapping)
{
    _retime_ripple = ripple;
    _retime_snapping = snapping;
}

void TimelineWidget::sync_range()
{
    _sync_scrollbar();
    _drop_band_caches();
    update();
}

// Sends no signal, so a handler of selection_requested can call it without starting a loop. An
// empty list falls back to the current frame.
void TimelineWidget::set_selected_frames(const QList<int>& frames)
{
    if (frames.isEmpty())
        _selected_frames = {_current_frame()};
    else
        _selected_frames = std::set<int>(frames.begin(), frames.end());
    update();
}

void TimelineWidget::set_cache_frames(const QList<int>& frames)
{
    _cache_frames = std::set<int>(frames.begin(), frames.end());
    update();
}

void TimelineWidget::mark_frame_dirty(int frame)
{
    // The minimap key holds just the number of drawn marks, so a change that leaves the number
    // alone would otherwise go unnoticed.
    _minimap_cache_key.reset();
    const int x = x_for_frame(frame);
    if (x >= -_cell_width && x <= width()) {
        const TimelineBands b = bands();
        update(QRect(x - 3, b.cell_top - 2, _cell_width + 6, b.cell_bottom - b.cell_top + 5));
    }
    update(_minimap_strip());
}

// Repaints the old and the new playhead column instead of the whole strip. The 7 px on either side
// cover borders and handles that reach over the cell's edges, and an unchanged frame is repainted
// once.
void TimelineWidget::update_frame_transition(int previous, int current)
{
    const int frames[] = {previous, current};
    for (int frame : std::span(frames, previous == current ? 1 : 2)) {
        const int x = x_for_frame(frame);
        if (x >= -_cell_width && x <= width())
            update(QRect(x - 7, 0, _cell_width + 14, height()));
    }
    update(_minimap_strip());
}

// Scrolls by the least that shows the frame, to the first column or the last. With a range from 1
// and 11 columns at offset 0, frame 15 needs offset 15 - 1 - 11 + 1 = 4, which shows 5 to 15.
void TimelineWidget::ensure_frame_visible(int frame)
{
    const SceneModel& scene = _project->scene();
    const int count = visible_count();
    const int first = scene.frame_start() + offset;
    const int last = first + count - 1;
    if (frame < first)
        offset = std::max(0, frame - scene.frame_start());
    else if (frame > last)
        offset = std::max(0, frame - scene.frame_start() - count + 1);
    _sync_scrollbar();
}

QSize TimelineWidget::sizeHint() const { return QSize(640, minimumHeight()); }

// --- Painting -----------------------------------------------------------------------------

void TimelineWidget::paintEvent(QPaintEvent* event)
{
    run_guarded([&] {
        QPainter painter(this);
        paint_strip(painter, event->region());
    });
}

void TimelineWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    run_guarded([&] {
        const int extent = _scrollbar_extent();
        h_scrollbar->setGeometry(0, std::max(0, height() - extent), width(), extent);
        _sync_scrollbar();
        _drop_band_caches();
    });
}

void TimelineWidget::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    const QEvent::Type type = event->type();
    // The height limits derive from the font height and the scroll-bar extent, so a change of font
    // or style can move them.
    if (type == QEvent::FontChange || type == QEvent::StyleChange || type == QEvent::ApplicationFontChange)
        run_guarded([&] { _apply_height_constraints(); });
}

void TimelineWidget::paint_strip(QPainter& painter) { paint_strip(painter, QRegion(rect())); }

// Paints back to front: background, ruler, minimap, waveform, playback shade, cells, overlays. The
// damaged region narrows the clip, and bands and columns well outside it are skipped. save and
// restore leave the caller's painter as it was.
void TimelineWidget::paint_strip(QPainter& painter, const QRegion& damaged)
{
    painter.save();
    painter.setClipRegion(damaged, Qt::IntersectClip);
    painter.setFont(font());

    const SceneModel& scene = _project->scene();
    PaintContext context;
    context.map = _mapping();
    context.bands = bands();
    context.height = height();
    context.current = scene.current_frame();
    context.active = _active_layer_id();
    context.active_keys = &scene.sorted_keys(context.active);
    context.union_keys = scene.union_keys();
    if (const auto track = scene.layer_transform_keys().find(context.active); track != scene.layer_transform_keys().end())
        context.layer_track = &track->second;
    if (const Layer* layer = scene.layer(context.active); layer && !layer->group_id.isEmpty())
        if (const auto track = scene.group_transform_keys().find(layer->group_id);
            track != scene.group_transform_keys().end())
            context.group_track = &track->second;
    context.camera = &scene.camera_keys();
    context.selected_active_keys = _selected_active_keys();

    const TimelineMapping& map = context.map;
    const TimelineBands& b = context.bands;
    const int w = width();
    const int cw = _cell_width;

    for (const QRect& area : damaged)
        painter.fillRect(area, BACKGROUND);
    painter.fillRect(QRect(0, 0, w, b.ruler), RULER);
    if (damaged.intersects(QRect(0, b.cell_bottom, w, b.minimap)))
        _paint_minimap(painter, b.cell_bottom, b.minimap);
    if (damaged.intersects(QRect(0, b.cell_bottom + b.minimap, w, b.waveform)))
        _paint_waveform(painter, b.cell_bottom + b.minimap, b.waveform);

    // The cells are opaque, so the shade shows in the gaps between them. Both ends are cut to the
    // strip, and a playback range scrolled out of view leaves nothing to fill.
    const int shade_left = std::max(0, map.x_for_frame(scene.playback_start()));
    const int shade_right = std::min(w, map.x_for_frame(scene.playback_end()) + cw);
    if (shade_right > shade_left)
        painter.fillRect(QRect(shade_left, b.cell_top, shade_right - shade_left, b.cell_bottom - b.cell_top),
                         PLAYBACK_SHADE);

    // Only the damage above the minimap has cells: a playhead step repaints two columns and the
    // minimap strip, and must not walk every column for the strip's sake.
    const QRect cell_damage = (damaged & QRect(0, 0, w, b.cell_bottom)).boundingRect();
    // One more column on each side is drawn, since borders, handles and ruler numbers can reach
    // into a neighbour. With 28 px cells, damage from 56 to 83 lies in column 2 and draws columns
    // 1 to 3.
    const int first_column = std::max(0, floor_div(cell_damage.left(), cw) - 1);
    const int end_column =
        cell_damage.isEmpty() ? 0 : std::min(map.visible_count(), floor_div(cell_damage.right(), cw) + 2);
    // The playhead is drawn later only if its column was walked here, so it is left out when the
    // current frame is scrolled away.
    bool playhead_drawn = false;
    for (int column = first_column; column < end_column; ++column) {
        const int frame = map.frame_start + map.offset + column;
        if (frame > map.frame_end)
            break;
        _paint_cell(painter, context, frame, column * cw);
        playhead_drawn = playhead_drawn || frame == context.current;
    }
    _paint_after_cells(painter, context, playhead_drawn);
    painter.restore();
}

// Draws one column: fill, border, markers, then the ruler number. The fill shows the first state
// that applies, in the order drawn, current, key on the active layer, key in the union, held,
// empty.
void TimelineWidget::_paint_cell(QPainter& painter, const PaintContext& context, int frame, int x) const
{
    const TimelineBands& b = context.bands;
    const int cw = _cell_width;
    const int band_height = b.cell_bottom - b.cell_top;
    const QRectF cell(x + 1, b.cell_top + 1, cw - 2, std::max(12, band_height - 2));

    const bool drawn = _drawn_at(frame);
    const bool current = frame == context.current;
    const bool key = sorted_contains(*context.active_keys, frame);
    // The keys are sorted, so the first one tells whether a key lies at or before this frame.
    const bool held = !context.active_keys->empty() && context.active_keys->front() <= frame;
    QColor fill;
    if (drawn)
        fill = current ? QColor(0xFF, 0xD4, 0x5E) : QColor(0xE6, 0xB9, 0x3E);
    else if (current)
        fill = QColor(0x4A, 0x55, 0x5E);
    else if (key)
        fill = QColor(0x37, 0x3E, 0x44);
    else if (sorted_contains(context.union_keys, frame))
        fill = QColor(0x34, 0x3A, 0x40);
    else if (held)
        fill = QColor(0x30, 0x36, 0x3B);
    else
        fill = QColor(0x29, 0x2E, 0x33);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.fillRect(cell, fill);

    painter.setBrush(Qt::NoBrush);
    if (current)
        painter.setPen(QPen(QColor(0xF4, 0xF7, 0xF8), 2.5));
    else if (_selected_frames.count(frame))
        painter.setPen(QPen(SELECTION_BLUE, 2.0));
    else
        painter.setPen(QPen(QColor(0x59, 0x61, 0x68), 1.0));
    painter.drawRect(cell);

    const double centre_x = cell.center().x();
    if (_cache_frames.count(frame))
        painter.fillRect(QRectF(cell.left() + 2, cell.bottom() - 3 - 2, std::max(2, cw - 4), 2), QColor(0x49, 0xC6, 0xA2));

    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);
    // The markers have places of their own, camera at the top, layer at the bottom centre, group
    // at the bottom right, so all three can show in one cell.
    if (context.camera->count(frame)) {
        const QPointF triangle[] = {{centre_x, cell.top() + 2}, {centre_x - 4, cell.top() + 8}, {centre_x + 4, cell.top() + 8}};
        painter.setBrush(QColor(0x42, 0xD4, 0xF4));
        painter.drawPolygon(triangle, 3);
    }
    if (context.layer_track && context.layer_track->count(frame)) {
        const double cy = cell.bottom() - 6;
        const QPointF diamond[] = {{centre_x, cy - 4}, {centre_x + 4, cy}, {centre_x, cy + 4}, {centre_x - 4, cy}};
        painter.setBrush(QColor(0xD7, 0x7B, 0xFF));
        painter.drawPolygon(diamond, 4);
    }
    if (context.group_track && context.group_track->count(frame)) {
        painter.setBrush(QColor(0x65, 0xE0, 0x8A));
        painter.drawEllipse(QPointF(cell.right() - 6, cell.bottom() - 7), 3.0, 3.0);
    }
    if (key) {
        painter.setBrush(drawn ? QColor(0x2A, 0x24, 0x14) : QColor(0x8A, 0x93, 0x99));
        painter.drawRoundedRect(QRectF(cell.left() + 5, cell.top() + 6, cell.width() - 10, cell.height() - 17), 3, 3);
    } else if (held) {
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setPen(QPen(QColor(0x78, 0x80, 0x87), 1.0, Qt::DotLine));
        const double cy = std::floor(cell.center().y()) + 0.5;
        painter.drawLine(QLineF(cell.left() + 3, cy, cell.right() - 3, cy));
    }

    // A range starting at 1 is numbered 1, 5, 10, 15; the first frame is labelled even when it is
    // no multiple of 5.
    if (frame == context.map.frame_start || frame % 5 == 0) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QColor(0xF2, 0xF4, 0xF5));
        painter.drawText(QPointF(x + 3, b.ruler - 6), QString::number(frame));
    }
}

void TimelineWidget::_paint_after_cells(QPainter& painter, const PaintContext& context, bool playhead_drawn) const
{
    const TimelineBands& b = context.bands;
    const TimelineMapping& map = context.map;
    const int cw = _cell_width;
    const int band_height = b.cell_bottom - b.cell_top;
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);

    // The ghost of a key drag and the retime previews land on other columns, so they go over
    // every cell rather than under the cells drawn after theirs.
    if (_mode == Mode::KeyDrag && _drag_delta != 0) {
        painter.setPen(QPen(QColor(0x48, 0xAA, 0xDB), 2.0));
        painter.drawRect(QRectF(map.x_for_frame(_press_frame + _drag_delta) + 2, b.cell_top + 2, cw - 4, band_height - 4));
    }
    if (_mode == Mode::RetimeLeft || _mode == Mode::RetimeRight) {
        painter.setPen(QPen(RETIME_GREEN, 2.0));
        for (int key : context.selected_active_keys)
            painter.drawRect(QRectF(map.x_for_frame(_preview_frame(key)) + 3, b.cell_top + 3, cw - 6, band_height - 6));
    }

    // The handles stand where _retime_handle_hit looks for them: the left edge of the first key
    // and the right edge of the last. They stay at the stored keys while the preview moves.
    if (context.selected_active_keys.size() >= 2) {
        const double edges[] = {double(map.x_for_frame(context.selected_active_keys.front())),
                                double(map.x_for_frame(context.selected_active_keys.back()) + cw)};
        for (double edge : edges) {
            painter.setPen(QPen(RETIME_GREEN, 1.5));
            painter.drawLine(QLineF(edge, b.cell_top, edge, b.cell_bottom));
            painter.fillRect(QRectF(edge - 3, b.cell_top + 4, 6, 14), RETIME_GREEN);
        }
    }

    if (_mode == Mode::BoxSelect) {
        const int low = std::min(_press_frame, _box_frame);
        const int high = std::max(_press_frame, _box_frame);
        // Adding a cell width takes in the whole cell of the later frame, whichever way the box
        // was pulled.
        const QRectF box(map.x_for_frame(low), b.cell_top, map.x_for_frame(high) + cw - map.x_for_frame(low), band_height);
        painter.fillRect(box, QColor(102, 189, 231, 35));
        painter.setPen(QPen(SELECTION_BLUE, 1.5, Qt::DashLine));
        painter.drawRect(box);
    }

    const SceneModel& scene = _project->scene();
    // The marks straddle cell edges. The shaded range takes in both end frames, so the end mark is
    // on the far side of its cell.
    painter.fillRect(QRect(map.x_for_frame(scene.playback_start()) - 1, 0, 2, b.cell_bottom), QColor(0x55, 0xC6, 0x7A));
    painter.fillRect(QRect(map.x_for_frame(scene.playback_end()) + cw - 1, 0, 2, b.cell_bottom), QColor(0xE4, 0xA8, 0x4D));

    // Last of all, so that the playhead stays on top; it runs the full height through the middle
    // of its cell.
    if (playhead_drawn) {
        const int x = map.x_for_frame(context.current) + cw / 2;
        painter.fillRect(QRect(x - 1, 0, 2, context.height), PLAYHEAD);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PLAYHEAD);
        const QPointF triangle[] = {{double(x - 5), 0.0}, {double(x + 5), 0.0}, {double(x), 7.0}};
        painter.drawPolygon(triangle, 3);
    }
}

// Draws one vertical line per frame in the union of keys, squeezed onto the width. When the range
// has more frames than pixels, several can share a column and the latest frame's colour stays.
QImage TimelineWidget::_minimap_image(int width, int height) const
{
    const SceneModel& scene = _project->scene();
    QImage image(std::max(1, width), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(0x3C, 0x42, 0x47));
    const int total = std::max(1, scene.frame_end() - scene.frame_start() + 1);
    // qRgb makes opaque colours, for which premultiplied and plain values are the same, so they
    // can be written straight into the image's rows.
    const QRgb drawn_colour = qRgb(0xF0, 0xC8, 0x4F);
    const QRgb key_colour = qRgb(0x89, 0x91, 0x97);
    for (int frame : scene.union_keys()) {
        const int x = end_to_end_x(frame, scene.frame_start(), total, width);
        if (x < 0 || x >= image.width())
            continue;
        const QRgb colour = _drawn_at(frame) ? drawn_colour : key_colour;
        for (int y = 2; y <= height - 2; ++y)
            reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
    }
    return image;
}

// The cached image holds only the key marks. The view frame and the playhead are drawn over it
// each time, so scrolling and playback do not rebuild it.
void TimelineWidget::_paint_minimap(QPainter& painter, int top, int height)
{
    const SceneModel& scene = _project->scene();
    const int w = width();
    MinimapKey key{w, height, scene.frame_start(), scene.frame_end(), {}, _project->nonempty().size()};
    // Read after the union of keys, as the union's own memo is.
    key.key_sets.reserve(scene.keys().size());
    for (const auto& [id, set] : scene.keys())
        key.key_sets.emplace_back(set.identity(), set.revision());
    if (!_minimap_cache_key || !(*_minimap_cache_key == key)) {
        _minimap_cache = _minimap_image(w, height);
        _minimap_cache_key = std::move(key);
    }
    painter.drawImage(0, top, _minimap_cache);

    const int total = std::max(1, scene.frame_end() - scene.frame_start() + 1);
    const int first = scene.frame_start() + offset;
    const int last = std::min(scene.frame_end(), first + visible_count() - 1);
    // Here a frame takes a share of the width, unlike in end_to_end_x: with frames 1 to 100 on 700
    // px, a view of 11 to 21 runs from 10 / 100 * 700 = 70 to 21 / 100 * 700 = 147.
    const int left = int(round_to_int(double(first - scene.frame_start()) / total * w));
    const int right = int(round_to_int(double(last - scene.frame_start() + 1) / total * w));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0xF3, 0xD1, 0x74), 1.5));
    painter.drawRect(QRectF(left, top + 1, std::max(2, right - left), std::max(2, height - 3)));
    const int x = end_to_end_x(scene.current_frame(), scene.frame_start(), total, w);
    painter.fillRect(QRect(x - 1, top, 2, height), PLAYHEAD);
    painter.restore();
}

// Caption and waveform go into one cached image, whose key holds the values that move or rescale
// the drawing. Offset and cell width are among them, so scrolling and zooming build a new image,
// while a moving playhead does not.
void TimelineWidget::_paint_waveform(QPainter& painter, int top, int height)
{
    const SceneModel& scene = _project->scene();
    const int w = width();
    WaveformKey key{w,
                    height,
                    scene.audio_path,
                    scene.audio_duration_ms,
                    scene.audio_waveform.data(),
                    scene.audio_waveform.size(),
                    scene.fps(),
                    scene.frame_start(),
                    scene.frame_end(),
                    offset,
                    _cell_width};
    if (!_waveform_cache_key || !(*_waveform_cache_key == key)) {
        const std::vector<double>& peaks = scene.audio_waveform;
        QImage image(std::max(1, w), std::max(1, height), QImage::Format_ARGB32_Premultiplied);
        image.fill(peaks.empty() ? QColor(0x55, 0x5C, 0x62) : QColor(0x50, 0x57, 0x5D));
        QPainter band(&image);
        band.setFont(font());
        band.setPen(QColor(0xC9, 0xCF, 0xD3));
        const QString path = scene.audio_path.trimmed();
        band.drawText(QPointF(8, height - 7), path.isEmpty()
                                                  ? QStringLiteral("No WAV audio - click Audio or right-click here")
                                                  : QStringLiteral("WAV Audio: ") + QFileInfo(path).fileName());
        // Column x shows the sound at the time frame_start + offset + x / cell width plays, so
        // the band under a frame is what plays there; nothing is drawn past the sound's end.
        const double duration = double(scene.audio_duration_ms);
        if (!peaks.empty() && height > 2 && duration > 0) {
            const double middle = height / 2.0;
            const int count = int(peaks.size());
            band.setPen(QColor(0xB9, 0xDD, 0xE5));
            for (int x = 0; x < w; ++x) {
                // The offset counts from the range's first frame, where the sound begins. At
                // offset 24, 24 frames a second and 28 px cells, x = 14 is (24 + 0.5) / 24 s,
                // about 1021 ms. In a sound of 2000 ms with 400 peaks that is peak 204.
                const double ms = (offset + double(x) / _cell_width) / scene.fps() * 1000.0;
                if (ms >= duration)
                    break;
                const int index = clamp(int(truncate_to_int(ms / duration * count)), 0, count - 1);
                // A full peak reaches 0.45 of the height either way, 13.5 px in a 30 px band,
                // which leaves a margin at top and bottom.
                const double reach = clamp(peaks[std::size_t(index)], 0.0, 1.0) * 0.45 * height;
                band.drawLine(QLineF(x + 0.5, middle - reach, x + 0.5, middle + reach));
            }
        }
        // The painter has to let go of the image before it is moved into the cache.
        band.end();
        _waveform_cache = std::move(image);
        _waveform_cache_key = std::move(key);
    }
    painter.drawImage(0, top, _waveform_cache);
}

} // namespace morvane
