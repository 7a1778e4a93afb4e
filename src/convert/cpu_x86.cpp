// Which x86 vector extensions the processor and the system both support.
#include "convert/cpu_x86.h"

#if defined(_MSC_VER) && !defined(__clang__)
#include <immintrin.h>
#include <intrin.h>
#endif

namespace rastelle {

#if defined(_MSC_VER) && !defined(__clang__)

namespace {

// CPUID leaf 7 bits, after checking that the system saves the wide registers.
bool has(int ebx_bits, int ecx_bits, unsigned long long xcr0_bits) {
    int info[4];
    __cpuid(info, 0);
    if (info[0] < 7) return false;
    __cpuid(info, 1);
    if (!(info[2] & (1 << 27))) return false;  // OSXSAVE
    if ((_xgetbv(0) & xcr0_bits) != xcr0_bits) return false;
    __cpuidex(info, 7, 0);
    return (info[1] & ebx_bits) == ebx_bits && (info[2] & ecx_bits) == ecx_bits;
}

}  // namespace

bool cpu_has_avx2() { return has(1 << 5, 0, 0x6); }
bool cpu_has_avx512() { return has(1 << 16 | 1 << 30, 1 << 1 | 1 << 8, 0xE6); }

#else

bool cpu_has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool cpu_has_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("gfni");
}

#endif

}  // namespace rastelle
