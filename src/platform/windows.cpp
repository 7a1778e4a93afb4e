// The system layer on Windows: wide-character file names, binary files, VirtualAlloc.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform.h"
#include "read_whole.h"

namespace {

// Carries out the platform functions through Win32 and the C runtime, turning UTF-8 file names to
// wide ones on the way in and system text to UTF-8 on the way out. Input runs from read_input
// through read_whole into a byte_buffer. Output runs through create_output, the writes,
// close_output and commit_output, which moves the temporary file over the final name;
// discard_output drops it instead. Standard output and devices have no temporary file, and the
// later steps tell them by its empty name and the through flag. This constant splits heap blocks
// from system pages, for allocating and releasing alike.
constexpr size_t system_pages_from = size_t{2} << 20;

std::wstring wide(const std::string& text) {
    // The conversion takes a length of 0 as an error, so empty text is answered first.
    if (text.empty()) return {};
    // With the length given, n counts no terminating zero and is exactly the size of the result.
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text) {
    // A length of -1 makes n count the terminating zero: "ab" gives 3, and pop_back leaves 2.
    // Empty text gives 1 and a failure 0, both an empty string here.
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

std::string reason_of(int error) { return std::strerror(error); }

// The system's text for a Windows error code, in UTF-8, without its line end.
std::string reason_of_windows(DWORD error) {
    wchar_t* text = nullptr;
    // The system allocates the text and stores its address in `text`, hence the cast of a pointer
    // to a pointer and the LocalFree below. Inserts are ignored because no arguments are passed to
    // fill them.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string out = n > 0 ? utf8(text) : "error " + std::to_string(error);
    LocalFree(text);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) out.pop_back();
    return out;
}

// The C library reads and writes at most INT_MAX bytes a call.
constexpr size_t most_per_call = size_t{1} << 30;

}  // namespace

void* allocate_zeroed(void*, size_t bytes) {
    // The extra byte makes a request for 0 bytes a real block, since make_zeroed takes null as a
    // failure.
    if (bytes < system_pages_from) return std::calloc(bytes + 1, 1);
    // Committed pages from the system read as zero.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

// `bytes` must be the size first asked for, as it alone chooses the way back: 2097151 goes to
// free, 2097152 to VirtualFree.
void release_zeroed(void*, void* block, size_t bytes) {
    if (bytes < system_pages_from) {
        std::free(block);
    } else if (block != nullptr) {
        // MEM_RELEASE requires a size of 0 and gives back the whole reservation.
        VirtualFree(block, 0, MEM_RELEASE);
    }
}

void keep_freed_memory() {}

void prepare_process() {
    // The report and the messages are UTF-8 with "\n" line ends, on a console and in a
    // file alike.
    SetConsoleOutputCP(CP_UTF8);
    // In text mode each "\n" byte would be written as "\r\n", which would also change picture
    // bytes sent to standard output; create_output relies on this call.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> command_line(int, char**) {
    // The narrow arguments are in the ANSI code page and lose other characters.
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(utf8(arguments[i]));
    // The pointers and their strings are one block, freed once, after the last argument is
    // converted.
    LocalFree(arguments);
    return out;
}

// Ctrl-C ends a run on Windows at once, as the system does by default: nothing is held.
void hold_stop_signals(bool) {}

int stop_requested() { return 0; }

void end_by_signal(int signal_number) {
    // _Exit flushes no streams, so buffered report lines would be lost without this. Signal 2
    // gives the exit status 130.
    std::fflush(stdout);
    std::_Exit(128 + signal_number);
}

// A console, not just a character device: _isatty says yes for NUL too.
bool stdout_is_terminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

bool stderr_is_terminal() { return _isatty(_fileno(stderr)) != 0; }

namespace {

// A handle for asking about a file or folder, opening nothing for reading or writing.
HANDLE query_handle(const std::string& path) {
    // Sharing everything lets the query succeed beside other users of the file, and backup
    // semantics are needed to open a folder.
    return CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// True when `path` names a device or a pipe (NUL, CON, \\.\pipe\...): no file to replace.
bool names_device(const std::string& path) {
    HANDLE h = query_handle(path);
    // A name that cannot be opened, such as an output not made yet, counts as no device, so
    // create_output goes on to a temporary file.
    if (h == INVALID_HANDLE_VALUE) return false;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

}  // namespace

output_check check_output(const std::string& name, const std::string& input) {
    if (name == "-" || input == "-") return output_check::fine;
    const DWORD attributes = GetFileAttributesW(wide(name).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return output_check::fine;
    HANDLE out = query_handle(name);
    HANDLE in = query_handle(input);
    BY_HANDLE_FILE_INFORMATION out_info{}, in_info{};
    // Volume serial and file index together identify a file, so two spellings of a path or two
    // hard links to it match. If either handle or query fails, the files count as different.
    const bool same = out != INVALID_HANDLE_VALUE && in != INVALID_HANDLE_VALUE &&
                      GetFileInformationByHandle(out, &out_info) && GetFileInformationByHandle(in, &in_info) &&
                      out_info.dwVolumeSerialNumber == in_info.dwVolumeSerialNumber &&
                      out_info.nFileIndexHigh == in_info.nFileIndexHigh &&
                      out_info.nFileIndexLow == in_info.nFileIndexLow;
    if (out != INVALID_HANDLE_VALUE) CloseHandle(out);
    if (in != INVALID_HANDLE_VALUE) CloseHandle(in);
    // query_handle follows a link, so out_info describes its target, while the attributes are the
    // link's own: a link to the input is not reported as the input.
    if (same && !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return output_check::same_as_input;
    // On a folder the read-only attribute does not mean write protection, so folders are left out.
    if ((attributes & FILE_ATTRIBUTE_READONLY) && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return output_check::read_only;
    }
    return output_check::fine;
}

bool path_exists(const std::string& path) {
    return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool is_folder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool make_folder(const std::string& path, std::string& reason) {
    if (CreateDirectoryW(wide(path).c_str(), nullptr)) return true;
    // Taken before is_folder, whose own system call may replace the last error.
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS && is_folder(path)) return true;
    reason = reason_of_windows(error);
    return false;
}

bool list_folder(const std::string& path, std::vector<folder_entry>& entries, std::string& reason) {
    WIN32_FIND_DATAW found{};
    // The search already returns the first entry with its handle, so the loop below handles an
    // entry before asking for the next.
    HANDLE search = FindFirstFileW(wide(path + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return true;  // nothing in it
        reason = reason_of_windows(error);
        return false;
    }
    do {
        const std::string name = utf8(found.cFileName);
        if (name == "." || name == "..") continue;
        // Links and junctions are told apart, as a walk must not loop through them.
        entry_kind kind = entry_kind::link;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            kind = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? entry_kind::folder : entry_kind::file;
        }
        entries.push_back({.name = name, .kind = kind});
    } while (FindNextFileW(search, &found));
    // Read before FindClose can change it. Running out of entries is the normal end; after another
    // error, `entries` keeps what was found so far.
    const DWORD error = GetLastError();
    FindClose(search);
    if (error == ERROR_NO_MORE_FILES) return true;
    reason = reason_of_windows(error);
    return false;
}

file_pieces::~file_pieces() {
    if (handle >= 0) _close(handle);
}

bool open_pieces(const std::string& path, file_pieces& file) {
    file.handle = _wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY);
    return file.handle >= 0;
}

size_t read_piece(const file_pieces& file, int64_t offset, std::span<uint8_t> into) {
    // The position belongs to the handle, so each call sets it anew and calls on one handle must
    // not overlap.
    if (_lseeki64(file.handle, offset, SEEK_SET) < 0) return 0;
    size_t got = 0;
    while (got < into.size()) {
        const int n = _read(file.handle, into.data() + got, static_cast<unsigned>(std::min(into.size() - got, most_per_call)));
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

input_status read_input(const std::string& path, byte_buffer& file, std::string& reason) {
    const bool standard = path == "-";
    // Text mode would turn "\r\n" into "\n" and take a Ctrl-Z byte as the end of the input.
    if (standard) _setmode(_fileno(stdin), _O_BINARY);
    int fd = standard ? _fileno(stdin) : _wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        reason = reason_of(errno);
        return input_status::not_opened;
    }
    auto read_some = [fd](uint8_t* to, size_t count) {
        // Giving less than was asked is fine: read_whole asks again until it gets 0.
        return _read(fd, to, static_cast<unsigned>(std::min(count, most_per_call)));
    };
    struct _stat64 info {};
    std::optional<size_t> known_size;
    if (_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG) known_size = static_cast<size_t>(info.st_size);
    // Cleared so that a failure that sets no errno, such as VirtualAlloc returning null, is
    // reported below as lack of memory rather than with a stale reason.
    errno = 0;
    const bool ok = read_whole(read_some, known_size, file);
    if (!ok) reason = reason_of(errno != 0 ? errno : ENOMEM);
    if (!standard) _close(fd);
    return ok ? input_status::read : input_status::not_read;
}

bool create_output(const std::string& name, output_file& out, std::string& reason) {
    out = {.handle = -1, .name = name, .temporary = {}, .through = false};
    if (name == "-") {
        std::fflush(stdout);
        out.handle = _fileno(stdout);  // binary since the process started
        return true;
    }
    // A device or a pipe cannot be replaced by a file: the bytes go through it.
    if (names_device(name)) {
        out.handle = _wopen(wide(name).c_str(), _O_WRONLY | _O_BINARY);
        if (out.handle < 0) {
            reason = reason_of(errno);
            return false;
        }
        // Tells close_output and discard_output that this handle is theirs to close, though there
        // is no temporary name.
        out.through = true;
        return true;
    }
    const DWORD attributes = GetFileAttributesW(wide(name).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = reason_of(EISDIR);
        return false;
    }
    // ".NAME.XXXXXX" beside the output, so that the move stays on one volume.
    const size_t slash = name.find_last_of("/\\");
    const std::string folder = slash == std::string::npos ? "" : name.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        // The counter changes the tag on each attempt and for each output, even within one clock
        // tick. Masked to 24 bits it prints as exactly six digits, which with the zero fit the
        // suffix.
        const unsigned tag = (GetCurrentProcessId() * 2654435761u) ^ GetTickCount() ^ (counter++ * 40503u);
        char suffix[8];
        std::snprintf(suffix, sizeof suffix, "%06x", tag & 0xFFFFFF);
        // A base name of 250 bytes is cut to 200, giving 208 with the dots and the suffix.
        out.temporary = folder + "." + base.substr(0, 200) + "." + suffix;
        // _O_EXCL fails on an existing name, so no other file is opened by chance. Only that clash
        // is worth another tag; other errors end the loop.
        out.handle = _wopen(wide(out.temporary).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY,
                            _S_IREAD | _S_IWRITE);
        if (out.handle >= 0) return true;
        if (errno != EEXIST) break;
    }
    reason = reason_of(errno);
    // Without a file of our own the name must go, or discard_output would remove whatever has it.
    out.temporary.clear();
    return false;
}

bool write_output(const output_file& out, std::span<const uint8_t> first, std::span<const uint8_t> second,
                  std::string& reason) {
    for (std::span<const uint8_t> part : {first, second}) {
        while (!part.empty()) {
            int n = _write(out.handle, part.data(),
                           static_cast<unsigned>(std::min(part.size(), most_per_call)));
            // A write of 0 bytes counts as an I/O error, since retrying it could loop forever.
            if (n <= 0) {
                reason = reason_of(n < 0 ? errno : EIO);
                return false;
            }
            part = part.subspan(static_cast<size_t>(n));
        }
    }
    return true;
}

bool write_output_at(const output_file& out, uint64_t offset, std::span<const uint8_t> bytes,
                     std::string& reason) {
    // This moves the handle's own position, so a write_output that follows goes on from the end of
    // these bytes.
    if (_lseeki64(out.handle, static_cast<__int64>(offset), SEEK_SET) < 0) {
        reason = reason_of(errno);
        return false;
    }
    return write_output(out, bytes, {}, reason);
}

bool close_output(output_file& out, std::string& reason) {
    const int handle = out.handle;
    // Cleared even if closing fails, so that discard_output does not close the handle a second
    // time.
    out.handle = -1;
    if ((out.temporary.empty() && !out.through) || _close(handle) == 0) return true;
    reason = reason_of(errno);
    return false;
}

bool commit_output(output_file& out, std::string& reason) {
    if (out.temporary.empty()) return true;  // standard output
    // The temporary file must be closed by now, as Windows will not move it while this handle is
    // open. If the move fails it stays, for discard_output to remove.
    if (MoveFileExW(wide(out.temporary).c_str(), wide(out.name).c_str(), MOVEFILE_REPLACE_EXISTING)) {
        return true;
    }
    reason = reason_of_windows(GetLastError());
    return false;
}

void discard_output(output_file& out) {
    // An output written through has no temporary name, so it must be closed before the return
    // below.
    if (out.through && out.handle >= 0) {
        _close(out.handle);
        out.handle = -1;
    }
    if (out.temporary.empty()) return;  // standard output stays open
    // Closed first, because Windows refuses to delete a file the C runtime still holds open.
    if (out.handle >= 0) _close(out.handle);
    out.handle = -1;
    _wunlink(wide(out.temporary).c_str());
}
