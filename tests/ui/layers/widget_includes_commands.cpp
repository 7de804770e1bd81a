// Compiled as part of the widgets' library: must not build.
#include "ui/commands/command_registry.h"
