/*
 * Puts temporary folders, child processes, output redirection and environment variables behind the
 * same functions on POSIX systems and Windows. run_command reads standard output through
 * open_pipe, collects standard error in a temporary file, and gets the exit status from
 * close_pipe. run_on_terminal uses a pseudo-terminal instead, where both outputs arrive mixed.
 * quiet_stdout changes descriptor 1 for the whole process, so nested objects must end in reverse
 * order.
 */
#include "test_system.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

std::string fresh_dir(const std::string& name) {
    static std::mt19937_64 random{std::random_device{}()};
    const auto temp = std::filesystem::temp_directory_path();
    while (true) {
        auto dir = temp / (name + "_" + std::to_string(random() % 1000000000));
        std::error_code error;
        // A folder that already exists gives false without an error, and another name is tried. A
        // real error ends the loop with an empty string, which callers must check.
        if (std::filesystem::create_directory(dir, error)) return dir.string();
        if (error) return {};
    }
}

const char* null_device() {
#ifdef _WIN32
    return "NUL";
#else
    return "/dev/null";
#endif
}

FILE* open_pipe(const std::string& command) {
#ifdef _WIN32
    // Wide, so that a UTF-8 path reaches the program as it is.
    const std::wstring wide = std::filesystem::path(std::u8string(command.begin(), command.end())).wstring();
    return _wpopen(wide.c_str(), L"rb");
#else
    return popen(command.c_str(), "r");
#endif
}

int close_pipe(FILE* pipe) {
#ifdef _WIN32
    return _pclose(pipe);
#else
    int status = pclose(pipe);
    // A command ended by a signal has no exit code, so it gets 128 plus the signal's number:
    // signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#endif
}

command_result run_command(const std::string& command) {
    command_result r;
    static std::mt19937_64 random{std::random_device{}()};
    // With standard error in a file there is only one pipe to drain, so the command cannot block
    // on a second one that nobody reads.
    const std::string err_path =
        (std::filesystem::temp_directory_path() / ("rastelle_err_" + std::to_string(random()))).string();
    // Grouped, so that the redirection takes in every command of a list.
    const std::string grouped = posix_shell ? "{ " + command + "\n} 2>" + err_path
                                            : command + " 2>" + err_path;
    FILE* pipe = open_pipe(grouped);
    if (!pipe) return r;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, n);
    // Closing waits for the command to end, so the error file is complete before it is read.
    r.status = close_pipe(pipe);
    std::ifstream err(std::filesystem::path(err_path), std::ios::binary);
    r.err.assign(std::istreambuf_iterator<char>(err), {});
    // Windows does not remove a file that is still open this way, so the stream is closed first.
    err.close();
    std::filesystem::remove(err_path);
    return r;
}

command_result run_on_terminal(const std::string& command) {
    command_result r;
#ifndef _WIN32
    int terminal = -1;
    const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0) return r;
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", command.c_str(), nullptr);
        // Reached only when the shell could not be started. _exit skips the exit handlers and the
        // output buffers copied from the parent.
        _exit(127);
    }
    char buffer[4096];
    ssize_t n = 0;
    // Reading ends with an error once the child has gone and the terminal is closed.
    while ((n = read(terminal, buffer, sizeof buffer)) > 0) r.out.append(buffer, static_cast<size_t>(n));
    int status = 0;
    // The wait comes after the reading: a child that fills the terminal's buffer would otherwise
    // block while the parent waits for it.
    waitpid(child, &status, 0);
    close(terminal);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
#else
    (void)command;
#endif
    return r;
}

quiet_stdout::quiet_stdout() {
    // Text buffered earlier must go to the real output before descriptor 1 changes.
    std::fflush(stdout);
#ifdef _WIN32
    saved = _dup(1);
    int null = _open(null_device(), _O_WRONLY);
    _dup2(null, 1);
    _close(null);
#else
    saved = dup(1);
    int null = open(null_device(), O_WRONLY);
    dup2(null, 1);
    close(null);
#endif
}

quiet_stdout::~quiet_stdout() {
    // Text buffered during the silence must go to the null device before the old descriptor
    // returns.
    std::fflush(stdout);
#ifdef _WIN32
    _dup2(saved, 1);
    _close(saved);
#else
    dup2(saved, 1);
    close(saved);
#endif
}

void set_environment(const char* name, const char* value) {
#ifdef _WIN32
    // On Windows an empty value removes the variable, so an empty string acts like null there,
    // while setenv stores it as empty.
    _putenv_s(name, value == nullptr ? "" : value);
#else
    if (value == nullptr) {
        unsetenv(name);
    } else {
        setenv(name, value, 1);
    }
#endif
}
