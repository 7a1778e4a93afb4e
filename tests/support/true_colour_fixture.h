// Builders of true colour IFF pictures for tests: FORM RGBN and RGB8 run entries, and
// FORM DEEP (or TVPP) with its elements, run lengths and nibble deltas.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ilbm_fixture.h"

// RGBN (`eight` false: 4-bit guns) or RGB8 run entries for pixel values 0xGRRGGBB, G being
// the genlock bit (bit 24). Runs go on across rows; counts use the inline form where
// they fit, else a count byte, else a count word (up to 65535).
bytes rgb_runs(const std::vector<uint32_t>& pixels, bool eight);
// The whole FORM RGBN or RGB8: BMHD (13 or 25 planes, compression 4), a CMAP that does
// not matter, the BODY.
bytes make_rgbn(int width, int height, const std::vector<uint32_t>& pixels, bool eight);

struct deep_picture {
    int width = 0;
    int height = 0;
    std::vector<std::pair<int, int>> elements;  // (type, bits) in stored order
    int compression = 0;                        // 0, 1 or 5
    bytes pixels;                               // the elements' bytes, pixel after pixel
    std::string type = "DEEP";                  // or TVPP
    bool dloc = false;                          // a DLOC with the size, DGBL's halved
    bool rows_apart = false;                    // compression 1: no literal run crosses a row
};
// The compression 5 delta table the builder uses: 0 repeats, the rest step the value.
std::vector<int> deep_deltas();
bytes make_deep(const deep_picture& p);
