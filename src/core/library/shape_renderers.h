#pragma once

// Procedural drawings of the built-in shapes: mouths for lip sync, faces (expressions and emoji
// from one routine) and comic shapes. Each call draws a new transparent image; nothing is kept.

#include <numbers>

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QSize>
#include <QString>

class QPainter;

namespace morvane {

// Canvas sizes: every mouth, expression and emoji key has its family's size; a comic key has the
// size of its row in the comic table, and 420 x 320 when the table does not hold it.
inline constexpr QSize MOUTH_CANVAS{320, 160};
inline constexpr QSize EXPRESSION_CANVAS{360, 360};
inline constexpr QSize EMOJI_CANVAS{320, 320};
inline constexpr QSize DEFAULT_COMIC_CANVAS{420, 320};
QSize comic_canvas_size(const QString& shape_key);

QImage draw_mouth(const QString& shape_key);
// An expression (emoji false) or an emoji (emoji true).
QImage draw_face(const QString& shape_key, bool emoji);
QImage draw_comic(const QString& shape_key);

// A closed star of 2 x points vertices: even ones at the outer radius, odd ones at the inner,
// vertex i at the angle rotation + pi * i / points; the default rotation puts a tip straight up.
QPainterPath star_path(QPointF center, double outer, double inner, int points,
                       double rotation = -std::numbers::pi / 2);

enum class EyeMode { Open, Closed, Wink, Heart };
// Eyes and brows use the painter's brush and pen as the face drawing leaves them.
void draw_eye(QPainter& painter, QPointF center, EyeMode mode);
void draw_brow(QPainter& painter, QPointF a, QPointF b);

// The installed family that stands in for a family the drawings name ("Arial Black" and "Arial"
// are missing on most Linux systems): the first of a short list that the font database holds.
QString installed_family(const QString& family);

} // namespace morvane
