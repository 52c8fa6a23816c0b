// First stage: read and recognise the source header, write the Vorn header.
#pragma once

#include "convert/conversion_state.h"
#include "convert/outcome.h"

namespace dod2izu {

// Sets the header defaults and the state's date, and reads the source
// header: it probes the layout into the state by looking at the source
// (without a tag it knows, on to the end of the first pattern, to tell a
// 15-sample module; where the source's size is known, by the size too: a
// WOW module, the patterns the file holds), takes the header itself, 600 or
// 1084 bytes, prints the recognition line and writes the 2449-byte header to
// the sink. converted if the stages go on; else why not: a source that is no
// module they convert, a song that starts with pattern 255 (after the
// recognition line), or a read error. The outcome's line is the caller's.
ModuleOutcome convertHeader(ConversionState& state);
// What the outcome's message may name of the module read.
ModuleDetails moduleDetails(const ConversionState& state);

} // namespace dod2izu
