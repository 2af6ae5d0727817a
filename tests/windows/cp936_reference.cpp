// cp936_reference FILE: writes the POSIX side's code page 936 table (cp936_table.h) to FILE.
// Built with the build machine's own compiler; the Windows check compares its table with it.
#include "tests/windows/cp936_table.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cp936_reference FILE\n");
        return 2;
    }
    const std::vector<std::uint16_t> table = kvs::wincheck::Cp936Table();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    bool ok = true;
    for (std::uint16_t entry : table) {
        const unsigned char bytes[2] = {static_cast<unsigned char>(entry & 0xFF),
                                        static_cast<unsigned char>(entry >> 8)};
        ok = ok && std::fwrite(bytes, 1, 2, out) == 2;
    }
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "cp936_reference: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
