#pragma once

#include <memory>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QScrollBar>

#include "core/project/timeline_fixture.h"
#include "ui/timeline/timeline_widget.h"

namespace morvane::test {

// A strip over the shared timeline fixture (frames 0..12, current 2; A active with keys 0 red,
// 4 blank, 8 green; B blue at 0 and yellow at 6; camera keys 0 and 10; A's transform keys 0
// and 5), 400 x 160, on a clock the test moves.
struct StripFixture {
    StripFixture() : strip(std::make_unique<TimelineWidget>(timeline.project, nullptr, [this] { return now; }))
    {
        strip->resize(400, 160);
    }

    RasterProject& project() { return timeline.project; }

    QImage painted() const
    {
        QImage image(strip->size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        strip->paint_strip(painter);
        painter.end();
        return image;
    }

    // A point inside the cell band's column of `frame`, `dx` px from the column's left edge.
    QPointF in_cell(int frame, double dx = 6.0) const
    {
        const TimelineBands b = strip->bands();
        return QPointF(strip->x_for_frame(frame) + dx, (b.cell_top + b.cell_bottom) / 2.0);
    }

    TimelineFixture timeline;
    double now = 100.0;
    std::unique_ptr<TimelineWidget> strip;
};

inline QColor colour_at(const QImage& image, int x, int y) { return QColor::fromRgba(image.pixel(x, y)); }

} // namespace morvane::test
