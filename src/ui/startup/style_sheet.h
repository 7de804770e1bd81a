#pragma once

#ifndef MORVANE_UI_WINDOW_LAYER
#error "a header of the window layer is included from a library below it"
#endif

namespace morvane {

// The dark style sheet of the whole application, applied after the "Fusion" style.
extern const char* const STYLE;

} // namespace morvane
