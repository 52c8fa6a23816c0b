// Writes the fuzzer's seed modules into the directory given: make_fuzz_corpus fuzz/corpus
// Tags of 2 to 8 channels, effects, breaks, finetunes, loops with tails, the
// 15-sample and the paired-halves layouts, a WOW module, order entries past
// the song that the file does not store, refusals, songs that unroll and
// songs that cannot, read and write limits, and sources and targets larger
// than a block. All but two are a few KB.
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

// A title of "R!" or "W!" and three bytes, big-endian, limits the reads or writes.
std::string limitTitle(char kind, unsigned limit)
{
    const char title[] = {kind, '!', static_cast<char>(limit >> 16), static_cast<char>(limit >> 8),
                          static_cast<char>(limit)};
    return {title, sizeof title};
}

// 2308 bytes, whose target takes 2449 + 1536 + 200 = 4185 bytes, then rewrites 2417 at offset 0.
std::vector<std::uint8_t> limited(char kind, unsigned limit)
{
    ModuleBuilder module("FLT4", 4);
    module.title(limitTitle(kind, limit));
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

// Loop starts in bytes, which start the sample: odd, at the end of the data,
// far past it on a record without data; and speeds of F20 and up.
std::vector<std::uint8_t> fifteenSampleLoops()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0);
    module.cell(0, 0, 0, 428, 1, 0xF, 0x40).cell(0, 8, 1, 214, 2, 0xF, 0xFF).cell(0, 16, 2, 113, 3, 0xF, 0x11);
    const std::uint16_t starts[] = {101, 300, 0, 4462};
    const std::size_t sizes[] = {400, 300, 200, 0};
    for (int s = 0; s < 4; ++s) {
        module.sample(s + 1).data = rampData(sizes[s]);
        module.sample(s + 1).loopStartWords = starts[s];
        module.sample(s + 1).loopLengthWords = 50;
    }
    return module.fifteenSampleBytes();
}

// 8 channels under M.K., told by the file's size, which has a byte more than its data.
std::vector<std::uint8_t> wowModule()
{
    ModuleBuilder module("M.K.", 8);
    module.order(0, 0).order(1, 2).order(2, 1);
    for (int c = 0; c < 8; ++c)
        module.cell(c % 3, 4 * c, c, 428, static_cast<std::uint8_t>(1 + c % 3));
    module.sample(1).data = rampData(600);
    module.sample(2).data = rampData(300);
    module.sample(2).loopLengthWords = 60;
    std::vector<std::uint8_t> bytes = module.bytes();
    bytes.push_back(0);
    return bytes;
}

// Past the song's two positions an entry names pattern 40, which the file does not store.
std::vector<std::uint8_t> strayOrderEntries()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 1).order(1, 0);
    module.cell(0, 0, 0, 428, 1).cell(1, 5, 3, 214, 2);
    module.sample(1).data = rampData(500);
    module.sample(2).data = rampData(80);
    std::vector<std::uint8_t> bytes = module.bytes();
    bytes[952 + 9] = 40;
    return bytes;
}

// Every row has a note of its own in channel 1, so that each plays other cells.
void notesOnEveryRow(ModuleBuilder& module, int patterns)
{
    static constexpr std::uint16_t kPeriods[] = {856, 808, 762, 720, 678, 640, 604, 570};
    for (int p = 0; p < patterns; ++p)
        for (int r = 0; r < 64; ++r)
            module.cell(p, r, 0, kPeriods[r % 8], static_cast<std::uint8_t>(1 + (p + r) % 2));
    module.sample(1).data = rampData(64);
    module.sample(2).data = rampData(96);
}

// Unrolled: a loop, a delay, a break to a decimal row and a jump, over three patterns.
std::vector<std::uint8_t> jumpsLoopsAndDelays()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0).order(1, 1).order(2, 2).order(3, 1);
    notesOnEveryRow(module, 3);
    module.cell(0, 4, 1, 0, 0, 0xE, 0x60).cell(0, 8, 1, 0, 0, 0xE, 0x62).cell(0, 12, 2, 0, 0, 0xE, 0xE2);
    module.cell(0, 20, 3, 0, 0, 0xD, 0x15).cell(1, 40, 2, 0, 0, 0xB, 0x02).cell(2, 5, 1, 0, 0, 0xD, 0x00);
    return module.bytes();
}

// Unrolled: tempos, rows longer than 16 ticks with slides carried on, the
// longest delay, and 40 rows of 17 ticks cut into patterns of 64 rows.
std::vector<std::uint8_t> temposAndLongRows()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0).order(1, 1);
    notesOnEveryRow(module, 2);
    module.cell(0, 0, 1, 0, 0, 0xF, 0x70).cell(0, 8, 1, 0, 0, 0xF, 0x1F).cell(0, 8, 2, 0, 0, 0x1, 0x03);
    module.cell(0, 9, 2, 0, 0, 0xA, 0x20).cell(0, 9, 3, 0, 0, 0x4, 0x44).cell(0, 10, 1, 0, 0, 0xE, 0xC3);
    module.cell(0, 16, 1, 0, 0, 0xF, 0x06).cell(0, 16, 2, 0, 0, 0xE, 0xEF).cell(0, 24, 1, 0, 0, 0xF, 0x11);
    module.cell(1, 0, 1, 0, 0, 0xF, 0xFF).cell(1, 20, 2, 0, 0, 0xF, 0x20);
    return module.bytes();
}

// Unrolled: rows whose eight channels all hold commands have no cell for a speed.
std::vector<std::uint8_t> noFreeCell()
{
    ModuleBuilder module("8CHN", 8);
    module.order(0, 0);
    notesOnEveryRow(module, 1);
    module.cell(0, 0, 1, 0, 0, 0xF, 0x70);
    // A slide in every channel leaves no free cell.
    for (const int row : {2, 3, 4, 11})
        for (int c = 0; c < 8; ++c)
            module.cell(0, row, c, 0, 0, 0x1, 0x01);
    module.cell(0, 10, 1, 0, 0, 0xF, 0x1F).cell(0, 12, 1, 0, 0, 0xF, 0x06);
    return module.bytes();
}

// Unrolled: notes without a sample number after a volume command, with and
// without a free cell, a sample number alone before them, slides at tempo 112,
// a cut and long rows that restart their slides.
std::vector<std::uint8_t> volumesKept()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0).order(1, 1).order(2, 0);
    module.sample(1).data = rampData(200);
    module.sample(2).data = rampData(200);
    module.sample(2).volume = 40;
    module.cell(0, 0, 0, 428, 1).cell(0, 1, 0, 0, 0, 0xC, 0x20).cell(0, 2, 0, 404, 0);
    module.cell(0, 3, 0, 0, 0, 0xA, 0x02).cell(0, 4, 0, 381, 0, 0x4, 0x11);
    module.cell(0, 5, 1, 0, 2).cell(0, 6, 1, 360, 0).cell(0, 7, 1, 0, 0, 0xE, 0xC3).cell(0, 8, 1, 339, 0);
    module.cell(0, 10, 2, 0, 0, 0xF, 0x70).cell(0, 11, 0, 320, 0).cell(0, 12, 3, 0, 0, 0x1, 0x02);
    module.cell(1, 0, 2, 0, 0, 0xF, 0x14).cell(1, 1, 0, 302, 0, 0xA, 0x01).cell(1, 2, 1, 285, 0);
    return module.bytes();
}

// Not unrolled: nested loops play more than 65536 rows.
std::vector<std::uint8_t> endlessLoops()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0);
    for (const auto& [channel, lastRow] : {std::pair{1, 63}, std::pair{2, 31}, std::pair{3, 15}})
        module.cell(0, 0, channel, 0, 0, 0xE, 0x60).cell(0, lastRow, channel, 0, 0, 0xE, 0x6F);
    return module.bytes();
}

// Not unrolled: a loop in each of 20 positions needs more than 256.
std::vector<std::uint8_t> tooManyPositions()
{
    ModuleBuilder module("M.K.", 4);
    for (int position = 0; position < 20; ++position)
        module.order(position, 0);
    module.cell(0, 0, 1, 0, 0, 0xE, 0x60).cell(0, 1, 1, 0, 0, 0xE, 0x6F);
    return module.bytes();
}

// Cut after its first `patterns` patterns: the rest are empty, however many the orders name.
std::vector<std::uint8_t> cutAfter(const ModuleBuilder& module, int patterns)
{
    std::vector<std::uint8_t> bytes = module.bytes();
    bytes.resize(1084 + static_cast<std::size_t>(patterns * module.channels() * 256));
    return bytes;
}

// Not unrolled: a pattern played in part would be numbered 130, past the break rows.
std::vector<std::uint8_t> breakPast127()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0).order(1, 129);
    module.cell(0, 10, 1, 0, 0, 0xB, 0x01);
    return cutAfter(module, 1);
}

// Not unrolled: 250 stored patterns and 6 changed by a delay need more than 255.
std::vector<std::uint8_t> tooManyPatterns()
{
    ModuleBuilder module("M.K.", 4);
    for (int p = 0; p < 6; ++p) {
        module.order(p, static_cast<std::uint8_t>(p)).cell(p, 5, 1, 0, 0, 0xE, 0xE1);
        module.cell(p, 0, 0, 428, static_cast<std::uint8_t>(p + 1));   // so that no two are the same
    }
    module.order(6, 249);
    return cutAfter(module, 6);
}

// Unrolled without the volumes: of 250 stored patterns, 5 changed by a delay
// take the added numbers up to 254; with its N, a sixth would need 255.
std::vector<std::uint8_t> volumesLeftOut()
{
    ModuleBuilder module("M.K.", 4);
    for (int p = 0; p < 5; ++p) {
        module.order(p, static_cast<std::uint8_t>(p)).cell(p, 5, 1, 0, 0, 0xE, 0xE1);
        module.cell(p, 0, 0, 428, static_cast<std::uint8_t>(p + 1));   // so that no two are the same
    }
    module.order(5, 5).order(6, 249);
    module.cell(5, 0, 0, 428, 1).cell(5, 1, 0, 0, 0, 0xC, 0x20).cell(5, 2, 0, 404, 0);
    return cutAfter(module, 6);
}

// Not unrolled, and the song cut before it: pattern 255 has no Vorn number.
std::vector<std::uint8_t> storesPattern255()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0).order(1, 255);
    module.cell(0, 0, 0, 428, 0);
    return cutAfter(module, 1);
}

// Refused after the recognition line, unrolled or not: the song starts with pattern 255.
std::vector<std::uint8_t> startsWithPattern255()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 255).order(1, 0);
    module.cell(0, 0, 0, 428, 1);
    module.sample(1).data = rampData(64);
    return cutAfter(module, 1);
}

// Unrolled: at speed 1 and tempo 255 each row lasts less than the one Vorn tick it gets.
std::vector<std::uint8_t> rowsShorterThanATick()
{
    ModuleBuilder module("M.K.", 4);
    module.order(0, 0).order(1, 1);
    notesOnEveryRow(module, 2);
    module.cell(0, 16, 1, 0, 0, 0xF, 0x01).cell(0, 16, 2, 0, 0, 0xF, 0xFF).cell(1, 0, 1, 0, 0, 0xF, 0x02);
    return module.bytes();
}

// Unrolled into an added pattern, which a limit of 4685 bytes cuts: 2449 +
// 1536 + 700. The normal conversion takes 4185 and fails in the rewrite.
std::vector<std::uint8_t> writeLimitInAddedPattern()
{
    ModuleBuilder module("FLT4", 4);
    module.title(limitTitle('W', 4685));
    module.order(0, 0);
    module.sample(1).data = rampData(200);
    module.cell(0, 0, 0, 428, 1).cell(0, 5, 1, 0, 0, 0xE, 0xE1);
    return module.bytes();
}

// Larger than a block (64 KiB) as a source and as a target: a sample of 70000
// bytes resampled over four chunks, and one looped with a tail.
std::vector<std::uint8_t> largerThanABlock(const std::string& title)
{
    ModuleBuilder module("M.K.", 4);
    module.title(title);
    module.order(0, 0).order(1, 2).order(2, 1);
    module.cell(0, 0, 0, 428, 1).cell(1, 0, 0, 214, 2).cell(2, 63, 3, 0, 0, 0xB, 0x01);
    module.sample(1).data = rampData(70000);
    module.sample(1).finetune = 3;
    module.sample(2).data = rampData(1000);
    module.sample(2).loopStartWords = 100;
    module.sample(2).loopLengthWords = 200;
    return module.bytes();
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
        {"source_ends_early.mod", sourceEndsEarly()},
        {"cut_in_pattern.mod", cutInPattern()},
        {"paired_halves_flt8.mod", pairedHalves()},
        {"fifteen_samples.mod", fifteenSamples()},
        {"fifteen_sample_loops.mod", fifteenSampleLoops()},
        {"wow_module.mod", wowModule()},
        {"stray_order_entries.mod", strayOrderEntries()},
        {"too_many_channels_24ch.mod", tooManyChannels()},
        {"unrecognised_tag.mod", unrecognised()},
        {"larger_than_a_block.mod", largerThanABlock("large")},
        // Every seed is unrolled too; these are songs that unrolling changes, or cannot.
        {"unroll_jumps_loops_delays.mod", jumpsLoopsAndDelays()},
        {"unroll_tempos_long_rows.mod", temposAndLongRows()},
        {"unroll_no_free_cell_8chn.mod", noFreeCell()},
        {"unroll_volumes.mod", volumesKept()},
        {"unroll_without_volumes.mod", volumesLeftOut()},
        {"not_unrolled_endless_loops.mod", endlessLoops()},
        {"not_unrolled_positions.mod", tooManyPositions()},
        {"not_unrolled_break_past_127.mod", breakPast127()},
        {"not_unrolled_patterns.mod", tooManyPatterns()},
        {"stores_pattern_255.mod", storesPattern255()},
        {"starts_with_pattern_255.mod", startsWithPattern255()},
        {"unroll_rows_shorter_than_a_tick.mod", rowsShorterThanATick()},
        // Limits, on memory and on files.
        {"read_limit_in_header.mod", limited('R', 1000)},
        {"read_limit_in_pattern.mod", limited('R', 1600)},
        {"read_limit_in_samples.mod", limited('R', 2200)},
        {"short_write_limit.mod", limited('W', 2816)},               // in the pattern
        {"short_write_in_samples.mod", limited('W', 4085)},
        {"short_write_in_rewrite.mod", limited('W', 4185 + 2416)},
        {"write_limit_just_enough.mod", limited('W', 4185 + 2417)},
        {"write_limit_in_added_pattern.mod", writeLimitInAddedPattern()},
        {"write_limit_past_a_block.mod", largerThanABlock(limitTitle('W', 70000))},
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
