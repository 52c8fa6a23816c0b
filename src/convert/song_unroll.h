// Unrolling: the song played through at conversion time, as a player walks it,
// and written in the order it plays and for as long as each row lasts, so that
// jumps, break target rows, pattern loops, pattern delays, tempos and speeds
// above 16 need no commands of their own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "convert/conversion_state.h"

namespace dod2izu {

// A walk that plays more rows than this is taken for a song that never ends.
constexpr std::size_t kMaxPlayedRows = 65536;

struct PlayedRow {
    std::uint8_t pattern;
    std::uint8_t row;
    std::uint8_t speed;                // ticks per row, 1 to 31
    std::uint8_t delay;                // extra lengths of the row (EEx), 0 to 15
    std::uint8_t tempo;                // 32 to 255; at 125 a tick lasts a Vorn tick
};

// Of a source cell the walk reads only its effect and parameter, so only
// they are kept, in these two bytes: a third of the memory of the patterns.
constexpr std::size_t kKeptEffectSize = 2;

// Keeps the effects of the source pattern of `bytes` bytes at `source`.
void keepEffects(ConversionState& state, const std::uint8_t* source, std::size_t bytes);

// Walks the song from position 0, row 0, speed 6, tempo 125 over the kept
// effects (in file order, channels x 64 cells a pattern) until it ends. False
// if it plays more than kMaxPlayedRows rows.
bool walkSong(const ModHeader& header, const std::uint8_t* effects, std::size_t channels,
              std::vector<PlayedRow>& played);

// Runs after the pattern stage, on the patterns it kept: writes the derived
// patterns behind the normal ones and puts the played order in the header, or
// leaves the normal conversion as it is if the song cannot be unrolled.
void unrollSong(ConversionState& state);

} // namespace dod2izu
