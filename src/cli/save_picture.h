// Writes one picture, or one frame of an animation, as a BMP or PNG file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "options.h"
#include "rastelle.h"

// Decodes frame `frame` of the read picture `p` and saves it as `name`, in the format and
// with the alpha `chosen` asks for. Shows the events from `shown` on (and moves `shown`
// past them); `announce` gives the report's "Saving as NAME..." line. False, after its
// messages, when the frame could not be decoded or saved.
bool save_picture(rastelle_picture* p, const rastelle_info& info, uint32_t frame, const std::string& name,
                  const options& chosen, size_t& shown, bool announce = true);
