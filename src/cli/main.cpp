#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "bmp.h"
#include "range_lines.h"
#include "frames.h"
#include "gif.h"
#include "render.h"
#include "options.h"
#include "png.h"
#include "save_picture.h"
#include "webp.h"
#include "console.h"
#include "platform.h"
#include "rastelle.h"

namespace {

// A thumbnailer reads whatever lies in a Downloads folder: a hostile header must not take
// the machine's memory.
constexpr uint64_t thumbnail_max_pixels = uint64_t{256} << 20;
constexpr uint64_t thumbnail_max_memory = uint64_t{1} << 30;

// The limit --max-pixels or --max-memory asks for (0: none), or with --thumbnail the
// smaller of it and the thumbnailer's own.
uint64_t limit_of(uint64_t asked, uint64_t thumbnail_limit, const options& chosen) {
    if (chosen.thumbnail == 0) return asked;
    return asked != 0 && asked < thumbnail_limit ? asked : thumbnail_limit;
}

struct picture_release {
    void operator()(rastelle_picture* p) const { rastelle_destroy(p); }
};
using picture_handle = std::unique_ptr<rastelle_picture, picture_release>;

// What convert() gives for a palette file in a run of several: skipped, not failed.
constexpr int palette_skipped = 2;

// Converts one picture from `path` to the BMP (or PNG) `name`; 0 when it was written,
// palette_skipped for a colour map alone when `several`, else 1. Every buffer lives only
// as long as this call.
int convert(const std::string& path, const std::string& name, const options& chosen, bool several, bool& frames) {
    byte_buffer file;
    std::string reason;
    // Reading may wait on a pipe or a terminal: a Ctrl-C there ends the run at once.
    hold_stop_signals(false);
    const input_status input = read_input(path, file, reason);
    // Once read, a Ctrl-C stops the run where its outputs are whole (see stop_run).
    hold_stop_signals(true);
    switch (input) {
        case input_status::not_opened:
            say("Could not open the file...");
            report_failure(reason);
            return 1;
        case input_status::not_read:
            say("Could not read the file...");
            report_failure(reason);
            return 1;
        case input_status::read: break;
    }
    // The picture's buffers come as the program's own do: whole pages, huge where the
    // system has them.
    // Rows are asked from the top where the output allows (see save_picture and save_png),
    // and the report's end is shown before "Saving as" whenever it comes.
    // With --cycle a picture's colour cycling is frames for the outputs that hold frames; a
    // single picture, and a thumbnail, is the still one.
    const std::string format = output_format(chosen);
    const bool cycle = chosen.cycle && chosen.thumbnail == 0;
    const bool holds_frames = chosen.frames || format == "gif" || format == "webp";
    const uint32_t flags =
        RASTELLE_RECORD_EVENTS | RASTELLE_IN_ORDER | (cycle && holds_frames ? RASTELLE_CYCLE : 0u);
    const rastelle_options wanted{.struct_size = sizeof(rastelle_options), .flags = flags,
                                  .max_pixels = limit_of(chosen.max_pixels, thumbnail_max_pixels, chosen),
                                  .max_memory = limit_of(chosen.max_memory, thumbnail_max_memory, chosen),
                                  .allocate = allocate_zeroed,
                                  .release = release_zeroed, .allocator_context = nullptr, .max_frames = 0,
                                  .too_large = bmp_too_large, .too_large_context = nullptr,
                                  .max_cycle_frames = 0, .max_cycle_seconds = 0};
    const picture_handle picture(rastelle_create(&wanted));
    if (!picture) {
        say("Not enough memory for the picture so aborting!");
        report_failure("not enough memory");
        return 1;
    }
    rastelle_picture* p = picture.get();
    const int read = rastelle_read_memory(p, file.data, file.size);
    size_t shown = show_events(p, 0);
    if (read != RASTELLE_OK) {
        // A game's folder keeps its palettes beside its pictures: among several files one
        // is no failure, its report above says what it held. Named alone, it fails.
        if (read == RASTELLE_E_PALETTE_ONLY && several) return palette_skipped;
        report_failure(rastelle_message(p));
        return 1;
    }
    rastelle_info info{};
    info.struct_size = sizeof info;
    rastelle_get_info(p, &info);
    if (cycle) {
        for (const std::string& line : colour_range_lines(p, info)) say(line);
    }
    // GIF and WebP hold every frame of an animation in one file.
    if (format == "gif") return save_gif(p, info, name, chosen.alpha, shown) ? 0 : 1;
    if (format == "webp") return save_webp(p, info, name, chosen.alpha, shown) ? 0 : 1;
    frames = chosen.frames && has_frames(info);
    if (frames) return save_frames(p, info, name, chosen, shown) ? 0 : 1;
    return save_picture(p, info, 0, name, chosen, shown) ? 0 : 1;
}

// Ends a run asked to stop (Ctrl-C, SIGTERM, SIGQUIT) once the file in hand is written or
// given up: the report so far is flushed and the standard error says where the run stood
// (an animation's frames have said so themselves).
[[noreturn]] void stop_run(int stop, bool several, bool frames, size_t done, size_t total) {
    if (several) {
        report_failure_on("", "interrupted after " + std::to_string(done) + " of " + std::to_string(total) + " files");
    } else if (!frames) {
        report_failure("interrupted");
    }
    end_by_signal(stop);
}

// One line on standard error for a command line that cannot be run.
int usage_error(const std::string& problem) {
    report_failure_on("", problem);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process();
    const std::vector<std::string> arguments = command_line(argc, argv);
    const parsed_options parsed =
        parse_options(std::span<const std::string>(arguments).subspan(arguments.empty() ? 0 : 1));
    const options& chosen = parsed.chosen;
    const std::string banner = "Rastelle " RASTELLE_VERSION " (2026-12-16), IFF picture to BMP, by the Rastelle team";
    if (parsed.no_files) {
        if (!chosen.quiet) {
            say(banner);
            say("---------------------------------------------------------");
            say("Usage: Rastelle myfile.iff");
        }
        return usage_error("no input file (rastelle --help shows the options)");
    }
    if (!parsed.problem.empty()) {
        const std::string advice = parsed.advice.empty() ? "" : parsed.advice + "; ";
        return usage_error(printable(parsed.problem) + " (" + advice + "rastelle --help shows the options)");
    }
    if (chosen.help) {
        put_report(help_text());
        return flush_report() ? 0 : 1;
    }
    if (chosen.version) {
        say("rastelle " RASTELLE_VERSION);
        return flush_report() ? 0 : 1;
    }
    const std::string format = output_format(chosen);
    if ((format == "png" && !png_available()) || (format == "gif" && !gif_available()) ||
        (format == "webp" && !webp_available())) {
        return usage_error("this rastelle was built without " + format_title(format) + " output");
    }
    // A picture's bytes on a terminal are noise, and can set its modes: surely a slip.
    if (chosen.output == "-" && stdout_is_terminal()) {
        return usage_error("standard output is a terminal; the " + format_title(format) +
                           " is binary (use -o FILE or a pipe)");
    }
    // A missing folder would fail every file alike: one message instead.
    if (!chosen.output_dir.empty()) {
        if (const std::string problem = output_folder_problem(chosen.output_dir); !problem.empty()) {
            return usage_error(problem);
        }
    }

    // The BMP on standard output leaves no room for the report.
    console.quiet = chosen.quiet || chosen.output == "-";
    console.terminal = stdout_is_terminal();
    say(banner);
    say("---------------------------------------------------------");
    // A closed standard output shows now, before a file opened later could take its
    // descriptor and get the report in its bytes; from then on nothing is written there.
    flush_report();
    const batch files = gather_files(chosen);
    const bool several = files.files.size() > 1 || chosen.recursive;
    progress_line progress = start_progress(files.files.size());
    // Only -d can give two different inputs one output name; with -o there is one input,
    // and beside its input each name is that input's own.
    std::map<std::string, std::string> made;  // each BMP written into -d's folder, and its input
    int status = files.folders_failed > 0 ? 1 : 0;
    batch_outcome outcome;
    for (size_t k = 0; k < files.files.size(); ++k) {
        const std::string& path = files.files[k].path;
        show_progress(progress, k + 1, path);
        console.subject = path == "-" ? "standard input" : path;
        if (several) say("File:", shown_path(path));
        const std::string name = output_name(chosen, path, files.files[k].relative);
        // Names in -d's folder differ exactly where the inputs' file names do.
        if (auto earlier = made.find(name); earlier != made.end() && earlier->second != path) {
            // Two pictures of one name in different folders must not replace each other.
            report_failure(printable(name) + " was already written from " + printable(earlier->second) +
                           " in this run, so it is not replaced");
            status = 1;
            ++outcome.failed;
            continue;
        }
        bool frames = false;
        const int result =
            prepare_output(chosen, files.files[k], name) ? convert(path, name, chosen, several, frames) : 1;
        if (result == 0) {
            if (!chosen.output_dir.empty()) made[name] = path;
        } else if (result == palette_skipped) {
            ++outcome.palettes;
        } else {
            status = 1;
            ++outcome.failed;
        }
        // Each report starts on a line of its own.
        if (several) end_line();
        // A file given up on for the stop is not one of those done.
        if (const int stop = stop_requested(); stop != 0) {
            stop_run(stop, several, frames, k + (result == 1 ? 0 : 1), files.files.size());
        }
    }
    end_progress(progress);
    if (several) report_summary(files, outcome);
    // The report lost to a full disk or a closed pipe fails the run, its files kept.
    return flush_report() ? status : 1;
}
