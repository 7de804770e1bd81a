#include "ui/library/pose_shape_library_panel.h"

#include "ui/panels/stand_in.h"

namespace morvane {

PoseShapeLibraryPanel::PoseShapeLibraryPanel(QWidget* parent) : QWidget(parent)
{
    show_not_built(this, QStringLiteral("Pose & Shape Library"));
}

void PoseShapeLibraryPanel::refresh() { }

} // namespace morvane
