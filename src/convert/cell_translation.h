// One 4-byte source cell into one 3-byte Vorn cell.
#pragma once

#include <cstdint>

#include "convert/conversion_state.h"

struct VornCommand {
    char letter;                       // 'A' to 'P'; 'P' is no command
    std::uint8_t value;
};

// Note number 0 to 60 of a period: the first table entry at or below it.
std::uint8_t periodToNote(std::uint16_t period);
VornCommand convertVolumeSlide(std::uint8_t parameter);
// May record a pattern break in the header; F decrements `parameter`.
VornCommand convertEffect(ConversionState& state, std::uint8_t effect, std::uint8_t& parameter);
// `target` holds the empty cell when called; the cell's pattern, row and
// channel are the state's current ones.
void convertCell(ConversionState& state, const std::uint8_t* source, VornCell& target);
