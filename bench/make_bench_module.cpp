// Writes a benchmark module, and optionally the sample data its conversion
// must end with: make_bench_module <kind> <file> [<expected-samples>]
//
// largest: the most the source layout can hold. Eight channels ("8CHN"), an
//   order table whose highest entry is 255 (256 patterns), every cell a note
//   with a sample and an effect, 31 samples of the largest length word
//   (0xFFFF words, 131070 bytes), finetunes 1 to 15 (8 to 15 lengthen the
//   data), and a loop with a tail after it in every sample.
// tiny: the same shape cut down to a few KB: one full pattern and 31 samples
//   of 64 bytes, also finetuned and looped with tails.
//
// The songs that --unroll walks, each shaped as a tracker writes a song: four
// channels, notes with and without sample numbers, slides, arpeggios, volumes,
// and 15 samples of 6 to 34 KB.
// unrolls: 30 patterns over 40 positions, with speed and tempo changes, a
//   pattern loop, breaks to a later row and a pattern delay: it unrolls into
//   about 60 positions.
// positions: 30 patterns over 70 positions, each pattern looping its first
//   16 rows three times over: its song needs more than 256 positions.
// patterns: 28 patterns played 8 times each, each time at another speed above
//   16 set by the pattern before it: it unrolls into about 224 added patterns.
// endless: nested pattern loops that play more than 65,536 rows.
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
// The effects the songs use, by their numbers in a cell.
constexpr std::uint8_t kVibratoEffect = 0x4;
constexpr std::uint8_t kVolumeSlideEffect = 0xA;
constexpr std::uint8_t kSetVolumeEffect = 0xC;
constexpr std::uint8_t kPatternBreakEffect = 0xD;
constexpr std::uint8_t kExtendedEffect = 0xE;
constexpr std::uint8_t kSetSpeed = 0xF;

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

// --- the songs that unroll, or are refused while they are unrolled

constexpr int kSongChannels = 4;
constexpr int kSongSamples = 15;

// A song's pattern as trackers write them: a beat in channel 1, a bass line
// in 2 (notes without a sample number after the first), chords by arpeggio in
// 3 and a lead with slides and volumes in 4. `seed` makes patterns differ.
void fillSongPattern(ModuleBuilder& module, int pattern, int seed)
{
    for (int row = 0; row < kRows; ++row) {
        const int n = seed * 7 + row;
        if (row % 4 == 0)
            module.cell(pattern, row, 0, kPeriods[12 + n % 3], static_cast<std::uint8_t>(1 + n % 3));
        if (row % 2 == 0) {
            const auto sample = static_cast<std::uint8_t>(row % 16 == 0 ? 4 + seed % 3 : 0);
            module.cell(pattern, row, 1, kPeriods[n % 12], sample, row % 8 == 2 ? kVolumeSlideEffect : 0,
                        row % 8 == 2 ? 0x02 : 0);
        }
        if (row % 8 == 4)
            module.cell(pattern, row, 2, kPeriods[12 + n % 12], static_cast<std::uint8_t>(7 + seed % 4), 0,
                        static_cast<std::uint8_t>(0x37 + (n % 3) * 0x11));
        else if (row % 8 == 6)
            module.cell(pattern, row, 2, 0, 0, 0, 0x47);
        if (row % 3 == 0)
            module.cell(pattern, row, 3, kPeriods[24 + n % 12], static_cast<std::uint8_t>(11 + n % 5),
                        kSetVolumeEffect, static_cast<std::uint8_t>(0x20 + n % 0x20));
        else if (row % 3 == 1)
            module.cell(pattern, row, 3, 0, 0, kVibratoEffect, 0x44);
    }
}

void songSamples(ModuleBuilder& module)
{
    for (int number = 1; number <= kSongSamples; ++number) {
        TestSample& sample = module.sample(number);
        sample.name = "song sample " + std::to_string(number);
        sample.volume = static_cast<std::uint8_t>(24 + number * 2);
        sample.finetune = number % 5 == 0 ? 3 : 0;
        sample.data =
            noiseData(static_cast<std::size_t>(6000 + number * 2000), static_cast<std::uint32_t>(number + 40));
        if (number % 2 == 0) {
            sample.loopStartWords = 1000;
            sample.loopLengthWords = static_cast<std::uint16_t>(sample.data.size() / 2 - 1000);
        }
    }
}

// An effect in channel 4's row, where the song's commands go.
void command(ModuleBuilder& module, int pattern, int row, std::uint8_t effect, std::uint8_t parameter)
{
    module.cell(pattern, row, 3, 0, 0, effect, parameter);
}

ModuleBuilder unrollsModule()
{
    ModuleBuilder module("M.K.", kSongChannels);
    module.title("dod2izu bench unrolls");
    songSamples(module);
    for (int pattern = 0; pattern < 30; ++pattern)
        fillSongPattern(module, pattern, pattern);
    for (int position = 0; position < 30; ++position)
        module.order(position, static_cast<std::uint8_t>(position));
    for (int position = 30; position < 40; ++position)
        module.order(position, static_cast<std::uint8_t>(position - 20));
    command(module, 0, 0, kSetSpeed, 0x05);
    command(module, 3, 0, kSetSpeed, 0x8C);       // tempo 140: rows of 4.46 ticks
    command(module, 7, 32, kSetSpeed, 0x03);
    command(module, 11, 0, kSetSpeed, 0x7D);      // back to 125
    command(module, 11, 1, kSetSpeed, 0x06);
    module.cell(5, 32, 2, 0, 0, kExtendedEffect, 0x60);   // rows 32 to 47 twice
    module.cell(5, 47, 2, 0, 0, kExtendedEffect, 0x61);
    command(module, 9, 47, kPatternBreakEffect, 0x00);
    command(module, 14, 31, kPatternBreakEffect, 0x16);   // on at row 16
    command(module, 18, 20, kExtendedEffect, 0xE3);       // a row four times over
    for (const int pattern : {2, 15, 20}) {
        module.cell(pattern, 16, 2, 0, 0, kExtendedEffect, 0x60);  // rows 16 to 31 four times
        module.cell(pattern, 31, 2, 0, 0, kExtendedEffect, 0x63);
    }
    module.cell(12, 0, 2, 0, 0, kExtendedEffect, 0x60);   // rows 0 to 15 three times
    module.cell(12, 15, 2, 0, 0, kExtendedEffect, 0x62);
    module.cell(24, 48, 2, 0, 0, kExtendedEffect, 0x60);  // rows 48 to 63 four times
    module.cell(24, 63, 2, 0, 0, kExtendedEffect, 0x63);
    command(module, 16, 39, kPatternBreakEffect, 0x32);   // on at row 32
    command(module, 28, 55, kPatternBreakEffect, 0x00);
    command(module, 22, 0, kSetSpeed, 0x50);      // tempo 80
    command(module, 26, 63, kSetSpeed, 0x7D);
    return module;
}

ModuleBuilder positionsModule()
{
    ModuleBuilder module("M.K.", kSongChannels);
    module.title("dod2izu bench positions");
    songSamples(module);
    for (int pattern = 0; pattern < 30; ++pattern) {
        fillSongPattern(module, pattern, pattern);
        module.cell(pattern, 0, 2, 0, 0, kExtendedEffect, 0x60);
        module.cell(pattern, 15, 2, 0, 0, kExtendedEffect, 0x63);
    }
    for (int position = 0; position < 70; ++position)
        module.order(position, static_cast<std::uint8_t>(position % 30));
    return module;
}

ModuleBuilder patternsModule()
{
    ModuleBuilder module("M.K.", kSongChannels);
    module.title("dod2izu bench patterns");
    songSamples(module);
    constexpr int kPatterns = 28;
    for (int pattern = 0; pattern < kPatterns; ++pattern) {
        fillSongPattern(module, pattern, pattern);
        // Its last row sets the speed the next pattern plays at, an odd one of 17 to 23: each row two
        // Vorn rows of ticks that differ, each with its speed command.
        command(module, pattern, 63, kSetSpeed, static_cast<std::uint8_t>(17 + 2 * (pattern % 4)));
    }
    // Four rounds, each pattern after one of each speed: its number less 1, 2 and 3, and then after
    // one of its own speed.
    for (int k = 0; k < kPatterns; ++k) {
        module.order(k, static_cast<std::uint8_t>(k));
        module.order(kPatterns + k, static_cast<std::uint8_t>(2 * k % kPatterns + 2 * k / kPatterns));
        module.order(2 * kPatterns + k, static_cast<std::uint8_t>(3 * k % kPatterns));
        module.order(3 * kPatterns + k, static_cast<std::uint8_t>(k % 7 * 4 + k / 7));
    }
    return module;
}

ModuleBuilder endlessModule()
{
    ModuleBuilder module("M.K.", kSongChannels);
    module.title("dod2izu bench endless");
    songSamples(module);
    fillSongPattern(module, 0, 0);
    module.order(0, 0);
    // Loops within loops, each 15 times: 64 x 16 x 16 x 16 rows and more.
    for (const auto& [channel, lastRow] : {std::pair{1, 63}, std::pair{2, 31}, std::pair{3, 15}})
        module.cell(0, 0, channel, 0, 0, kExtendedEffect, 0x60).cell(0, lastRow, channel, 0, 0, kExtendedEffect, 0x6F);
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
    struct Kind {
        const char* name;
        ModuleBuilder (*make)();
    };
    static const Kind kKinds[] = {{"largest", largestModule},   {"tiny", tinyModule},
                                  {"unrolls", unrollsModule},   {"positions", positionsModule},
                                  {"patterns", patternsModule}, {"endless", endlessModule}};
    const Kind* kind = nullptr;
    for (const Kind& k : kKinds) {
        if (argc >= 3 && std::strcmp(argv[1], k.name) == 0)
            kind = &k;
    }
    if (kind == nullptr || argc > 4) {
        std::fprintf(stderr, "usage: make_bench_module largest|tiny|unrolls|positions|patterns|endless <file> "
                             "[<expected-samples>]\n"
                             "       make_bench_module copies <file> <directory> <count> <extension>\n");
        return 2;
    }
    ModuleBuilder module = kind->make();
    std::vector<std::uint8_t> bytes = module.bytes();
    if (kind->make == largestModule)
        bytes[kSongLengthOffset] = 128;
    if (!writeBytes(argv[2], bytes))
        return 1;
    if (argc == 4 && !writeBytes(argv[3], expectedSamples(module)))
        return 1;
    return 0;
}
