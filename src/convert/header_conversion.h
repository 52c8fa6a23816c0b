// First stage: read and recognise the source header, write the Vorn header.
#pragma once

#include <cstdint>

#include "convert/conversion_state.h"
#include "convert/outcome.h"

namespace dod2izu {

// Probes the layout into the state by looking at the source: the 1084-byte
// header (without a tag it knows, on to the end of the first pattern, to
// tell a 15-sample module) and, where the source's size is known, the size
// too (a WOW module, the patterns the file holds); then takes the header the
// layout has, 600 or 1084 bytes, prints the recognition line and, if
// recognised, takes over the sample sizes. False if the source is no module
// the stages convert, if its song starts with pattern 255 (that outcome's
// line then follows the recognition line), or if it could not be read.
bool readModHeader(ConversionState& state);
// Sets the header defaults and the state's date, reads the source header and,
// if it is recognised, writes the 2449-byte header to the target.
bool convertHeader(ConversionState& state);
// Why the header stage refused a source it could read: its layout, or else its song.
ModuleOutcome refusalOf(const ModLayout& layout);
// What the outcome's message may name of the module read.
ModuleDetails moduleDetails(const ConversionState& state);

} // namespace dod2izu
