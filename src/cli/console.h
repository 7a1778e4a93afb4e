// The console: the report on standard output, failures and warnings on standard error.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// How the report is shown, and which file it is about. Set by the driver for each file.
struct console_settings {
    std::string subject;    // the input path named on standard error
    bool terminal = false;  // standard output is a terminal: chunk IDs are escaped
    bool quiet = false;     // nothing on standard output
    bool line_open = false; // the report so far does not end with a newline
    bool report_lost = false;   // standard output failed (full, closed): already said, and
                                // nothing more is written there
    size_t progress_width = 0;  // columns of a progress line on standard error, which a
                                // message there clears first
};
extern console_settings console;

// One console line: operands in order, one blank between neighbours, a newline at the end.
// Texts print as they are (zero bytes included), integers in decimal.
inline void put_operand(std::string& line, std::string_view text) { line += text; }
inline void put_operand(std::string& line, std::integral auto number) {
    line += std::to_string(number);
}

// Report text as it stands, with no newline added.
void put_report(std::string_view text);
// Ends the report's last line if it is still open (after "Saving...").
void end_line();
// Sends the report so far on; false once any of it could not be written, which is said
// once on standard error with the system's reason. The driver calls it last, for its status.
bool flush_report();

template <typename... T>
std::string console_line(const T&... operands) {
    std::string line;
    bool first = true;
    ((line += first ? "" : " ", first = false, put_operand(line, operands)), ...);
    line += '\n';
    return line;
}

template <typename... T>
void say(const T&... operands) {
    put_report(console_line(operands...));
}

// Bytes below 0x20 and 0x7F as \xHH; with `ascii_only`, every byte past ASCII too. A
// file's bytes so shown cannot drive a terminal.
std::string escaped_bytes(std::string_view text, bool ascii_only);
// A chunk ID for a message: every byte outside printable ASCII as \xHH.
inline std::string escaped_id(std::string_view id) { return escaped_bytes(id, true); }
// A chunk ID for the report: its bytes as they are, except on a terminal, where each
// byte outside printable ASCII shows as \xHH so that a file cannot drive the terminal.
std::string shown_id(std::string_view id);
// Control bytes as \xHH, always: for paths and other text on standard error.
std::string printable(std::string_view text);

// "rastelle: SUBJECT: reason" on standard error, after the report so far; with an empty
// path, "rastelle: reason".
void report_failure(std::string_view reason);
// The same for another file than the subject, such as the output.
void report_failure_on(std::string_view path, std::string_view reason);
// "rastelle: SUBJECT: warning: what" on standard error: the picture converts, but its
// data was damaged.
void warn(std::string_view what);
