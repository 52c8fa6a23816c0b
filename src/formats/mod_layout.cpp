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

std::size_t songLength(const ModHeader& header)
{
    // 0 and anything past the table's end stand for the whole table.
    if (header.songLength == 0 || header.songLength > kModOrderCount)
        return kModOrderCount;
    return header.songLength;
}
