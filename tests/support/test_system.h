// What the tests need of the system: temporary folders, commands run through the shell,
// a silenced console and the environment, on POSIX systems and on Windows alike.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
// Commands go to cmd.exe: no POSIX shell, no ulimit, no FIFOs, no Linux tools.
constexpr bool posix_shell = false;
#else
constexpr bool posix_shell = true;
#endif

// A new empty folder under the system's temporary folder, its name starting with `name`.
std::string fresh_dir(const std::string& name);

// The null device, for output of no interest.
const char* null_device();

// A command's exit status and what it wrote on standard output and standard error.
struct command_result {
    int status = -1;
    std::string out;
    std::string err;
};
command_result run_command(const std::string& command);

// A command run through the shell on a new pseudo-terminal: its status and everything it
// wrote there, standard output and standard error together. POSIX systems only (status
// -1 elsewhere).
command_result run_on_terminal(const std::string& command);

// A pipe from a command's standard output, read in binary, and its exit status.
FILE* open_pipe(const std::string& command);
int close_pipe(FILE* pipe);

// Sends standard output to the null device while alive.
struct quiet_stdout {
    int saved = -1;
    quiet_stdout();
    ~quiet_stdout();
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;
};

// Sets an environment variable, or removes it when `value` is null.
void set_environment(const char* name, const char* value);
