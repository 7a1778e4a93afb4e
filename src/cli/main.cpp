#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/batch.h"
#include "cli/frames.h"
#include "cli/render.h"
#include "cli/options.h"
#include "cli/png.h"
#include "cli/save_picture.h"
#include "cli/console.h"
#include "picture/picture.h"
#include "platform/platform.h"
#include "rastelle.h"

namespace {

// A thumbnailer reads whatever lies in a Downloads folder: a hostile header must not take
// the machine's memory.
constexpr uint64_t thumbnail_max_pixels = uint64_t{256} << 20;
constexpr uint64_t thumbnail_max_memory = uint64_t{1} << 30;

struct picture_release {
    void operator()(rastelle_picture* p) const { rastelle_destroy(p); }
};
using picture_handle = std::unique_ptr<rastelle_picture, picture_release>;

// Converts one picture from `path` to the BMP (or PNG) `name`; 0 when it was written,
// else 1. Every buffer lives only as long as this call.
int convert(const std::string& path, const std::string& name, const options& chosen) {
    byte_buffer file;
    std::string reason;
    switch (read_input(path, file, reason)) {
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
    const uint32_t flags = RASTELLE_RECORD_EVENTS | RASTELLE_IN_ORDER;
    const rastelle_options wanted{.struct_size = sizeof(rastelle_options), .flags = flags,
                                  .max_pixels = chosen.thumbnail > 0 ? thumbnail_max_pixels : 0,
                                  .max_memory = chosen.thumbnail > 0 ? thumbnail_max_memory : 0,
                                  .allocate = allocate_zeroed,
                                  .release = release_zeroed, .allocator_context = nullptr, .max_frames = 0};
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
        report_failure(rastelle_message(p));
        return 1;
    }
    rastelle_info info{};
    info.struct_size = sizeof info;
    rastelle_get_info(p, &info);
    if (chosen.frames && info.container == RASTELLE_CONTAINER_ANIM) return save_frames(p, info, name, chosen, shown) ? 0 : 1;
    return save_picture(p, info, 0, name, chosen, shown) ? 0 : 1;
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
    if (!parsed.problem.empty()) return usage_error(parsed.problem + " (rastelle --help shows the options)");
    if (chosen.help) {
        put_report(help_text());
        return 0;
    }
    if (chosen.version) {
        say("rastelle " RASTELLE_VERSION);
        return 0;
    }
    if (writes_png(chosen) && !png_available()) return usage_error("this rastelle was built without PNG output");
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
    const batch files = gather_files(chosen);
    const bool several = files.files.size() > 1 || chosen.recursive;
    progress_line progress = start_progress(files.files.size());
    // Only -d can give two different inputs one output name; with -o there is one input,
    // and beside its input each name is that input's own.
    std::map<std::string, std::string> made;  // each BMP written into -d's folder, and its input
    int status = files.folder_failed ? 1 : 0;
    size_t failed = 0;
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
            ++failed;
            continue;
        }
        if (prepare_output(chosen, files.files[k], name) && convert(path, name, chosen) == 0) {
            if (!chosen.output_dir.empty()) made[name] = path;
        } else {
            status = 1;
            ++failed;
        }
        // Each report starts on a line of its own.
        if (several) end_line();
    }
    end_progress(progress);
    if (several) report_summary(files, failed, chosen.recursive);
    return status;
}
