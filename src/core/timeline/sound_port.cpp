#include "core/timeline/sound_port.h"
