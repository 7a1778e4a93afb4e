// Saving an output file: the report's lines around it, the temporary file and its rename.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform.h"

// Announces `name` on the report (unless `announce` is false: an animation's later frames
// have a line of their own) and creates it; false, after its messages, when it cannot be.
bool open_save(const std::string& name, output_file& out, bool announce = true);
// The report's "Saving as NAME..." line, for a file made before it.
void announce_save(const std::string& name);
// Ends a save whose bytes were all written (`written`), else fails on `reason`: closes and
// renames the file into place, or on any failure removes it, so that a file of the name keeps
// its old bytes, and says which step failed.
bool finish_save(const std::string& name, output_file& out, bool written, std::string reason);

// An output's bytes gathered into writes of about a megabyte, for encoders that hand them
// over a few at a time. The first failure is kept, and nothing is written after it.
struct buffered_output {
    output_file* out = nullptr;
    std::vector<uint8_t> pending;
    bool failed = false;
    std::string reason;

    void add(const uint8_t* data, size_t size);
    void flush();
};
