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

#include "platform/platform.h"
#include "platform/read_whole.h"

namespace {

constexpr size_t system_pages_from = size_t{2} << 20;

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

std::string utf8(const wchar_t* text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (n <= 1) return {};
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    out.pop_back();  // the terminating zero
    return out;
}

std::string reason_of(int error) { return std::strerror(error); }

// The C library reads and writes at most INT_MAX bytes a call.
constexpr size_t most_per_call = size_t{1} << 30;

}  // namespace

byte_buffer::~byte_buffer() {
    if (mapped > 0) {
        VirtualFree(data, 0, MEM_RELEASE);
    } else {
        std::free(data);
    }
}

bool make_zeroed(byte_buffer& buffer, size_t bytes) {
    buffer.size = bytes;
    if (bytes < system_pages_from) {
        buffer.data = static_cast<uint8_t*>(std::calloc(bytes + 1, 1));
        return buffer.data != nullptr;
    }
    // Committed pages from the system read as zero.
    void* pages = VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (pages == nullptr) return false;
    buffer.data = static_cast<uint8_t*>(pages);
    buffer.mapped = bytes;
    return true;
}

void prepare_process() {
    // The report is UTF-8 with "\n" line ends, on a console and in a file alike.
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
}

std::vector<std::string> command_line(int, char**) {
    // The narrow arguments are in the ANSI code page and lose other characters.
    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    for (int i = 0; i < count; ++i) out.push_back(utf8(arguments[i]));
    LocalFree(arguments);
    return out;
}

input_status read_input(const std::string& path, byte_buffer& file) {
    int fd = _wopen(wide(path).c_str(), _O_RDONLY | _O_BINARY);
    if (fd < 0) return input_status::not_opened;
    auto read_some = [fd](uint8_t* to, size_t count) {
        return _read(fd, to, static_cast<unsigned>(std::min(count, most_per_call)));
    };
    struct _stat64 info {};
    std::optional<size_t> known_size;
    if (_fstat64(fd, &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG) known_size = static_cast<size_t>(info.st_size);
    const bool ok = read_whole(read_some, known_size, file);
    _close(fd);
    return ok ? input_status::read : input_status::not_read;
}

bool create_output(const std::string& path, int& handle, std::string& reason) {
    handle = _wopen(wide(path).c_str(), _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY,
                    _S_IREAD | _S_IWRITE);
    if (handle < 0) reason = reason_of(errno);
    return handle >= 0;
}

bool write_output(int handle, std::span<const uint8_t> first, std::span<const uint8_t> second,
                  std::string& reason) {
    for (std::span<const uint8_t> part : {first, second}) {
        while (!part.empty()) {
            int n = _write(handle, part.data(),
                           static_cast<unsigned>(std::min(part.size(), most_per_call)));
            if (n <= 0) {
                reason = reason_of(n < 0 ? errno : EIO);
                return false;
            }
            part = part.subspan(static_cast<size_t>(n));
        }
    }
    return true;
}

bool close_output(int handle, std::string& reason) {
    if (_close(handle) == 0) return true;
    reason = reason_of(errno);
    return false;
}

void remove_output(const std::string& path) { _wunlink(wide(path).c_str()); }
