#include "ui/panels/color_mixer_panel.h"

#include "ui/panels/stand_in.h"

namespace morvane {

ColorMixerPanel::ColorMixerPanel(QWidget* parent) : QWidget(parent)
{
    show_not_built(this, QStringLiteral("Color Mixer"));
}

} // namespace morvane
