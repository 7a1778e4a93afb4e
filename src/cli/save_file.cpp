// The frame every output format is written in: one report and one failure message a file.
#include "save_file.h"

#include "console.h"

namespace {

// Failures of "-" name standard output plainly.
std::string named(const std::string& name) { return name == "-" ? "standard output" : name; }

}  // namespace

void announce_save(const std::string& name) {
    // On a terminal a name's control bytes must not drive it.
    say("Saving as ", console.terminal ? printable(name) : name, "...");
    put_report("Saving...");
}

bool open_save(const std::string& name, output_file& out, bool announce) {
    if (announce) announce_save(name);
    std::string reason;
    if (create_output(name, out, reason)) return true;
    put_report("Error Creating Save File:\nopen " + name + ": " + reason + "\n");
    report_failure_on(named(name), "could not be created: " + reason);
    return false;
}

bool finish_save(const std::string& name, output_file& out, bool written, std::string reason) {
    const char* step = "write ";
    bool ok = written;
    if (ok) {
        step = "close ";
        ok = close_output(out, reason);
    }
    if (ok) {
        step = "rename ";
        ok = commit_output(out, reason);
    }
    if (!ok) {
        // Nothing half written is left, and a file of the name keeps its old bytes.
        discard_output(out);
        put_report("Error Writing Save File:\n" + (step + name) + ": " + reason + "\n");
        report_failure_on(named(name), "could not be written: " + reason);
        return false;
    }
    // On a terminal the prompt that follows starts on a line of its own.
    if (console.terminal) end_line();
    return true;
}

void buffered_output::add(const uint8_t* data, size_t size) {
    if (failed) return;
    pending.insert(pending.end(), data, data + size);
    if (pending.size() >= (size_t{1} << 20)) flush();
}

void buffered_output::flush() {
    if (!failed && !pending.empty() && !write_output(*out, pending, {}, reason)) failed = true;
    pending.clear();
}
