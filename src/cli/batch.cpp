// Runs of several files: the walk of -r, outputs refused or readied, progress and the count.
#include "batch.h"

#include <algorithm>
#include <cstdio>

#include "console.h"
#include "platform.h"
#include "rastelle.h"

namespace {

// Real trees are far shallower; a deeper one is a loop through a mount, or hostile.
constexpr int max_folder_depth = 64;
// A progress line stays within a terminal's narrowest usual width.
constexpr size_t progress_columns = 79;
// Fewer files go by too fast for a progress line to help.
constexpr size_t progress_from_files = 21;
// The closing count names this many kinds of other IFF files at most.
constexpr size_t named_types = 3;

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

// What a file holds, told by the library from its group headers; NOT_IFF when it cannot be opened.
rastelle_file_kind sniff_path(const std::string& path, bool& opened) {
    rastelle_file_kind kind{};
    kind.struct_size = sizeof kind;
    file_pieces file;
    opened = open_pieces(path, file);
    if (!opened) return kind;
    const auto read = [](void* context, uint64_t offset, void* into, size_t size) {
        return read_piece(*static_cast<const file_pieces*>(context), static_cast<int64_t>(offset),
                          std::span<uint8_t>(static_cast<uint8_t*>(into), size));
    };
    if (rastelle_peek_file_kind(read, &file, &kind) != RASTELLE_OK) kind.kind = RASTELLE_FILE_NOT_IFF;
    return kind;
}

void count_other_iff(skipped_files& skipped, const std::string& type) {
    ++skipped.other_iff;
    if (type.empty() || std::find(skipped.other_types.begin(), skipped.other_types.end(), type) !=
                            skipped.other_types.end()) {
        return;
    }
    if (skipped.other_types.size() < named_types) {
        skipped.other_types.push_back(type);
    } else {
        skipped.more_types = true;
    }
}

void walk(const std::string& folder, const std::string& relative, int depth, batch& out) {
    std::vector<folder_entry> entries;
    std::string reason;
    if (!list_folder(folder, entries, reason)) {
        report_failure_on(folder, reason);
        ++out.folders_failed;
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
                ++out.folders_failed;
            }
        } else if (entry.kind == entry_kind::file) {
            bool opened = false;
            const rastelle_file_kind contents = sniff_path(path, opened);
            // A file that cannot be opened goes on the list, for its conversion to say why; so
            // does an XPK file whose copy of its first bytes shows a picture, for its
            // conversion to say which cruncher to undo (it counts as failed). A PowerPacker
            // file tells nothing of what it holds, music as often as pictures: it is counted
            // as crunched, and skipped.
            const bool crunched_picture = contents.crunched == RASTELLE_CRUNCHED_XPK && contents.crunched_picture != 0;
            if (!opened || contents.kind == RASTELLE_FILE_PICTURE || crunched_picture) {
                out.files.push_back({.path = path, .relative = under});
            } else if (contents.crunched == RASTELLE_CRUNCHED_POWERPACKER) {
                ++out.skipped.crunched;
            } else if (contents.kind == RASTELLE_FILE_OTHER_IFF) {
                count_other_iff(out.skipped, contents.has_form_type != 0
                                                 ? std::string(contents.form_type, sizeof contents.form_type)
                                                 : std::string());
            } else {
                ++out.skipped.not_iff;
            }
        } else if (entry.kind == entry_kind::link) {
            ++out.skipped.links;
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

// "1 file", "2 files".
std::string counted(int64_t n, std::string_view one) {
    std::string out = std::to_string(n) + " ";
    out += one;
    if (n != 1) out += 's';
    return out;
}

// "a", "a and b", "a, b and c".
std::string listed(const std::vector<std::string>& parts) {
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
        if (k > 0) out += k + 1 == parts.size() ? " and " : ", ";
        out += parts[k];
    }
    return out;
}

// "FORM 8SVX, SMUS, ...": the types as they read, trailing blanks dropped.
std::string type_names(const skipped_files& skipped) {
    std::string out;
    for (const std::string& type : skipped.other_types) {
        out += out.empty() ? "FORM " : ", ";
        const size_t last = type.find_last_not_of(' ');
        out += printable(last == std::string::npos ? type : type.substr(0, last + 1));
    }
    if (skipped.more_types) out += ", ...";
    return out;
}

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

void report_summary(const batch& files, const batch_outcome& outcome) {
    const skipped_files& skipped = files.skipped;
    // Palette files are no pictures: they are not counted as tried.
    const size_t pictures = files.files.size() - outcome.palettes;
    const std::string tried = std::to_string(pictures) + (pictures == 1 ? " picture" : " pictures");
    std::string line = "Converted " + std::to_string(pictures - outcome.failed) + " of " + tried;
    if (outcome.failed > 0) line += "; " + std::to_string(outcome.failed) + " failed";
    std::vector<std::string> kinds;
    if (outcome.palettes > 0) kinds.push_back(counted(static_cast<int64_t>(outcome.palettes), "palette file"));
    if (skipped.other_iff > 0) {
        std::string other = counted(skipped.other_iff, "other IFF file");
        if (!skipped.other_types.empty()) other += " (" + type_names(skipped) + ")";
        kinds.push_back(other);
    }
    if (skipped.crunched > 0) kinds.push_back(counted(skipped.crunched, "crunched file"));
    if (skipped.not_iff > 0) kinds.push_back(counted(skipped.not_iff, "file") + " not IFF");
    if (skipped.links > 0) kinds.push_back(counted(skipped.links, "symbolic link"));
    if (!kinds.empty()) line += "; " + listed(kinds) + " skipped";
    const std::string folders =
        files.folders_failed > 0 ? counted(files.folders_failed, "folder") + " not read" : std::string();
    if (!folders.empty()) line += "; " + folders;
    put_report(line + "\n");
    std::string failures = outcome.failed > 0 ? std::to_string(outcome.failed) + " of " + tried + " failed" : "";
    if (!folders.empty()) failures += (failures.empty() ? "" : "; ") + folders;
    if (!failures.empty()) report_failure_on("", failures);
}
