// Unrolling: the song played through at conversion time, as a player walks it,
// and written in the order it plays and for as long as each row lasts, so that
// jumps, break target rows, pattern loops, pattern delays, tempos and speeds
// above 16 need no commands of their own; and with the channel volumes that
// ProTracker keeps from note to note, where a cell is free for them.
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
    std::uint8_t speed;                // ticks per row, 1 to 31 (to 255 in a 15-sample module)
    std::uint8_t delay;                // extra lengths of the row (EEx), 0 to 15
    std::uint8_t tempo;                // 32 to 255; at 125 a tick lasts a Vorn tick
};

// Before the pattern stage: finds the patterns that the song's order entries
// name, the only ones it can play.
void startKeeping(ConversionState& state);

// Keeps the walk's source pattern and the pattern made of it, if the song can
// play it: the walk reads the effects, the volumes the notes and sample numbers.
void keepPattern(ConversionState& state, const VornPattern& made);

// Walks the song from position 0, row 0, speed 6, tempo 125 over the kept
// patterns until it ends. False if it plays more than kMaxPlayedRows rows.
bool walkSong(const ConversionState& state, std::vector<PlayedRow>& played);

// Runs after the pattern stage, on the patterns it kept: writes the derived
// patterns behind the normal ones and puts the played order in the header, or
// leaves the normal conversion as it is if the song cannot be unrolled.
void unrollSong(ConversionState& state);

} // namespace dod2izu
