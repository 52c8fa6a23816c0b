// Writes the demo module to the path given: make_demo demo/DEMO.MOD
#include <cstdio>

#include "demo_module.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_demo <file>\n");
        return 2;
    }
    const std::vector<std::uint8_t> bytes = demoModule();
    std::FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
