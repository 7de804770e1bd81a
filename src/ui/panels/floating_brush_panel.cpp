#include "ui/panels/floating_brush_panel.h"

#include "ui/panels/stand_in.h"

namespace morvane {

FloatingBrushPanel::FloatingBrushPanel(QWidget* parent) : QWidget(parent)
{
    show_not_built(this, QStringLiteral("Brush Studio"));
}

} // namespace morvane
