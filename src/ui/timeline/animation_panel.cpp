#include "ui/timeline/animation_panel.h"

#include "ui/panels/stand_in.h"

namespace morvane {

AnimationPanel::AnimationPanel(QWidget* parent) : QWidget(parent)
{
    show_not_built(this, QStringLiteral("Transform Keys & Auto Tween"));
}

} // namespace morvane
