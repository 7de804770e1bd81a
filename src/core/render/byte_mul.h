#pragma once

#include <cstdint>

namespace morvane {

// x * a / 255 rounded, on the four channels of a pixel at once, two per multiply, as the raster
// engine computes it. Always inlined, so that each instruction-set build of a row loop gets its
// own copy.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline std::uint32_t byte_mul(std::uint32_t x, std::uint32_t a)
{
    std::uint32_t t = (x & 0xff00ffu) * a;
    t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
    x = ((x >> 8) & 0xff00ffu) * a;
    x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
    return x | t;
}

} // namespace morvane
