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
constexpr std::uint8_t kMaxFifteenSampleVolume = 64;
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
    layout.sampleCount = kModSampleCount;
    layout.headerSize = kModHeaderSize;
    layout.patternStart = kModHeaderSize;
    layout.patternSize = signature.channels * kRowsPerPattern * kModCellSize;
    layout.patternCount = patternCount;
    return layout;
}

// Printable ASCII, or the zeros that pad a name.
bool isNameText(const std::uint8_t* bytes, std::size_t count)
{
    return std::all_of(bytes, bytes + count, [](std::uint8_t b) { return b == 0 || (b >= 0x20 && b < 0x7F); });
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
    if (!isNameText(header.title, sizeof header.title))
        return false;
    for (const ModSampleInfo& sample : header.samples) {
        if (!isNameText(sample.name, sizeof sample.name) || sample.finetune != 0 ||
            sample.volume > kMaxFifteenSampleVolume)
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
    layout.sampleCount = kFifteenSampleCount;
    layout.headerSize = kFifteenSampleHeaderSize;
    layout.patternStart = kFifteenSampleHeaderSize;
    return layout;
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

ModSampleSizes sampleSizes(const ModSampleInfo& info)
{
    return {wordsToBytes(info.length), wordsToBytes(info.loopStart), wordsToBytes(info.loopLength)};
}

std::size_t songLength(const ModHeader& header)
{
    // 0 and anything past the table's end stand for the whole table.
    if (header.songLength == 0 || header.songLength > kModOrderCount)
        return kModOrderCount;
    return header.songLength;
}

} // namespace dod2izu
