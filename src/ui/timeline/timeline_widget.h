#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <QImage>
#include <QList>
#include <QPointF>
#include <QRegion>
#include <QString>
#include <QWidget>

#include "ui/timeline/timeline_geometry.h"

class QAction;
class QMenu;
class QPainter;
class QScrollBar;

namespace morvane {

class RasterProject;

// The timeline strip: ruler, the active layer's cells with their marks, the minimap, the
// waveform band and the scroll bar. It reads the project when it paints and turns pointer,
// pen, wheel and menu input into requests; it never changes the project itself. A raster
// widget: every band is painted by paint_strip over any QPainter.
class TimelineWidget : public QWidget {
    Q_OBJECT

public:
    enum class Mode { Idle, Scrub, KeyPending, KeyDrag, BoxPending, BoxSelect, RetimeLeft, RetimeRight };

    // Seconds on a monotonic clock.
    using Clock = std::function<double()>;
    // The numeric retime question: the scale in percent, none when cancelled.
    using RetimePrompt = std::function<std::optional<double>(QWidget* parent)>;
    // Runs the context menu at a global position: the triggered entry (a checkable one already
    // toggled) or nullptr.
    using MenuRunner = std::function<QAction*(QMenu& menu, const QPoint& global)>;

    // Without a clock the steady clock is read.
    explicit TimelineWidget(RasterProject& project, QWidget* parent = nullptr, Clock clock = {});

    // The dialogs the strip opens; the defaults are the real ones.
    RetimePrompt retime_prompt;
    MenuRunner run_menu;

    // Frames scrolled past frame_start; the first visible frame is frame_start + offset.
    int offset = 0;
    QScrollBar* h_scrollbar = nullptr;

    void set_project(RasterProject& project);
    void set_retime_options(bool ripple, bool snapping);
    void sync_range();
    void set_selected_frames(const QList<int>& frames);
    void set_cache_frames(const QList<int>& frames);
    void mark_frame_dirty(int frame);
    void update_frame_transition(int previous, int current);
    void ensure_frame_visible(int frame);
    // The waveform image is rebuilt on the next paint (after a sound was linked or unlinked).
    void drop_waveform_cache();

    int visible_count() const { return _mapping().visible_count(); }
    int frame_at(double x) const { return _mapping().frame_at(x); }
    int x_for_frame(int frame) const { return _mapping().x_for_frame(frame); }
    TimelineBands bands() const;

    int cell_width() const { return _cell_width; }
    Mode mode() const { return _mode; }
    const std::set<int>& selected_frames() const { return _selected_frames; }
    const std::set<int>& cache_frames() const { return _cache_frames; }
    bool retime_ripple() const { return _retime_ripple; }
    bool retime_snapping() const { return _retime_snapping; }
    double retime_scale() const { return _retime_scale; }
    int retime_pivot() const { return _retime_pivot; }
    int drag_delta() const { return _drag_delta; }

    // Zooms about anchor_x; true when the cell width changed.
    bool set_cell_width_anchored(int width, double anchor_x);

    // Paints every band that meets `damaged` (the whole strip by default) into `painter`, whose
    // device is at least the widget's size.
    void paint_strip(QPainter& painter, const QRegion& damaged);
    void paint_strip(QPainter& painter);
    void _paint_waveform(QPainter& painter, int top, int height);
    void _paint_minimap(QPainter& painter, int top, int height);
    // The minimap band image as it is cached: keys and drawings, without the window and playhead.
    QImage _minimap_image(int width, int height) const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void frame_requested(int frame);
    void selection_requested(const QList<int>& frames);
    void move_requested(const QList<int>& frames, int delta);
    void retime_requested(const QList<int>& frames, double scale, bool ripple, bool snapping, int pivot);
    void copy_requested();
    void paste_requested();
    void delete_requested();
    void hold_requested(int end_frame);
    void insert_blank_requested(int after_frame);
    void remove_inbetween_requested(int frame);
    void audio_replace_requested();
    void audio_clear_requested();
    void scrub_started();
    void scrubbed(int frame);
    void scrub_finished();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void tabletEvent(QTabletEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    // The frames of one paint: the active layer's keys and what marks the cells read.
    struct PaintContext;

    TimelineMapping _mapping() const;
    int _scrollbar_extent() const;
    void _apply_height_constraints();
    void _sync_scrollbar();
    void _scrollbar_moved(int value);
    void _drop_band_caches();
    QRect _minimap_strip() const;
    int _current_frame() const;
    QString _active_layer_id() const;
    std::vector<int> _selected_active_keys() const;
    QList<int> _sorted_selection() const;
    int _preview_frame(int frame) const;
    bool _drawn_at(int frame) const;

    void _paint_cell(QPainter& painter, const PaintContext& context, int frame, int x) const;
    void _paint_after_cells(QPainter& painter, const PaintContext& context, bool playhead_drawn) const;

    // Input (timeline_input.cpp).
    void _pointer_press(QPointF position, Qt::KeyboardModifiers modifiers);
    void _pointer_move(QPointF position);
    void _pointer_release(QPointF position);
    void _emit_scrub(double x, bool force);
    QList<int> _selection_for_click(int frame, Qt::KeyboardModifiers modifiers) const;
    Mode _retime_handle_hit(double x) const;
    void _store_selection(const QList<int>& frames);
    bool _past_drag_threshold(double x) const;
    bool _mouse_blocked_by_pen() const;
    void _release_tablet_grabs();
    void _numeric_retime();

    RasterProject* _project;
    Clock _clock;

    int _cell_width = TIMELINE_DEFAULT_CELL_WIDTH;
    std::set<int> _selected_frames;
    Mode _mode = Mode::Idle;
    int _press_frame = 0;
    int _box_frame = 0;
    double _press_x = 0.0;
    int _drag_delta = 0;
    double _retime_scale = 1.0;
    int _retime_pivot = 0;
    bool _retime_ripple = false;
    bool _retime_snapping = true;
    std::set<int> _cache_frames;
    std::optional<int> _last_scrub_frame;
    // Monotonic seconds of the last pen event; none before the first.
    std::optional<double> _last_pen_time;
    bool _pen_grabbed = false;
    bool _pen_zooming = false;
    QPointF _pen_zoom_last;
    double _pen_zoom_anchor_x = 0.0;
    double _pen_zoom_sum = 0.0;
    double _wheel_remainder = 0.0;

    struct MinimapKey {
        int width = 0;
        int height = 0;
        int frame_start = 0;
        int frame_end = 0;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> key_sets;
        std::size_t drawn = 0;
        friend bool operator==(const MinimapKey&, const MinimapKey&) = default;
    };
    struct WaveformKey {
        int width = 0;
        int height = 0;
        QString audio_path;
        std::int64_t duration_ms = 0;
        const void* peaks = nullptr;
        std::size_t peak_count = 0;
        int fps = 0;
        int frame_start = 0;
        int frame_end = 0;
        int offset = 0;
        int cell_width = 0;
        friend bool operator==(const WaveformKey&, const WaveformKey&) = default;
    };
    QImage _minimap_cache;
    std::optional<MinimapKey> _minimap_cache_key;
    QImage _waveform_cache;
    std::optional<WaveformKey> _waveform_cache_key;
};

} // namespace morvane
