#pragma once

#include <QWidget>

namespace morvane {

// Content of the "Pose & Shape Library" window. Not built yet: an empty, disabled panel.
class PoseShapeLibraryPanel : public QWidget {
    Q_OBJECT

public:
    explicit PoseShapeLibraryPanel(QWidget* parent = nullptr);

    void refresh();
};

} // namespace morvane
