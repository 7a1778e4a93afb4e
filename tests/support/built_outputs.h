// Which outputs this build of the program writes: PNG, GIF and WebP are built in only where
// their libraries were found, and the tests of them skip where they were not.
#pragma once

#ifdef RASTELLE_WITH_PNG
constexpr bool png_built = true;
#else
constexpr bool png_built = false;
#endif
#ifdef RASTELLE_WITH_GIF
constexpr bool gif_built = true;
#else
constexpr bool gif_built = false;
#endif
#ifdef RASTELLE_WITH_WEBP
constexpr bool webp_built = true;
#else
constexpr bool webp_built = false;
#endif
