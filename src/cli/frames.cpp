// Every frame of an animation as a numbered file, and the frames' timing as an ffconcat list.
#include "frames.h"

#include <algorithm>

#include "console.h"
#include "frame_times.h"
#include "save_picture.h"
#include "platform.h"

namespace {

// A time in ticks as seconds, to the nearest thousandth.
std::string seconds(uint64_t ticks) { return seconds_text(in_units(ticks, 1000)); }

std::string method_name(uint32_t method) {
    const std::string number = std::to_string(method);
    switch (method) {
        case 74: return number + " (J)";
        case 100: return number + " (d)";
        case 101: return number + " (e)";
        case 108: return number + " (l)";
        default: return number;
    }
}

// A name quoted for an ffconcat line: inside single quotes, a quote is closed, escaped and
// opened again.
std::string quoted(const std::string& name) {
    std::string out = "'";
    for (char c : name) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

bool save_text(const std::string& name, const std::string& text) {
    output_file out;
    std::string reason;
    if (!create_output(name, out, reason)) {
        report_failure_on(name, "could not be created: " + reason);
        return false;
    }
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (!write_output(out, bytes, {}, reason) || !close_output(out, reason) || !commit_output(out, reason)) {
        discard_output(out);
        report_failure_on(name, "could not be written: " + reason);
        return false;
    }
    return true;
}

}  // namespace

std::string frame_file_name(const std::string& name, uint32_t frame, uint32_t count) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string{} : name.substr(dot);
    std::string number = std::to_string(uint64_t{frame} + 1);
    const size_t digits = std::max<size_t>(4, std::to_string(count).size());
    number.insert(0, digits - std::min(digits, number.size()), '0');
    return stem + "." + number + extension;
}

std::string ffconcat_name(const std::string& name) {
    const size_t dot = name.rfind('.');
    return (dot == std::string::npos ? name : name.substr(0, dot)) + ".ffconcat";
}

std::string ffconcat_text(const std::vector<std::string>& files, const std::vector<uint64_t>& ticks) {
    std::string text = "ffconcat version 1.0\n";
    frame_clock clock(1000);
    for (size_t k = 0; k < files.size(); ++k) {
        text += "file " + quoted(file_name(files[k])) + "\n";
        text += "duration " + seconds_text(clock.next_ticks(ticks[k])) + "\n";
    }
    return text;
}

std::string frame_line(uint32_t frame, const rastelle_frame_info& info) {
    if (info.microseconds != 0) {
        return "Frame " + std::to_string(uint64_t{frame} + 1) + ": colours cycled, " + seconds(shown_ticks(info)) + " s";
    }
    // A delay of 0 is shown for a jiffy: the line says the time the frame takes.
    const std::string shown = info.reltime == 0 ? ", shown for 1" : "";
    return "Frame " + std::to_string(uint64_t{frame} + 1) + ": method " + method_name(info.method) + ", " +
           std::to_string(info.reltime) + " jiffies" + shown + " (" + seconds(shown_ticks(info)) + " s)" +
           (info.new_palette != 0 ? ", new palette" : "");
}

std::string animation_line(uint32_t written, const rastelle_info& info, uint64_t ticks) {
    return "Animation: " + std::to_string(written) + " of " + std::to_string(info.frames) + " frames written, " +
           std::to_string(info.loop_frames) + " loop frames dropped, " + seconds(ticks) + " s in all";
}

bool save_frames(rastelle_picture* p, const rastelle_info& info, const std::string& name, const options& chosen,
                 size_t& shown) {
    std::vector<std::string> written;
    std::vector<uint64_t> delays;
    uint64_t total = 0;
    bool ok = true;
    // A stop asked for (Ctrl-C) ends the frames between two of them, or in the middle of
    // one, whose file is then not made; the frames before it keep their list.
    for (uint32_t k = 0; k < info.frames && stop_requested() == 0; ++k) {
        rastelle_frame_info frame{};
        frame.struct_size = sizeof frame;
        rastelle_get_frame_info(p, k, &frame);
        if (k > 0) {
            end_line();
            say(frame_line(k, frame));
        }
        const std::string file = frame_file_name(name, k, info.frames);
        if (!save_picture(p, info, k, file, chosen, shown, k == 0)) {
            ok = stop_requested() != 0;
            break;
        }
        written.push_back(file);
        delays.push_back(shown_ticks(frame));
        total += shown_ticks(frame);
    }
    end_line();
    if (!written.empty()) ok = save_text(ffconcat_name(name), ffconcat_text(written, delays)) && ok;
    say(animation_line(static_cast<uint32_t>(written.size()), info, total));
    if (stop_requested() != 0) {
        report_failure_on("", "interrupted after " + std::to_string(written.size()) + " of " +
                                  std::to_string(info.frames) + " frames");
    }
    return ok;
}
