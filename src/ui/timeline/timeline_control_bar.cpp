#include "ui/timeline/timeline_control_bar.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>

namespace morvane {

TimelineControlBar::TimelineControlBar(RasterProject& project, QWidget* parent) : QWidget(parent), _project(&project)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(8);
    auto* note = new QLabel(QStringLiteral("Timeline controls: not built yet."), this);
    note->setObjectName(QStringLiteral("MutedLabel"));
    ripple_check = new QCheckBox(QStringLiteral("Rip"), this);
    snap_check = new QCheckBox(QStringLiteral("Snap"), this);
    ripple_check->setChecked(false);
    snap_check->setChecked(true);
    layout->addWidget(note);
    layout->addStretch(1);
    layout->addWidget(ripple_check);
    layout->addWidget(snap_check);
    setEnabled(false);
}

void TimelineControlBar::set_project(RasterProject& project)
{
    _project = &project;
    sync_from_project();
}

void TimelineControlBar::sync_from_project() { }
void TimelineControlBar::set_preview_options(int, const QString&) { }
void TimelineControlBar::set_playing(bool) { }

} // namespace morvane
