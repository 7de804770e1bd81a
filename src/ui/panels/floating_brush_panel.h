#pragma once

#include <QWidget>

namespace morvane {

// Content of the "Brush Studio" window. Not built yet: an empty, disabled panel.
class FloatingBrushPanel : public QWidget {
    Q_OBJECT

public:
    explicit FloatingBrushPanel(QWidget* parent = nullptr);
};

} // namespace morvane
