// The floor of any converter: read the input file into memory and write a file of the
// BMP's size in large writes, converting nothing. Usage: floor INPUT OUTPUT BYTES
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    int in = open(argv[1], O_RDONLY);
    struct stat info {};
    if (in < 0 || fstat(in, &info) != 0) return 1;
    std::vector<char> input(static_cast<size_t>(info.st_size));
    for (size_t done = 0; done < input.size();) {
        ssize_t n = read(in, input.data() + done, input.size() - done);
        if (n <= 0) return 1;
        done += static_cast<size_t>(n);
    }
    const size_t size = std::strtoull(argv[3], nullptr, 10);
    std::vector<char> block(std::min<size_t>(size_t{1} << 20, std::strtoull(argv[3], nullptr, 10)));
    int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (out < 0) return 1;
    for (size_t done = 0; done < size;) {
        size_t k = std::min(block.size(), size - done);
        ssize_t n = write(out, block.data(), k);
        if (n <= 0) return 1;
        done += static_cast<size_t>(n);
    }
    return close(out) == 0 && close(in) == 0 ? 0 : 1;
}
