// Last stage: sample data resampled by finetune, loop tails dropped, and the
// completed header written again at offset 0.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "convert/conversion_state.h"
#include "io/byte_io.h"

namespace dod2izu {

// Playback rate of each finetune value; the target has no finetune, so it is
// baked into the data by resampling at rate / rate of finetune 0.
constexpr std::array<std::uint16_t, 16> kFinetuneRates = {
    8363, 8422, 8482, 8543, 8604, 8667, 8730, 8794,
    7901, 7954, 8007, 8062, 8116, 8191, 8247, 8305,
};

// The resampler takes the source in chunks of this many bytes and starts each
// at position 0. A chunk is a view of the source, which a file source gives
// whole only up to half its block: a larger one would come back short.
constexpr std::size_t kChunkSize = 20000;
static_assert(kChunkSize <= kBlockSize / 2);

void convertSamples(ConversionState& state);
// A target held in memory is reserved whole, so that it never outgrows its
// room: `beforeSamples` bytes, and the samples as the header's sizes give them.
void reserveTarget(ConversionState& state, std::uint64_t beforeSamples);
// Streams `remaining` source bytes of sample `sample` (1 to 31) through the
// resampler into the sink; returns the source bytes read.
std::uint32_t resampleSample(ConversionState& state, int sample, std::uint32_t remaining);

} // namespace dod2izu
