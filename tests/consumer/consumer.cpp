// Converts a module in memory and checks the result against what the tool
// wrote for it: consumer <module> <the tool's target> <the tool's console text>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <dod2izu/dod2izu.h>

namespace {

std::string readAll(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: consumer <module> <target> <console>\n");
        return 2;
    }
    const std::string module = readAll(argv[1]);
    const std::string target = readAll(argv[2]);
    const std::string console = readAll(argv[3]);
    if (target.size() < 6) {
        std::fprintf(stderr, "the tool's target is too short\n");
        return 1;
    }

    // The tool's own date, from its header, so that a run past midnight still compares.
    const unsigned date = static_cast<unsigned char>(target[4]) | static_cast<unsigned char>(target[5]) << 8;
    dod2izu::Options options;
    options.date = dod2izu::Date{static_cast<int>(date >> 9) + 1980, static_cast<int>(date >> 5 & 15),
                                 static_cast<int>(date & 31)};
    const std::vector<std::uint8_t> bytes(module.begin(), module.end());
    const dod2izu::Result result = dod2izu::convert(bytes, options);

    int failures = 0;
    // The version comes with the header, as a string and as its two numbers.
    if (std::string(DOD2IZU_VERSION) != std::to_string(DOD2IZU_VERSION_MAJOR) + "." + std::to_string(DOD2IZU_VERSION_MINOR)) {
        (void)std::fprintf(stderr, "the version %s is not %d.%d\n", DOD2IZU_VERSION, DOD2IZU_VERSION_MAJOR, DOD2IZU_VERSION_MINOR);
        ++failures;
    }
    if (!result.converted || result.outcome != dod2izu::Outcome::converted) {
        std::fprintf(stderr, "not converted\n");
        ++failures;
    }
    // A date the header cannot hold gives no module, whatever the source.
    options.date = dod2izu::Date{2023, 2, 29};
    const dod2izu::Result refused = dod2izu::convert(bytes, options);
    if (refused.outcome != dod2izu::Outcome::invalidDate || refused.converted || !refused.module.empty()) {
        (void)std::fprintf(stderr, "the 29th of February 2023 is not refused as invalidDate\n");
        ++failures;
    }
    if (std::string(result.module.begin(), result.module.end()) != target) {
        std::fprintf(stderr, "the module differs from the tool's target (%zu bytes against %zu)\n", result.module.size(),
                     target.size());
        ++failures;
    }
    if (result.console != console) {
        std::fprintf(stderr, "the console differs from the tool's\n");
        ++failures;
    }
    if (result.losses.empty()) {
        std::fprintf(stderr, "no report\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}
