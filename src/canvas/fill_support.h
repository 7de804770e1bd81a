#pragma once

// The canvas fill without the widget: option clamps, the target checks in their order, what a
// pending request was made for and how its late outcome is judged, the patch a mask gives, the
// reference image in layer coordinates, the bucket cursor, and colour drops.

#include <cstdint>
#include <functional>
#include <optional>

#include <QColor>
#include <QCursor>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTransform>

#include "core/brush/tile_undo.h"
#include "core/fill/fill_brush.h"
#include "core/fill/region_fill.h"

class QMimeData;

namespace morvane {

// FillReferenceMode: which layers the fill looks at.
inline const QString FILL_REFERENCE_ALL = QStringLiteral("all");
inline const QString FILL_REFERENCE_CURRENT = QStringLiteral("current");
inline const QString FILL_REFERENCE_REFERENCE = QStringLiteral("reference");

const QStringList& fill_reference_modes();
// The mode when the text is one, else "all".
QString fill_reference_mode_from_text(const QString& text);

struct ColordropOptions {
    int threshold = 18; // per cent, 0..100
    int gap_close = 0;  // pixels, 0..8
    bool contiguous = true;
    QString reference_mode = FILL_REFERENCE_ALL;
    int expand = 1;  // pixels, 0..12
    int feather = 0; // pixels, 0..12
};

// Numbers truncated to integers and clamped; an unknown reference mode becomes "all".
ColordropOptions colordrop_options(double threshold, double gap_close, bool contiguous, const QString& reference_mode,
                                   double expand, double feather);

// The frame rectangle with its edges counted as inside.
bool inside_frame(QPointF point, QSize frame);

// Seed points along a gesture are at least this far apart: 0.75 x the brush size, 4..18.
double fill_seed_spacing(double brush_size);

// What the checks before a fill read.
struct FillTargetFacts {
    bool busy = false;
    bool raster = true;
    bool locked = false;  // by the layer or its group
    bool visible = true;  // the layer's own switch
    double opacity = 1.0; // layer x group x "Opacity FX" strength
    QPointF point;
    QSize frame;
    int color_alpha = 255;
};

struct FillCheck {
    bool accepted = false;
    QString message; // empty for a refusal without a text
};

// The first failing check wins: a pending request, a text layer, a lock, a hidden or fully
// transparent layer, a point outside the frame (silent), a transparent drawing colour.
FillCheck validate_fill_target(const FillTargetFacts& facts);

// What a pending request was made for; its late outcome is checked against it.
struct FillRequestContext {
    std::uint64_t project_generation = 0;
    int frame = 0;
    QString layer_id;
    int layer_revision = 0;
    QColor color;
    QPainterPath selection; // as it was at request time
};

// The request's layer as it is when the outcome arrives.
struct FillLayerNow {
    int revision = 0;
    bool locked = false;
};

enum class FillOutcomeAction {
    ignore, // silently
    refuse, // with the message
    apply,
};

struct FillOutcome {
    FillOutcomeAction action = FillOutcomeAction::ignore;
    QString message;
};

// The outcome's judgement, in order: no context or another project (ignored), no region, the
// layer gone (ignored), another frame or active layer, an edited layer, a locked layer; else the
// patch is applied.
FillOutcome judge_fill_outcome(const FillRequestContext* context, std::uint64_t project_generation, bool has_result,
                               int current_frame, const QString& active_layer_id,
                               const std::optional<FillLayerNow>& layer);

// The area a mask covers on the image: its placement within the image; empty when outside.
QRect fill_area(const QRect& placement, const QRect& image_rect);

// The colour laid through the mask over `area`: the mask is scaled to the area when its size
// differs, cut to `selection` (image coordinates) when one is given, and its coverage carries
// the colour, so feathered edges give partial coverage. Premultiplied ARGB32 of the area's size.
QImage fill_patch(const QImage& mask, const QRect& area, const QPainterPath& selection, const QColor& color);

// Lays fill_patch(mask, area, selection, color) over `area` of the image `undo` records, with
// source-over (source-atop when `alpha_locked`: only pixels already painted take colour), and
// gives the record of the tiles it changed. The pixels are the ones a painter drawing the patch
// gives; a plain mask (no selection, the area's size) is coloured and laid band by band on the
// pool, without the frame-sized patch. `selected`, when given, holds the hard-edged mask's pixels
// at one bit each in image coordinates, and an opaque colour laid source-over reads it instead,
// without making the mask's image. `laid`, when given, is called with each band of the area
// (image coordinates) once its pixels are laid, on the thread that laid them, possibly on several
// threads at once.
using FillBandLaid = std::function<void(const QRect& band)>;
std::optional<RasterUndoCommand> lay_fill_patch(TileUndo& undo, const FillMask& mask, const QRect& area,
                                                const QPainterPath& selection, const QColor& color,
                                                bool alpha_locked, const BoolPlane* selected = nullptr,
                                                const FillBandLaid& laid = {});

// The visible artwork where it lies in the active layer's own pixels: the scene itself when the
// layer is not transformed, else the scene drawn through the inverse of `layer_to_scene` into a
// transparent frame; null when that transform cannot be inverted or the scene is null.
QImage fill_reference_in_layer(const QImage& scene, const QTransform& layer_to_scene, QSize frame);

// The fill tool's cursor: a tilted bucket with a drop, 32 x 32, hot spot (9, 9).
QImage colordrop_cursor_image();
inline constexpr int COLORDROP_CURSOR_HOT_X = 9;
inline constexpr int COLORDROP_CURSOR_HOT_Y = 9;
QCursor make_colordrop_cursor();

// Drag data of a colour dragged from the colour widgets.
inline const QString COLORDROP_MIME_TYPE = QStringLiteral("application/x-morvane-colordrop");
// The longest payload read; longer ones are no colour.
inline constexpr qsizetype COLORDROP_MAX_BYTES = 64;

// The bytes decoded as UTF-8 with undecodable bytes dropped.
QString utf8_dropping_invalid(const QByteArray& bytes);
// The dragged colour: the payload of the colour-drop type read as colour text only (surrounding
// white space stripped); invalid without that type, above COLORDROP_MAX_BYTES or when the text
// names no colour.
QColor mime_colordrop_color(const QMimeData* mime);

} // namespace morvane
