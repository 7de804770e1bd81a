#pragma once

namespace morvane {

// The dark style sheet of the whole application, applied after the "Fusion" style.
extern const char* const STYLE;

} // namespace morvane
