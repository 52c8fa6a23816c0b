// Writes the fuzzer's seed modules into the directory given: make_fuzz_corpus fuzz/corpus
// Each is a few KB: tags of 2 to 8 channels, effects, breaks, finetunes, loops with tails,
// the 15-sample and the paired-halves layouts, and refusals.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "module_builder.h"

namespace {

using Seed = std::pair<std::string, std::vector<std::uint8_t>>;

std::vector<std::uint8_t> fourChannelSong()
{
    ModuleBuilder module("M.K.", 4);
    module.title("seed four");
    module.order(0, 0).order(1, 1).order(2, 0);
    module.sample(1).name = "ramp";
    module.sample(1).data = rampData(400);
    TestSample& looped = module.sample(2);
    looped.name = "loop with tail";
    looped.data = rampData(600);
    looped.loopStartWords = 50;
    looped.loopLengthWords = 100;      // loop end 300: 300 bytes of tail
    const std::uint16_t periods[] = {1712, 856, 428, 214, 113, 56, 50, 2000, 4095};
    for (int i = 0; i < 9; ++i)
        module.cell(0, i * 7, i % 4, periods[i], static_cast<std::uint8_t>(1 + i % 2));
    module.cell(1, 0, 0, 428, 0).cell(1, 20, 3, 0, 0, 0xD, 0x10);
    return module.bytes();
}

std::vector<std::uint8_t> eightChannelEffects()
{
    ModuleBuilder module("8CHN", 8);
    module.order(0, 0);
    module.sample(1).data = rampData(300);
    module.sample(1).finetune = 8;
    module.sample(2).data = rampData(300);
    module.sample(2).finetune = 15;
    for (int effect = 0; effect < 16; ++effect)
        module.cell(0, effect, effect % 8, 428, static_cast<std::uint8_t>(1 + effect % 2),
                    static_cast<std::uint8_t>(effect), static_cast<std::uint8_t>(0x10 * effect + 3));
    const std::uint8_t extended[] = {0x13, 0x24, 0x95, 0xA6, 0xB7, 0xC2, 0x30, 0xF1};
    for (int i = 0; i < 8; ++i)
        module.cell(0, 20 + i, i, 0, 0, 0xE, extended[i]);
    const std::uint8_t volumes[] = {0, 1, 64, 65, 255};
    for (int i = 0; i < 5; ++i)
        module.cell(0, 30 + i, i, 0, 0, 0xC, volumes[i]);
    const std::uint8_t speeds[] = {0, 1, 6, 0x20, 0xFF};
    for (int i = 0; i < 5; ++i)
        module.cell(0, 40 + i, 7 - i, 0, 0, 0xF, speeds[i]);
    module.cell(0, 50, 0, 0, 0, 0xD, 0);
    return module.bytes();
}

std::vector<std::uint8_t> finetunesAndLoops()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0);
    const std::uint8_t finetunes[] = {1, 7, 8, 15, 0x17};
    for (int i = 0; i < 5; ++i) {
        module.sample(i + 1).data = rampData(200);
        module.sample(i + 1).finetune = finetunes[i];
        module.cell(0, i, 0, 428, static_cast<std::uint8_t>(i + 1));
    }
    module.sample(2).loopStartWords = 0;    // a loop from the start, with a tail
    module.sample(2).loopLengthWords = 40;
    module.sample(3).loopStartWords = 60;   // a loop past the end: no tail
    module.sample(3).loopLengthWords = 60;
    module.sample(4).loopLengthWords = 1;   // one word: no loop
    module.sample(31).data = rampData(100);
    module.sample(31).volume = 255;
    return module.bytes();
}

std::vector<std::uint8_t> sixChannelBreaks()
{
    ModuleBuilder module("6CHN", 6);
    module.order(0, 0).order(1, 2).order(2, 1);
    module.sample(4).data = rampData(256);
    module.cell(0, 63, 5, 428, 4).cell(1, 0, 5, 381, 0);   // remembered across patterns
    module.cell(0, 15, 2, 0, 0, 0xD, 0).cell(1, 63, 0, 0, 0, 0xD, 0).cell(2, 0, 1, 0, 0, 0xD, 0);
    return module.bytes();
}

// The target takes 2449 + 1536 + 200 = 4185 bytes, then rewrites 2417 at offset 0.
std::vector<std::uint8_t> shortWriteLimit(unsigned limit)
{
    ModuleBuilder module("FLT4", 4);
    const char title[] = {'W', '!', static_cast<char>(limit >> 16), static_cast<char>(limit >> 8),
                          static_cast<char>(limit)};
    module.title(std::string(title, sizeof title));
    module.order(0, 0);
    module.sample(1).data = rampData(200);
    module.cell(0, 0, 0, 428, 1);
    return module.bytes();
}

std::vector<std::uint8_t> sourceEndsEarly()
{
    ModuleBuilder module("2CHN", 2);
    module.order(0, 0).order(1, 1);
    module.sample(1).data = rampData(100);
    module.sample(1).lengthWordsOverride = 0xFFFF;   // says 128 KB, holds 100 bytes
    module.sample(1).volume = 65;
    module.sample(2).data = rampData(50);
    module.cell(0, 1, 1, 428, 2, 0xA, 0x0F);
    return module.bytes();
}

std::vector<std::uint8_t> cutInPattern()
{
    ModuleBuilder module("CD81", 8);
    module.order(0, 0).order(1, 1);
    module.cell(0, 0, 7, 428, 1).cell(1, 10, 7, 0, 0, 0xD, 0);
    module.sample(1).data = rampData(64);
    std::vector<std::uint8_t> bytes = module.bytes();
    bytes.resize(1084 + 2048 + 700);
    return bytes;
}

// Stored as FLT8 stores it, every entry the odd one of its pair.
std::vector<std::uint8_t> pairedHalves()
{
    ModuleBuilder module("8CHN", 8);
    module.order(0, 1).order(1, 0);
    module.cell(0, 0, 3, 428, 1).cell(0, 0, 4, 214, 2).cell(1, 63, 7, 113, 1, 0xD, 0x00);
    module.sample(1).data = rampData(32);
    module.sample(2).data = rampData(40);
    return module.pairedHalvesBytes("FLT8", true);
}

std::vector<std::uint8_t> fifteenSamples()
{
    ModuleBuilder module("M.K.", 4);
    module.title("seed fifteen");
    module.order(0, 0).order(1, 1).order(2, 0);
    module.cell(0, 0, 0, 856, 15, 0xC, 0x20).cell(0, 30, 1, 113, 1).cell(1, 10, 2, 428, 0, 0xF, 0x03);
    module.sample(1).data = rampData(64);
    module.sample(15).data = rampData(100);
    return module.fifteenSampleBytes(0x78);
}

std::vector<std::uint8_t> tooManyChannels()
{
    ModuleBuilder module("24CH", 24);
    module.order(0, 0);
    module.sample(1).data = rampData(32);
    return module.bytes();
}

std::vector<std::uint8_t> unrecognised()
{
    ModuleBuilder module("FLT9", 8);
    module.order(0, 0);
    module.sample(1).data = rampData(32);
    return module.bytes();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_corpus <directory>\n");
        return 2;
    }
    const Seed seeds[] = {
        {"four_channel_song.mod", fourChannelSong()},
        {"eight_channel_effects.mod", eightChannelEffects()},
        {"finetunes_and_loops.mod", finetunesAndLoops()},
        {"six_channel_breaks.mod", sixChannelBreaks()},
        {"short_write_limit.mod", shortWriteLimit(2816)},            // in the pattern
        {"short_write_in_samples.mod", shortWriteLimit(4085)},
        {"short_write_in_rewrite.mod", shortWriteLimit(4185 + 2416)},
        {"source_ends_early.mod", sourceEndsEarly()},
        {"cut_in_pattern.mod", cutInPattern()},
        {"paired_halves_flt8.mod", pairedHalves()},
        {"fifteen_samples.mod", fifteenSamples()},
        {"too_many_channels_24ch.mod", tooManyChannels()},
        {"unrecognised_tag.mod", unrecognised()},
    };
    for (const Seed& seed : seeds) {
        const std::string path = std::string(argv[1]) + "/" + seed.first;
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (out == nullptr || std::fwrite(seed.second.data(), 1, seed.second.size(), out) != seed.second.size() ||
            std::fclose(out) != 0) {
            std::perror(path.c_str());
            return 1;
        }
    }
    return 0;
}
