// x86 processor features, and the attribute that compiles a function for some of them.
#pragma once

namespace rastelle {

#if defined(_MSC_VER) && !defined(__clang__)
// MSVC compiles every intrinsic whatever the target: the attribute is not needed.
#define RASTELLE_TARGET(features)
#else
#define RASTELLE_TARGET(features) __attribute__((target(features)))
#endif

bool cpu_has_avx2();
// AVX-512 with the byte permutes (VBMI) and the affine bit transform (GFNI).
bool cpu_has_avx512();

}  // namespace rastelle
