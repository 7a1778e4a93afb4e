// Runs of several files: finding the pictures in folders (-r), where each BMP goes, what
// must not be replaced, a progress line on a terminal and the closing count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "options.h"

struct batch_file {
    std::string path;      // as given, or found under a folder given to -r
    std::string relative;  // its path under that folder; empty for a file given itself
};

// What the walk of -r leaves off the list, by kind, for the closing count.
struct skipped_files {
    int64_t other_iff = 0;                 // IFF files that hold no picture
    std::vector<std::string> other_types;  // their FORM types, in order of first appearance,
    bool more_types = false;               // a few at most, and whether more were met
    int64_t crunched = 0;                  // PowerPacker files: what they hold cannot be told
    int64_t not_iff = 0;                   // files that are not IFF
    int64_t links = 0;                     // symbolic links, not followed
};

struct batch {
    std::vector<batch_file> files;
    skipped_files skipped;
    int64_t folders_failed = 0;  // folders not read, or nested too deep (each already reported)
};

// How the files on the list went. A palette file (a colour map alone) is only known once
// read: in a run of several it is skipped, not failed.
struct batch_outcome {
    size_t failed = 0;
    size_t palettes = 0;
};

// Why -d's folder cannot take the BMPs ("out: no such folder (make it first)"), or empty.
std::string output_folder_problem(const std::string& folder);

// The files to convert: each FILE given; with -r, a folder given is walked, in sorted
// order and without following links, for every regular file that holds a picture this
// program reads, whatever its name, and every XPK-crunched file whose copy of its first
// bytes shows one (whose conversion fails, naming the cruncher). The rest, and the links,
// are counted as skipped; a folder that cannot be read is reported and counted.
batch gather_files(const options& chosen);

// Readies the output of `file`, `name`: refuses (after its message) an output that is
// the input or read-only, and makes the folders a mirrored tree needs under -d's.
bool prepare_output(const options& chosen, const batch_file& file, const std::string& name);

// A path for the report: on a terminal its control bytes show as \xHH.
std::string shown_path(const std::string& path);

// A line on standard error, "[k/N] name", rewritten for each file when standard error is
// a terminal, the report does not go there, and the files are many.
struct progress_line {
    bool shown = false;
    size_t total = 0;
};
progress_line start_progress(size_t total);
void show_progress(progress_line& progress, size_t done, const std::string& path);
void end_progress(progress_line& progress);

// The report's closing count, one line: "Converted 185 of 187 pictures; 2 failed; 5
// palette files, 30 other IFF files (FORM 8SVX, SMUS, ...), 7 files not IFF and 2
// symbolic links skipped; 1 folder not read", each part only when it counts something.
// When a picture failed or a folder was not read, standard error ends with the same
// ("rastelle: 2 of 187 pictures failed; 1 folder not read").
void report_summary(const batch& files, const batch_outcome& outcome);
