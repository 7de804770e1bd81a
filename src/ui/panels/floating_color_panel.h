#pragma once

#include <QWidget>

namespace morvane {

// Content of the "Color Wheel" window. Not built yet: an empty, disabled panel.
class FloatingColorPanel : public QWidget {
    Q_OBJECT

public:
    explicit FloatingColorPanel(QWidget* parent = nullptr);
};

} // namespace morvane
