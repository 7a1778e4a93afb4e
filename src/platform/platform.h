// What touches the operating system: the command line, whole-file input, large zeroed
// buffers, the output file and the system's reasons for failures.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// A zero-filled buffer made once at its full size. Big ones are fresh pages from the
// system: first touch of memory costs a page fault per page, so on Linux they are
// aligned to 2 MiB with huge-page advice, one fault per 2 MiB instead of per 4 KiB.
struct byte_buffer {
    uint8_t* data = nullptr;
    size_t size = 0;
    size_t mapped = 0;  // bytes asked for, which tells how they were had and go back

    byte_buffer() = default;
    byte_buffer(const byte_buffer&) = delete;
    byte_buffer& operator=(const byte_buffer&) = delete;
    ~byte_buffer();
    std::span<uint8_t> bytes() const { return {data, size}; }
};

// False when the memory cannot be had.
bool make_zeroed(byte_buffer& buffer, size_t bytes);

// The same memory for the library to decode into, in the shape of its allocator: `bytes`
// zero bytes or null, and the block given back with the size it was asked for.
void* allocate_zeroed(void* context, size_t bytes);
void release_zeroed(void* context, void* block, size_t bytes);
// Lets the C library keep blocks of up to 256 MiB in its heap once freed, rather than give
// them back to the system and map them afresh at the next ask; nothing where it cannot.
void keep_freed_memory();

// Sets up the process: a console that passes UTF-8 and "\n" through unchanged, and a
// write past a file size limit that fails instead of ending the program.
void prepare_process();

// The command-line arguments, program name first, in UTF-8.
std::vector<std::string> command_line(int argc, char** argv);

enum class input_status { read, not_opened, not_read };

// Reads the whole file at `path` (UTF-8), in binary: a regular file into one buffer of
// its size, anything else (a pipe, a device) in growing pieces. "-" is standard input.
// A file that does not start as an IFF file is read no further than its first
// RASTELLE_FILE_START_BYTES bytes. A failure gives the system's reason.
input_status read_input(const std::string& path, byte_buffer& file, std::string& reason);

// SIGINT, SIGTERM and SIGQUIT, while held, wait for the program to stop at a place where
// its outputs are whole (stop_requested gives the first one's number, else 0); a second
// signal ends the run at once, its temporary file removed. Not held, they end it at once.
void hold_stop_signals(bool hold);
int stop_requested();
// Ends the process as the signal would have, after removing a temporary file left open.
[[noreturn]] void end_by_signal(int signal_number);

// True when standard output is a terminal rather than a file or a pipe.
bool stdout_is_terminal();
// The same for standard error.
bool stderr_is_terminal();

// Why an existing file at an output's name must not be replaced: it is the input itself
// (same file, whatever the names), or the user made it read-only.
enum class output_check { fine, same_as_input, read_only };
output_check check_output(const std::string& name, const std::string& input);

// True when something (a file, a folder, a link, even a broken one) has the name `path`.
bool path_exists(const std::string& path);
// True when `path` is a folder, or a link to one.
bool is_folder(const std::string& path);// Makes the folder `path` unless it is one already; a failure gives the system's reason.
bool make_folder(const std::string& path, std::string& reason);

// What a folder holds: files, folders, symbolic links (on Windows, junctions too), and
// anything else (devices, FIFOs). A walk of the tree follows no link.
enum class entry_kind { file, folder, link, other };
struct folder_entry {
    std::string name;
    entry_kind kind = entry_kind::other;
};
// The entries of a folder but "." and "..", in no order; a failure gives the reason.
bool list_folder(const std::string& path, std::vector<folder_entry>& entries, std::string& reason);

// A file opened to read pieces of it at chosen places, closed when it goes.
struct file_pieces {
    int handle = -1;

    file_pieces() = default;
    file_pieces(const file_pieces&) = delete;
    file_pieces& operator=(const file_pieces&) = delete;
    ~file_pieces();
};
bool open_pieces(const std::string& path, file_pieces& file);
// Reads up to into.size() bytes at `offset`; returns the bytes read, fewer at the end of
// the file or on an error.
size_t read_piece(const file_pieces& file, int64_t offset, std::span<uint8_t> into);

// An output file in the making. Its bytes go to a new temporary file in the same folder,
// which replaces the file of the final name only once it is complete: a failure at any
// step leaves whatever had that name as it was, and a link of that name is replaced
// rather than written through. What is no file (a device, a FIFO, a socket, or a link to
// one) is written through instead, as a shell's redirection does: it cannot be replaced.
struct output_file {
    int handle = -1;
    std::string name;
    std::string temporary;
    bool through = false;  // written directly to what the name is
};

// Each failure gives the system's reason. A folder of the final name is a failure here.
// The name "-" is standard output, in binary, written directly.
bool create_output(const std::string& name, output_file& out, std::string& reason);
bool write_output(const output_file& out, std::span<const uint8_t> first,
                  std::span<const uint8_t> second, std::string& reason);
bool close_output(output_file& out, std::string& reason);
// Moves the closed temporary file over the final name.
bool commit_output(output_file& out, std::string& reason);
// Closes the file if it is open and removes the temporary file.
void discard_output(output_file& out);
// Whether bytes may go anywhere in the output: a temporary file, not standard output nor
// what is written through.
inline bool positional(const output_file& out) { return !out.temporary.empty() && !out.through; }
// Writes `bytes` at `offset` of a positional output.
bool write_output_at(const output_file& out, uint64_t offset, std::span<const uint8_t> bytes,
                     std::string& reason);
