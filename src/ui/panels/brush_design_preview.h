#pragma once

#include <QVariantMap>
#include <QWidget>

class QPainter;

namespace morvane {

// The picture at the top of the brush studio: the brush being designed, drawn from its design
// values and the preset table alone (no brush engine, no images), so that it can be repainted
// for every slider step. A header, the tip, a synthetic pressure stroke of 72 points, a row of
// dabs and a footer; every pseudo-random choice comes from hash01 with fixed salts, so one
// design always gives one picture.
class BrushDesignPreview : public QWidget {
    Q_OBJECT

public:
    explicit BrushDesignPreview(QWidget* parent = nullptr);

    // The 28 design values (see the .cpp for their start values) and any others merged in.
    const QVariantMap& design() const { return _design; }
    // Merges `values` into the design and schedules one repaint.
    void set_design(const QVariantMap& values);

    // Draws the design into `bounds` (the widget's rectangle when painting itself).
    void paint_design(QPainter& painter, const QRectF& bounds) const;

    // How many dabs the dab row holds for a spacing multiplier.
    static int dab_count(double spacing);
    // The fractional part of sin((index + 1) x 12.9898 + salt x 78.233) x 43758.5453.
    static double hash01(int index, int salt = 0);

    // Paints so far; a test counts them.
    int paint_count = 0;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantMap _design;
};

} // namespace morvane
