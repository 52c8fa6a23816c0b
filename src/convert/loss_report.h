// What the conversion could not carry over: each kind counted where it is
// lost, with the first place it happened, and told once at the end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dod2izu {

enum class Loss : std::uint8_t {
    rowTimingOff,                      // only when the song is unrolled
    rowShorterThanTick,                // only when the song is unrolled
    panning,
    positionJump,
    breakTargetRow,
    breakAfterPattern127,
    filter,
    glissandoControl,
    vibratoWaveform,
    finetuneCommand,
    patternLoop,
    tremoloWaveform,
    noteDelay,
    patternDelay,
    invertLoop,
    tonePortamentoOfSlide,
    vibratoOfSlide,
    tempo,
    stop,
    speedAbove16,
    volumeAbove64,
    noteWithoutSample,
    sampleWithoutNote,
    periodBetweenNotes,
    sampleVolumeAbove64,
    sampleNameCut,
    finetuneBaked,
    loopPastSampleEnd,
    songTitle,
    songCut,
    none,                              // not a loss; the count of kinds
};

constexpr std::size_t kLossKinds = static_cast<std::size_t>(Loss::none);

// Where a kind was first seen: a cell (pattern from 0, row, channel from 1),
// a played row (pattern and row), a sample (from 1) or a position of the
// order list (from 0).
struct LossPlace {
    int pattern = 0;
    int row = 0;
    int channel = 0;
    int sample = 0;
    int position = 0;
};

enum class UnrollResult : std::uint8_t { notAsked, unrolled, notUnrolled };

struct UnrollOutcome {
    UnrollResult result = UnrollResult::notAsked;
    std::uint32_t positions = 0;
    std::uint32_t patternsAdded = 0;
    const char* reason = nullptr;      // why the song was not unrolled
};

struct LossReport {
    std::uint32_t counts[kLossKinds]{};
    LossPlace first[kLossKinds]{};
    UnrollOutcome unroll;
};

inline void countLoss(LossReport& report, Loss kind, const LossPlace& place)
{
    const auto k = static_cast<std::size_t>(kind);
    if (report.counts[k]++ == 0)
        report.first[k] = place;
}

// Whether the song was unrolled, if that was asked for; then one line per kind
// that occurred, in the report's order, or "everything carried over".
std::vector<std::string> lossLines(const LossReport& report);

} // namespace dod2izu
