#include "ui/timeline/timeline_widget.h"

#include <QLabel>
#include <QScrollBar>
#include <QVBoxLayout>

#include "ui/input/tablet_ui_bridge.h"

namespace morvane {

TimelineWidget::TimelineWidget(RasterProject& project, QWidget* parent) : QWidget(parent), _project(&project)
{
    // The pen-to-mouse bridge leaves the view's own pen events alone and bridges its scroll bar.
    setProperty(NATIVE_TABLET_INPUT_PROPERTY, true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);
    auto* note = new QLabel(QStringLiteral("Timeline: not built yet."), this);
    note->setObjectName(QStringLiteral("MutedLabel"));
    h_scrollbar = new QScrollBar(Qt::Horizontal, this);
    h_scrollbar->setProperty(FORCE_TABLET_BRIDGE_PROPERTY, true);
    h_scrollbar->setRange(0, 0);
    layout->addWidget(note);
    layout->addStretch(1);
    layout->addWidget(h_scrollbar);
    setMinimumHeight(120);
    setEnabled(false);
}

void TimelineWidget::set_project(RasterProject& project)
{
    _project = &project;
    offset = 0;
}

void TimelineWidget::set_retime_options(bool, bool) { }
void TimelineWidget::sync_range() { }
void TimelineWidget::set_selected_frames(const QList<int>&) { }
void TimelineWidget::set_cache_frames(const QList<int>&) { }
void TimelineWidget::mark_frame_dirty(int) { }
void TimelineWidget::_paint_waveform(QPainter&, int, int) { }

} // namespace morvane
