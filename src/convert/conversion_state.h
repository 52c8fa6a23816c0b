// The one record of state that the conversion stages share for a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "console/block_file.h"
#include "console/console.h"
#include "convert/loss_report.h"
#include "formats/mod_layout.h"
#include "formats/vorn_layout.h"

// The recognised channel count of the source (1 to 8); kNotRecognised otherwise.
using ChannelMode = std::uint8_t;
constexpr ChannelMode kNotRecognised = 0;

constexpr std::size_t kChunkSize = 20000;

struct ConversionState {
    BlockFile source;                  // opened and closed by the driver
    BlockFile target;
    Console* console = nullptr;

    ModHeader modHeader{};
    ModSampleSizes sampleSizes[kModSampleCount]{};
    VornHeader vornHeader{};
    ChannelMode channelMode = kNotRecognised;

    // Where the pattern walk stands; the cell translation reads it.
    int pattern = 0;                   // counted from 1
    int row = 0;
    int channel = 0;
    std::uint8_t lastSample[kVornChannels]{};

    std::uint8_t sourcePattern[kMaxModPatternSize]{};
    VornPattern targetPattern{};

    std::uint8_t sampleInput[kChunkSize]{};
    std::uint8_t sampleOutput[kChunkSize]{};
    std::size_t outCount = 0;
    std::int32_t sampleTotal = 0;

    bool writeFailed = false;          // a write to the target came up short
    bool readFailed = false;           // a read of the source failed other than at its end

    bool countLosses = false;          // counting costs time, so only when the report is asked for
    LossReport losses;

    // Unrolling needs every pattern at once; only then are they kept.
    bool unroll = false;
    std::vector<std::uint8_t> keptSourcePatterns;
    std::vector<VornPattern> keptTargetPatterns;
};

// Reads from the source and returns the bytes moved; a read error, unlike the
// end of the source, marks the run as failed.
std::size_t readSource(ConversionState& state, void* bytes, std::size_t count);
// Writes to the target and returns the bytes moved; a short write marks the run as failed.
std::size_t writeTarget(ConversionState& state, const void* bytes, std::size_t count);
