// First stage: read and recognise the source header, write the Vorn header.
#pragma once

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

} // namespace dod2izu
