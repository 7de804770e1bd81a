#pragma once

// The painted icons of the tool rail and the colour chips of the ghost-colour lists. Each is
// drawn by a function on a QPainter, so tests can read its pixels.

#include <QIcon>
#include <QString>

class QPainter;

namespace morvane {

inline constexpr int TOOL_ICON_SIDE = 30;

// The family's drawing in a 30 x 30 square; nothing for an unknown family.
void paint_tool_icon(QPainter& painter, const QString& family);
QIcon tool_icon(const QString& family);

// A 22 x 14 rounded chip of the colour `value` names, grey #808080 when it names none.
void paint_color_chip(QPainter& painter, const QString& value);
QIcon color_swatch_icon(const QString& value);

inline constexpr int COLOR_CHIP_WIDTH = 22;
inline constexpr int COLOR_CHIP_HEIGHT = 14;

} // namespace morvane
