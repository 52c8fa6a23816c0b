// The source module as the converter reads it: a 1084-byte header with 31
// sample records, then the patterns, then the sample data. Words are big-endian.
// The oldest modules have a 600-byte header with 15 records and no tag.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace dod2izu {

constexpr std::size_t kModHeaderSize = 1084;
constexpr std::size_t kModSampleCount = 31;
constexpr std::size_t kModOrderCount = 128;
constexpr std::size_t kMaxPatterns = 256;  // an order entry names one of them
constexpr std::size_t kModCellSize = 4;
constexpr std::size_t kRowsPerPattern = 64;
constexpr std::size_t kMaxModChannels = 8;
constexpr std::size_t kMaxModPatternSize = kMaxModChannels * kRowsPerPattern * kModCellSize;
constexpr std::size_t kFifteenSampleHeaderSize = 600;
constexpr std::size_t kFifteenSampleCount = 15;
constexpr std::size_t kFifteenSampleChannels = 4;
constexpr std::size_t kFifteenSamplePatternSize = kFifteenSampleChannels * kRowsPerPattern * kModCellSize;

// Five octaves of periods, from the lowest note up, then 0. ProTracker's own
// three octaves are notes 12 to 47, 856 down to 113.
constexpr std::array<std::uint16_t, 61> kPeriodTable = {
    1712, 1616, 1524, 1440, 1356, 1280, 1208, 1140, 1076, 1016, 960, 912,
    856,  808,  762,  720,  678,  640,  604,  570,  538,  508,  480, 453,
    428,  404,  381,  360,  339,  320,  302,  285,  269,  254,  240, 226,
    214,  202,  190,  180,  170,  160,  151,  143,  135,  127,  120, 113,
    107,  101,  95,   90,   85,   80,   75,   71,   67,   63,   60,  56,
    0,
};

// A channel's and a sample's volume run from 0 to this; more counts as this.
constexpr int kFullVolume = 64;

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

struct FifteenSampleHeader {           // 600 bytes at offset 0; no tag
    std::uint8_t title[20];
    ModSampleInfo samples[kFifteenSampleCount];
    std::uint8_t songLength;
    std::uint8_t ignored;              // the very first tracker's tempo; read as nothing
    std::uint8_t orders[kModOrderCount];
};
static_assert(sizeof(FifteenSampleHeader) == kFifteenSampleHeaderSize);
static_assert(offsetof(FifteenSampleHeader, songLength) == 470 && offsetof(FifteenSampleHeader, orders) == 472);

// A sample record's sizes as byte counts. Words are doubled into 32 bits, so
// samples of 64 KB up to 128 KB keep their size.
struct ModSampleSizes {
    std::uint32_t length = 0;          // the bytes that play
    std::uint32_t loopStart = 0;
    std::uint32_t loopLength = 0;
    std::uint32_t unheard = 0;         // stored before them, never played: skipped
};

// One decoded source cell.
struct ModCell {
    std::uint16_t period;              // 12 bits; 0 means no note
    std::uint8_t sample;               // 0 means no sample given
    std::uint8_t effect;               // 0 to 15: kArpeggio to kSetSpeed
    std::uint8_t parameter;
};

// The effects of a cell, by their number.
constexpr std::uint8_t kArpeggio = 0x0;
constexpr std::uint8_t kPortamentoUp = 0x1;
constexpr std::uint8_t kPortamentoDown = 0x2;
constexpr std::uint8_t kTonePortamento = 0x3;
constexpr std::uint8_t kVibrato = 0x4;
constexpr std::uint8_t kTonePortamentoAndSlide = 0x5;
constexpr std::uint8_t kVibratoAndSlide = 0x6;
constexpr std::uint8_t kTremolo = 0x7;
constexpr std::uint8_t kPanning = 0x8;
constexpr std::uint8_t kSampleOffset = 0x9;
constexpr std::uint8_t kVolumeSlide = 0xA;
constexpr std::uint8_t kPositionJump = 0xB;
constexpr std::uint8_t kSetVolume = 0xC;
constexpr std::uint8_t kPatternBreak = 0xD;
constexpr std::uint8_t kExtended = 0xE;      // the high nibble of the parameter says which, below
constexpr std::uint8_t kSetSpeed = 0xF;      // F00 stops, F01 to F1F set the speed, the rest the tempo
constexpr std::uint8_t kFirstTempo = 0x20;

// The extended effects, by the high nibble of E's parameter.
constexpr std::uint8_t kFilter = 0x0;
constexpr std::uint8_t kFineSlideUp = 0x1;
constexpr std::uint8_t kFineSlideDown = 0x2;
constexpr std::uint8_t kGlissandoControl = 0x3;
constexpr std::uint8_t kVibratoWaveform = 0x4;
constexpr std::uint8_t kSetFinetune = 0x5;
constexpr std::uint8_t kPatternLoop = 0x6;
constexpr std::uint8_t kTremoloWaveform = 0x7;
constexpr std::uint8_t kCoarsePanning = 0x8;
constexpr std::uint8_t kRetrigger = 0x9;
constexpr std::uint8_t kFineVolumeUp = 0xA;
constexpr std::uint8_t kFineVolumeDown = 0xB;
constexpr std::uint8_t kNoteCut = 0xC;
constexpr std::uint8_t kNoteDelay = 0xD;
constexpr std::uint8_t kPatternDelay = 0xE;
constexpr std::uint8_t kInvertLoop = 0xF;

enum class ModKind : std::uint8_t {
    notRecognised,
    tagged,                            // a tag at 1080 and patterns of rows of cells
    wow,                               // M.K., but 8 channels: told by the file's size
    pairedHalves,                      // FLT8, EXO8: each 8-channel pattern stored as two 4-channel ones
    fifteenSample,                     // no tag, 15 samples, 4 channels
    tooManyChannels,                   // a tag of more channels than a Vorn pattern has
};

// What a tag at offset 1080 stands for.
struct ModSignature {
    ModKind kind = ModKind::notRecognised;
    std::size_t channels = 0;          // 1 to 32 for a tag the tool knows
};

// What the stages need of a source's layout, from its header. The stages
// read the header as the 31-sample one of the same song (see below).
struct ModLayout {
    ModKind kind = ModKind::notRecognised;
    std::size_t channels = 0;
    std::size_t patternStart = 0;      // where the first pattern starts in the file: behind the header
    std::size_t patternSize = 0;       // bytes of one pattern, as the stages take it
    std::size_t patternCount = 0;      // patterns stored: the highest order entry plus one
};

ModSignature recogniseSignature(const std::uint8_t* signature);
// The layout of a header by its tag; notRecognised if the tag is none the tool knows.
ModLayout probeModLayout(const ModHeader& header);
// A file without a known tag, by its first 600 bytes and the pattern after
// them: the 15-sample layout if they look like one, else notRecognised.
ModLayout probeFifteenSampleLayout(const FifteenSampleHeader& header, const std::uint8_t* firstPattern);
// The header of the M.K. module holding the same song: records 16 to 31 and the tag left zero.
void widenFifteenSampleHeader(const FifteenSampleHeader& fifteen, ModHeader& header);
// Whether the size of a 15-sample module fits its song: every pattern there
// (counted as fitPatternCount counts them), and not much more than its samples
// after them. Files that are no module seldom pass this as well.
bool fifteenSampleSizeFits(const ModLayout& layout, const ModHeader& header, std::uint64_t size);

// An M.K. module of 8 channels (a WOW module) is told only by its size, which
// its patterns of 2048 bytes explain, and by what stands where a 4-channel
// module's sample data would start: the cells of this many bytes there.
constexpr std::size_t kWowProbeSize = 256 * kModCellSize;
// Where those cells stand, if the header and a source of `size` bytes allow
// a WOW module; nullopt if they rule it out.
std::optional<std::uint64_t> wowProbeOffset(const ModHeader& header, std::uint64_t size);
// Whether the kWowProbeSize bytes there are cells rather than sample data.
bool holdsWowCells(const std::uint8_t* probe);
// The layout of the 8CHN module of the same bytes, with the recognition of a WOW module.
ModLayout wowLayout(const ModHeader& header);

// Where the source's size is known: an order list that names more patterns
// than the file holds before its samples, while the song plays only
// patterns it holds, names leftovers. Then only the patterns that fit count.
void fitPatternCount(ModLayout& layout, const ModHeader& header, std::uint64_t size);

// An FLT8 or EXO8 entry counts 4-channel patterns; half of it is the 8-channel pattern it plays.
void halvePairedOrders(ModHeader& header);
// A stored pair of 4-channel patterns as the rows of one 8-channel pattern:
// channels 1 to 4 from the first, 5 to 8 from the second. Cells that `stored`
// lacks (a truncated source) are empty.
void joinPatternHalves(std::span<const std::uint8_t> stored, std::uint8_t* pattern);

std::uint16_t readBigEndian16(const std::uint8_t* bytes);
// The sizes of a record as a module of its kind means them: a 15-sample
// module's loop start counts bytes, and its sample plays from there on.
ModSampleSizes sampleSizes(const ModSampleInfo& info, ModKind kind);
// The sample data the records store: twice their length words.
std::uint64_t storedSampleBytes(const ModHeader& header);
// Only the low nibble carries the finetune, as players read it.
constexpr int finetuneOf(const ModSampleInfo& info) { return info.finetune & 0x0F; }
// A loop of one word is how trackers mark "no loop"; a sample without data has none either.
constexpr bool hasLoop(const ModSampleSizes& sizes) { return sizes.length != 0 && sizes.loopLength > 2; }
// The number of order entries the song plays (1 to 128).
std::size_t songLength(const ModHeader& header);

// Inline: it runs for every cell of every pattern.
// A cell's effect alone, for a look at a row before its cells are decoded.
constexpr std::uint8_t modCellEffect(const std::uint8_t* bytes) { return static_cast<std::uint8_t>(bytes[2] & 0x0F); }

// A cell's four bytes as one big-endian word, for a look at what it holds
// without decoding it: 0xSPPPSEXX (the sample number's high and low nibbles,
// the period, the effect, its parameter); 0 for an empty cell.
constexpr std::uint32_t modCellWord(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}
// What a word holds: a note, a sample number, and its effect and parameter
// together (0xEXX).
constexpr bool modWordHasNote(std::uint32_t word) { return (word & 0x0FFF0000U) != 0; }
constexpr bool modWordHasSample(std::uint32_t word) { return (word & 0xF000F000U) != 0; }
constexpr unsigned modWordEffectAndParameter(std::uint32_t word) { return word & 0xFFFU; }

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
