// Unrolling: the song played through at conversion time, as a player walks it,
// and written in the order it plays and for as long as each row lasts, so that
// jumps, break target rows, pattern loops, pattern delays, tempos and speeds
// above 16 need no commands of their own; and with the channel volumes that
// ProTracker keeps from note to note, where a cell is free for them.
#pragma once

#include "convert/conversion_state.h"
#include "convert/kept_song.h"

namespace dod2izu {

// Runs after the pattern stage, on the patterns it kept, which it releases:
// writes the derived patterns behind the normal ones and puts the played
// order in the header, or leaves the normal conversion as it is if the song
// cannot be unrolled.
void unrollSong(ConversionState& state, KeptSong& kept);

} // namespace dod2izu
