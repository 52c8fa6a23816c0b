// Second stage: every source pattern into one eight-channel Vorn pattern.
#pragma once

#include "convert/conversion_state.h"
#include "convert/kept_song.h"

namespace dod2izu {

// Converts every stored pattern; with `kept`, keeps those the song can play
// for unrolling.
void convertPatterns(ConversionState& state, KeptSong* kept);

} // namespace dod2izu
