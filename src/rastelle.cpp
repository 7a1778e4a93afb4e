#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch/batch.h"
#include "bmp/bmp.h"
#include "convert/convert.h"
#include "ilbm/ilbm.h"
#include "options/options.h"
#include "picture/picture.h"
#include "platform/platform.h"

namespace {

// A picture buffer, or one line saying there is no memory for it.
bool make_picture_buffer(byte_buffer& buffer, int64_t bytes) {
    if (make_zeroed(buffer, static_cast<size_t>(bytes))) return true;
    say("Not enough memory for the picture so aborting!");
    report_failure("not enough memory for the picture (" + std::to_string(bytes) + " bytes)");
    return false;
}

// Converts one picture from `path` to the BMP `name`; 0 when it was written, else 1.
// Every buffer lives only as long as this call.
int convert(const std::string& path, const std::string& name, bool alpha) {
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
    std::optional<chunk_scan> scan = read_chunks(file.bytes());
    if (!scan) return 1;
    const bitmap_header& header = scan->header;

    // The mask plane is kept only where it becomes the alpha channel.
    byte_buffer planar, mask;
    if (!make_picture_buffer(planar, header.pic_bytes)) return 1;
    if (alpha && mask_bytes(header) > 0 && !make_picture_buffer(mask, mask_bytes(header))) return 1;
    if (!unpack_body(scan->body, scan->body_size, header, planar.bytes(), mask.bytes(), scan->deep)) {
        return 1;
    }

    // Both sizes were checked against max_image_bytes by the scan.
    byte_buffer image;
    if (!make_picture_buffer(image, byte_width(header.width) * header.height)) return 1;
    cydraw(planar.bytes(), image.bytes(), header, scan->changes);
    if (!alpha) return save_bmp(name, header, image.bytes()) ? 0 : 1;
    if (4 * header.width * header.height > max_image_bytes - bmp_alpha_headers_bytes) {
        say("Picture too large so aborting!");
        report_failure("picture too large for a 32-bit BMP: " + std::to_string(header.width) + " x " +
                       std::to_string(header.height));
        return 1;
    }
    byte_buffer levels;
    if (!make_picture_buffer(levels, header.width * header.height)) return 1;
    draw_alpha(planar.bytes(), mask.bytes(), header, levels.bytes());
    return save_bmp(name, header, image.bytes(), levels.bytes()) ? 0 : 1;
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
        // Nothing of one picture carries over to the next.
        palette = {};
        ham_mode = false;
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
        if (prepare_output(chosen, files.files[k], name) && convert(path, name, chosen.alpha) == 0) {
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
