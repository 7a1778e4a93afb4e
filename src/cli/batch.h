// Runs of several files: finding the pictures in folders (-r), where each BMP goes, what
// must not be replaced, a progress line on a terminal and the closing count.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli/options.h"

struct batch_file {
    std::string path;      // as given, or found under a folder given to -r
    std::string relative;  // its path under that folder; empty for a file given itself
};

struct batch {
    std::vector<batch_file> files;
    int64_t skipped = 0;        // files in the folders walked that hold no picture
    bool folder_failed = false; // a folder could not be read (already reported)
};

// Why -d's folder cannot take the BMPs ("out: no such folder (make it first)"), or empty.
std::string output_folder_problem(const std::string& folder);

// The files to convert: each FILE given; with -r, a folder given is walked, in sorted
// order and without following links, for every regular file that holds a picture this
// program reads, whatever its name. The rest are counted as skipped.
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

// The report's closing count, and on standard error "N of M files failed" when any did.
void report_summary(const batch& files, size_t failed, bool recursive);
