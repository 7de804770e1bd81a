#pragma once

// Whether the fill's pixel loops may use SSE2: every x86-64 target has it.
#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MORVANE_FILL_SSE2 1
#else
#define MORVANE_FILL_SSE2 0
#endif
