#include "formats/mod_layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dod2izu {

namespace {

struct KnownSignature {
    char tag[5]{};
    std::uint8_t channels = 0;
    ModKind kind = ModKind::tagged;
};

// Modules of the 31-sample layout, told apart by their tag.
constexpr KnownSignature kKnownSignatures[] = {
    {"M.K.", 4}, {"M!K!", 4}, {"M&K!", 4}, {"N.T.", 4}, {"NSMS", 4}, {"FLT4", 4}, {"EXO4", 4},
    {"CD61", 6}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8},
    {"FLT8", 8, ModKind::pairedHalves}, {"EXO8", 8, ModKind::pairedHalves},
};

constexpr std::size_t kMaxTagChannels = 32;
// ProTracker's own three octaves in kPeriodTable.
constexpr std::size_t kFirstProTrackerNote = 12;
constexpr std::size_t kProTrackerNotes = 36;
// The trackers that saved 15-sample modules held at most 64 patterns.
constexpr std::uint8_t kMaxFifteenSamplePatterns = 64;

std::uint32_t wordsToBytes(const std::uint8_t* word) { return std::uint32_t{readBigEndian16(word)} * 2; }

bool isDigit(std::uint8_t c) { return c >= '0' && c <= '9'; }

std::size_t highestOrder(const std::uint8_t (&orders)[kModOrderCount])
{
    return *std::max_element(std::begin(orders), std::end(orders));
}

ModLayout layoutOf(const ModSignature& signature, std::size_t patternCount)
{
    ModLayout layout;
    layout.kind = signature.kind;
    layout.channels = signature.channels;
    layout.patternStart = kModHeaderSize;
    layout.patternSize = signature.channels * kRowsPerPattern * kModCellSize;
    layout.patternCount = patternCount;
    return layout;
}

// Printable ASCII, the zeros that pad a name, and the backspace and shift-out
// bytes that real names hold.
bool isNameByte(std::uint8_t b) { return b == 0 || (b >= 0x20 && b < 0x7F) || b == 0x08 || b == 0x0E; }

bool isTitle(const std::uint8_t (&title)[20])
{
    // A real game's modules carry "SONG" and then 0x13 0x88 there.
    const std::size_t from = std::memcmp(title, "SONG\x13\x88", 6) == 0 ? 6 : 0;
    return std::all_of(title + from, std::end(title), isNameByte);
}

// Real trackers left any byte first, and ended a name with a CR, after
// which anything stands.
bool isSampleName(const std::uint8_t (&name)[22])
{
    const std::uint8_t* end = std::find(std::begin(name), std::end(name), '\r');
    return end <= name + 1 || std::all_of(name + 1, end, isNameByte);
}

bool isProTrackerPeriod(std::uint16_t period)
{
    const auto* first = kPeriodTable.begin() + kFirstProTrackerNote;
    return std::find(first, first + kProTrackerNotes, period) != first + kProTrackerNotes;
}

// What a tracker of the 15-sample layout saves: names as text, no finetune,
// volumes up to 64, a song of 1 to 128 entries of up to 64 patterns, and
// cells of samples 1 to 15 and ProTracker's periods.
bool looksLikeFifteenSampleModule(const FifteenSampleHeader& header, const std::uint8_t* firstPattern)
{
    if (!isTitle(header.title))
        return false;
    for (const ModSampleInfo& sample : header.samples) {
        if (!isSampleName(sample.name) || sample.finetune != 0 ||
            sample.volume > kFullVolume)
            return false;
    }
    if (header.songLength == 0 || header.songLength > kModOrderCount)
        return false;
    if (std::any_of(std::begin(header.orders), std::end(header.orders),
                    [](std::uint8_t pattern) { return pattern >= kMaxFifteenSamplePatterns; }))
        return false;
    for (std::size_t at = 0; at < kFifteenSamplePatternSize; at += kModCellSize) {
        const ModCell cell = decodeModCell(firstPattern + at);
        if (cell.sample > kFifteenSampleCount || (cell.period != 0 && !isProTrackerPeriod(cell.period)))
            return false;
    }
    return true;
}

// The highest pattern the song's positions play, plus one.
std::size_t songPatternCount(const ModHeader& header)
{
    return *std::max_element(header.orders, header.orders + songLength(header)) + std::size_t{1};
}

// Whether the source holds `patterns` patterns of the layout and every sample's data.
bool holdsPatterns(const ModLayout& layout, std::uint64_t samples, std::size_t patterns, std::uint64_t size)
{
    return size >= layout.patternStart + std::uint64_t{patterns} * layout.patternSize + samples;
}

} // namespace

ModSignature recogniseSignature(const std::uint8_t* signature)
{
    for (const KnownSignature& known : kKnownSignatures) {
        if (std::memcmp(signature, known.tag, 4) == 0)
            return {known.kind, known.channels};
    }
    // "1CHN" to "9CHN": as many channels as the digit says.
    if (signature[0] >= '1' && signature[0] <= '9' && std::memcmp(signature + 1, "CHN", 3) == 0) {
        const auto channels = static_cast<std::size_t>(signature[0] - '0');
        return {channels > kMaxModChannels ? ModKind::tooManyChannels : ModKind::tagged, channels};
    }
    // "10CH" to "32CH": all of them more than a Vorn pattern holds.
    if (isDigit(signature[0]) && isDigit(signature[1]) && std::memcmp(signature + 2, "CH", 2) == 0) {
        const int channels = (signature[0] - '0') * 10 + (signature[1] - '0');
        if (channels >= 10 && channels <= static_cast<int>(kMaxTagChannels))
            return {ModKind::tooManyChannels, static_cast<std::size_t>(channels)};
    }
    return {};
}

ModLayout probeModLayout(const ModHeader& header)
{
    const ModSignature signature = recogniseSignature(header.signature);
    switch (signature.kind) {
    case ModKind::tagged:
        // Counted in full: an entry of 255 means 256 patterns, not none.
        return layoutOf(signature, highestOrder(header.orders) + 1);
    case ModKind::pairedHalves:
        return layoutOf(signature, highestOrder(header.orders) / 2 + 1);
    case ModKind::tooManyChannels:
        return {signature.kind, signature.channels};
    case ModKind::notRecognised:
    case ModKind::wow:
    case ModKind::fifteenSample:
        break;
    }
    return {};
}

ModLayout probeFifteenSampleLayout(const FifteenSampleHeader& header, const std::uint8_t* firstPattern)
{
    if (!looksLikeFifteenSampleModule(header, firstPattern))
        return {};
    ModLayout layout = layoutOf({ModKind::fifteenSample, kFifteenSampleChannels}, highestOrder(header.orders) + 1);
    layout.patternStart = kFifteenSampleHeaderSize;
    return layout;
}

bool fifteenSampleSizeFits(const ModLayout& layout, const ModHeader& header, std::uint64_t size)
{
    ModLayout fitted = layout;
    fitPatternCount(fitted, header, size);
    const std::uint64_t patternsEnd = fitted.patternStart + std::uint64_t{fitted.patternCount} * fitted.patternSize;
    // Room for what may follow a module's data: a 64 KB sample's worth.
    constexpr std::uint64_t kTrailing = 65536;
    return patternsEnd <= size && size <= patternsEnd + storedSampleBytes(header) + kTrailing;
}

std::optional<std::uint64_t> wowProbeOffset(const ModHeader& header, std::uint64_t size)
{
    if (std::memcmp(header.signature, "M.K.", 4) != 0 || header.restart != 0)
        return std::nullopt;
    // The tool that made them saved every sample at finetune 0 and volume 64.
    for (const ModSampleInfo& sample : header.samples) {
        if (readBigEndian16(sample.length) != 0 && (sample.finetune != 0 || sample.volume != kFullVolume))
            return std::nullopt;
    }
    const std::uint64_t patterns = highestOrder(header.orders) + 1;
    constexpr std::size_t kFourChannelPatternSize = 4 * kRowsPerPattern * kModCellSize;
    // One real WOW file has a byte more than its data.
    if (kModHeaderSize + patterns * 2 * kFourChannelPatternSize + storedSampleBytes(header) != (size & ~std::uint64_t{1}))
        return std::nullopt;
    return kModHeaderSize + patterns * kFourChannelPatternSize;
}

bool holdsWowCells(const std::uint8_t* probe)
{
    // A cell's byte 0 holds the upper half of its sample number, of which one
    // up to 31 sets the lowest bit only, and the top of its 12-bit period: its
    // three top bits are 0. Sample data has them set far more often.
    constexpr std::size_t kMaxStrayCells = 16;
    std::size_t stray = 0;
    for (std::size_t at = 0; at < kWowProbeSize; at += kModCellSize)
        stray += (probe[at] & 0xE0) != 0 ? 1 : 0;
    return stray <= kMaxStrayCells;
}

ModLayout wowLayout(const ModHeader& header)
{
    return layoutOf({ModKind::wow, kMaxModChannels}, highestOrder(header.orders) + 1);
}

void fitPatternCount(ModLayout& layout, const ModHeader& header, std::uint64_t size)
{
    const std::uint64_t samples = storedSampleBytes(header);
    if (holdsPatterns(layout, samples, layout.patternCount, size) ||
        !holdsPatterns(layout, samples, songPatternCount(header), size))
        return;
    const std::uint64_t fit = (size - layout.patternStart - samples) / layout.patternSize;
    layout.patternCount = static_cast<std::size_t>(std::min<std::uint64_t>(layout.patternCount, fit));
}

void widenFifteenSampleHeader(const FifteenSampleHeader& fifteen, ModHeader& header)
{
    header = ModHeader{};
    std::memcpy(header.title, fifteen.title, sizeof header.title);
    std::memcpy(header.samples, fifteen.samples, sizeof fifteen.samples);
    header.songLength = fifteen.songLength;
    std::memcpy(header.orders, fifteen.orders, sizeof header.orders);
}

void halvePairedOrders(ModHeader& header)
{
    for (std::uint8_t& pattern : header.orders)
        pattern = static_cast<std::uint8_t>(pattern / 2);
}

void joinPatternHalves(std::span<const std::uint8_t> stored, std::uint8_t* pattern)
{
    constexpr std::size_t kHalfRow = 4 * kModCellSize;
    constexpr std::size_t kHalf = kRowsPerPattern * kHalfRow;
    std::memset(pattern, 0, 2 * kHalf);
    stored = stored.first(std::min(stored.size(), 2 * kHalf));
    for (std::size_t at = 0; at < stored.size(); at += kHalfRow) {
        const std::size_t half = at / kHalf;
        const std::size_t row = at % kHalf / kHalfRow;
        std::memcpy(pattern + row * 2 * kHalfRow + half * kHalfRow, stored.data() + at,
                    std::min(kHalfRow, stored.size() - at));
    }
}

std::uint16_t readBigEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

ModSampleSizes sampleSizes(const ModSampleInfo& info, ModKind kind)
{
    const std::uint32_t length = wordsToBytes(info.length);
    const std::uint32_t loopLength = wordsToBytes(info.loopLength);
    const std::uint32_t lead = readBigEndian16(info.loopStart);
    if (kind != ModKind::fifteenSample || lead == 0)
        return {length, wordsToBytes(info.loopStart), loopLength};
    // Its trackers played a sample from its loop start, counted in bytes, on.
    if (lead >= length)
        return {0, 0, loopLength, length};
    return {length - lead, 0, loopLength, lead};
}

std::uint64_t storedSampleBytes(const ModHeader& header)
{
    std::uint64_t bytes = 0;
    for (const ModSampleInfo& sample : header.samples)
        bytes += wordsToBytes(sample.length);
    return bytes;
}

std::size_t songLength(const ModHeader& header)
{
    // 0 and anything past the table's end stand for the whole table.
    if (header.songLength == 0 || header.songLength > kModOrderCount)
        return kModOrderCount;
    return header.songLength;
}

} // namespace dod2izu
