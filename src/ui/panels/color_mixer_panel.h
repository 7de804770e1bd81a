#pragma once

#include <QWidget>

namespace morvane {

// Content of the "Color Mixer" window. Not built yet: an empty, disabled panel.
class ColorMixerPanel : public QWidget {
    Q_OBJECT

public:
    explicit ColorMixerPanel(QWidget* parent = nullptr);
};

} // namespace morvane
