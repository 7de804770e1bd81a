#include "canvas/fill_support.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>

#include <QMimeData>
#include <QPainter>
#include <QPen>
#include <QPixmap>
#include <QPolygonF>
#include <QStringDecoder>

#include "core/common/constants.h"
#include "core/common/image.h"
#include "core/util/numeric.h"

namespace morvane {

namespace {

int clamped_int(double value, int low, int high)
{
    return int(clamp(truncate_to_int(value), std::int64_t{low}, std::int64_t{high}));
}

} // namespace

const QStringList& fill_reference_modes()
{
    static const QStringList modes{FILL_REFERENCE_ALL, FILL_REFERENCE_CURRENT, FILL_REFERENCE_REFERENCE};
    return modes;
}

QString fill_reference_mode_from_text(const QString& text)
{
    return fill_reference_modes().contains(text) ? text : FILL_REFERENCE_ALL;
}

ColordropOptions colordrop_options(double threshold, double gap_close, bool contiguous, const QString& reference_mode,
                                   double expand, double feather)
{
    ColordropOptions options;
    options.threshold = clamped_int(threshold, 0, 100);
    options.gap_close = clamped_int(gap_close, 0, 8);
    options.contiguous = contiguous;
    options.reference_mode = fill_reference_mode_from_text(reference_mode);
    options.expand = clamped_int(expand, 0, 12);
    options.feather = clamped_int(feather, 0, 12);
    return options;
}

bool inside_frame(QPointF point, QSize frame)
{
    return point.x() >= 0.0 && point.y() >= 0.0 && point.x() <= frame.width() && point.y() <= frame.height();
}

double fill_seed_spacing(double brush_size)
{
    return clamp(0.75 * brush_size, 4.0, 18.0);
}

FillCheck validate_fill_target(const FillTargetFacts& facts)
{
    const auto refused = [](const char* text) { return FillCheck{false, QString::fromLatin1(text)}; };
    if (facts.busy)
        return refused("Fill Brush is processing");
    if (!facts.raster)
        return refused("Fill Brush requires a raster layer");
    if (facts.locked)
        return refused("Active layer is locked");
    if (!facts.visible || !(facts.opacity > 0.0))
        return refused("Active layer is hidden or fully transparent");
    if (!inside_frame(facts.point, facts.frame))
        return FillCheck{false, QString()};
    if (facts.color_alpha <= 0)
        return refused("Choose a visible fill color");
    return FillCheck{true, QString()};
}

FillOutcome judge_fill_outcome(const FillRequestContext* context, std::uint64_t project_generation, bool has_result,
                               int current_frame, const QString& active_layer_id,
                               const std::optional<FillLayerNow>& layer)
{
    const auto refused = [](const char* text) {
        return FillOutcome{FillOutcomeAction::refuse, QString::fromLatin1(text)};
    };
    if (!context || context->project_generation != project_generation)
        return FillOutcome{};
    if (!has_result)
        return refused("No enclosed fill region found");
    if (!layer)
        return FillOutcome{};
    if (current_frame != context->frame || active_layer_id != context->layer_id)
        return refused("Fill cancelled because the target changed");
    if (layer->revision != context->layer_revision)
        return refused("Fill cancelled because the drawing changed");
    if (layer->locked)
        return refused("Fill cancelled because the layer is locked");
    return FillOutcome{FillOutcomeAction::apply, QString()};
}

QRect fill_area(const QRect& placement, const QRect& image_rect)
{
    const QRect area = placement.intersected(image_rect);
    return area.isEmpty() ? QRect() : area;
}

namespace {

// The colour exactly as a fill of the project format stores it.
QRgb stored_color(const QColor& color)
{
    QImage sample(1, 1, argb32());
    sample.fill(color);
    return *reinterpret_cast<const QRgb*>(sample.constScanLine(0));
}

// The patch of a hard-edged mask (every pixel fully in or out) without a selection, in one pass:
// the colour where the mask is set, nothing elsewhere, as the general way gives it. No value
// when a pixel of the mask is partly covered.
std::optional<QImage> hard_edged_patch(const QImage& mask, const QColor& color)
{
    if (mask.format() != QImage::Format_RGBA8888)
        return std::nullopt;
    QImage patch(mask.size(), argb32());
    const QRgb ink = stored_color(color);
    // A hard-edged mask holds only all-zero and all-one words: the word masks the colour.
    std::uint32_t mixed = 0;
    const int width = mask.width();
    for (int y = 0; y < mask.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(mask.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(patch.scanLine(y));
        for (int x = 0; x < width; ++x) {
            mixed |= std::uint32_t(in[x] + 1u > 1u);
            out[x] = in[x] & ink;
        }
    }
    if (mixed)
        return std::nullopt;
    return patch;
}

} // namespace

QImage fill_patch(const QImage& mask, const QRect& area, const QPainterPath& selection, const QColor& color)
{
    if (selection.isEmpty() && mask.size() == area.size()) {
        if (std::optional<QImage> patch = hard_edged_patch(mask, color))
            return *std::move(patch);
    }
    QImage coverage = mask.size() == area.size()
        ? mask.convertToFormat(argb32())
        : mask.scaled(area.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation).convertToFormat(argb32());
    if (!selection.isEmpty()) {
        QImage inside = empty_image(area.width(), area.height());
        {
            QPainter painter(&inside);
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.fillPath(selection.translated(-QPointF(area.topLeft())), Qt::white);
        }
        QPainter painter(&coverage);
        painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        painter.drawImage(0, 0, inside);
    }
    QImage patch(area.size(), argb32());
    patch.fill(color);
    QPainter painter(&patch);
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.drawImage(0, 0, coverage);
    painter.end();
    return patch;
}

namespace {

// An opaque colour laid source-over through a hard-edged RGBA8888 mask (`mask` pixel `at` over
// `view` pixel (0, 0)): the colour where the mask is set, the pixel as it was elsewhere, which is
// what drawing the patch gives. Row by row from the top, each row checked just before it is
// written, up to the first row with a partly set pixel; returns the rows laid.
int lay_opaque_rows(QImage& view, const QImage& mask, QPoint at, QRgb ink)
{
    const int width = view.width();
    for (int y = 0; y < view.height(); ++y) {
        const auto* in = reinterpret_cast<const std::uint32_t*>(mask.constScanLine(at.y() + y)) + at.x();
        std::uint32_t mixed = 0;
        for (int x = 0; x < width; ++x)
            mixed |= std::uint32_t(in[x] + 1u > 1u);
        if (mixed)
            return y;
        auto* out = reinterpret_cast<QRgb*>(view.scanLine(y));
        for (int x = 0; x < width; ++x)
            out[x] = in[x] ? ink : out[x];
    }
    return view.height();
}

// The first position in [from, end) of `bits` whose bit is `value`, else `end`.
int next_bit(const std::uint64_t* bits, int from, int end, bool value)
{
    while (from < end) {
        const std::uint64_t word = (value ? bits[from >> 6] : ~bits[from >> 6]) >> (from & 63);
        if (word != 0)
            return std::min(end, from + std::countr_zero(word));
        from = (from | 63) + 1;
    }
    return end;
}

// The same from the mask's bits, `origin` being the image pixel at `view` (0, 0): each run of set
// bits along a row takes one fill.
void lay_opaque_bits(QImage& view, const BoolPlane& selected, QPoint origin, QRgb ink)
{
    const int x0 = origin.x();
    const int x1 = x0 + view.width();
    for (int y = 0; y < view.height(); ++y) {
        const std::uint64_t* bits = selected.row(origin.y() + y);
        auto* out = reinterpret_cast<QRgb*>(view.scanLine(y));
        for (int x = next_bit(bits, x0, x1, true); x < x1;) {
            const int end = next_bit(bits, x, x1, false);
            std::fill(out + (x - x0), out + (end - x0), ink);
            x = next_bit(bits, end, x1, true);
        }
    }
}

enum class Coverage { none, partial, all };

// How many of the pixels of `rect` the bits select.
Coverage coverage(const BoolPlane& bits, const QRect& rect)
{
    bool any = false;
    bool every = true;
    for (int y = rect.top(); y <= rect.bottom() && (every || !any); ++y) {
        const std::uint64_t* row = bits.row(y);
        const int end = rect.right() + 1;
        any = any || next_bit(row, rect.left(), end, true) < end;
        every = every && next_bit(row, rect.left(), end, false) == end;
    }
    return !any ? Coverage::none : every ? Coverage::all : Coverage::partial;
}

} // namespace

std::optional<RasterUndoCommand> lay_fill_patch(TileUndo& undo, const FillMask& fill_mask, const QRect& area,
                                                const QPainterPath& selection, const QColor& color,
                                                bool alpha_locked, const BoolPlane* selected,
                                                const FillBandLaid& laid)
{
    const QPainter::CompositionMode mode =
        alpha_locked ? QPainter::CompositionMode_SourceAtop : QPainter::CompositionMode_SourceOver;
    const bool banded = selection.isEmpty() && fill_mask.size() == area.size() && fill_mask.depth() == 32;
    const QRgb ink = stored_color(color);
    const bool opaque_over = !alpha_locked && qAlpha(ink) == 255 && fill_mask.format() == QImage::Format_RGBA8888;
    const bool by_bits = banded && opaque_over && selected && area.left() >= 0 && area.top() >= 0
        && selected->width() > area.right() && selected->height() > area.bottom();
    // The other ways read the mask's pixels: its image is made here, once, before the bands share it.
    const QImage mask = by_bits ? QImage() : fill_mask.image();
    // A mask cut to a selection or scaled to the area is made into the whole patch first.
    const QImage whole = banded ? QImage() : fill_patch(mask, area, selection, color);
    const auto draw = [mode](QImage& view, const QImage& patch, const QRect& source) {
        QPainter painter(&view);
        painter.setCompositionMode(mode);
        painter.drawImage(QPoint(0, 0), patch, source);
    };
    const auto lay = [&](QImage& view, const QRect& band) {
        const QPoint at = band.topLeft() - area.topLeft(); // in the mask and the patch
        if (!banded) {
            draw(view, whole, QRect(at, band.size()));
            return;
        }
        if (by_bits) {
            lay_opaque_bits(view, *selected, band.topLeft(), ink);
            return;
        }
        const int rows = opaque_over ? lay_opaque_rows(view, mask, at, ink) : 0;
        if (rows == band.height())
            return;
        // The rows left take the general way.
        QImage rest(view.scanLine(rows), band.width(), band.height() - rows, view.bytesPerLine(), argb32());
        const QImage mask_rows(mask.constScanLine(at.y() + rows) + at.x() * 4, band.width(), band.height() - rows,
                               mask.bytesPerLine(), mask.format());
        const QImage patch = fill_patch(mask_rows, QRect(QPoint(0, 0), rest.size()), QPainterPath(), color);
        draw(rest, patch, patch.rect());
    };
    // Laid from the bits, the ink lands on exactly the selected pixels, so the bits tell which
    // tiles changed and which now hold the ink alone.
    const QRect image_rect = undo.image().rect();
    const auto known = [&](TileKey key, std::optional<quint32> before) {
        using Kind = TileUndo::TileOutcome::Kind;
        const QRect tile = QRect(key.tile_x * TILE_SIZE, key.tile_y * TILE_SIZE, TILE_SIZE, TILE_SIZE) & image_rect;
        // A tile of the ink alone stays as it is, whatever the bits cover.
        if (before == ink)
            return TileUndo::TileOutcome{Kind::unchanged, 0};
        const QRect painted = tile & area;
        const Coverage covered = painted.isEmpty() ? Coverage::none : coverage(*selected, painted);
        if (covered == Coverage::none)
            return TileUndo::TileOutcome{Kind::unchanged, 0};
        if (covered == Coverage::all && painted == tile)
            return TileUndo::TileOutcome{Kind::uniform, ink};
        // Ink beside pixels of another value.
        if (before)
            return TileUndo::TileOutcome{Kind::mixed, 0};
        return TileUndo::TileOutcome{};
    };
    return undo.edit_and_finish(
        area,
        [&](QImage& view, const QRect& band) {
            lay(view, band);
            if (laid)
                laid(band);
        },
        by_bits ? TileUndo::TileKnown(known) : TileUndo::TileKnown());
}

QImage fill_reference_in_layer(const QImage& scene, const QTransform& layer_to_scene, QSize frame)
{
    if (scene.isNull() || layer_to_scene.isIdentity())
        return scene;
    bool invertible = false;
    const QTransform scene_to_layer = layer_to_scene.inverted(&invertible);
    if (!invertible)
        return QImage();
    QImage reference = empty_image(frame.width(), frame.height());
    QPainter painter(&reference);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.setTransform(scene_to_layer);
    painter.drawImage(0, 0, scene);
    painter.end();
    return reference;
}

QImage colordrop_cursor_image()
{
    QImage image = empty_image(32, 32);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(QColor(0xF3, 0xF5, 0xF6), 1.6));
    painter.setBrush(QColor(0x39, 0x41, 0x49));
    painter.drawPolygon(QPolygonF{QPointF(7, 8), QPointF(18, 5), QPointF(23, 14), QPointF(13, 19)});
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0xE8, 0xBE, 0x45));
    painter.drawEllipse(QPointF(24, 23), 3.2, 4.2);
    painter.end();
    return image;
}

QCursor make_colordrop_cursor()
{
    return QCursor(QPixmap::fromImage(colordrop_cursor_image()), COLORDROP_CURSOR_HOT_X, COLORDROP_CURSOR_HOT_Y);
}

QString utf8_dropping_invalid(const QByteArray& bytes)
{
    // The decoder marks undecodable input with U+0000; pieces between the real NUL bytes are
    // decoded apart, so that only the marks go.
    QString text;
    const QList<QByteArray> pieces = bytes.split('\0');
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            text += QChar(u'\0');
        QStringDecoder decoder(QStringConverter::Utf8,
                               QStringConverter::Flag::ConvertInvalidToNull | QStringConverter::Flag::ConvertInitialBom);
        QString piece = decoder.decode(pieces[i]);
        piece.remove(QChar(u'\0'));
        text += piece;
    }
    return text;
}

QColor mime_colordrop_color(const QMimeData* mime)
{
    if (!mime || !mime->hasFormat(COLORDROP_MIME_TYPE))
        return QColor();
    // Any application may offer the type: a payload longer than any colour text is refused before
    // it is decoded.
    const QByteArray bytes = mime->data(COLORDROP_MIME_TYPE);
    if (bytes.size() > COLORDROP_MAX_BYTES)
        return QColor();
    const QString text = utf8_dropping_invalid(bytes).trimmed();
    return QColor::fromString(text);
}

} // namespace morvane
