// Compiled as part of the widgets' library: must not build.
#include "ui/main_window/main_window.h"
