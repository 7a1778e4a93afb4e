// The floor of any converter: read the input file into memory and write a file of the
// BMP's size in large writes, converting nothing. Usage: floor [--huge] INPUT OUTPUT BYTES
//   plain:  the input in a std::vector, the output written from one 1 MiB block
//   --huge: the input and the whole output each in one buffer on 2 MiB transparent huge
//           pages, the output's pages made once, then written in large writes; the least
//           any program can do to read the input and write the output
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>
#include <vector>

namespace {

constexpr size_t huge_page_bytes = size_t{1} << 21;
// Linux moves at most this much in one read or write call.
constexpr size_t largest_call_bytes = 0x7ffff000;

// A buffer of `size` bytes starting on a 2 MiB boundary, asked to sit on huge pages before
// any of it is touched; empty when it cannot be had. Never freed: the process ends.
std::span<char> huge_buffer(size_t size) {
    if (size == 0) return {};
    const size_t whole = (size + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    void* mapped = mmap(nullptr, whole + huge_page_bytes, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return {};
    const auto address = reinterpret_cast<uintptr_t>(mapped);
    const uintptr_t aligned = (address + huge_page_bytes - 1) / huge_page_bytes * huge_page_bytes;
    char* start = reinterpret_cast<char*>(aligned);
    // Without transparent huge pages the buffer still works, on small pages.
    madvise(start, whole, MADV_HUGEPAGE);
    return {start, size};
}

bool read_all(int in, std::span<char> buffer) {
    for (size_t done = 0; done < buffer.size();) {
        const ssize_t n = read(in, buffer.data() + done, std::min(buffer.size() - done, largest_call_bytes));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Writes `size` bytes to `out`, repeating `block` as often as it takes.
bool write_all(int out, std::span<const char> block, size_t size) {
    for (size_t done = 0; done < size;) {
        const size_t k = std::min({block.size(), size - done, largest_call_bytes});
        const ssize_t n = write(out, block.data(), k);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// The output's size: digits only, so that a typo is not a file of 0 bytes.
bool parse_size(const char* text, size_t& size) {
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || value > SIZE_MAX) return false;
    size = static_cast<size_t>(value);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const bool huge = argc == 5 && std::string(argv[1]) == "--huge";
    if (argc != 4 && !huge) return 2;
    const char* input_name = argv[huge ? 2 : 1];
    const char* output_name = argv[huge ? 3 : 2];
    size_t size = 0;
    if (!parse_size(argv[huge ? 4 : 3], size)) return 2;

    const int in = open(input_name, O_RDONLY);
    struct stat info {};
    if (in < 0 || fstat(in, &info) != 0 || info.st_size < 0) return 1;
    const auto input_size = static_cast<size_t>(info.st_size);

    std::vector<char> plain_input;
    std::span<char> input;
    std::vector<char> plain_block;
    std::span<const char> output;
    if (huge) {
        input = huge_buffer(input_size);
        std::span<char> whole = huge_buffer(size);
        if (input.size() != input_size || whole.size() != size) return 1;
        // The output's every page made once, as a converter writing its pixels would.
        std::memset(whole.data(), 0, whole.size());
        output = whole;
    } else {
        plain_input.resize(input_size);
        input = plain_input;
        plain_block.resize(std::min(size_t{1} << 20, size));
        output = plain_block;
    }
    if (!read_all(in, input)) return 1;

    const int out = open(output_name, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return 1;
    if (!write_all(out, output, size)) return 1;
    return close(out) == 0 && close(in) == 0 ? 0 : 1;
}
