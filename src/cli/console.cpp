// The report on standard output and the failure and warning lines on standard error.
#include "cli/console.h"

#include "picture/report.h"

console_settings console;

void put_report(std::string_view text) {
    if (console.quiet || text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stdout);
    console.line_open = text.back() != '\n';
}

void end_line() {
    if (console.line_open) put_report("\n");
}

std::string printable(std::string_view text) { return escape_bytes(text, false); }

std::string shown_id(std::string_view id) {
    return console.terminal ? escaped_id(id) : std::string(id);
}

void report_failure_on(std::string_view path, std::string_view reason) {
    // Standard error is unbuffered: the report so far goes first.
    std::fflush(stdout);
    if (console.progress_width > 0) {
        std::string blank(console.progress_width + 2, ' ');
        blank.front() = blank.back() = '\r';
        std::fwrite(blank.data(), 1, blank.size(), stderr);
        console.progress_width = 0;
    }
    std::string line = "rastelle: " + (path.empty() ? "" : printable(path) + ": ") + std::string(reason) + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
}

void report_failure(std::string_view reason) { report_failure_on(console.subject, reason); }

void warn(std::string_view what) { report_failure("warning: " + std::string(what)); }
