// The source module as the converter reads it: a 1084-byte header with 31
// sample records, then the patterns, then the sample data. Words are big-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace dod2izu {

constexpr std::size_t kModHeaderSize = 1084;
constexpr std::size_t kModSampleCount = 31;
constexpr std::size_t kModOrderCount = 128;
constexpr std::size_t kMaxPatterns = 256;  // an order entry names one of them
constexpr std::size_t kModCellSize = 4;
constexpr std::size_t kRowsPerPattern = 64;
constexpr std::size_t kMaxModChannels = 8;
constexpr std::size_t kMaxModPatternSize = kMaxModChannels * kRowsPerPattern * kModCellSize;

struct ModSampleInfo {                 // 30 bytes
    std::uint8_t name[22];
    std::uint8_t length[2];            // in words
    std::uint8_t finetune;             // 0 to 15; 8 to 15 stand for -8 to -1
    std::uint8_t volume;               // 0 to 64
    std::uint8_t loopStart[2];         // in words
    std::uint8_t loopLength[2];        // in words
};
static_assert(sizeof(ModSampleInfo) == 30);
static_assert(offsetof(ModSampleInfo, length) == 22 && offsetof(ModSampleInfo, finetune) == 24);
static_assert(offsetof(ModSampleInfo, volume) == 25 && offsetof(ModSampleInfo, loopStart) == 26);
static_assert(offsetof(ModSampleInfo, loopLength) == 28);

struct ModHeader {                     // 1084 bytes at offset 0
    std::uint8_t title[20];
    ModSampleInfo samples[kModSampleCount];
    std::uint8_t songLength;
    std::uint8_t restart;
    std::uint8_t orders[kModOrderCount];
    std::uint8_t signature[4];
};
static_assert(sizeof(ModHeader) == kModHeaderSize);
static_assert(offsetof(ModHeader, samples) == 20 && offsetof(ModHeader, songLength) == 950);
static_assert(offsetof(ModHeader, orders) == 952 && offsetof(ModHeader, signature) == 1080);

// A sample record's sizes as byte counts. Words are doubled into 32 bits, so
// samples of 64 KB up to 128 KB keep their size.
struct ModSampleSizes {
    std::uint32_t length;
    std::uint32_t loopStart;
    std::uint32_t loopLength;
};

// One decoded source cell.
struct ModCell {
    std::uint16_t period;              // 12 bits; 0 means no note
    std::uint8_t sample;               // 0 means no sample given
    std::uint8_t effect;               // 0 to 15
    std::uint8_t parameter;
};

// What the stages need of a source's layout, from its 1084 header bytes.
struct ModLayout {
    std::size_t channels = 0;          // 0: the tag is none that this layout is known by
    std::size_t sampleCount = 0;       // sample records in the header
    std::size_t headerSize = 0;
    std::size_t patternStart = 0;      // where the first pattern starts in the file
    std::size_t patternSize = 0;       // bytes of one pattern
    std::size_t patternCount = 0;      // patterns stored: the highest order entry plus one
};

// The channel count (1 to 8) that a tag stands for, or 0.
std::size_t recogniseSignature(const std::uint8_t* signature);
ModLayout probeModLayout(const ModHeader& header);

std::uint16_t readBigEndian16(const std::uint8_t* bytes);
ModSampleSizes sampleSizes(const ModSampleInfo& info);
// Only the low nibble carries the finetune, as players read it.
constexpr int finetuneOf(const ModSampleInfo& info) { return info.finetune & 0x0F; }
// A loop of one word is how trackers mark "no loop"; a sample without data has none either.
constexpr bool hasLoop(const ModSampleSizes& sizes) { return sizes.length != 0 && sizes.loopLength > 2; }
// The number of order entries the song plays (1 to 128).
std::size_t songLength(const ModHeader& header);

// Inline: it runs for every cell of every pattern.
inline ModCell decodeModCell(const std::uint8_t* bytes)
{
    ModCell cell{};
    cell.period = static_cast<std::uint16_t>(((bytes[0] & 0x0F) << 8) | bytes[1]);
    cell.sample = static_cast<std::uint8_t>((bytes[0] & 0xF0) | (bytes[2] >> 4));
    cell.effect = static_cast<std::uint8_t>(bytes[2] & 0x0F);
    cell.parameter = bytes[3];
    return cell;
}

} // namespace dod2izu
