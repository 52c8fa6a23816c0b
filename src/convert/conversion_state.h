// The one record of state that the conversion stages share for a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "console/console.h"
#include "convert/channel_volume.h"
#include "convert/loss_report.h"
#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"
#include "io/byte_io.h"

namespace dod2izu {

enum class Failure : std::uint8_t { none, reading, writing };

// Where the pattern stage stands in the file's patterns; the cell translation reads it.
struct PatternCursor {
    int pattern = -1;                  // counted from 0; -1 before the pattern stage
    int row = 0;
    int channel = 0;
    std::uint8_t lastSample[kVornChannels]{};
    // Followed in file order, only to count what the notes lose.
    std::uint8_t volume[kVornChannels]{};
    RowPace pace;
    std::uint8_t sourcePattern[kMaxModPatternSize]{};
    // The sample each cell's note plays, as the conversion works it out, for the count of what it loses.
    std::uint8_t plays[kRowsPerPattern * kMaxModChannels]{};
    VornPattern spare{};               // where a pattern is built that does not fit the sink's room
};

struct ConversionState {
    ByteSource* source = nullptr;      // opened and closed by whoever runs the stages
    ByteSink* sink = nullptr;
    Console* console = nullptr;
    std::uint16_t date = 0;            // the packed DOS date of the conversion

    ModHeader modHeader{};
    ModLayout layout{};
    ModSampleSizes sampleSizes[kModSampleCount]{};
    VornHeader vornHeader{};

    PatternCursor cursor;
    std::int32_t sampleBytes = 0;      // sample bytes written so far

    Failure failure = Failure::none;   // the first read or write that failed
    std::uint64_t sourceRead = 0;      // the source's bytes taken so far
    std::uint64_t sourceShortBy = 0;   // the bytes the layout needs that the source lacked

    bool countLosses = false;          // counting costs time, so only when the report is asked for
    LossReport losses;
    bool unroll = false;               // the song is unrolled from the patterns the pattern stage keeps
};

// Reads from the source; a read error marks the run as failed.
std::size_t readSource(ConversionState& state, void* bytes, std::size_t count);
std::span<const std::uint8_t> viewSource(ConversionState& state, std::size_t count);
// Looks without taking: the bytes at the position, or at an offset (see byte_io.h).
std::span<const std::uint8_t> peekSource(ConversionState& state, std::size_t count);
std::size_t peekSourceAt(ConversionState& state, std::uint64_t offset, void* bytes, std::size_t count);
// Writes to the sink; a short write marks the run as failed. False then.
bool writeSink(ConversionState& state, const void* bytes, std::size_t count);
// For a write to the sink that did not go through writeSink (its room filled in place).
void markWriteFailure(ConversionState& state);
inline bool failed(const ConversionState& state) { return state.failure != Failure::none; }

} // namespace dod2izu
