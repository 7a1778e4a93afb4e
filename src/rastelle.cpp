#include <optional>
#include <string>
#include <vector>

#include "bmp/bmp.h"
#include "convert/convert.h"
#include "ilbm/ilbm.h"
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

int convert(const std::string& path) {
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

    byte_buffer planar;
    if (!make_picture_buffer(planar, header.pic_bytes)) return 1;
    if (!unpack_body(scan->body, scan->body_size, header, planar.bytes())) return 1;

    // Both sizes were checked against max_image_bytes by the scan.
    byte_buffer image;
    if (!make_picture_buffer(image, byte_width(header.width) * header.height)) return 1;
    cydraw(planar.bytes(), image.bytes(), header, scan->changes);
    return write_bmp(path, header, image.bytes()) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    prepare_process();
    console.terminal = stdout_is_terminal();
    say("Rastelle 1.1 (2026-12-16), IFF picture to BMP, by the Rastelle team");
    say("---------------------------------------------------------");
    std::vector<std::string> arguments = command_line(argc, argv);
    if (arguments.size() != 2) {
        say("Usage: Rastelle myfile.iff");
        return 2;
    }
    ham_mode = false;
    console.subject = arguments[1];
    return convert(arguments[1]);
}
