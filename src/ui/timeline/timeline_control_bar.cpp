/*
 * Builds a single scrolling row of transport, rate, range and retime controls and turns their use
 * into request signals; the project is read here but not changed. Requests are listed with the
 * controls that raise them, and those controls stay disabled until something connects to the
 * signal. Values come back through sync_from_project and set_preview_options, which block the
 * widgets' signals so that showing a value is not taken for a request. The constructor depends on
 * its order: the controls are built, then the unconnected ones are disabled, then the project's
 * values are shown.
 */
#include "ui/timeline/timeline_control_bar.h"

#include <QComboBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyle>
#include <QToolButton>

#include "core/common/constants.h"
#include "core/project/project_bounds.h"
#include "core/project/raster_project.h"
#include "core/util/numeric.h"
#include "ui/startup/failure_hooks.h"

namespace morvane {

namespace {

constexpr int MAX_RATE = MAX_FPS;

// Adjacent literals join into one string. The names after # must match the object names set in
// _build, or the row loses its transparent background and its thin scroll bar.
const char* const STYLE_SHEET =
    "QLabel, QToolButton, QPushButton, QComboBox, QSpinBox, QDoubleSpinBox { font-size: 10px; }"
    "QToolButton, QPushButton, QComboBox, QSpinBox, QDoubleSpinBox { min-height: 28px; }"
    "QToolButton:checked { background: #C79B2F; color: #161616; border: 1px solid #E2BE60; }"
    // The workspace's padding leaves no room for a value in boxes this narrow.
    "QToolButton, QPushButton { padding: 2px 4px; }"
    "QSpinBox, QDoubleSpinBox { padding: 2px 13px 2px 3px; }"
    "QSpinBox::up-button, QDoubleSpinBox::up-button, QSpinBox::down-button, QDoubleSpinBox::down-button"
    " { width: 12px; }"
    "QComboBox { padding: 2px 16px 2px 4px; }"
    "QComboBox::drop-down { width: 13px; }"
    // The row shows the bar's background; its scroll bar is as thin as the workspace's.
    "QScrollArea#TimelineControlScroller, QWidget#TimelineControlRow { background: transparent; }"
    "QScrollArea#TimelineControlScroller QScrollBar:horizontal { height: 10px; }";

QLabel* caption(const QString& text, int width, const QString& tooltip, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    label->setFixedWidth(width);
    label->setToolTip(tooltip);
    return label;
}

// finished_only turns off keyboard tracking, so valueChanged waits until typing is done instead of
// firing at each digit; editingFinished is not affected by it.
QSpinBox* spin(int low, int high, int width, bool finished_only, QWidget* parent)
{
    auto* box = new QSpinBox(parent);
    box->setRange(low, high);
    box->setFixedWidth(width);
    box->setKeyboardTracking(!finished_only);
    return box;
}

} // namespace

// Uses the style's icon only as a mask: its shape is drawn on a transparent pixmap and then
// recoloured, so icons of differing colours come out in one grey. The result is a fixed picture
// that does not follow a later change of style.
QIcon grey_standard_icon(const QWidget& widget, int standard_pixmap, int size)
{
    const QPixmap source =
        widget.style()->standardIcon(QStyle::StandardPixmap(standard_pixmap), nullptr, &widget).pixmap(size, size);
    QPixmap grey(source.size());
    // Both pixmaps need the same ratio for the drawing to match in size: a 32 pixel source with
    // ratio 2 covers 16 logical units, and the fill below uses those 16 as well.
    grey.setDevicePixelRatio(source.devicePixelRatio());
    grey.fill(Qt::transparent);
    QPainter painter(&grey);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.drawPixmap(0, 0, source);
    // SourceIn keeps the alpha already painted and takes the colour from the fill: a pixel with
    // half alpha becomes grey with half alpha, and a clear pixel stays clear. Set before
    // drawPixmap, it would leave nothing, as the target is still empty then.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(QRect(QPoint(0, 0), source.deviceIndependentSize().toSize()), QColor(0xAE, 0xB4, 0xBA));
    painter.end();
    return QIcon(grey);
}

// No outside listener can be connected yet, so _enable_handled disables the listed controls here
// and connectNotify enables them later, one request at a time. The project is kept by pointer, so
// it must stay alive until set_project replaces it or the bar is done with it.
TimelineControlBar::TimelineControlBar(RasterProject& project, QWidget* parent) : QFrame(parent), _project(&project)
{
    setObjectName(QStringLiteral("TimelineControlBar"));
    _build();
    _enable_handled();
    sync_from_project();
}

void TimelineControlBar::_build()
{
    // The bar may be narrower than its controls and keeps its height: the controls keep their
    // sizes, and the row scrolls sideways.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // With the horizontal policy Ignored, layouts do not take the 1460 of minimumSizeHint() as a
    // lower limit, so the width can shrink to nothing. The minimum height is adjusted again in
    // _fit_height.
    setMinimumSize(0, 42);
    setMaximumHeight(48);
    setStyleSheet(QString::fromLatin1(STYLE_SHEET));
    auto* frame = new QHBoxLayout(this);
    frame->setContentsMargins(0, 0, 0, 0);
    auto* scroller = new QScrollArea(this);
    scroller->setObjectName(QStringLiteral("TimelineControlScroller"));
    scroller->setFrameShape(QFrame::NoFrame);
    scroller->setWidgetResizable(true);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frame->addWidget(scroller);
    _controls = new QWidget(scroller);
    _controls->setObjectName(QStringLiteral("TimelineControlRow"));
    auto* row = _row = new QHBoxLayout(_controls);
    row->setContentsMargins(5, 5, 5, 5);
    row->setSpacing(4);

    // The buttons start as children of the bar; adding them to the row moves them under _controls,
    // the widget that scrolls.
    const auto transport = [&](const char* name, QStyle::StandardPixmap icon, const char* tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedSize(32, 30);
        button->setAutoRaise(false);
        button->setIconSize(QSize(16, 16));
        button->setIcon(grey_standard_icon(*this, icon));
        button->setToolTip(QString::fromLatin1(tip));
        button->setAccessibleName(QString::fromLatin1(tip));
        row->addWidget(button);
        return button;
    };
    previous_key_button = transport("TimelinePreviousKeyButton", QStyle::SP_MediaSkipBackward,
                                    "Previous drawing keyframe (Comma)");
    previous_frame_button =
        transport("TimelinePreviousFrameButton", QStyle::SP_MediaSeekBackward, "Previous frame (Left Arrow)");
    play_pause_button = transport("TimelinePlayPauseButton", QStyle::SP_MediaPlay, "Play / Pause (Shift+Space)");
    next_frame_button =
        transport("TimelineNextFrameButton", QStyle::SP_MediaSeekForward, "Next frame (Right Arrow)");
    next_key_button =
        transport("TimelineNextKeyButton", QStyle::SP_MediaSkipForward, "Next drawing keyframe (Period)");

    const auto push = [&](const char* name, const char* text, int width, const char* tip) {
        auto* button = new QPushButton(QString::fromLatin1(text), this);
        button->setObjectName(QString::fromLatin1(name));
        button->setFixedWidth(width);
        button->setToolTip(QString::fromLatin1(tip));
        return button;
    };
    audio_button = push("TimelineAudioReplaceButton", "Audio", 56, "Change or replace the timeline WAV audio reference");
    audio_button->setAccessibleName(QStringLiteral("Change or replace timeline WAV audio"));
    row->addWidget(audio_button);
    row->addSpacing(2);

    fps_spin = spin(1, MAX_RATE, 46, true, this);
    fps_spin->setObjectName(QStringLiteral("ProjectFpsSpin"));
    fps_spin->setToolTip(QStringLiteral("Project FPS used for timeline timing, audio sync, and final export"));
    row->addWidget(caption(QStringLiteral("FPS"), 24, QStringLiteral("Project frames per second"), this));
    row->addWidget(fps_spin);

    preview_fps_spin = spin(1, MAX_RATE, 46, true, this);
    preview_fps_spin->setObjectName(QStringLiteral("PreviewFpsSpin"));
    preview_fps_spin->setToolTip(QStringLiteral(
        "Maximum viewport playback update rate. Realtime mode may skip frames but never slows timeline time."));
    row->addWidget(caption(QStringLiteral("P FPS"), 34, QStringLiteral("Playback Preview FPS"), this));
    row->addWidget(preview_fps_spin);

    preview_mode_combo = new QComboBox(this);
    preview_mode_combo->setObjectName(QStringLiteral("PreviewModeCombo"));
    // set_preview_options selects by position, 0 for Realtime and 1 for Frame Accurate, so the
    // order here must stay as it is.
    preview_mode_combo->addItems({QStringLiteral("Realtime"), QStringLiteral("Frame Accurate")});
    preview_mode_combo->setFixedWidth(116);
    preview_mode_combo->setToolTip(QStringLiteral("Realtime keeps project time and audio speed exact. Frame Accurate "
                                                  "displays every frame at Preview FPS."));
    row->addWidget(caption(QStringLiteral("Mode"), 34, QStringLiteral("Preview timing mode"), this));
    row->addWidget(preview_mode_combo);

    playback_mode_combo = new QComboBox(this);
    playback_mode_combo->setObjectName(QStringLiteral("PlaybackModeCombo"));
    // sync_from_project looks the project's mode up among these texts by exact match; a changed
    // spelling would no longer be found.
    playback_mode_combo->addItems({QStringLiteral("Cycle"), QStringLiteral("Ping Pong"), QStringLiteral("Once")});
    playback_mode_combo->setFixedWidth(82);
    row->addWidget(caption(QStringLiteral("Play"), 28, QStringLiteral("Playback loop mode"), this));
    row->addWidget(playback_mode_combo);

    const auto frame_spin = [&](const char* text, int label_width, const char* tip) {
        QSpinBox* box = spin(LOWEST_FRAME, HIGHEST_FRAME, 54, true, this);
        row->addWidget(caption(QString::fromLatin1(text), label_width, QString::fromLatin1(tip), this));
        row->addWidget(box);
        return box;
    };
    start_spin = frame_spin("Start", 34, "Timeline start");
    end_spin = frame_spin("End", 28, "Timeline end");
    length_spin = spin(1, MAX_TIMELINE_LENGTH, 58, false, this);
    row->addWidget(caption(QStringLiteral("Len"), 24, QStringLiteral("Timeline length"), this));
    row->addWidget(length_spin);
    in_spin = frame_spin("IN", 16, "Playback IN");
    out_spin = frame_spin("OUT", 26, "Playback OUT");

    retime_scale_spin = new QDoubleSpinBox(this);
    // In percent; retime_requested sends it divided by 100, so the factor lies between 0.01 and
    // 100 and cannot be zero.
    retime_scale_spin->setRange(1.0, 10000.0);
    retime_scale_spin->setDecimals(2);
    retime_scale_spin->setSuffix(QStringLiteral(" %"));
    retime_scale_spin->setValue(100.0);
    retime_scale_spin->setFixedWidth(76);
    row->addWidget(caption(QStringLiteral("Scale"), 34, QStringLiteral("Retime scale"), this));
    row->addWidget(retime_scale_spin);

    cycle_count_spin = spin(1, 1000, 46, false, this);
    cycle_count_spin->setValue(1);
    cycle_count_spin->setToolTip(QStringLiteral("Number of additional baked drawing/transform cycles"));
    row->addWidget(caption(QStringLiteral("Cyc"), 24, QStringLiteral("Cycle count"), this));
    row->addWidget(cycle_count_spin);

    cycle_button = push("TimelineCycleButton", "Cycle", 52, "Repeat the selected key range, including transform tween keys");
    row->addWidget(cycle_button);
    break_button = push("TimelineBreakButton", "Break", 52,
                        "Create independent drawing/transform keys at the current frame and stop playback at OUT");
    row->addWidget(break_button);

    // The initial state is set before toggled is connected, so Snap starting checked sends no
    // retime_options_changed.
    const auto toggle = [&](const char* name, const char* text, int width, bool on, const char* tip) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setText(QString::fromLatin1(text));
        button->setCheckable(true);
        button->setChecked(on);
        button->setFixedWidth(width);
        button->setToolTip(QString::fromLatin1(tip));
        row->addWidget(button);
        return button;
    };
    ripple_check = toggle("TimelineRippleButton", "Rip", 40, false,
                          "Ripple retime: shift later keys when retiming the selection");
    snap_check = toggle("TimelineSnapButton", "Snap", 46, true, "Snap retimed keys to whole frames");
    retime_button = push("TimelineRetimeButton", "Time", 56, "Retime the selected timeline keys using Scale, Ripple, and Snap");
    row->addWidget(retime_button);
    row->addStretch(1);
    scroller->setWidget(_controls);

    using Bar = TimelineControlBar;
    connect_guarded_call(previous_key_button, &QToolButton::clicked, this, [this] { Q_EMIT previous_key_requested(); });
    connect_guarded_call(previous_frame_button, &QToolButton::clicked, this,
                         [this] { Q_EMIT previous_frame_requested(); });
    connect_guarded_call(play_pause_button, &QToolButton::clicked, this, [this] { Q_EMIT play_pause_requested(); });
    connect_guarded_call(next_frame_button, &QToolButton::clicked, this, [this] { Q_EMIT next_frame_requested(); });
    connect_guarded_call(next_key_button, &QToolButton::clicked, this, [this] { Q_EMIT next_key_requested(); });
    connect_guarded_call(audio_button, &QPushButton::clicked, this, [this] { Q_EMIT audio_replace_requested(); });
    connect_guarded_call(fps_spin, &QSpinBox::editingFinished, this, [this] { Q_EMIT fps_requested(fps_spin->value()); });
    connect_guarded_call(preview_fps_spin, &QSpinBox::editingFinished, this,
                         [this] { Q_EMIT preview_fps_requested(preview_fps_spin->value()); });
    connect_guarded_call(preview_mode_combo, &QComboBox::currentIndexChanged, this,
                         [this] { Q_EMIT preview_mode_requested(preview_mode_combo->currentText()); });
    connect_guarded_call(playback_mode_combo, &QComboBox::currentIndexChanged, this,
                         [this] { Q_EMIT playback_mode_requested(playback_mode_combo->currentText()); });
    for (QSpinBox* box : {start_spin, end_spin})
        connect_guarded_call(box, &QSpinBox::editingFinished, this,
                             [this] { _emit_range(start_spin, end_spin, &Bar::frame_range_requested); });
    connect_guarded_call(length_spin, &QSpinBox::editingFinished, this,
                         [this] { Q_EMIT length_requested(length_spin->value()); });
    for (QSpinBox* box : {in_spin, out_spin})
        connect_guarded_call(box, &QSpinBox::editingFinished, this,
                             [this] { _emit_range(in_spin, out_spin, &Bar::playback_range_requested); });
    connect_guarded_call(cycle_button, &QPushButton::clicked, this,
                         [this] { Q_EMIT cycle_requested(cycle_count_spin->value()); });
    connect_guarded_call(break_button, &QPushButton::clicked, this, [this] { Q_EMIT break_cycle_requested(); });
    // One toggle sends both states, so the listener needs no memory of the other.
    for (QToolButton* button : {ripple_check, snap_check})
        connect_guarded_call(button, &QToolButton::toggled, this, [this] {
            Q_EMIT retime_options_changed(ripple_check->isChecked(), snap_check->isChecked());
        });
    // The options travel with the request as they stand at the click: 150 % with Rip off and Snap
    // on sends 1.5, false, true.
    connect_guarded_call(retime_button, &QPushButton::clicked, this, [this] {
        Q_EMIT retime_requested(retime_scale_spin->value() / 100.0, ripple_check->isChecked(), snap_check->isChecked());
    });

    // A request with several controls lists them together, so a value box is disabled along with
    // the button that uses it: cycle_requested covers the count and the Cycle button. A control
    // left out of this list would not be disabled while its request has no listener.
    _controls_of(&Bar::previous_key_requested, {previous_key_button});
    _controls_of(&Bar::previous_frame_requested, {previous_frame_button});
    _controls_of(&Bar::play_pause_requested, {play_pause_button});
    _controls_of(&Bar::next_frame_requested, {next_frame_button});
    _controls_of(&Bar::next_key_requested, {next_key_button});
    _controls_of(&Bar::audio_replace_requested, {audio_button});
    _controls_of(&Bar::fps_requested, {fps_spin});
    _controls_of(&Bar::preview_fps_requested, {preview_fps_spin});
    _controls_of(&Bar::preview_mode_requested, {preview_mode_combo});
    _controls_of(&Bar::playback_mode_requested, {playback_mode_combo});
    _controls_of(&Bar::frame_range_requested, {start_spin, end_spin});
    _controls_of(&Bar::length_requested, {length_spin});
    _controls_of(&Bar::playback_range_requested, {in_spin, out_spin});
    _controls_of(&Bar::cycle_requested, {cycle_count_spin, cycle_button});
    _controls_of(&Bar::break_cycle_requested, {break_button});
    _controls_of(&Bar::retime_options_changed, {ripple_check, snap_check});
    _controls_of(&Bar::retime_requested, {retime_scale_spin, retime_button});
}

void TimelineControlBar::_enable_handled()
{
    for (const auto& [signal, controls] : _requests)
        for (QWidget* control : controls)
            control->setEnabled(isSignalConnected(signal));
}

void TimelineControlBar::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    _fit_height();
}

// Makes room for the scroll bar when the row needs more width than the bar has. Cutting both
// vertical margins from 5 to 2 frees 6 pixels and raising the minimum height from 42 to 48 adds 6,
// so 12 are gained for a scroll bar 10 high.
void TimelineControlBar::_fit_height()
{
    // Only the vertical margins change below, so the needed width stays the same, and the resize
    // that a new height may cause gives the same answer: the bar does not flip between its two
    // states.
    const bool scrolls = width() < _controls->minimumSizeHint().width();
    const int margin = scrolls ? 2 : 5;
    _row->setContentsMargins(5, margin, 5, margin);
    setMinimumHeight(scrolls ? 48 : 42);
}

// Called by Qt when something connects to a signal of the bar. Signals that are not in the list
// match no entry and change nothing.
void TimelineControlBar::connectNotify(const QMetaMethod& signal)
{
    QFrame::connectNotify(signal);
    for (const auto& [request, controls] : _requests)
        if (request == signal)
            for (QWidget* control : controls)
                control->setEnabled(true);
}

// The first box wins: with Start 30 and End 24, End is raised to 30 and (30, 30) is sent; typing
// End 10 with Start 20 puts End back to 20. The caller chooses the signal, so both ranges share
// this rule. setValue() raises no editingFinished, so the correction does not start a second
// request.
void TimelineControlBar::_emit_range(QSpinBox* first, QSpinBox* second, void (TimelineControlBar::*signal)(int, int))
{
    const int low = first->value();
    if (second->value() < low)
        second->setValue(low);
    Q_EMIT(this->*signal)(low, second->value());
}

void TimelineControlBar::set_project(RasterProject& project)
{
    _project = &project;
    sync_from_project();
}

// Shows the project's values in their boxes; the preview rate and mode are not part of this and
// come through set_preview_options. A value outside a box's range is shown clamped, with the
// project unchanged.
void TimelineControlBar::sync_from_project()
{
    const SceneModel& scene = _project->scene();
    const auto show = [](QSpinBox* box, int value) {
        const QSignalBlocker blocker(box);
        box->setValue(value);
    };
    show(start_spin, scene.frame_start());
    show(end_spin, scene.frame_end());
    // Both ends count: frames 1 to 24 give 24, and a start equal to the end gives 1.
    show(length_spin, scene.frame_end() - scene.frame_start() + 1);
    show(in_spin, scene.playback_start());
    show(out_spin, scene.playback_end());
    show(fps_spin, scene.fps());
    // An empty mode shows as Cycle. A text that is not in the box leaves the current choice as it
    // is.
    const QString mode = scene.playback_mode.isEmpty() ? QStringLiteral("Cycle") : scene.playback_mode;
    if (const int index = playback_mode_combo->findText(mode, Qt::MatchExactly); index >= 0) {
        const QSignalBlocker blocker(playback_mode_combo);
        playback_mode_combo->setCurrentIndex(index);
    }
}

// The rate is clamped to the box's range, so 0 shows as 1; a mode other than "Frame Accurate"
// selects Realtime. Neither change is sent as a request.
void TimelineControlBar::set_preview_options(int rate, const QString& mode)
{
    {
        const QSignalBlocker blocker(preview_fps_spin);
        preview_fps_spin->setValue(clamp(rate, 1, MAX_RATE));
    }
    const QSignalBlocker blocker(preview_mode_combo);
    preview_mode_combo->setCurrentIndex(mode == QLatin1String("Frame Accurate") ? 1 : 0);
}

// Changes only how the button looks and is described; a click sends play_pause_requested in both
// states, so the listener decides what it does.
void TimelineControlBar::set_playing(bool playing)
{
    play_pause_button->setIcon(grey_standard_icon(*this, playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    play_pause_button->setToolTip(playing ? QStringLiteral("Pause playback (Shift+Space)")
                                          : QStringLiteral("Play animation (Shift+Space)"));
    play_pause_button->setAccessibleName(playing ? QStringLiteral("Pause playback") : QStringLiteral("Play animation"));
}

QSize TimelineControlBar::sizeHint() const { return QSize(1510, 44); }

// The width is a hint that the Ignored policy keeps layouts from enforcing; the heights of both
// hints lie within the limits of 42 and 48 set in _build.
QSize TimelineControlBar::minimumSizeHint() const { return QSize(1460, 42); }

} // namespace morvane
