#pragma once

#include <QWidget>

namespace morvane {

// Content of the "Transform Keys & Auto Tween" window. Not built yet: an empty, disabled panel.
class AnimationPanel : public QWidget {
    Q_OBJECT

public:
    explicit AnimationPanel(QWidget* parent = nullptr);
};

} // namespace morvane
