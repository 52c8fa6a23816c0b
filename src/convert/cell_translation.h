// One 4-byte source cell into one 3-byte Vorn cell.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_state.h"

struct VornCommand {
    char letter;                       // 'A' to 'P'; 'P' is no command
    std::uint8_t value;
};

// A volume of 0 to 64 as 0 to 255, for the sample records and the volume
// command alike. 64 is full volume; anything louder is out of range and counts
// as full too, rather than wrapping to near silence.
constexpr std::uint8_t convertVolume(std::uint8_t volume)
{
    return volume >= 64 ? std::uint8_t{0xFF} : static_cast<std::uint8_t>(volume * 4);
}
// Note number 0 to 60 of a period: the first table entry at or below it.
std::uint8_t periodToNote(std::uint16_t period);
// Effects 5, 6 and A: slide up by the high nibble, else down by the low one.
constexpr VornCommand convertVolumeSlide(std::uint8_t parameter)
{
    if ((parameter >> 4) != 0)
        return {'G', static_cast<std::uint8_t>(parameter >> 4)};
    return {'H', static_cast<std::uint8_t>(parameter & 0x0F)};
}
// The sample a note plays: the one given, which the channel then remembers,
// or else the one it remembers (0: none yet).
inline std::uint8_t playedSample(std::uint8_t& remembered, std::uint8_t given)
{
    if (given == 0)
        return remembered;
    remembered = given;
    return given;
}
// Counts what the conversion of the source pattern in the state will lose,
// before it is converted; the walk stands at its pattern.
void countPatternLosses(ConversionState& state, std::size_t channels);
// May record a pattern break in the header; F decrements `parameter`.
VornCommand convertEffect(ConversionState& state, std::uint8_t effect, std::uint8_t& parameter);
// `target` holds the empty cell when called; the cell's pattern, row and
// channel are the state's current ones.
void convertCell(ConversionState& state, const std::uint8_t* source, VornCell& target);
