// A byte-at-a-time BODY decoder (a word at a time for vertical runs), the plain reading of
// the rules, to check the fast one.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "picture/picture.h"

using namespace rastelle;

// Unpacks like unpack_body into the zeroed planar buffer and returns the console lines
// it would print. Slow on purpose: one stream byte per step.
std::string reference_unpack(std::span<const uint8_t> body, int64_t body_size,
                             const bitmap_header& header, std::span<uint8_t> planar);
