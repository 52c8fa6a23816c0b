#include "formats/mod_layout.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace dod2izu {

namespace {

struct KnownSignature {
    char tag[5];
    std::size_t channels;
};

// Modules of the same layout, told apart by their tag. "FLT8" is not among
// them: it stores its patterns differently.
constexpr KnownSignature kKnownSignatures[] = {
    {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"CD61", 6}, {"CD81", 8}, {"OKTA", 8}, {"OCTA", 8},
};

std::uint32_t wordsToBytes(const std::uint8_t* word) { return std::uint32_t{readBigEndian16(word)} * 2; }

} // namespace

std::size_t recogniseSignature(const std::uint8_t* signature)
{
    for (const KnownSignature& known : kKnownSignatures) {
        if (std::memcmp(signature, known.tag, 4) == 0)
            return known.channels;
    }
    // "1CHN" to "8CHN": as many channels as the digit says, up to the eight a Vorn pattern has.
    if (signature[0] >= '1' && signature[0] <= '8' && std::memcmp(signature + 1, "CHN", 3) == 0)
        return static_cast<std::size_t>(signature[0] - '0');
    return 0;
}

ModLayout probeModLayout(const ModHeader& header)
{
    ModLayout layout;
    layout.channels = recogniseSignature(header.signature);
    if (layout.channels == 0)
        return layout;
    layout.sampleCount = kModSampleCount;
    layout.headerSize = kModHeaderSize;
    layout.patternStart = kModHeaderSize;
    layout.patternSize = layout.channels * kRowsPerPattern * kModCellSize;
    // Counted in full: an entry of 255 means 256 patterns, not none.
    layout.patternCount = std::size_t{*std::max_element(std::begin(header.orders), std::end(header.orders))} + 1;
    return layout;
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
