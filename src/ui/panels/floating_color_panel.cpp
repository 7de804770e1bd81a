#include "ui/panels/floating_color_panel.h"

#include "ui/panels/stand_in.h"

namespace morvane {

FloatingColorPanel::FloatingColorPanel(QWidget* parent) : QWidget(parent)
{
    show_not_built(this, QStringLiteral("Color Wheel"));
}

} // namespace morvane
