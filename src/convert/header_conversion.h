// First stage: read and recognise the source header, write the Vorn header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/conversion_state.h"

namespace dod2izu {

// Reads the 1084-byte header, probes its layout, prints the recognition line
// and, if recognised, takes over the sample sizes. Stores the mode in the
// state and returns it.
ChannelMode readModHeader(ConversionState& state);
// Sets the header defaults and the state's date, reads the source header and,
// if it is recognised, writes the 2449-byte header to the target.
bool convertHeader(ConversionState& state);
// The first position of the song that plays pattern 255, which ends a Vorn
// order list (0xFF), so that the song stops before it; the song length if none does.
std::size_t songCutPosition(const ModHeader& header);

} // namespace dod2izu
