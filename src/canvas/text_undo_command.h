#pragma once

// The history's record of a text edit made on the canvas: the layer's text data in its JSON form
// before and after. It names no frame.

#include <QString>

#include "core/util/json.h"

namespace morvane {

// A layer's text data in its JSON form.
struct TextUndoCommand {
    QString layer;
    Json before;
    Json after;
};

} // namespace morvane
