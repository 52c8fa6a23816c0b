// Second stage: every source pattern into one eight-channel Vorn pattern.
#pragma once

#include "convert/conversion_state.h"

namespace dod2izu {

void convertPatterns(ConversionState& state);

} // namespace dod2izu
