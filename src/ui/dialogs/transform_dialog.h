#pragma once

// A modal dialog for an exact transform of the drawing selection: translation and scale per
// axis, a rotation about a pivot, and the pivot itself. It only collects the numbers.

#include <array>
#include <optional>

#include <QDialog>
#include <QPointF>

#include "canvas/selection_transform_values.h"

class QDoubleSpinBox;

namespace morvane {

class TransformDialog : public QDialog {
    Q_OBJECT

public:
    explicit TransformDialog(QPointF pivot, QWidget* parent = nullptr);

    // Runs the dialog modally; nothing unless it was applied.
    static std::optional<SelectionTransformValues> get_values(QPointF pivot, QWidget* parent = nullptr);

    // The current values of the spin boxes.
    SelectionTransformValues values() const;
    // In row order: translate x, translate y, rotate, scale x, scale y, pivot x, pivot y.
    const std::array<QDoubleSpinBox*, 7>& spin_boxes() const { return _spins; }

private:
    std::array<QDoubleSpinBox*, 7> _spins{};
};

} // namespace morvane
