#pragma once

#include <QWidget>

namespace morvane {

// Content of the "Colour and Auto Colour" window. Not built yet: an empty, disabled panel.
class ColourAdjustmentsPanel : public QWidget {
    Q_OBJECT

public:
    explicit ColourAdjustmentsPanel(QWidget* parent = nullptr);
};

} // namespace morvane
