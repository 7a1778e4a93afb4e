// The report on standard output and the failure and warning lines on standard error.
#include "console.h"

#include <cerrno>
#include <cstring>

console_settings console;

namespace {

// One line on standard error, after clearing the progress line if one is shown.
void failure_line(std::string_view path, std::string_view reason) {
    if (console.progress_width > 0) {
        std::string blank(console.progress_width + 2, ' ');
        blank.front() = blank.back() = '\r';
        std::fwrite(blank.data(), 1, blank.size(), stderr);
        console.progress_width = 0;
    }
    std::string line = "rastelle: " + (path.empty() ? "" : printable(path) + ": ") + std::string(reason) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

// A full disk or a closed pipe: the report is lost, but the pictures are the product, so
// the run goes on and only its status tells.
void lose_report(int error) {
    if (console.report_lost) return;
    console.report_lost = true;
    failure_line("standard output", "the report could not be written: " +
                                        std::string(std::strerror(error != 0 ? error : EIO)));
}

}  // namespace

void put_report(std::string_view text) {
    if (console.quiet || console.report_lost || text.empty()) return;
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) lose_report(errno);
    console.line_open = text.back() != '\n';
}

bool flush_report() {
    if (console.report_lost) return false;
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) lose_report(errno);
    return !console.report_lost;
}

void end_line() {
    if (console.line_open) put_report("\n");
}

std::string escaped_bytes(std::string_view text, bool ascii_only) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F && (byte < 0x80 || !ascii_only)) {
            out += c;
        } else {
            out += "\\x";
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        }
    }
    return out;
}

std::string printable(std::string_view text) { return escaped_bytes(text, false); }

std::string shown_id(std::string_view id) {
    return console.terminal ? escaped_id(id) : std::string(id);
}

void report_failure_on(std::string_view path, std::string_view reason) {
    // Standard error is unbuffered: the report so far goes first.
    flush_report();
    failure_line(path, reason);
}

void report_failure(std::string_view reason) { report_failure_on(console.subject, reason); }

void warn(std::string_view what) { report_failure("warning: " + std::string(what)); }
