#include "formats/mod_layout.h"

std::uint16_t readBigEndian16(const std::uint8_t* bytes)
{
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

static std::uint32_t wordsToBytes(const std::uint8_t* word)
{
    return std::uint32_t{readBigEndian16(word)} * 2;
}

ModSampleSizes sampleSizes(const ModSampleInfo& info)
{
    return {wordsToBytes(info.length), wordsToBytes(info.loopStart), wordsToBytes(info.loopLength)};
}
