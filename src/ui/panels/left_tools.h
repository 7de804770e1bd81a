#pragma once

#include <QString>
#include <QWidget>

namespace morvane {

// The tool rail left of the canvas: the seam the workspace connects. Not built yet: an empty,
// disabled rail.
class LeftTools : public QWidget {
    Q_OBJECT

public:
    explicit LeftTools(QWidget* parent = nullptr);

    void set_family(const QString& family);
    void set_guide_active(bool active);

Q_SIGNALS:
    void family_requested(const QString& family);
};

} // namespace morvane
