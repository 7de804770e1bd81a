/*
 * Clears the upper halves of the AVX registers after a processor check made once per process; on
 * other architectures the call is empty.
 */
#include "core/common/vector_state.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace morvane {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The target attribute lets the intrinsic compile even in a build without AVX.
__attribute__((target("avx"))) void zero_upper_halves() noexcept
{
    _mm256_zeroupper();
}

bool cpu_has_avx() noexcept
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

} // namespace

void settle_vector_state() noexcept
{
    // vzeroupper is an invalid instruction without AVX.
    static const bool has_avx = cpu_has_avx();
    if (has_avx)
        zero_upper_halves();
}

#else

void settle_vector_state() noexcept {}

#endif

} // namespace morvane
