/*
 * Lays out seven spin boxes from one table of labels and ranges and reads them back as one set of
 * transform values. The table, the starting values, the stored spin boxes and values() share one
 * index order, so a row moved in one must be moved in all. get_values() wraps the whole round:
 * build, run modally, read.
 */
#include "ui/dialogs/transform_dialog.h"

#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>

namespace morvane {

namespace {

struct SpinRow {
    const char* label;
    double minimum;
    double maximum;
    double step;
};

constexpr SpinRow ROWS[7] = {
    {"Translate X", -4096.0, 4096.0, 1.0}, {"Translate Y", -4096.0, 4096.0, 1.0}, {"Rotate", -360.0, 360.0, 1.0},
    {"Scale X", -10.0, 10.0, 0.05},        {"Scale Y", -10.0, 10.0, 0.05},        {"Pivot X", -4096.0, 8192.0, 1.0},
    {"Pivot Y", -4096.0, 8192.0, 1.0},
};

} // namespace

TransformDialog::TransformDialog(QPointF pivot, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Transform Selection - Independent Axes"));
    auto* layout = new QFormLayout(this);
    auto* explanation = new QLabel(QStringLiteral("Translate and scale each axis independently, rotate around the "
                                                  "pivot, or combine values in one operation."),
                                   this);
    explanation->setWordWrap(true);
    layout->addRow(explanation);

    // The start is the identity transform: no shift, no rotation, scale 1. Only the pivot comes
    // from the caller; a pivot x of 9000 would show as 8192, and 10.12345 as 10.123.
    const double initial[7] = {0.0, 0.0, 0.0, 1.0, 1.0, pivot.x(), pivot.y()};
    for (int i = 0; i < 7; ++i) {
        auto* spin = new QDoubleSpinBox(this);
        // Range and decimals first, so that the value set afterwards is clamped and rounded by them.
        spin->setDecimals(3);
        spin->setRange(ROWS[i].minimum, ROWS[i].maximum);
        spin->setSingleStep(ROWS[i].step);
        spin->setValue(initial[i]);
        layout->addRow(QString::fromLatin1(ROWS[i].label), spin);
        _spins[std::size_t(i)] = spin;
    }

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // Only the text changes; the button keeps its accept role, so the accepted signal still fires.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Apply"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addRow(buttons);
}

SelectionTransformValues TransformDialog::values() const
{
    // The fields are filled by position, so their order in the struct must match the rows.
    return SelectionTransformValues{_spins[0]->value(), _spins[1]->value(), _spins[2]->value(), _spins[3]->value(),
                                    _spins[4]->value(), _spins[5]->value(), _spins[6]->value()};
}

std::optional<SelectionTransformValues> TransformDialog::get_values(QPointF pivot, QWidget* parent)
{
    TransformDialog dialog(pivot, parent);
    // Cancel, Esc and closing the window all end here with no values.
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.values();
}

} // namespace morvane
