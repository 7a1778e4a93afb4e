// Runs of several files: the walk of -r, outputs refused or readied, progress and the count.
#include "cli/batch.h"

#include <algorithm>
#include <cstdio>

#include "iff/file_kind.h"
#include "cli/console.h"
#include "platform/platform.h"

namespace {

// Real trees are far shallower; a deeper one is a loop through a mount, or hostile.
constexpr int max_folder_depth = 64;
// A progress line stays within a terminal's narrowest usual width.
constexpr size_t progress_columns = 79;
// Fewer files go by too fast for a progress line to help.
constexpr size_t progress_from_files = 21;

bool is_separator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

std::string joined(const std::string& folder, const std::string& name) {
    if (folder.empty()) return name;
    return is_separator(folder.back()) ? folder + name : folder + "/" + name;
}

bool file_holds_picture(const std::string& path, bool& opened) {
    file_pieces file;
    opened = open_pieces(path, file);
    if (!opened) return false;
    return holds_picture([&file](int64_t offset, std::span<uint8_t> into) { return read_piece(file, offset, into); });
}

void walk(const std::string& folder, const std::string& relative, int depth, batch& out) {
    std::vector<folder_entry> entries;
    std::string reason;
    if (!list_folder(folder, entries, reason)) {
        report_failure_on(folder, reason);
        out.folder_failed = true;
        return;
    }
    std::sort(entries.begin(), entries.end(),
              [](const folder_entry& a, const folder_entry& b) { return a.name < b.name; });
    for (const folder_entry& entry : entries) {
        const std::string path = joined(folder, entry.name);
        const std::string under = relative.empty() ? entry.name : relative + "/" + entry.name;
        if (entry.kind == entry_kind::folder) {
            if (depth < max_folder_depth) {
                walk(path, under, depth + 1, out);
            } else {
                report_failure_on(path, "folders nested too deep, not entered");
                out.folder_failed = true;
            }
        } else if (entry.kind == entry_kind::file) {
            bool opened = false;
            // A file that cannot be opened goes on the list, for its conversion to say why.
            if (file_holds_picture(path, opened) || !opened) {
                out.files.push_back({.path = path, .relative = under});
            } else {
                ++out.skipped;
            }
        }
    }
}

// The last `columns` bytes of a text at most, cut on a character's first byte.
std::string tail_of(const std::string& text, size_t columns) {
    if (text.size() <= columns) return text;
    size_t from = text.size() - (columns - 3);
    while (from < text.size() && (static_cast<unsigned char>(text[from]) & 0xC0) == 0x80) ++from;
    std::string out = "...";
    out.append(text, from);
    return out;
}

std::string files_count(size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

}  // namespace

std::string output_folder_problem(const std::string& folder) {
    if (is_folder(folder)) return {};
    return printable(folder) + (path_exists(folder) ? ": not a folder" : ": no such folder (make it first)");
}

batch gather_files(const options& chosen) {
    batch out;
    for (const std::string& given : chosen.files) {
        if (chosen.recursive && given != "-" && is_folder(given)) {
            walk(given, "", 1, out);
        } else {
            out.files.push_back({.path = given, .relative = {}});
        }
    }
    return out;
}

bool prepare_output(const options& chosen, const batch_file& file, const std::string& name) {
    switch (check_output(name, file.path)) {
        case output_check::same_as_input:
            report_failure("the output would replace the input");
            return false;
        case output_check::read_only:
            report_failure_on(name, "is read-only, not replaced");
            return false;
        case output_check::fine: break;
    }
    if (chosen.output_dir.empty() || file.relative.empty()) return true;
    // The folders between -d's and the BMP, made from the top down.
    std::string folder = chosen.output_dir;
    size_t from = 0;
    for (size_t slash = file.relative.find('/'); slash != std::string::npos;
         from = slash + 1, slash = file.relative.find('/', from)) {
        folder = joined(folder, file.relative.substr(from, slash - from));
        std::string reason;
        if (!make_folder(folder, reason)) {
            report_failure_on(folder, "could not be made: " + reason);
            return false;
        }
    }
    return true;
}

std::string shown_path(const std::string& path) { return console.terminal ? printable(path) : path; }

progress_line start_progress(size_t total) {
    const bool report_on_terminal = !console.quiet && console.terminal;
    return {.shown = total >= progress_from_files && !report_on_terminal && stderr_is_terminal(), .total = total};
}

void show_progress(progress_line& progress, size_t done, const std::string& path) {
    if (!progress.shown) return;
    std::string line = "[";
    line += std::to_string(done);
    line += "/";
    line += std::to_string(progress.total);
    line += "] ";
    line += tail_of(printable(path), progress_columns - std::min(line.size(), progress_columns - 4));
    // Blanks cover what is left of a longer line before it.
    std::string text = "\r";
    text += line;
    if (line.size() < console.progress_width) text += std::string(console.progress_width - line.size(), ' ');
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
    console.progress_width = std::max(line.size(), console.progress_width);
}

void end_progress(progress_line& progress) {
    if (!progress.shown || console.progress_width == 0) return;
    std::string blank(console.progress_width + 2, ' ');
    blank.front() = blank.back() = '\r';
    std::fwrite(blank.data(), 1, blank.size(), stderr);
    std::fflush(stderr);
    console.progress_width = 0;
}

void report_summary(const batch& files, size_t failed, bool recursive) {
    const size_t total = files.files.size();
    std::string line = "Converted " + std::to_string(total - failed) + " of " + files_count(total);
    if (failed > 0) line += "; " + std::to_string(failed) + " failed";
    if (recursive && files.skipped > 0) {
        line += "; " + files_count(static_cast<size_t>(files.skipped)) + " without a picture skipped";
    }
    put_report(line + "\n");
    if (failed > 0) report_failure_on("", std::to_string(failed) + " of " + files_count(total) + " failed");
}
