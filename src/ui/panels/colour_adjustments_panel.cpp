#include "ui/panels/colour_adjustments_panel.h"

#include "ui/panels/stand_in.h"

namespace morvane {

ColourAdjustmentsPanel::ColourAdjustmentsPanel(QWidget* parent) : QWidget(parent)
{
    show_not_built(this, QStringLiteral("Colour and Auto Colour"));
}

} // namespace morvane
