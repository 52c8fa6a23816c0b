// Writes a benchmark module, and optionally the sample data its conversion
// must end with: make_bench_module largest|tiny <file> [<expected-samples>]
//
// largest: the most the source layout can hold. Eight channels ("8CHN"), an
//   order table whose highest entry is 255 (256 patterns), every cell a note
//   with a sample and an effect, 31 samples of the largest length word
//   (0xFFFF words, 131070 bytes), finetunes 1 to 15 (8 to 15 lengthen the
//   data), and a loop with a tail after it in every sample.
// tiny: the same shape cut down to a few KB: one full pattern and 31 samples
//   of 64 bytes, also finetuned and looped with tails.
//
// make_bench_module copies <file> <directory> <count> <extension> writes
// <directory>/s1<extension> to s<count><extension>, each a copy of <file>.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "module_builder.h"

namespace {

constexpr int kChannels = 8;
constexpr int kRows = 64;
constexpr std::size_t kSongLengthOffset = 950;

// Periods of the usual note range, so every note maps to a real Vorn note.
constexpr std::uint16_t kPeriods[] = {
    856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
    428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
    214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113,
};

// Noise-like sample bytes, so nothing about the data is regular.
std::vector<std::uint8_t> noiseData(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> data(size);
    for (std::uint8_t& byte : data) {
        seed = seed * 1664525u + 1013904223u;
        byte = static_cast<std::uint8_t>(seed >> 24);
    }
    return data;
}

void fillPattern(ModuleBuilder& module, int pattern)
{
    for (int row = 0; row < kRows; ++row) {
        for (int channel = 0; channel < kChannels; ++channel) {
            const int n = (pattern * kRows + row) * kChannels + channel;
            const std::uint16_t period = kPeriods[n % std::size(kPeriods)];
            const auto sample = static_cast<std::uint8_t>(n % 31 + 1);
            // Every effect number in turn, extended effects with every sub-command.
            const auto effect = static_cast<std::uint8_t>(n % 16);
            const auto parameter = static_cast<std::uint8_t>((n * 37 + pattern) & 0xFF);
            module.cell(pattern, row, channel, period, sample, effect, parameter);
        }
    }
}

// Finetunes 1 to 15 in turn, none 0: every sample is resampled.
std::uint8_t finetuneOf(int number) { return static_cast<std::uint8_t>((number - 1) % 15 + 1); }

// The converted sample data, by the rule itself: loop tails dropped, each
// 20000-byte input chunk resampled from position 0 by repeated addition.
std::vector<std::uint8_t> expectedSamples(ModuleBuilder& module)
{
    const double rates[16] = {8363, 8422, 8482, 8543, 8604, 8667, 8730, 8794,
                              7901, 7954, 8007, 8062, 8116, 8191, 8247, 8305};
    std::vector<std::uint8_t> out;
    for (int number = 1; number <= 31; ++number) {
        const TestSample& sample = module.sample(number);
        std::size_t length = sample.data.size();
        const std::size_t loopEnd = (sample.loopStartWords + sample.loopLengthWords) * 2u;
        if (sample.loopLengthWords > 1 && loopEnd <= length)
            length = loopEnd;
        const double step = rates[sample.finetune & 0x0F] / rates[0];
        for (std::size_t start = 0; start < length; start += 20000) {
            const std::size_t n = std::min<std::size_t>(20000, length - start);
            for (double position = 0.0; static_cast<std::size_t>(position) < n; position += step)
                out.push_back(sample.data[start + static_cast<std::size_t>(position)]);
        }
    }
    return out;
}

ModuleBuilder largestModule()
{
    ModuleBuilder module("8CHN", kChannels);
    module.title("dod2izu bench largest");
    // 128 orders, highest entry 255: all 256 patterns are stored.
    for (int position = 0; position < 128; ++position)
        module.order(position, static_cast<std::uint8_t>(position * 2 + 1));
    for (int pattern = 0; pattern < 256; ++pattern)
        fillPattern(module, pattern);

    constexpr std::uint16_t kLengthWords = 0xFFFF;
    for (int number = 1; number <= 31; ++number) {
        TestSample& sample = module.sample(number);
        sample.name = "bench sample " + std::to_string(number);
        sample.finetune = finetuneOf(number);
        sample.volume = static_cast<std::uint8_t>(number * 2);
        sample.data = noiseData(kLengthWords * 2u, static_cast<std::uint32_t>(number));
        // Loops that end a little before the sample does, tails of 74 to 2294 bytes.
        const unsigned tailWords = static_cast<unsigned>(number) * 37;
        sample.loopStartWords = static_cast<std::uint16_t>(0x2000 + number * 0x100);
        sample.loopLengthWords = static_cast<std::uint16_t>(kLengthWords - tailWords - sample.loopStartWords);
    }
    return module;
}

ModuleBuilder tinyModule()
{
    ModuleBuilder module("8CHN", kChannels);
    module.title("dod2izu bench tiny");
    fillPattern(module, 0);
    for (int number = 1; number <= 31; ++number) {
        TestSample& sample = module.sample(number);
        sample.name = "bench sample " + std::to_string(number);
        sample.finetune = finetuneOf(number);
        sample.volume = static_cast<std::uint8_t>(number * 2);
        sample.data = noiseData(64, static_cast<std::uint32_t>(number));
        sample.loopStartWords = 4;
        sample.loopLengthWords = 24;   // loop ends at byte 56, an 8-byte tail
    }
    return module;
}

bool writeBytes(const char* path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0) {
        std::perror(path);
        return false;
    }
    return true;
}

} // namespace

// Many copies in one process: a cp of each would take longer than the runs timed.
int writeCopies(const std::vector<std::uint8_t>& bytes, const char* directory, const char* count, const char* extension)
{
    const long copies = std::strtol(count, nullptr, 10);
    for (long i = 1; i <= copies; ++i) {
        const std::string path = std::string(directory) + "/s" + std::to_string(i) + extension;
        if (!writeBytes(path.c_str(), bytes))
            return 1;
    }
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 6 && std::strcmp(argv[1], "copies") == 0) {
        std::FILE* in = std::fopen(argv[2], "rb");
        std::vector<std::uint8_t> bytes;
        for (int c = 0; in != nullptr && (c = std::fgetc(in)) != EOF;)
            bytes.push_back(static_cast<std::uint8_t>(c));
        if (in == nullptr || std::fclose(in) != 0) {
            std::perror(argv[2]);
            return 1;
        }
        return writeCopies(bytes, argv[3], argv[4], argv[5]);
    }
    const bool largest = argc >= 3 && std::strcmp(argv[1], "largest") == 0;
    if (argc < 3 || argc > 4 || (!largest && std::strcmp(argv[1], "tiny") != 0)) {
        std::fprintf(stderr, "usage: make_bench_module largest|tiny <file> [<expected-samples>]\n"
                             "       make_bench_module copies <file> <directory> <count> <extension>\n");
        return 2;
    }
    ModuleBuilder module = largest ? largestModule() : tinyModule();
    std::vector<std::uint8_t> bytes = module.bytes();
    if (largest)
        bytes[kSongLengthOffset] = 128;
    if (!writeBytes(argv[2], bytes))
        return 1;
    if (argc == 4 && !writeBytes(argv[3], expectedSamples(module)))
        return 1;
    return 0;
}
